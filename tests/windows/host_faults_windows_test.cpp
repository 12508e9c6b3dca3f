// Win32 errors in the program's error numbers. wine has no drive that goes
// unready or unreadable, so those faults are checked here, through the
// mapping every Windows file call uses, rather than in a whole run.
#include <gtest/gtest.h>

#include "platform/host_files.h"
#include "platform/windows/windows_host.h"

namespace linemend {
namespace {

struct Win32Case {
  const char* name;
  DWORD win32;
  int error;
};

class Win32Errors : public ::testing::TestWithParam<Win32Case> {};

TEST_P(Win32Errors, GiveTheProgramsNumber) {
  EXPECT_EQ(errorForHostFault(faultFromWin32(GetParam().win32), 0), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Win32Errors,
    ::testing::Values(Win32Case{"fileNotFound", ERROR_FILE_NOT_FOUND, 53},
                      Win32Case{"pathNotFound", ERROR_PATH_NOT_FOUND, 76},
                      Win32Case{"accessDenied", ERROR_ACCESS_DENIED, 75},
                      Win32Case{"sharingViolation", ERROR_SHARING_VIOLATION, 70},
                      Win32Case{"lockViolation", ERROR_LOCK_VIOLATION, 70},
                      Win32Case{"writeProtect", ERROR_WRITE_PROTECT, 70},
                      Win32Case{"notReady", ERROR_NOT_READY, 71}, Win32Case{"crc", ERROR_CRC, 72},
                      Win32Case{"sectorNotFound", ERROR_SECTOR_NOT_FOUND, 72},
                      Win32Case{"diskFull", ERROR_DISK_FULL, 61},
                      Win32Case{"handleDiskFull", ERROR_HANDLE_DISK_FULL, 61},
                      Win32Case{"tooManyOpenFiles", ERROR_TOO_MANY_OPEN_FILES, 67},
                      Win32Case{"invalidDrive", ERROR_INVALID_DRIVE, 68},
                      Win32Case{"invalidName", ERROR_INVALID_NAME, 64},
                      Win32Case{"badPathname", ERROR_BAD_PATHNAME, 64},
                      Win32Case{"nameTooLong", ERROR_FILENAME_EXCED_RANGE, 64}),
    [](const ::testing::TestParamInfo<Win32Case>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace linemend
