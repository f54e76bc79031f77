// Prints the transfers the program's own block sort makes on a file with
// the given block keys, by running sort_blocks over the in-memory platform.
// Reads one key per line from the file named first; writes one transfer
// per line, "r BLOCK" or "w BLOCK", to the file named second.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fake/fake_platform.h"
#include "block_io.h"
#include "disk_test.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: record_transfers KEYS OUT\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "r");
  if (in == nullptr) return 1;
  std::vector<std::int32_t> keys;
  long key = 0;
  while (std::fscanf(in, "%ld", &key) == 1) {
    keys.push_back(static_cast<std::int32_t>(key));
  }
  std::fclose(in);

  fake::reset();
  platform::Handle file = fake::file_with_keys(keys);
  std::vector<unsigned char> a(kBlockSize);
  std::vector<unsigned char> b(kBlockSize);
  sort_blocks(file, 0, static_cast<int>(keys.size()) - 1, a.data(), b.data(),
              0);
  if (worker_slots[0].failures != 0) return 1;

  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) return 1;
  for (const fake::Transfer& transfer : fake::transfers()) {
    if (transfer.position % kBlockSize != 0) return 1;
    std::fprintf(out, "%c %llu\n", transfer.write ? 'w' : 'r',
                 static_cast<unsigned long long>(transfer.position / kBlockSize));
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
