/*
 * Makes a uniquely named folder for a test, writes and reads files by path, and clears the folder
 * away when its object goes out of scope. The constructor gets the parent folder from baseFolder,
 * which checks with othersMayEnter only when other users must get in. mkdtemp gives the new folder
 * mode 0700, so a test that lets another user work in it has to widen that mode itself. Failures
 * in setting up, writing or opening are thrown as runtime_error, while errors during removal are
 * dropped.
 */
#include "support/temp_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace linemend::testing {

namespace {

// Whether every folder on the way to path lets other users through.
bool othersMayEnter(const std::string& path) {
  std::error_code failed;
  const std::filesystem::path real = std::filesystem::canonical(path, failed);
  if (failed) return false;
  std::filesystem::path walked;
  // The canonical path holds no links. For /tmp/x the loop looks at /, /tmp and /tmp/x in turn,
  // and one folder without the execute bit for others ends it.
  for (const std::filesystem::path& part : real) {
    walked /= part;
    struct stat info {};
    if (::stat(walked.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        (info.st_mode & S_IXOTH) == 0) {
      return false;
    }
  }
  return true;
}

std::string baseFolder(Reach reach) {
  const char* set = std::getenv("TMPDIR");
  const std::string chosen = set && *set ? set : "/tmp";
  if (reach == Reach::owner || othersMayEnter(chosen)) return chosen;
  for (const char* shared : {"/tmp", "/var/tmp"}) {
    if (othersMayEnter(shared)) return shared;
  }
  throw std::runtime_error("no temporary folder another user may enter");
}

}  // namespace

TempDirectory::TempDirectory(Reach reach) {
  std::string templ = baseFolder(reach) + "/linemend-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable copy that ends in a null.
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path = buffer.data();
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  // Read-only directories would stop the removal; open them up first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // is_directory follows links, so without the second check the chmod could reach a folder
    // outside this one. The mode changes before the iterator steps on and descends.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      ::chmod(it->path().c_str(), 0700);
    }
  }
  ::chmod(path.c_str(), 0700);
  std::filesystem::remove_all(path, ignored);
}

// Unlinking first leaves another hard link to the old file untouched. The mode is set last,
// through fchmod, so the umask does not narrow it.
void writeFile(const std::string& path, std::string_view bytes, unsigned mode) {
  ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path);
    }
    done += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, static_cast<mode_t>(mode));
  ::close(fd);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace linemend::testing
