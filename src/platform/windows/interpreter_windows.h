// What the Windows interpreter's start and its pre-check share: the
// variable that carries the new name into cmd, the environment cmd is
// started with, and the question asked of cmd before the deletion.
#pragma once

#include <string>
#include <string_view>

#include "records/fault.h"

namespace linemend {

// Where the pre-check refuses a rename cmd would not carry out as written.
namespace faultAt {
inline constexpr FaultAddress renameNameNotMade = platformStep(0x0220);  // 5
inline constexpr FaultAddress renamePathTooLong = platformStep(0x0221);  // 5
inline constexpr FaultAddress renameNameTaken = platformStep(0x0222);    // 5
inline constexpr FaultAddress renameExpanded = platformStep(0x0223);     // 5
}  // namespace faultAt

// The variable whose reference stands for the new name in the rename text:
// one the name itself does not hold.
std::wstring newNameVariable(std::wstring_view hostName);

// The environment block (sorted, CREATE_UNICODE_ENVIRONMENT) the rename's
// interpreter gets: the program's own, the variable set to the name, and
// what else a stretch of the name could name left out.
std::wstring interpreterEnvironment(std::wstring_view hostName);

// Whether the interpreter at program, started as the rename will start it,
// leaves the rename's source as written and expands the variable's
// reference in quotes after it to exactly the name: it is asked to ECHO
// both as the rename gives them, its answer read through a pipe, never
// shown.
bool interpreterGivesName(const std::wstring& program, std::wstring_view source,
                          std::wstring_view hostName);

}  // namespace linemend
