// The key reader on a real pseudo-terminal in raw mode, and on pipes and
// files standing in for a redirected standard input.
#include "platform/key_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/terminal_mode.h"
#include "support/pty_screen.h"
#include "support/temp_directory.h"

namespace linemend {

// Kept outside the unnamed namespace so that argument-dependent lookup finds it when gtest
// compares keys, also inside a std::vector<Key>. Both fields count, so a noByte, endOfInput or
// resized key must carry byte 0 to equal the constants below.
bool operator==(const Key& a, const Key& b) {
  return a.kind == b.kind && a.byte == b.byte;
}

// gtest finds this by argument-dependent lookup and uses it in failure messages. The byte is
// widened to int because a stream would otherwise print it as a character: Enter shows as "byte
// 13".
void PrintTo(const Key& key, std::ostream* out) {
  switch (key.kind) {
    case KeyKind::byte:
      *out << "byte " << int{key.byte};
      break;
    case KeyKind::noByte:
      *out << "noByte";
      break;
    case KeyKind::endOfInput:
      *out << "endOfInput";
      break;
    case KeyKind::resized:
      *out << "resized";
      break;
  }
}

namespace {

// gtest needs test names that are unique and made of plain letters and digits, so the name field
// of each table row has to keep to that.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& param) {
  return param.param.name;
}

Key byteKey(std::uint8_t b) {
  return {KeyKind::byte, b};
}
const Key kNoByte{KeyKind::noByte, 0};
const Key kEnd{KeyKind::endOfInput, 0};
const Key kResized{KeyKind::resized, 0};

// A write may take only part of the bytes, so the loop drops what was accepted and goes on. Empty
// input writes nothing. A failed ASSERT leaves only this helper, not the calling test.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ASSERT_GT(n, 0);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A pty whose slave side is in raw mode, as the program puts its terminal.
struct RawPty {
  int master = -1;
  int slave = -1;
  // Only the erase character is set here; raw mode waits for makeRaw, so a test can open the
  // keyboard on a terminal still in its ordinary mode. The check is an EXPECT because gtest's
  // ASSERT macros cannot be used in a constructor.
  explicit RawPty(int erase = 127) {
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios modes{};
    tcgetattr(slave, &modes);
    modes.c_cc[VERASE] = static_cast<cc_t>(erase);
    tcsetattr(slave, TCSANOW, &modes);
  }
  // Turns off line editing, signal keys and input translation, so that byte 3 raises no signal and
  // "\r" stays 13. To be called before anything is typed.
  void makeRaw() const {
    termios modes{};
    tcgetattr(slave, &modes);
    cfmakeraw(&modes);
    tcsetattr(slave, TCSANOW, &modes);
  }
  // Blocks until the typed bytes have reached the slave's input queue.
  void waitUntilReadable() const {
    pollfd watched{slave, POLLIN, 0};
    ASSERT_EQ(poll(&watched, 1, 10000), 1);
  }
  // A test that closes an end itself must set the field to -1, or the number would be closed a
  // second time here.
  ~RawPty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

// Asks for exactly count keys. Keys beyond those go unseen, so a case has to end in a marker, such
// as 'z' or the end of input, to show that nothing extra came before it.
std::vector<Key> readKeys(Keyboard& keyboard, std::size_t count) {
  std::vector<Key> keys;
  for (std::size_t i = 0; i < count; ++i) keys.push_back(readKey(keyboard));
  return keys;
}

struct TerminalCase {
  const char* name;
  int erase;
  std::string typed;
  std::vector<Key> keys;
};

void PrintTo(const TerminalCase& c, std::ostream* out) {
  *out << c.name;
}

const Key kA = byteKey('a');
const Key kZ = byteKey('z');

// The closing 'z' shows that a sequence was swallowed whole: were the last byte of "\x1b[A" left
// over, 65 would come before 'z'. With erase character 0x17, the bytes 0x17, 0x7f, 0x08 give 8,
// 127, 8, so 127 is a backspace only where the terminal says so. The split literal keeps the digit
// 5 from being read as part of the hex escape before it.
const TerminalCase kTerminalCases[] = {
    {"PlainBytesInOrder", 127, "ab\r", {kA, byteKey('b'), byteKey(13)}},
    {"EraseCharacterIsBackspace", 127, "\x7f\x08", {byteKey(8), byteKey(8)}},
    {"OtherEraseCharacter", 0x17, "\x17\x7f\x08", {byteKey(8), byteKey(127), byteKey(8)}},
    {"ControlKeysAreBytes", 127, "\x03\x1a\x09", {byteKey(3), byteKey(26), byteKey(9)}},
    {"HighBytesAreBytes", 127, "\xc3\xa9", {byteKey(0xc3), byteKey(0xa9)}},
    {"ArrowKeys", 127, "\x1b[A\x1b[B\x1b[C\x1b[Dz", {kNoByte, kNoByte, kNoByte, kNoByte, kZ}},
    {"ApplicationArrowsAndF1", 127, "\x1bOA\x1bOPz", {kNoByte, kNoByte, kZ}},
    {"ApplicationKeysWithModifiers",
     127,
     "\x1bO2P\x1bO5Q\x1bO6P\x1bO1;5Qz",
     {kNoByte, kNoByte, kNoByte, kNoByte, kZ}},
    {"HomeEndInsertDeletePages",
     127,
     "\x1b[H\x1b[F\x1b[2~\x1b[3~\x1b[5~\x1b[6~z",
     {kNoByte, kNoByte, kNoByte, kNoByte, kNoByte, kNoByte, kZ}},
    {"FunctionKeysWithParameters",
     127,
     "\x1b[15~\x1b[24~\x1b[1;5Cz",
     {kNoByte, kNoByte, kNoByte, kZ}},
    {"LinuxConsoleFunctionKey", 127, "\x1b[[Az", {kNoByte, kZ}},
    {"AltWithLetterAndDigit",
     127,
     "\x1bx\x1b"
     "5z",
     {kNoByte, kNoByte, kZ}},
    {"AltWithArrow", 127, "\x1b\x1b[Az", {kNoByte, kZ}},
    {"TypeAheadKeepsOrder",
     127,
     "a\x1b[Ab\x7f\r",
     {kA, kNoByte, byteKey('b'), byteKey(8), byteKey(13)}},
    {"SequenceCutByControlByteKeepsIt", 127, "\x1b[1\rz", {kNoByte, byteKey(13), kZ}},
};

class TerminalKeys : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalKeys, ReadsKeysInOrder) {
  const TerminalCase& c = GetParam();
  RawPty pty(c.erase);
  Keyboard keyboard;
  // The keyboard opens before raw mode starts and picks up the erase character at that point.
  openKeyboard(keyboard, pty.slave);
  pty.makeRaw();
  ASSERT_TRUE(keyboard.isTerminal);
  writeAll(pty.master, c.typed);
  EXPECT_EQ(readKeys(keyboard, c.keys.size()), c.keys);
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalKeys, ::testing::ValuesIn(kTerminalCases),
                         caseName<TerminalCase>);

TEST(TerminalKeysAlone, LoneEscapeIsByte27) {
  RawPty pty;
  Keyboard keyboard;
  openKeyboard(keyboard, pty.slave);
  pty.makeRaw();
  writeAll(pty.master, "\x1b");
  EXPECT_EQ(readKey(keyboard), byteKey(27));
  // Typed only after the escape has been returned. Sent together, the two bytes could be taken as
  // Alt with a letter, which gives noByte.
  writeAll(pty.master, "z");
  EXPECT_EQ(readKey(keyboard), kZ);
}

TEST(TerminalKeysAlone, EraseCharacterIsTakenWhenTheKeyboardOpens) {
  RawPty pty(0x17);
  Keyboard keyboard;
  openKeyboard(keyboard, pty.slave);
  termios modes{};
  tcgetattr(pty.slave, &modes);
  // The terminal now names 127 as its erase character, yet 0x17 must still come out as 8, because
  // the value noted at opening counts.
  modes.c_cc[VERASE] = 127;
  tcsetattr(pty.slave, TCSANOW, &modes);
  pty.makeRaw();
  writeAll(pty.master, "\x17");
  EXPECT_EQ(readKey(keyboard), byteKey(8));
}

TEST(TerminalKeysAlone, TerminalThatGoesAwayEndsTheInput) {
  RawPty pty;
  Keyboard keyboard;
  openKeyboard(keyboard, pty.slave);
  pty.makeRaw();
  writeAll(pty.master, "a");
  EXPECT_EQ(readKey(keyboard), kA);
  close(pty.master);  // a hang-up: reads give EIO from now on
  pty.master = -1;
  EXPECT_EQ(readKey(keyboard), kEnd);
  // The end is lasting: asking again gives the same answer rather than blocking or failing.
  EXPECT_EQ(readKey(keyboard), kEnd);
}

TEST(TerminalKeysAlone, DiscardThrowsAwayEverythingTypedSoFar) {
  RawPty pty;
  Keyboard keyboard;
  openKeyboard(keyboard, pty.slave);
  pty.makeRaw();
  writeAll(pty.master, "abc");
  EXPECT_EQ(readKey(keyboard), kA);  // "bc" now waits in the type-ahead
  writeAll(pty.master, "def");
  // "def" must be in the terminal's queue before the discard. Otherwise it could arrive afterwards
  // and 'd' would be read instead of 'z'. The discard thus has to clear both the keyboard's own
  // type-ahead and the terminal's queue.
  pty.waitUntilReadable();
  discardTypeAhead(keyboard);
  writeAll(pty.master, "z");
  EXPECT_EQ(readKey(keyboard), kZ);
}

// Sends a signal to the reading thread once it sleeps in its wait for the
// terminal, so the signal cuts that wait.
void signalLater(pthread_t reader, pid_t readerThread, int terminal, int signalNumber, int master,
                 std::string typed) {
  // After ten seconds the signal is sent even if the reader was never seen waiting, so this loop
  // cannot hang the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!testing::waitsForInput(getpid(), readerThread, terminal) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  pthread_kill(reader, signalNumber);
  // Typed after the signal, so the key can only be read by a wait that outlived the interruption.
  if (!typed.empty()) writeAll(master, typed);
}

TEST(TerminalKeysAlone, ResizeCutsTheWaitShort) {
  // SIGWINCH is ignored by default and would not disturb the wait without a handler in place.
  answerOutsideEvents();
  RawPty pty;
  Keyboard keyboard;
  openKeyboard(keyboard, pty.slave);
  pty.makeRaw();
  // pthread_self() and gettid() are evaluated here, in the test's own thread, so both identify the
  // reader: one for pthread_kill, the other for looking up whether it sleeps.
  std::thread sender(signalLater, pthread_self(), gettid(), pty.slave, SIGWINCH, pty.master, "");
  const Key key = readKey(keyboard);
  sender.join();
  EXPECT_EQ(key, kResized);
  writeAll(pty.master, "z");
  EXPECT_EQ(readKey(keyboard), kZ);
  lendOutsideEventsToInterpreter();
}

// An empty handler is needed: by default SIGUSR1 ends the process, and an ignored signal would not
// interrupt the wait.
void ignoreSignal(int) {}

TEST(TerminalKeysAlone, OtherSignalsOnlyRestartTheWait) {
  struct sigaction action {};
  // The flags stay zero, so SA_RESTART is off and the kernel leaves it to the reader to resume.
  action.sa_handler = ignoreSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, nullptr);
  RawPty pty;
  Keyboard keyboard;
  openKeyboard(keyboard, pty.slave);
  pty.makeRaw();
  std::thread sender(signalLater, pthread_self(), gettid(), pty.slave, SIGUSR1, pty.master, "z");
  const Key key = readKey(keyboard);
  sender.join();
  EXPECT_EQ(key, kZ);
}

struct RedirectedCase {
  const char* name;
  std::string input;
  std::vector<Key> keys;
};

void PrintTo(const RedirectedCase& c, std::ostream* out) {
  *out << c.name;
}

const Key kEnter = byteKey(13);

// A line feed is dropped only directly after a carriage return. In "\r\r\n\n\n\r" the first "\r"
// is one Enter, "\r\n" the second, each of the next two "\n" another and the last "\r" the fifth.
// Unlike on a terminal, 127 stays 127 and an escape sequence comes through byte by byte.
const RedirectedCase kRedirectedCases[] = {
    {"CarriageReturnEnds", "ab\rc", {kA, byteKey('b'), kEnter, byteKey('c'), kEnd}},
    {"LineFeedEnds", "ab\nc", {kA, byteKey('b'), kEnter, byteKey('c'), kEnd}},
    {"LineFeedAfterCarriageReturnSkipped", "a\r\nz", {kA, kEnter, kZ, kEnd}},
    {"EmptyLinesOfEachKind", "\r\r\n\n\n\r", {kEnter, kEnter, kEnter, kEnter, kEnter, kEnd}},
    {"CarriageReturnAfterLineFeedKept", "\n\r", {kEnter, kEnter, kEnd}},
    {"BytesPassUnchanged",
     "\x7f\x08\x1b[A\x03",
     {byteKey(127), byteKey(8), byteKey(27), byteKey('['), byteKey('A'), byteKey(3), kEnd}},
    {"EmptyInputEndsAtOnce", "", {kEnd, kEnd}},
};

class RedirectedKeys : public ::testing::TestWithParam<RedirectedCase> {};

TEST_P(RedirectedKeys, FromAPipe) {
  const RedirectedCase& c = GetParam();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  writeAll(ends[1], c.input);
  // With the last write end closed, the reader meets the end of input after the bytes instead of
  // blocking.
  close(ends[1]);
  Keyboard keyboard;
  openKeyboard(keyboard, ends[0]);
  EXPECT_FALSE(keyboard.isTerminal);
  EXPECT_EQ(readKeys(keyboard, c.keys.size()), c.keys);
  close(ends[0]);
}

TEST_P(RedirectedKeys, FromAFile) {
  const RedirectedCase& c = GetParam();
  testing::TempDirectory directory;
  // The same table is read from a regular file, where all bytes are available at once and the end
  // follows without any writer closing.
  testing::writeFile(directory.file("answers"), c.input);
  const int fd = open(directory.file("answers").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  Keyboard keyboard;
  openKeyboard(keyboard, fd);
  EXPECT_EQ(readKeys(keyboard, c.keys.size()), c.keys);
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(Table, RedirectedKeys, ::testing::ValuesIn(kRedirectedCases),
                         caseName<RedirectedCase>);

TEST(RedirectedKeysAlone, NothingBeyondTheLineIsTaken) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  writeAll(ends[1], "ab\rrest");
  close(ends[1]);
  Keyboard keyboard;
  openKeyboard(keyboard, ends[0]);
  EXPECT_EQ(readKeys(keyboard, 3), (std::vector<Key>{kA, byteKey('b'), kEnter}));
  char left[16] = {};
  // The keyboard may not read ahead on a pipe: the four bytes after the carriage return must still
  // be there for whoever reads the descriptor next.
  EXPECT_EQ(read(ends[0], left, sizeof left), 4);
  EXPECT_EQ(std::string(left, 4), "rest");
  close(ends[0]);
}

TEST(RedirectedKeysAlone, LineFeedArrivingLaterIsStillSkipped) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  writeAll(ends[1], "a\r");
  Keyboard keyboard;
  openKeyboard(keyboard, ends[0]);
  // The write end is still open and empty, so Enter has to be returned without waiting to see
  // whether a line feed follows. The keyboard must remember the carriage return until the next
  // read.
  EXPECT_EQ(readKeys(keyboard, 2), (std::vector<Key>{kA, kEnter}));
  writeAll(ends[1], "\nz");
  close(ends[1]);
  EXPECT_EQ(readKeys(keyboard, 2), (std::vector<Key>{kZ, kEnd}));
  close(ends[0]);
}

TEST(RedirectedKeysAlone, ClosedInputEnds) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[1]);
  Keyboard keyboard;
  openKeyboard(keyboard, ends[0]);
  // The descriptor is closed behind the keyboard's back, so reading fails with an error rather
  // than a zero count; that too must count as the end of input.
  close(ends[0]);
  EXPECT_EQ(readKey(keyboard), kEnd);
}

}  // namespace
}  // namespace linemend
