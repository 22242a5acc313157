// Fuzz target: message files. The first four bytes choose how the file is
// read: byte 0 the cache (0 none, 1 block nodes, 2 message nodes, 3 block
// nodes preloaded, with the extension table preloaded too when bit 2 is
// set), bytes 1 and 2 the area's size in 16-byte units, byte 3 the
// extension's share of it in 16-byte units. The rest is the file, written
// to a temporary path and opened by path. Numbers from the file's own
// index entries and a fixed set are looked up twice (the second time
// through whatever the first left in the cache), in both tables; every
// text delivered must end inside its buffer.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/messages/message_files.h"
#include "fuzz_support.h"
#include "nls/handles/language_handles.h"

namespace {

struct state {
  std::string path;
  void** table = nullptr;
  lxglo ctx{};
  lxhnd lang{};
};

state& get_state() {
  static state* s = [] {
    auto* st = new state;
    fuzzsupport::installed_files();  // checks that the language data is there
    char tmpl[] = "/tmp/morvex-fuzz-msb.XXXXXX";
    const int fd = mkstemp(tmpl);
    FUZZ_CHECK(fd >= 0);
    close(fd);
    st->path = tmpl;
    atexit([] { unlink(get_state().path.c_str()); });
    uint32_t status = 99;
    st->table = lxlinit(nullptr, 0, &status);
    FUZZ_CHECK(st->table != nullptr);
    lxinitc(&st->ctx, st->table, nullptr, 0);
    const char text[] = "AMERICAN_AMERICA.UTF8";
    FUZZ_CHECK(lxhlntoid(text, sizeof text - 1, &st->lang, &st->ctx) != nullptr);
    return st;
  }();
  return *s;
}

void check_text(const char* t) {
  FUZZ_CHECK(t != nullptr);
  FUZZ_CHECK(strnlen(t, LMSHDBUF) <= LMS_TEXT_MAX);
}

void look_up(lmshd* h, uint32_t n) {
  char dst[40];
  char ext[24];
  uint16_t attr = 0;
  const char* t = lmsagbc(h, n, dst, sizeof dst, &attr, ext, sizeof ext);
  check_text(t);
  FUZZ_CHECK(strnlen(dst, sizeof dst) < sizeof dst);
  FUZZ_CHECK(strnlen(ext, sizeof ext) < sizeof ext || attr == 0);
  FUZZ_CHECK(h->lmshderr == LMSE_OK || h->lmshderr == LMSE_NOTFOUND);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  state& st = get_state();
  const uint8_t mode = data[0];
  const size_t areasize = 16u * (data[1] | (data[2] << 8));
  const uint32_t extshare = 16u * data[3];
  {
    FILE* f = fopen(st.path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    if (size > 4) FUZZ_CHECK(fwrite(data + 4, 1, size - 4, f) == size - 4);
    fclose(f);
  }
  lmshd h;
  uint32_t cachesz = 0;
  lmsaitp(&h, "FUZZ", "FZZ", 0, &st.lang, &st.ctx, &cachesz, st.path.c_str());
  std::vector<uint64_t> area((areasize + 7) / 8 + 1);
  if ((mode & 3) != 0) {
    lmsacin(area.data(), static_cast<uint32_t>(areasize), (mode & 3) == 2 ? 1 : 0);
    lmsacb(&h, area.data(), (mode & 3) == 3, (mode & 4) != 0, extshare);
  }
  // Numbers worth asking: the file's first index entries and a fixed set.
  std::vector<uint32_t> numbers = {0, 1, 2, 3, 5, 30, 100, 900, 1000, 65534, 65535, 65536};
  for (size_t off = 4 + 512; off + 1 < size && off < 4 + 512 + 64; off += 2)
    numbers.push_back(data[off] | (data[off + 1] << 8));
  for (size_t off = 4 + 1024; off + 1 < size && off < 4 + 1024 + 64; off += 2) {
    const uint32_t n = data[off] | (data[off + 1] << 8);
    numbers.push_back(n);
    numbers.push_back(n + 1);
  }
  for (int round = 0; round < 2; ++round) {
    for (uint32_t n : numbers) look_up(&h, n);
  }
  lmsatrm(&h);
  return 0;
}
