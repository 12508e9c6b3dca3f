#include "platform/command_interpreter_hooks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "records/fault.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

using testing::fileExists;
using testing::readFile;
using testing::TempDirectory;
using testing::writeFile;

// Each test starts without COMSPEC and gives back what the process had.
struct ComspecProgram : ::testing::Test {
  TempDirectory dir;
  std::optional<std::string> savedComspec;

  void SetUp() override {
    if (const char* value = std::getenv("COMSPEC")) savedComspec = value;
    ::unsetenv("COMSPEC");
  }
  void TearDown() override {
    if (savedComspec) {
      ::setenv("COMSPEC", savedComspec->c_str(), 1);
    } else {
      ::unsetenv("COMSPEC");
    }
  }

  void run(const std::string& command) {
    const char* path = commandInterpreterPath();
    // A failed assertion returns only from this helper: runInterpreter is spared the null path,
    // but the calling test goes on.
    ASSERT_NE(path, nullptr);
    runInterpreter(path, command);
  }

  int faultOf(const std::string& command) {
    try {
      run(command);
    } catch (const Fault& fault) {
      return fault.error;
    }
    // 0 stands for no fault, so a start that wrongly succeeds also fails a test that expects 5.
    return 0;
  }
};

TEST_F(ComspecProgram, OnlyAnEntryBeginningExactlyWithComspecCounts) {
  EXPECT_EQ(commandInterpreterPath(), nullptr);
  ::setenv("comspec", "/bin/false", 1);
  ::setenv("COMSPECX", "/bin/false", 1);
  EXPECT_EQ(commandInterpreterPath(), nullptr);
  ::setenv("COMSPEC", "/some/interpreter", 1);
  ASSERT_NE(commandInterpreterPath(), nullptr);
  EXPECT_STREQ(commandInterpreterPath(), "/some/interpreter");
  ::unsetenv("comspec");
  ::unsetenv("COMSPECX");
}

TEST_F(ComspecProgram, ComspecGetsSlashCAndTheTextAsTwoArgumentsWithoutAShell) {
  const std::string record = dir.file("arguments");
  const std::string script = dir.file("interpreter.sh");
  writeFile(script,
            "#!/bin/sh\n"
            "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done;"
            " printf '%s\\n' \"$LINEMEND_TEST_MARK\"; } > '" +
                record + "'\n",
            0755);
  ::setenv("COMSPEC", script.c_str(), 1);
  ::setenv("LINEMEND_TEST_MARK", "inherited", 1);
  const std::string marker = dir.file("touched");
  // If a shell read this text, the semicolon, the substitutions, the pipe or the redirection would
  // create the marker file, and %PATH% or the wildcards could come out changed in the record.
  const std::string text = "RENAME XYZXYZ \"A&B.TXT\" ; touch " + marker + " $(touch " + marker +
                           ") `touch " + marker + "` | tee " + marker + " > " + marker +
                           " %PATH% * ?";
  writeFile(dir.file("XYZXYZ"), "cleaned");
  run(text);
  ::unsetenv("LINEMEND_TEST_MARK");
  EXPECT_EQ(readFile(record), "2\n[/C]\n[" + text + "]\ninherited\n");
  EXPECT_FALSE(fileExists(marker));
  // The external interpreter, not the built-in one, had the command.
  EXPECT_EQ(readFile(dir.file("XYZXYZ")), "cleaned");
  EXPECT_FALSE(fileExists(dir.file("A&B.TXT")));
}

// LINEMEND ignores the break signals; the interpreter must not inherit that.
TEST_F(ComspecProgram, TheInterpreterGetsTheBreakSignalsAtTheirDefaults) {
  const std::string record = dir.file("ignored");
  const std::string script = dir.file("interpreter.sh");
  // The shell replaces $$ with its own process id, so the mask is the interpreter's and not that
  // of the grep it starts.
  writeFile(script, "#!/bin/sh\ngrep SigIgn /proc/$$/status > '" + record + "'\n", 0755);
  ::setenv("COMSPEC", script.c_str(), 1);
  // An ignored signal stays ignored across exec, so ignoring both here makes the test fail unless
  // the start resets them.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction oldInterrupt {
  }, oldQuit{};
  ::sigaction(SIGINT, &ignore, &oldInterrupt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);
  run("RENAME A B");
  ::sigaction(SIGINT, &oldInterrupt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);
  const std::string line = readFile(record);
  ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
  // The label takes seven characters and the hexadecimal mask follows. Signal n has bit n - 1, so
  // an ignored SIGINT, number 2, would show as 0x2.
  const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGINT - 1)), 0u) << line;
  EXPECT_EQ(mask & (1ull << (SIGQUIT - 1)), 0u) << line;
}

TEST_F(ComspecProgram, AComspecThatCannotStartIsFault5) {
  writeFile(dir.file("not-runnable"), "#!/bin/sh\nexit 0\n", 0644);
  writeFile(dir.file("no-interpreter-line"),
            "\x7f"
            "ELF garbage",
            0755);
  ASSERT_EQ(::mkdir(dir.file("a-directory").c_str(), 0755), 0);
  for (const std::string& path :
       {dir.file("missing"), dir.file("a-directory"), dir.file("not-runnable"),
        dir.file("no-interpreter-line"), std::string()}) {
    ::setenv("COMSPEC", path.c_str(), 1);
    EXPECT_EQ(faultOf("RENAME XYZXYZ HIST1.TXT"), 5) << path;
  }
}

TEST_F(ComspecProgram, ACommandTextWithAByteZeroIsNotHandedOver) {
  ::setenv("COMSPEC", "/bin/true", 1);
  // The explicit length 9 keeps the zero byte and the four characters around its end; a plain
  // literal would stop after "REN A". The interpreter itself can start, so the fault comes from
  // the text.
  EXPECT_EQ(faultOf(std::string("REN A\0B C", 9)), 5);
}

}  // namespace
}  // namespace linemend
