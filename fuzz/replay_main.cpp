// Replays every file of a corpus directory through the fuzz target, so saved
// inputs keep running in the ordinary test suite without libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIRECTORY\n", argv[0]);
    return 2;
  }
  std::size_t replayed = 0;
  std::error_code ignored;
  if (std::filesystem::is_directory(argv[1], ignored)) {
    for (const auto& item : std::filesystem::directory_iterator(argv[1])) {
      if (!item.is_regular_file()) continue;
      std::ifstream in(item.path(), std::ios::binary);
      std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  // Every target also gets the empty input and a few fixed ones.
  const std::uint8_t fixed[] = {0, 13, 10, 26, 255, '&', 'H', '.', '*', '?'};
  LLVMFuzzerTestOneInput(nullptr, 0);
  for (std::size_t n = 1; n <= sizeof fixed; ++n) LLVMFuzzerTestOneInput(fixed, n);
  std::printf("replayed %zu corpus inputs from %s\n", replayed, argv[1]);
  return 0;
}
