// Asking COMSPEC's program, before anything is deleted, what it makes of
// the rename's operands: started as the rename will be, with the same
// environment, it ECHOes the work file's path and the new name's quoted
// reference, as the rename text has them, through a pipe. What cmd fills
// in itself (COMSPEC, PROMPT, SystemRoot, ...), whether it expands a second
// time, a delayed expansion switched on in the registry, a folder whose name
// holds a reference or a lone "%" that pairs with the name's: each shows in
// the answer, whatever the interpreter is.
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/windows/interpreter_windows.h"

namespace linemend {

namespace {

// An answer longer than this is no echo of a name.
constexpr std::size_t kLongestAnswer = 64 * 1024;

// All the child writes, until it closes the pipe.
std::string drained(HANDLE pipe) {
  std::string answer;
  char block[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, block, sizeof block, &got, nullptr) && got > 0) {
    if (answer.size() < kLongestAnswer) answer.append(block, got);
  }
  return answer;
}

}  // namespace

bool interpreterGivesName(const std::wstring& program, std::wstring_view source,
                          std::wstring_view hostName) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE reading = INVALID_HANDLE_VALUE;
  HANDLE writing = INVALID_HANDLE_VALUE;
  if (!::CreatePipe(&reading, &writing, &inherited, 0)) return false;
  ::SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
  const HANDLE nothing = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherited, OPEN_EXISTING, 0, nullptr);
  // /U: cmd's own commands write UTF-16 to a pipe, so every name comes back
  // as it went, whatever the code page.
  std::wstring line = L"\"" + program + L"\" /U /C ECHO " + std::wstring(source) + L" \"%" +
                      newNameVariable(hostName) + L"%\"";
  std::wstring environment = interpreterEnvironment(hostName);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = writing;
  startup.hStdError = writing;
  PROCESS_INFORMATION started{};
  // No console of its own and none of ours: nothing it does reaches the
  // screen.
  const bool ran = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                    CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                                    environment.data(), nullptr, &startup, &started) != 0;
  ::CloseHandle(writing);
  if (nothing != INVALID_HANDLE_VALUE) ::CloseHandle(nothing);
  std::string answer;
  if (ran) {
    ::CloseHandle(started.hThread);
    answer = drained(reading);
    ::WaitForSingleObject(started.hProcess, INFINITE);
    ::CloseHandle(started.hProcess);
  }
  ::CloseHandle(reading);
  if (!ran) return false;
  // The echo is the last line; lines before it are what an AutoRun
  // command of the user's printed at cmd's start.
  const std::wstring echoed = std::wstring(source) + L" \"" + std::wstring(hostName) + L"\"\r\n";
  const std::string expected(reinterpret_cast<const char*>(echoed.data()),
                             echoed.size() * sizeof(wchar_t));
  const std::string lineEnd("\r\0\n\0", 4);
  if (answer.size() >= kLongestAnswer || answer.size() < expected.size() ||
      answer.compare(answer.size() - expected.size(), expected.size(), expected) != 0) {
    return false;
  }
  const std::size_t before = answer.size() - expected.size();
  return before == 0 || (before >= lineEnd.size() &&
                         answer.compare(before - lineEnd.size(), lineEnd.size(), lineEnd) == 0);
}

}  // namespace linemend
