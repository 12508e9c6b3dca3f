// Starting COMSPEC's program with CreateProcessW as "<COMSPEC>" /C <text>,
// and waiting for it. The console and the standard handles are its own
// while it runs.
#include <windows.h>

#include <string>

#include "platform/command_interpreter.h"
#include "platform/host_files.h"
#include "platform/windows/windows_host.h"
#include "records/fault.h"

namespace linemend {

void runInterpreter(const char* path, std::string_view commandText) {
  if (commandText.find('\0') != std::string_view::npos) {
    raiseFault(error::badUse, faultAt::textHoldsNul);
  }
  const std::wstring program = wideFrom(path);
  std::wstring line = L"\"" + program + L"\" /C " + wideFrom(commandText);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &started)) {
    const DWORD cause = ::GetLastError();
    if (cause == ERROR_NOT_ENOUGH_MEMORY || cause == ERROR_OUTOFMEMORY) {
      raiseFault(error::tooLittleMemory, faultAt::startMemory);
    }
    raiseFault(error::badUse, faultAt::startFailed);
  }
  ::CloseHandle(started.hThread);
  ::WaitForSingleObject(started.hProcess, INFINITE);
  ::CloseHandle(started.hProcess);
}

const char* commandInterpreterPath() {
  static std::string value;
  ::SetLastError(ERROR_SUCCESS);
  const DWORD length = ::GetEnvironmentVariableW(L"COMSPEC", nullptr, 0);
  if (length == 0) {
    // Set but empty names no program, which is not the same as unset.
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return nullptr;
    value.clear();
    return value.c_str();
  }
  std::wstring wide(length, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(L"COMSPEC", wide.data(), length);
  if (got == 0 || got >= length) return nullptr;
  wide.resize(got);
  value = utf8From(wide);
  return value.c_str();
}

// cmd's RENAME gives the file the target's spelling as its long name, and
// the chosen file is gone by then, so a short target would lose the long
// name. cmd expands %NAME% even inside quotes: such a name keeps its short
// one rather than become another.
std::string interpreterRenameTarget(std::string_view dosName, std::string_view hostName) {
  if (hostName.empty() || hostName.find('%') != std::string_view::npos) {
    return std::string(dosName);
  }
  return std::string(hostName);
}

bool commandInterpreterRunnable() {
  const char* path = commandInterpreterPath();
  return path == nullptr || hostRunnableFile(path);
}

}  // namespace linemend
