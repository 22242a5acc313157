// Replays a fuzz target without libFuzzer, so that every build checks the
// targets: the target runs over each file of its corpus folder and then
// over a bounded number of deterministic mutations of them (bit flips,
// interesting bytes, 16-bit values, truncations, insertions, duplicated
// chunks). The mutations are seeded, so a failure repeats on every run and
// the printed input number names it. When a sanitizer or a failed check
// ends the run, the input at fault is written to replay-crash.bin in the
// working folder (run it again with the libFuzzer binary, or turn it into a
// unit test).
//
//   <program> <corpus folder> [mutations]
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Present when a sanitizer runtime is linked in.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

// Inputs never grow beyond this, like libFuzzer's -max_len.
constexpr size_t kMaxLen = 1 << 16;

bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One to four random edits of a copy of the seed.
bytes mutate(const bytes& seed, std::mt19937& rng) {
  bytes b = seed;
  auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
  static constexpr uint8_t interesting[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x0E, 0x0F, 0x20, '0', '9', '.', '-', 'E'};
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    switch (rng() % 7) {
      case 0:  // flip a bit
        if (!b.empty()) b[pick(b.size())] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:  // an interesting byte
        if (!b.empty()) b[pick(b.size())] = interesting[pick(sizeof interesting)];
        break;
      case 2:  // a little-endian 16-bit value: small, large or at an edge
        if (b.size() >= 2) {
          static constexpr uint16_t words[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
          size_t at = pick(b.size() - 1);
          uint16_t v = rng() % 2 ? words[pick(std::size(words))] : static_cast<uint16_t>(rng());
          b[at] = static_cast<uint8_t>(v);
          b[at + 1] = static_cast<uint8_t>(v >> 8);
        }
        break;
      case 3:  // truncate
        b.resize(pick(b.size() + 1));
        break;
      case 4: {  // insert random bytes
        size_t n = 1 + pick(8);
        size_t at = pick(b.size() + 1);
        bytes ins(n);
        for (auto& x : ins) x = static_cast<uint8_t>(rng());
        b.insert(b.begin() + static_cast<ptrdiff_t>(at), ins.begin(), ins.end());
        break;
      }
      case 5:  // erase a run
        if (!b.empty()) {
          size_t at = pick(b.size());
          size_t n = std::min(b.size() - at, 1 + pick(16));
          b.erase(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + n));
        }
        break;
      default:  // duplicate a chunk somewhere else
        if (!b.empty()) {
          size_t at = pick(b.size());
          size_t n = std::min(b.size() - at, 1 + pick(32));
          bytes chunk(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + n));
          size_t to = pick(b.size() + 1);
          b.insert(b.begin() + static_cast<ptrdiff_t>(to), chunk.begin(), chunk.end());
        }
        break;
    }
  }
  if (b.size() > kMaxLen) b.resize(kMaxLen);
  return b;
}

// The input being run, for the crash file.
const uint8_t* current_data = nullptr;
size_t current_size = 0;
long current_number = -1;

void write_crash_input() {
  if (!current_data) return;
  int fd = open("replay-crash.bin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    for (size_t done = 0; done < current_size;) {
      ssize_t n = write(fd, current_data + done, current_size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  }
  char msg[96];
  int n = snprintf(msg, sizeof msg, "replay: input %ld (%zu bytes) written to replay-crash.bin\n",
                   current_number, current_size);
  if (n > 0) (void)!write(2, msg, static_cast<size_t>(n));
  current_data = nullptr;
}

void on_abort(int sig) {
  write_crash_input();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Runs one input from a heap copy of exactly its size, so that a read past
// its end is caught by AddressSanitizer.
void run(const bytes& input) {
  uint8_t* copy = static_cast<uint8_t*>(malloc(input.empty() ? 1 : input.size()));
  if (!copy) abort();
  std::copy(input.begin(), input.end(), copy);
  current_data = copy;
  current_size = input.size();
  LLVMFuzzerTestOneInput(copy, input.size());
  current_data = nullptr;
  free(copy);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <corpus folder> [mutations]\n", argv[0]);
    return 2;
  }
  // A sanitizer reports faults itself and calls back before it ends the
  // run; without one, the signals of a fault or a failed check are caught.
  if (__sanitizer_set_death_callback) {
    __sanitizer_set_death_callback(write_crash_input);
  } else {
    signal(SIGSEGV, on_abort);
  }
  signal(SIGABRT, on_abort);
  const long mutations = argc > 2 ? strtol(argv[2], nullptr, 10) : 2000;
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(argv[1], ec)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  if (ec || files.empty()) {
    fprintf(stderr, "%s: no corpus files in %s\n", argv[0], argv[1]);
    return 2;
  }
  std::sort(files.begin(), files.end());
  std::vector<bytes> seeds;
  for (const fs::path& f : files) {
    seeds.push_back(read_file(f));
    current_number = static_cast<long>(seeds.size()) - 1;
    run(seeds.back());
  }
  std::mt19937 rng(20240611u);
  for (long k = 0; k < mutations; ++k) {
    bytes input = mutate(seeds[static_cast<size_t>(k) % seeds.size()], rng);
    current_number = static_cast<long>(seeds.size()) + k;
    run(input);
  }
  printf("%zu corpus files and %ld mutations replayed\n", files.size(), mutations);
  return 0;
}
