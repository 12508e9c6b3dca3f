// The records the pass uses, on a temporary drive C: with a redirected
// console (standard input /dev/null, standard output a file), for running
// the pass in the test process.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cleanup/cleaning_pass.h"
#include "console/console.h"
#include "console/screen_output.h"
#include "mainflow/failure_stop.h"
#include "platform/dos_file_system.h"
#include "records/fault.h"
#include "support/temp_directory.h"

namespace linemend::testing {

// What cleanFile, endProgram and the failure stop take, and nothing more.
struct PassRecords {
  Console console;
  DosFileSystem files;
  ChannelTable channels;
  FilterState filter;
  FileChoice choice;
};

// How a call ended: the exit status it threw, or the fault.
struct Ending {
  bool exited = false;
  int status = -1;
  int error = 0;
  FaultAddress where;
};

struct PassFixture {
  TempDirectory drive;    // C:, unless another root is given
  TempDirectory scratch;  // the console's output, outside every drive
  std::unique_ptr<PassRecords> records = std::make_unique<PassRecords>();
  int inputFd = -1;
  int outputFd = -1;

  explicit PassFixture(const std::string& root = std::string()) {
    setUpDrives(records->files, root.empty() ? drive.path : root);
    inputFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    outputFd =
        ::open(scratch.file("shown").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (inputFd < 0 || outputFd < 0) throw std::runtime_error("cannot open the console files");
    openConsole(records->console, inputFd, outputFd);
  }
  ~PassFixture() {
    ::close(inputFd);
    ::close(outputFd);
  }
  PassFixture(const PassFixture&) = delete;
  PassFixture& operator=(const PassFixture&) = delete;

  void choose(std::string_view pathPrefix, std::string_view bareName) {
    FileChoice& choice = records->choice;
    choice.pathPrefix = std::string(pathPrefix);
    choice.bareName = std::string(bareName);
    choice.filePath = choice.pathPrefix + choice.bareName;
  }

  // cleanFile as the main loop runs it, without the failure stop.
  Ending clean() {
    Ending ending;
    try {
      cleanFile(records->console, records->files, records->channels, records->filter,
                records->choice);
    } catch (const ProgramExit& exit) {
      ending.exited = true;
      ending.status = exit.status;
    } catch (const Fault& fault) {
      ending.error = fault.error;
      ending.where = fault.where;
    }
    return ending;
  }

  // The whole end of a run: a fault goes through the failure stop.
  Ending cleanToTheEnd() {
    Ending ending = clean();
    if (ending.exited) return ending;
    try {
      failureStop(records->console, records->channels, Fault{ending.error, ending.where});
    } catch (const ProgramExit& exit) {
      ending.exited = true;
      ending.status = exit.status;
    }
    return ending;
  }

  // Everything the run wrote to its standard output.
  std::string shown() {
    presentConsole(records->console);
    return readFile(scratch.file("shown"));
  }

  // The model's row (1-based), trailing blanks kept.
  std::string screenRow(int row) const {
    const auto begin = records->console.cells.begin() + (row - 1) * kScreenColumns;
    return std::string(begin, begin + kScreenColumns);
  }
};

// Sets or removes COMSPEC for one test and puts the old value back.
struct ComspecSetting {
  std::optional<std::string> saved;
  explicit ComspecSetting(const char* value) {
    if (const char* old = std::getenv("COMSPEC")) saved = old;
    if (value) {
      ::setenv("COMSPEC", value, 1);
    } else {
      ::unsetenv("COMSPEC");
    }
  }
  ~ComspecSetting() {
    if (saved) {
      ::setenv("COMSPEC", saved->c_str(), 1);
    } else {
      ::unsetenv("COMSPEC");
    }
  }
  ComspecSetting(const ComspecSetting&) = delete;
  ComspecSetting& operator=(const ComspecSetting&) = delete;
};

inline unsigned permissionsOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return static_cast<unsigned>(info.st_mode & 07777);
}

}  // namespace linemend::testing
