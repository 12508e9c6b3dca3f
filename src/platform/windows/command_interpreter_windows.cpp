// Starting COMSPEC's program with CreateProcessW as "<COMSPEC>" /C <text>,
// and waiting for it. The console and the standard handles are its own
// while it runs.
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/command_interpreter_hooks.h"
#include "platform/dos_file_system.h"
#include "platform/host_files.h"
#include "platform/windows/interpreter_windows.h"
#include "platform/windows/windows_host.h"
#include "records/fault.h"

namespace linemend {

void runInterpreter(const char* path, std::string_view commandText, std::string_view newHostName) {
  if (commandText.find('\0') != std::string_view::npos ||
      newHostName.find('\0') != std::string_view::npos) {
    raiseFault(error::badUse, faultAt::textHoldsNul);
  }
  const std::wstring program = wideFrom(path);
  std::wstring line = L"\"" + program + L"\" /C " + wideFrom(commandText);
  std::wstring environment;
  if (!newHostName.empty()) {
    environment = interpreterEnvironment(wideFrom(newHostName));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(
          program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
          environment.empty() ? nullptr : environment.data(), nullptr, &startup, &started)) {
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

namespace {

// cmd's buffers for a full path: MAX_PATH with its terminating zero. wine's
// cmd lets a target a few characters longer through, by writing past that
// buffer, which no run may rely on.
constexpr std::size_t kLongestFullPath = MAX_PATH - 1;

bool sameName(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// A name no Windows volume allows (wine shows a Unix file's ':' and '*' as
// they are), or one Win32 would cut (a trailing dot or blank goes from
// every path it is handed), cannot be made by cmd as written.
bool nameCmdMakes(std::wstring_view name) {
  for (const wchar_t c : name) {
    if (c < 32 || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos) {
      return false;
    }
  }
  return name.back() != L'.' && name.back() != L' ';
}

std::size_t fullPathLength(const std::string& folder, std::string_view name) {
  return wideFrom(hostPathOf(folder, name)).size();
}

// Another entry of the folder that cmd would take for the name: the same
// letters in another case (a Linux folder seen through wine, a folder with
// case-sensitive names), or a short name that spells it. After the
// deletion cmd's RENAME would find that one and refuse.
bool nameTakenByAnother(const std::string& folder, std::wstring_view name) {
  WIN32_FIND_DATAW item{};
  const std::wstring pattern = wideFrom(hostPathOf(folder, "*"));
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &item,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool taken = false;
  do {
    const std::wstring_view host(item.cFileName);
    const std::wstring_view alternate(item.cAlternateFileName);
    if (host == name) continue;  // the chosen file itself
    taken = sameName(host, name) || (!alternate.empty() && sameName(alternate, name));
  } while (!taken && ::FindNextFileW(search, &item));
  ::FindClose(search);
  return taken;
}

}  // namespace

// cmd's RENAME gives the file the target's spelling as its long name, and
// the chosen file is gone by then, so a short target would lose the long
// name; the name itself reaches cmd as a variable it expands. Whatever cmd
// would not carry out as written is refused here, before anything is
// deleted: a name it cannot make, a full path over its limit, a name
// another entry answers to, a source it would not leave as written or a
// reference it does not expand to the name.
std::string interpreterRenameTarget(std::string_view source, std::string_view dosName,
                                    std::string_view hostName, const std::string& hostFolder) {
  if (hostName.empty()) return std::string(dosName);
  const std::wstring name = wideFrom(hostName);
  if (!nameCmdMakes(name)) raiseFault(error::badUse, faultAt::renameNameNotMade);
  if (fullPathLength(hostFolder, hostName) > kLongestFullPath ||
      fullPathLength(hostFolder, "XYZXYZ") > kLongestFullPath) {
    raiseFault(error::badUse, faultAt::renamePathTooLong);
  }
  if (nameTakenByAnother(hostFolder, name)) raiseFault(error::badUse, faultAt::renameNameTaken);
  const char* program = commandInterpreterPath();
  if (program == nullptr || !hostRunnableFile(program)) {
    raiseFault(error::badUse, faultAt::interpreterMissing);
  }
  if (!interpreterGivesName(wideFrom(program), wideFrom(source), name)) {
    raiseFault(error::badUse, faultAt::renameExpanded);
  }
  return "%" + utf8From(newNameVariable(name)) + "%";
}

bool commandInterpreterRunnable() {
  const char* path = commandInterpreterPath();
  return path == nullptr || hostRunnableFile(path);
}

}  // namespace linemend
