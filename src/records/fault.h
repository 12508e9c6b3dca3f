// Faults end the run through the failure stop. They travel as exceptions so
// that every step between the fault and the top of the program unwinds
// cleanly; the top catches them and runs the failure stop once.
#pragma once

#include <cstdint>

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

namespace subsystem {
inline constexpr std::uint16_t mainflow = 0x0001;
inline constexpr std::uint16_t request = 0x0002;
inline constexpr std::uint16_t cleanup = 0x0003;
inline constexpr std::uint16_t console = 0x0004;
inline constexpr std::uint16_t platform = 0x0005;
}  // namespace subsystem

// Error numbers of the program.
namespace error {
inline constexpr int badUse = 5;
inline constexpr int overflow = 6;
inline constexpr int outOfMemoryForCommand = 7;
inline constexpr int typeMismatch = 13;
inline constexpr int outOfTextMemory = 14;
inline constexpr int deviceNotReady = 24;
inline constexpr int deviceWriteFault = 25;
inline constexpr int outOfPaper = 27;
inline constexpr int badChannel = 52;
inline constexpr int fileNotFound = 53;
inline constexpr int badChannelMode = 54;
inline constexpr int alreadyOpen = 55;
inline constexpr int deviceIo = 57;
inline constexpr int diskFull = 61;
inline constexpr int inputPastEnd = 62;
inline constexpr int badFileName = 64;
inline constexpr int tooManyFiles = 67;
inline constexpr int noSuchDrive = 68;
inline constexpr int permissionDenied = 70;
inline constexpr int diskNotReady = 71;
inline constexpr int diskMediaError = 72;
inline constexpr int accessRefused = 75;
inline constexpr int pathNotFound = 76;
}  // namespace error

}  // namespace linemend
