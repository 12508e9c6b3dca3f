// The drive table apart from the host: letters, their host roots and
// current folders, and the host folder a DOS path names. Both hosts build
// this file.
#include "platform/dos_file_system.h"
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

// Each step is followed as the host follows it, so only what it leads to
// decides.
std::optional<std::string> hostDirectoryFor(DosFileSystem& files, char drive,
                                            const std::vector<std::string>& components) {
  const Drive* found = findDrive(files, drive);
  if (found == nullptr) return std::nullopt;
  std::string hostDirectory = found->hostRoot;
  if (!hostDirectoryExists(hostDirectory)) return std::nullopt;
  for (const std::string& component : components) {
    const DirectoryEntry* entry = findDosName(nameTableOf(files, hostDirectory), component);
    if (entry == nullptr) return std::nullopt;
    std::string next = hostPathOf(hostDirectory, entry->hostName);
    if (!hostDirectoryExists(next) || !hostFolderBehind(*entry, next)) return std::nullopt;
    hostDirectory = std::move(next);
  }
  return hostDirectory;
}

}  // namespace linemend
