// What the Windows host files share: names to and from UTF-16 at the host
// boundary, Win32 errors in the host layer's words, and the console's own
// cursor.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/host_files.h"

namespace linemend {

std::wstring wideFrom(std::string_view utf8);
std::string utf8From(std::wstring_view wide);

// A Win32 error in the host layer's words.
HostFault faultFromWin32(DWORD win32Error);

// The Win32 handle behind a C runtime descriptor, or INVALID_HANDLE_VALUE.
HANDLE handleOf(int fd);

// A console handle (not a file, pipe or the NUL device).
bool isConsoleHandle(HANDLE handle);

// The console's cursor as the run found it, shown.
CONSOLE_CURSOR_INFO normalConsoleCursor();

}  // namespace linemend
