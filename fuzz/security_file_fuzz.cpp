// Fuzz target: security files of arbitrary bytes read by the toolkit's
// header check and entry reader. The first byte chooses the file kind and
// how many fields the reader asks for (1 to 4), the second the capacity of
// each field buffer; the rest is the file. Checked properties:
//  - the header check answers 0, 28767 or 28768, and 0 only when the file
//    begins with the kind's magic and the version 0x02005000;
//  - every entry read carries twice as many field words as the reader
//    asked for, no field longer than its buffer, and consumes exactly its
//    count word, its length words and its data;
//  - the entries read, written again with the header by the writer, give
//    back the bytes they were read from.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "network/toolkit/storage/security_file.h"

namespace {

constexpr uint32_t kKinds[] = {1, 2, 4, 5, 6, 10, 12, 13, 14, 15};
constexpr int kMaxFields = 4;

uint32_t be32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const uint32_t kind = kKinds[data[0] % 10];
  const int fields = 1 + (data[0] / 10) % kMaxFields;
  const uint32_t capacity = data[1];
  std::vector<uint8_t> file(data + 2, data + size);
  FILE *fh = fmemopen(file.data(), file.size(), "rb");
  FUZZ_CHECK(fh != nullptr);

  const nzerror hst = nzdfrmv_read_magic_version(nullptr, &fh, kind);
  FUZZ_CHECK(hst == NZERROR_OK || hst == NZERROR_BAD_MAGIC_NUMBER ||
             hst == NZERROR_BAD_VERSION_NUMBER);
  if (hst == NZERROR_OK) {
    FUZZ_CHECK(file.size() >= 8 && be32(file.data()) == nzdf_magic(kind) &&
               be32(file.data() + 4) == NZDF_VERSION);
  }

  // The writer's copy of what was read, checked against the input.
  char *copy = nullptr;
  size_t copylen = 0;
  FILE *out = open_memstream(&copy, &copylen);
  FUZZ_CHECK(out != nullptr);
  long consumed = 0;
  if (hst == NZERROR_OK) {
    FUZZ_CHECK(nzdfwmv_write_magic_version(nullptr, &out, kind) == NZERROR_OK);
    consumed = 8;
    std::vector<uint8_t> buf[kMaxFields];
    for (auto &b : buf) b.assign(capacity == 0 ? 1 : capacity, 0);
    for (;;) {
      uint32_t len[kMaxFields] = {};
      const uint32_t m = static_cast<uint32_t>(3 * fields);
      nzerror st;
      switch (fields) {
        case 1:
          st = nzdfre_read_entry(nullptr, &fh, m, capacity, buf[0].data(), &len[0]);
          break;
        case 2:
          st = nzdfre_read_entry(nullptr, &fh, m, capacity, buf[0].data(), &len[0], capacity,
                                 buf[1].data(), &len[1]);
          break;
        case 3:
          st = nzdfre_read_entry(nullptr, &fh, m, capacity, buf[0].data(), &len[0], capacity,
                                 buf[1].data(), &len[1], capacity, buf[2].data(), &len[2]);
          break;
        default:
          st = nzdfre_read_entry(nullptr, &fh, m, capacity, buf[0].data(), &len[0], capacity,
                                 buf[1].data(), &len[1], capacity, buf[2].data(), &len[2],
                                 capacity, buf[3].data(), &len[3]);
          break;
      }
      FUZZ_CHECK(st == NZERROR_OK || st == NZERROR_OBJECT_GET_FAILED);
      if (st != NZERROR_OK) break;
      long expect = consumed + 4;
      FUZZ_CHECK(be32(file.data() + consumed) == static_cast<uint32_t>(2 * fields));
      for (int i = 0; i < fields; ++i) {
        FUZZ_CHECK(len[i] <= capacity);
        expect += 4 + static_cast<long>(len[i]);
      }
      FUZZ_CHECK(ftell(fh) == expect);
      consumed = expect;
      const uint32_t n = static_cast<uint32_t>(2 * fields);
      nzerror wst;
      switch (fields) {
        case 1:
          wst = nzdfwe_write_entry(nullptr, &out, n, len[0], buf[0].data());
          break;
        case 2:
          wst = nzdfwe_write_entry(nullptr, &out, n, len[0], buf[0].data(), len[1], buf[1].data());
          break;
        case 3:
          wst = nzdfwe_write_entry(nullptr, &out, n, len[0], buf[0].data(), len[1], buf[1].data(),
                                   len[2], buf[2].data());
          break;
        default:
          wst = nzdfwe_write_entry(nullptr, &out, n, len[0], buf[0].data(), len[1], buf[1].data(),
                                   len[2], buf[2].data(), len[3], buf[3].data());
          break;
      }
      FUZZ_CHECK(wst == NZERROR_OK);
    }
  }
  fclose(out);
  FUZZ_CHECK(copylen == static_cast<size_t>(consumed));
  FUZZ_CHECK(copylen == 0 || memcmp(copy, file.data(), copylen) == 0);
  free(copy);
  nzdfc_close(nullptr, &fh);
  return 0;
}
