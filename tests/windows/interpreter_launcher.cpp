// Starts a program with COMSPEC changed for it, and ends with its exit
// status: "-" removes COMSPEC, as on a Windows without one; any other value
// sets it. wine puts its own cmd there, and going through cmd to change it
// now and then lost the program's start or its redirected output.
// The folder, when given, is the one it starts in (a drive's root gives the
// shortest paths a name can have).
// Usage: interpreter_launcher <value or -> <program> [folder]
#include <windows.h>

#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 125;
  if (!::SetEnvironmentVariableA("COMSPEC", std::strcmp(argv[1], "-") == 0 ? nullptr : argv[1])) {
    return 125;
  }
  std::string line = std::string("\"") + argv[2] + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessA(argv[2], line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        argc == 4 ? argv[3] : nullptr, &startup, &started)) {
    return 126;
  }
  ::CloseHandle(started.hThread);
  ::WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 125;
  ::GetExitCodeProcess(started.hProcess, &status);
  ::CloseHandle(started.hProcess);
  return static_cast<int>(status);
}
