// The drive table apart from the host: letters, their host roots and
// current folders. Both hosts build this file.
#include "platform/name_table.h"

namespace linemend {

namespace {

Drive* findDriveToChange(DosFileSystem& files, char letter) {
  for (Drive& drive : files.drives) {
    if (drive.letter == letter) return &drive;
  }
  return nullptr;
}

}  // namespace

char upperLetter(char letter) {
  return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

void addDrive(DosFileSystem& files, char letter, const std::string& hostRoot) {
  letter = upperLetter(letter);
  if (Drive* drive = findDriveToChange(files, letter)) {
    drive->hostRoot = hostRoot;
    drive->currentDirectory.clear();
    return;
  }
  files.drives.push_back(Drive{letter, hostRoot, {}});
}

const Drive* findDrive(const DosFileSystem& files, char letter) {
  letter = upperLetter(letter);
  for (const Drive& drive : files.drives) {
    if (drive.letter == letter) return &drive;
  }
  return nullptr;
}

}  // namespace linemend
