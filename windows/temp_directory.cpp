// Real temporary directories for the cross-built tests, made with the
// standard library alone (the POSIX test support uses mkdtemp and fchmod).
#include "support/temp_directory.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace linemend::testing {

namespace fs = std::filesystem;

TempDirectory::TempDirectory(Reach) {
  std::error_code failed;
  const fs::path base = fs::temp_directory_path(failed);
  if (failed) throw std::runtime_error("no temporary directory");
  std::mt19937_64 random(
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
  // A random suffix from 0 to 1000000006 may already be taken. create_directory then returns false
  // without an error, so the loop draws again, and only a folder this call made becomes the path
  // that the destructor deletes.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / ("linemend-test-" + std::to_string(random() % 1000000007ULL));
    if (fs::create_directory(candidate, failed)) {
      path = candidate.generic_string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  // Windows refuses to delete a file marked read-only, so write permission goes back on the whole
  // tree before remove_all. The error_code forms keep filesystem errors from throwing out of the
  // destructor.
  for (auto it = fs::recursive_directory_iterator(path, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
  }
  fs::remove_all(path, ignored);
}

void writeFile(const std::string& path, std::string_view bytes, unsigned mode) {
  std::error_code ignored;
  fs::remove(path, ignored);
  {
    // The inner block closes the stream before the permissions below change.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  // Windows keeps only the read-only mark of a mode.
  if ((mode & 0200U) == 0) {
    // Only the owner's write bit decides: 0444 & 0200 is 0, so the file becomes read-only, while
    // 0644 stays writable.
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, ignored);
  }
}

std::string readFile(const std::string& path) {
  // Binary mode keeps CR LF pairs as stored. An empty file gives an empty string, one that cannot
  // be opened throws.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling link still counts as existing. A failed
  // query counts as absent.
  return fs::exists(fs::symlink_status(path, ignored));
}

}  // namespace linemend::testing
