// Faults end the run through the failure stop. They travel as exceptions so
// that every step between the fault and the top of the program unwinds
// cleanly; the top catches them and runs the failure stop once.
#pragma once

#include <cstdint>
#include <string>

namespace linemend {

// The "XXXX:XXXX" of the failure report: subsystem, then operation. Stable per
// failing step so the same fault always prints the same address.
struct FaultAddress {
  std::uint16_t subsystem = 0;
  std::uint16_t operation = 0;
};

struct Fault {
  int error = 0;
  FaultAddress where;
};

// Thrown by endProgram and the failure stop once the run is over; the entry
// point returns its status.
struct ProgramExit {
  int status = 0;
};

[[noreturn]] inline void raiseFault(int error, FaultAddress where) {
  throw Fault{error, where};
}

// Error numbers of the program.
namespace error {
inline constexpr int badUse = 5;  // an operation used outside its rules
inline constexpr int overflow = 6;
inline constexpr int tooLittleMemory = 7;  // to start the command interpreter
inline constexpr int typeMismatch = 13;
inline constexpr int outOfTextMemory = 14;
inline constexpr int badChannel = 52;
inline constexpr int fileNotFound = 53;
inline constexpr int badChannelMode = 54;
inline constexpr int alreadyOpen = 55;
inline constexpr int deviceFault = 57;  // any other device fault
inline constexpr int diskFull = 61;
inline constexpr int inputPastEnd = 62;
inline constexpr int badFileName = 64;
inline constexpr int noHandleOrFolderFull = 67;
inline constexpr int noSuchDrive = 68;
inline constexpr int lockedOrWriteProtected =
    70;  // sharing or lock violation, write-protected disk
inline constexpr int driveNotReady = 71;
inline constexpr int mediumUnreadable = 72;
inline constexpr int accessRefused = 75;
inline constexpr int pathNotFound = 76;
}  // namespace error

// What a disk or device reports, never retried: such a fault keeps its own
// number wherever a step otherwise has a catch-all.
inline bool isDeviceFault(int number) {
  switch (number) {
    case error::deviceFault:
    case error::noSuchDrive:
    case error::lockedOrWriteProtected:
    case error::driveNotReady:
    case error::mediumUnreadable:
      return true;
    default:
      return false;
  }
}

// "Error NN occurred", the number in two digits.
inline std::string errorOccurred(int number) {
  const int shown = number < 0 ? 0 : number % 100;
  std::string text = "Error 00 occurred";
  text[6] = static_cast<char>('0' + shown / 10);
  text[7] = static_cast<char>('0' + shown % 10);
  return text;
}

namespace subsystem {
inline constexpr std::uint16_t mainflow = 0x0001;
inline constexpr std::uint16_t request = 0x0002;
inline constexpr std::uint16_t cleanup = 0x0003;
inline constexpr std::uint16_t console = 0x0004;
inline constexpr std::uint16_t platform = 0x0005;
}  // namespace subsystem

// Every failing step of the program, with its address. The operation's
// first two digits name the part of the subsystem, the last two the step.
namespace faultAt {
constexpr FaultAddress mainflowStep(std::uint16_t operation) {
  return FaultAddress{subsystem::mainflow, operation};
}
constexpr FaultAddress requestStep(std::uint16_t operation) {
  return FaultAddress{subsystem::request, operation};
}
constexpr FaultAddress cleanupStep(std::uint16_t operation) {
  return FaultAddress{subsystem::cleanup, operation};
}
constexpr FaultAddress consoleStep(std::uint16_t operation) {
  return FaultAddress{subsystem::console, operation};
}
constexpr FaultAddress platformStep(std::uint16_t operation) {
  return FaultAddress{subsystem::platform, operation};
}

// Main loop.
inline constexpr FaultAddress textMemoryUsedUp = mainflowStep(0x0101);     // 14
inline constexpr FaultAddress unexpectedHostFault = mainflowStep(0x0102);  // 5

// The directory search and its name rules.
inline constexpr FaultAddress patternDrive = requestStep(0x0231);         // 68
inline constexpr FaultAddress patternCharacter = requestStep(0x0232);     // 64: forbidden byte
inline constexpr FaultAddress patternWildcard = requestStep(0x0233);      // 64: in a file path
inline constexpr FaultAddress patternDotComponent = requestStep(0x0234);  // 64: begins with "."
inline constexpr FaultAddress patternAboveRoot = requestStep(0x0235);     // 64: ".." in the root
inline constexpr FaultAddress patternSecondDot = requestStep(0x0236);     // 64
inline constexpr FaultAddress patternTooLong = requestStep(0x0237);       // 64: over 129
inline constexpr FaultAddress componentNotAName = requestStep(0x0238);    // 64: "." or ".."
inline constexpr FaultAddress nextWithoutSearch = requestStep(0x0241);    // 5

// Channels (part 01, steps 01-4F), the replacement (steps 51-6F) and the
// command (steps 71-7F).
inline constexpr FaultAddress openInputNumber = cleanupStep(0x0101);
inline constexpr FaultAddress openInputBusy = cleanupStep(0x0102);
inline constexpr FaultAddress openInputDirectory = cleanupStep(0x0103);
inline constexpr FaultAddress openInputEntry = cleanupStep(0x0104);
inline constexpr FaultAddress openInputSameFile = cleanupStep(0x0105);
inline constexpr FaultAddress openInputHost = cleanupStep(0x0106);
inline constexpr FaultAddress openInputKind = cleanupStep(0x0107);
inline constexpr FaultAddress openOutputNumber = cleanupStep(0x0111);
inline constexpr FaultAddress openOutputBusy = cleanupStep(0x0112);
inline constexpr FaultAddress openOutputDirectory = cleanupStep(0x0113);
inline constexpr FaultAddress openOutputEntry = cleanupStep(0x0114);
inline constexpr FaultAddress openOutputSameFile = cleanupStep(0x0115);
inline constexpr FaultAddress openOutputReadOnly = cleanupStep(0x0116);
inline constexpr FaultAddress openOutputHost = cleanupStep(0x0117);
inline constexpr FaultAddress openOutputCreate = cleanupStep(0x0118);
inline constexpr FaultAddress openOutputKind = cleanupStep(0x0119);
inline constexpr FaultAddress openOutputName = cleanupStep(0x011A);
inline constexpr FaultAddress openOutputLeftover = cleanupStep(0x011B);
inline constexpr FaultAddress openOutputHeld = cleanupStep(0x011C);   // 70: another run's
inline constexpr FaultAddress openOutputRaced = cleanupStep(0x011D);  // 70: taken meanwhile
inline constexpr FaultAddress atEndChannel = cleanupStep(0x0121);
inline constexpr FaultAddress readByteChannel = cleanupStep(0x0122);
inline constexpr FaultAddress readByteEnd = cleanupStep(0x0123);
inline constexpr FaultAddress readBlock = cleanupStep(0x0124);
inline constexpr FaultAddress writeChannel = cleanupStep(0x0131);
inline constexpr FaultAddress writeMode = cleanupStep(0x0132);
inline constexpr FaultAddress writeCut = cleanupStep(0x0133);
inline constexpr FaultAddress writeBlock = cleanupStep(0x0134);
inline constexpr FaultAddress closeHandle = cleanupStep(0x0141);
inline constexpr FaultAddress keepPermissions = cleanupStep(0x0151);
inline constexpr FaultAddress flushToDisk = cleanupStep(0x0152);
inline constexpr FaultAddress flushDirectory = cleanupStep(0x0153);
inline constexpr FaultAddress workFileLost = cleanupStep(0x0154);
inline constexpr FaultAddress workFileHold = cleanupStep(0x0155);      // 70: taken before held
inline constexpr FaultAddress workFileReplaced = cleanupStep(0x0156);  // 75: not ours any more
inline constexpr FaultAddress deleteDirectory = cleanupStep(0x0161);
inline constexpr FaultAddress deleteEntry = cleanupStep(0x0162);
inline constexpr FaultAddress deleteOpen = cleanupStep(0x0163);
inline constexpr FaultAddress deleteReadOnly = cleanupStep(0x0164);
inline constexpr FaultAddress deleteHost = cleanupStep(0x0165);
inline constexpr FaultAddress deleteChanged = cleanupStep(0x0166);
inline constexpr FaultAddress deleteFolderChanged = cleanupStep(0x0167);
inline constexpr FaultAddress replaceHost = cleanupStep(0x0168);      // the one-step replacement
inline constexpr FaultAddress workFileChanged = cleanupStep(0x0157);  // 75: not what was written
inline constexpr FaultAddress commandLength = cleanupStep(0x0171);
inline constexpr FaultAddress renameCommandLength = cleanupStep(0x0172);
inline constexpr FaultAddress renameNotDone = cleanupStep(0x0173);
inline constexpr FaultAddress interpreterMissing = cleanupStep(0x0174);

// Screen output (part 01), line input (part 02), number rules (part 03).
inline constexpr FaultAddress locateOutsideScreen = consoleStep(0x0101);  // 5
inline constexpr FaultAddress inputEnded = consoleStep(0x0201);           // 62
inline constexpr FaultAddress decimalOverflow = consoleStep(0x0301);      // 6
inline constexpr FaultAddress typeMarkMismatch = consoleStep(0x0302);     // 13
inline constexpr FaultAddress wholeNumberRange = consoleStep(0x0303);     // 6

// The DOS file system (part 01) and the command interpreter (part 02).
inline constexpr FaultAddress listDirectory = platformStep(0x0101);  // the folder cannot be read
inline constexpr FaultAddress readDirectory = platformStep(0x0102);  // failed part way
inline constexpr FaultAddress startMemory = platformStep(0x0201);    // 7
inline constexpr FaultAddress startFailed = platformStep(0x0202);    // 5: cannot be run
inline constexpr FaultAddress textHoldsNul = platformStep(0x0203);   // 5: a byte 0 in the text
}  // namespace faultAt

}  // namespace linemend
