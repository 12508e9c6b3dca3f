// Whatever happens to a run, it ends with the chosen file unchanged, with the
// complete cleaned text under the chosen file's name, or (only once the
// chosen file is deleted) with the complete cleaned text in XYZXYZ. These
// tests break runs of the real binary on real file systems and check that.
#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/cleaned_text.h"
#include "support/program_process.h"
#include "support/temp_directory.h"
#include "support/tmpfs.h"

namespace linemend {
namespace {

using namespace std::chrono_literals;
using testing::cleanedText;
using testing::fileExists;
using testing::ProcessOptions;
using testing::ProgramProcess;
using testing::readFile;
using testing::startRedirected;
using testing::TempDirectory;
using testing::waitForProgram;
using testing::writeFile;

// Lines of the kind the program is for, long enough that a pass takes a
// while: CR LF ends, empty lines, runs of blanks, tabs, bytes above 126.
std::string storyText(std::size_t size, unsigned seed) {
  // The standard fixes the number sequence of mt19937, so one seed gives the same text in every
  // run and a failure can be repeated with the same input.
  std::mt19937 random(seed);
  const char* const words[] = {"the", "river", "rose.", "people",    "left", "town!", "why?",
                               "and", "\t",    "  ",    "\xe9t\xe9", "then", "came",  "rain"};
  std::string text;
  while (text.size() < size) {
    // Gives 3 to 14 words a line, since the remainder runs from 0 to 11.
    const std::size_t count = 3 + random() % 12;
    for (std::size_t i = 0; i < count; ++i) {
      text += words[random() % (sizeof words / sizeof words[0])];
      text += ' ';
    }
    // About one line in four is followed by two empty lines. The size is tested between lines
    // only, so the text ends with a whole line and may run past the size asked for.
    text += random() % 4 == 0 ? "\r\n\r\n\r\n" : "\r\n";
  }
  return text;
}

// Returns names without looking at contents or file types. A directory that cannot be opened gives
// an empty set.
std::set<std::string> namesIn(const std::string& directory) {
  std::set<std::string> names;
  if (DIR* dir = ::opendir(directory.c_str())) {
    while (dirent* item = ::readdir(dir)) {
      const std::string name = item->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(dir);
  }
  return names;
}

// The promise, as a sentence for the failure message; empty when kept.
std::string brokenPromise(const std::string& directory, const std::string& chosenHostName,
                          const std::string& original, const std::string& cleaned,
                          const std::set<std::string>& othersBefore) {
  // The chosen name and XYZXYZ may each be present or missing at this point, so they are taken out
  // before the comparison. What remains must be exactly the set from before the run; the contents
  // of those files are not compared.
  std::set<std::string> after = namesIn(directory);
  after.erase(chosenHostName);
  after.erase("XYZXYZ");
  if (after != othersBefore) return "files other than the chosen one and XYZXYZ changed";
  const std::string chosenPath = directory + "/" + chosenHostName;
  const std::string workPath = directory + "/XYZXYZ";
  // While the chosen file exists, the state of XYZXYZ does not matter: a run killed in the middle
  // of the pass may leave it half written.
  if (fileExists(chosenPath)) {
    const std::string now = readFile(chosenPath);
    if (now == original || now == cleaned) return "";
    return "the chosen file holds neither the original nor the cleaned text (" +
           std::to_string(now.size()) + " bytes)";
  }
  if (!fileExists(workPath)) return "both the chosen file and XYZXYZ are gone";
  // With the chosen file gone, XYZXYZ holds the only copy, so nothing less than the complete
  // cleaned text will do.
  if (readFile(workPath) != cleaned) return "the chosen file is gone and XYZXYZ is incomplete";
  return "";
}

// Gives false both when the run ends before the file is seen and when 20 seconds pass, so the
// caller cannot tell these apart.
bool waitForFile(const std::string& path, ProgramProcess& process) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fileExists(path)) return true;
    // A zero timeout makes this a poll: a negative result means that the program is still running.
    if (waitForProgram(process, 0ms) >= 0) return false;
    std::this_thread::sleep_for(200us);
  }
  return false;
}

// A missing file counts as 0 bytes. lstat measures a link itself, not what it points to.
std::size_t sizeOf(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

// Waits until the work file has grown to `bytes`, or the run has ended.
void waitForWorkFileSize(const std::string& path, std::size_t bytes, ProgramProcess& process) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // Once the work file is renamed away its size reads as 0 again, so from then on it is the end of
  // the run that ends the wait, or else the deadline.
  while (std::chrono::steady_clock::now() < deadline && sizeOf(path) < bytes) {
    if (waitForProgram(process, 0ms) >= 0) return;
    std::this_thread::sleep_for(50us);
  }
}

TEST(KilledRun, SigkillAtRandomPointsOfThePassKeepsThePromise) {
  // 3 MiB makes the pass long enough for the polling to catch the work file while it is still
  // growing.
  const std::string original = storyText(3 << 20, 7);
  const std::string cleaned = cleanedText(original);

  // Each run is killed once its work file holds a random share of the
  // cleaned text; some wait for all of it, so the kill lands around the
  // deletion and the rename.
  constexpr int kRuns = 60;
  // Six threads share the 60 runs by stepping: worker 2 takes runs 2, 8, 14 and so on up to 56,
  // ten in all.
  constexpr int kAtOnce = 6;
  std::mutex lock;
  // Shared by the workers, so it is changed only under the lock. The main thread reads it after
  // the joins, when no lock is needed.
  std::vector<std::string> failures;
  std::atomic<int> killedBeforeEnd{0};
  std::vector<std::thread> workers;
  for (int worker = 0; worker < kAtOnce; ++worker) {
    // The worker number is captured by value because the loop goes on changing it while the thread
    // runs. The rest is captured by reference and outlives the threads, which are joined below.
    workers.emplace_back([&, worker] {
      // A generator for each thread needs no locking, and fixed seeds repeat the same shares,
      // though the moment of a kill still varies with timing.
      std::mt19937 random(1000u + static_cast<unsigned>(worker));
      for (int run = worker; run < kRuns; run += kAtOnce) {
        TempDirectory dir;
        writeFile(dir.file("story.txt"), original);
        writeFile(dir.file("other.txt"), "left alone\r\n");
        const std::set<std::string> others = {"other.txt"};
        ProgramProcess process = startRedirected("story.txt\n", ProcessOptions{dir.path, {}, {}});
        if (!waitForFile(dir.file("XYZXYZ"), process)) {
          std::lock_guard<std::mutex> hold(lock);
          failures.push_back("run " + std::to_string(run) + ": the pass never started");
          continue;
        }
        // Shares from 1.0 to 1.2 are cut down to the whole size, which is about one run in six. A
        // share of 0.5 waits for half the cleaned text; 1.1 waits for all of it and then up to 400
        // microseconds more.
        const double share = std::uniform_real_distribution<double>(0.0, 1.2)(random);
        const auto target = static_cast<std::size_t>(static_cast<double>(cleaned.size()) *
                                                     (share < 1.0 ? share : 1.0));
        waitForWorkFileSize(dir.file("XYZXYZ"), target, process);
        if (share >= 1.0) {
          std::this_thread::sleep_for(
              std::chrono::microseconds(std::uniform_int_distribution<int>(0, 400)(random)));
        }
        testing::signalProgram(process, SIGKILL);
        const int status = waitForProgram(process);
        // A death by signal is reported as 128 plus its number, so 137 for SIGKILL. A run that
        // finished first gives its own status and is not counted, but the promise is checked for
        // it as well.
        if (status == 128 + SIGKILL) ++killedBeforeEnd;
        const std::string why = brokenPromise(dir.path, "story.txt", original, cleaned, others);
        if (!why.empty()) {
          std::lock_guard<std::mutex> hold(lock);
          failures.push_back("run " + std::to_string(run) + ": " + why);
        }
        std::remove(process.outputPath.c_str());
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
  // Most kills must land inside the run, or the loop shows nothing.
  EXPECT_GT(killedBeforeEnd.load(), kRuns / 2);
}

// Runs the binary on a prepared directory with the typed answers and checks
// the promise and the error report.
struct FaultCase {
  const char* name;
  const char* typed;
  int exitStatus;
  const char* report;  // expected in the output; nullptr: none
};

// `others` lists the names expected beside the chosen file and XYZXYZ. The cleaned text is worked
// out here from the original, so callers pass only what they wrote. A working directory set in
// `extra` is replaced.
void expectRun(const std::string& directory, const FaultCase& c, const std::string& chosen,
               const std::string& original, const std::set<std::string>& others,
               const ProcessOptions& extra = {}) {
  ProcessOptions options = extra;
  options.workingDirectory = directory;
  ProgramProcess process = startRedirected(c.typed, options);
  EXPECT_EQ(waitForProgram(process), c.exitStatus) << c.name;
  const std::string shown = readFile(process.outputPath);
  if (c.report) {
    EXPECT_NE(shown.find(c.report), std::string::npos) << c.name << "\n" << shown;
  }
  EXPECT_EQ(brokenPromise(directory, chosen, original, cleanedText(original), others), "")
      << c.name;
  std::remove(process.outputPath.c_str());
}

TEST(FileFaults, FullDiskDuringThePass) {
  // The story takes 160 of the 256 KiB, which leaves less than 96 KiB for the work file. A change
  // to either size must keep the cleaned text larger than what is left.
  testing::SmallTmpfs disk(256 * 1024);
  if (!disk.mounted) GTEST_SKIP() << "no small tmpfs here: " << disk.whyNot;
  const std::string original = storyText(160 * 1024, 3);
  writeFile(disk.path() + "/story.txt", original);
  expectRun(disk.path(),
            {"full disk", "story.txt\n", 255,
             "Error 61 occurred in module LINEMEND at address 0003:0134"},
            "story.txt", original, {});
  // Stricter than the promise, which would also accept the cleaned text here.
  EXPECT_EQ(readFile(disk.path() + "/story.txt"), original);
}

TEST(FileFaults, ReadOnlyFileSystem) {
  testing::SmallTmpfs disk(256 * 1024);
  if (!disk.mounted) GTEST_SKIP() << "no small tmpfs here: " << disk.whyNot;
  const std::string original = storyText(4000, 4);
  writeFile(disk.path() + "/story.txt", original);
  // The story has to be written before this. A remount changes the flags of an existing mount, so
  // the source, type and data can be null.
  ASSERT_EQ(::mount(nullptr, disk.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  expectRun(disk.path(),
            {"read-only mount", "story.txt\n", 255,
             "Error 70 occurred in module LINEMEND at address 0003:0118"},
            "story.txt", original, {});
  // The refusal comes before any work file exists.
  EXPECT_FALSE(fileExists(disk.path() + "/XYZXYZ"));
  ::mount(nullptr, disk.path().c_str(), nullptr, MS_REMOUNT, nullptr);
}

TEST(FileFaults, ReadOnlyDirectory) {
  TempDirectory dir;
  const std::string original = storyText(4000, 5);
  writeFile(dir.file("story.txt"), original);
  ::chmod(dir.path.c_str(), 0555);
  ProcessOptions options;
  options.workingDirectory = dir.path;
  ProgramProcess process = startRedirected("story.txt\n", options);
  // The run must be over before the directory becomes writable again, or it might not meet the
  // refusal.
  const int status = waitForProgram(process);
  ::chmod(dir.path.c_str(), 0755);
  // Root may write anyway and the run succeeds; anyone else is refused.
  if (::geteuid() == 0) {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(dir.file("story.txt")), cleanedText(original));
  } else {
    EXPECT_EQ(status, 255);
    // Only the error number is compared here, not the address.
    EXPECT_NE(readFile(process.outputPath).find("Error 75 occurred"), std::string::npos);
    EXPECT_EQ(readFile(dir.file("story.txt")), original);
  }
  std::remove(process.outputPath.c_str());
}

TEST(FileFaults, WorkFileInTheWay) {
  struct Case {
    const char* name;
    int error;
    const char* report;
  };
  const std::string original = storyText(5000, 6);
  for (const Case c :
       {Case{"read-only XYZXYZ", 75, "Error 75 occurred in module LINEMEND at address 0003:0116"},
        Case{"symbolic link XYZXYZ", 53,
             "Error 53 occurred in module LINEMEND at address 0003:0114"},
        Case{"directory XYZXYZ", 53,
             "Error 53 occurred in module LINEMEND at address 0003:0114"}}) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    TempDirectory elsewhere;
    writeFile(dir.file("story.txt"), original);
    const std::string target = elsewhere.file("precious");
    writeFile(target, "must stay as it is");
    // Stays empty even though XYZXYZ exists before the run, because brokenPromise leaves that name
    // out of the comparison.
    std::set<std::string> others;
    if (c.error == 75) writeFile(dir.file("XYZXYZ"), "old work", 0444);
    // The case's name selects the set-up, so a renamed case must keep the word "link" or
    // "directory". The read-only case is picked by its error number instead.
    if (std::string(c.name).find("link") != std::string::npos) {
      ASSERT_EQ(::symlink(target.c_str(), dir.file("XYZXYZ").c_str()), 0);
    }
    if (std::string(c.name).find("directory") != std::string::npos) {
      ASSERT_EQ(::mkdir(dir.file("XYZXYZ").c_str(), 0755), 0);
    }
    expectRun(dir.path, {c.name, "story.txt\n", 255, c.report}, "story.txt", original, others);
    EXPECT_EQ(readFile(dir.file("story.txt")), original);
    // Opening XYZXYZ for writing through the link would have emptied or changed this file outside
    // the working directory.
    EXPECT_EQ(readFile(target), "must stay as it is");
  }
}

// The work file is never left beside an original that is still there: the
// next run in the folder works.
TEST(FileFaults, ReadOnlyChosenFileStaysAndNothingIsLeftBeside) {
  TempDirectory dir;
  const std::string original = storyText(5000, 8);
  writeFile(dir.file("story.txt"), original, 0444);
  expectRun(dir.path,
            {"read-only chosen", "story.txt\n", 255,
             "Error 75 occurred in module LINEMEND at address 0003:0164"},
            "story.txt", original, {});
  EXPECT_EQ(readFile(dir.file("story.txt")), original);
  EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
}

}  // namespace
}  // namespace linemend
