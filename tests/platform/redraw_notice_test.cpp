// A redraw signal that comes after the key reader has looked for a notice,
// while its wait is already blocked, still ends that wait. The signal is
// taken on a second thread, so the wait itself is never interrupted: only
// the byte the handler writes to the notice pipe can end it.
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/key_reader.h"
#include "platform/terminal_mode.h"

namespace linemend {
namespace {

// The system call the thread is blocked in now, or -1 while it runs.
long blockedIn(long thread) {
  std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  if (!(in >> number)) return -1;
  return number;
}

bool waitingForInput(long thread) {
  const long number = blockedIn(thread);
#if defined(SYS_poll)
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

struct Outcome {
  std::mutex lock;
  std::condition_variable changed;
  bool read = false;
};

TEST(RedrawNotice, ASignalAfterTheLookStillEndsTheWait) {
  answerOutsideEvents();
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  Keyboard keyboard;
  openKeyboard(keyboard, slave);
  enterKeyMode(slave);

  // Blocked here before the helper starts, unblocked in the helper alone.
  sigset_t resize;
  sigset_t before;
  sigemptyset(&resize);
  sigaddset(&resize, SIGWINCH);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &resize, &before), 0);
  const long reader = static_cast<long>(::syscall(SYS_gettid));
  Outcome outcome;
  std::thread helper([&] {
    pthread_sigmask(SIG_UNBLOCK, &resize, nullptr);
    while (!waitingForInput(reader)) std::this_thread::yield();
    pthread_kill(pthread_self(), SIGWINCH);
    // Where the notice is lost the wait would never end: a key ends it, and
    // the check below fails instead of the test hanging.
    std::unique_lock<std::mutex> held(outcome.lock);
    if (!outcome.changed.wait_for(held, std::chrono::seconds(20), [&] { return outcome.read; })) {
      EXPECT_EQ(::write(master, "z", 1), 1);
    }
  });
  const Key key = readKey(keyboard);
  {
    const std::lock_guard<std::mutex> held(outcome.lock);
    outcome.read = true;
  }
  outcome.changed.notify_all();
  helper.join();

  EXPECT_EQ(key.kind, KeyKind::resized) << "key byte " << int{key.byte};
  EXPECT_FALSE(takeResizeNotice());
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  restoreTerminalMode();
  lendOutsideEventsToInterpreter();
  close(master);
  close(slave);
}

}  // namespace
}  // namespace linemend
