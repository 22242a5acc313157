// Fuzz target: what a remote-call peer sends on a record stream. The first
// byte chooses how many bytes each transport read delivers (1 to 255, or 0
// for as many as fit); the rest is the byte stream: the peer's
// representation descriptor, then fragments. The reader moves from record
// to record and takes each in pieces, by copies, skips and in-place takes.
// The same bytes are also decoded as a representation descriptor alone.
// Checked properties:
//  - every result is a stream or descriptor code, never another;
//  - the bytes a reader is handed never exceed what the transport
//    delivered, and no read asks the transport for more than its buffer;
//  - a decoded descriptor lies within the bytes given, its sizes and
//    alignments are nibbles, its byte tables are exactly as long as its
//    sizes and hold positions within them;
//  - nothing is left allocated (the leak checker at exit).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_support.h"
#include "network/common/context/global_context.h"
#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/stream/stream_internal.h"

namespace {

struct Transport {
  const uint8_t *data;
  size_t size;
  size_t at;
  size_t chunk;
  size_t delivered;
  uint32_t largest_ask;
};

int64_t fuzz_read(void *b, uint8_t *buf, uint32_t size) {
  auto *t = static_cast<Transport *>(b);
  if (size > t->largest_ask) t->largest_ask = size;
  size_t n = t->size - t->at;
  if (n == 0) return 0;
  if (n > size) n = size;
  if (t->chunk != 0 && n > t->chunk) n = t->chunk;
  memcpy(buf, t->data + t->at, n);
  t->at += n;
  t->delivered += n;
  return static_cast<int64_t>(n);
}

int64_t fuzz_write(void *, const uint8_t *, uint32_t len) { return len; }
int64_t fuzz_position(void *) { return 0; }

const ncrsbops kOps = {fuzz_write, fuzz_read, fuzz_write, fuzz_position, nullptr, nullptr, nullptr};

ncrogcx *global() {
  static ncrogcx *gcx = [] {
    nlstdgd *gd = nullptr;
    nlstdini(&gd);
    ncrogcx *g = nullptr;
    FUZZ_CHECK(ncroini(nullptr, &g, nullptr, gd) == 0);
    return g;
  }();
  return gcx;
}

bool stream_code(uint32_t rc) {
  return rc == NCRS_E_EOF || rc == NCRS_E_PASTEND || rc == NCRF_E_BADREP || rc == NCRF_E_SHORT;
}

void check_descriptor(ncrogcx *gcx, const uint8_t *data, size_t size) {
  ncrfid fid{};
  const uint8_t *next = nullptr;
  uint32_t rest = 0;
  const uint32_t avail = static_cast<uint32_t>(size);
  const uint32_t rc = ncrfgnid(gcx, data, avail, &fid, &next, &rest);
  FUZZ_CHECK(rc == 0 || rc == NCRF_E_SHORT || rc == NCRF_E_BADREP);
  if (rc != 0) {
    FUZZ_CHECK(fid.word_order == nullptr && fid.double_order == nullptr);
    return;
  }
  FUZZ_CHECK(data[0] >= 16 && data[0] <= size);
  FUZZ_CHECK(next == data + data[0] && rest == avail - data[0]);
  const struct {
    uint32_t size;
    const uint8_t *table;
  } tables[] = {{fid.word_size, fid.word_order},
                {fid.bigzel_size, fid.bigzel_order},
                {fid.float_size, fid.float_order},
                {fid.double_size, fid.double_order}};
  const uint8_t *expect = nullptr;
  for (const auto &t : tables) {
    FUZZ_CHECK(t.size <= 15);
    FUZZ_CHECK((t.size == 0) == (t.table == nullptr));
    if (t.table == nullptr) continue;
    if (expect != nullptr) FUZZ_CHECK(t.table == expect);  // one allocation, in order
    for (uint32_t i = 0; i < t.size; ++i) FUZZ_CHECK(t.table[i] <= 15);
    expect = t.table + t.size;
  }
  FUZZ_CHECK(fid.b2_size <= 15 && fid.b4_size <= 15 && fid.b8_size <= 15 && fid.ptr_size <= 15);
  FUZZ_CHECK(fid.struct_align <= 15 && fid.b8_align <= 15);
  ncrf_free_tables(gcx->mctx, &fid);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ncrogcx *gcx = global();
  if (size == 0) return 0;
  // An exact heap copy, so that a read past the input is caught.
  auto *copy = static_cast<uint8_t *>(malloc(size));
  FUZZ_CHECK(copy != nullptr);
  memcpy(copy, data, size);
  check_descriptor(gcx, copy + 1, size - 1);

  Transport t{copy + 1, size - 1, 0, copy[0], 0, 0};
  constexpr uint32_t kBuffer = 64;
  std::vector<uint8_t> in(kBuffer), out(kBuffer);
  ncrsctx *s = nullptr;
  FUZZ_CHECK(ncrsrctx(gcx, &s, &t, NCRS_READ, &kOps, in.data(), kBuffer, out.data(), kBuffer) == 0);
  size_t handed = 0;
  uint8_t piece[300];
  static const uint32_t kPieces[] = {1, 3, 8, 64, 300, 0};
  for (int record = 0; record < 64; ++record) {
    uint32_t rc = ncrsrnxt(s);
    if (rc != 0) {
      FUZZ_CHECK(stream_code(rc));
      break;
    }
    for (int k = 0;; ++k) {
      const uint32_t n = kPieces[k % 6];
      if (k % 7 == 3) {
        const uint8_t *p = s->operations->getbuf(s, n);
        if (p == nullptr) continue;
        FUZZ_CHECK(p >= in.data() && p + n <= in.data() + kBuffer);
        handed += n;
        if (k > 40) break;
        continue;
      }
      rc = k % 5 == 4 ? s->operations->skip(s, n) : s->operations->getbytes(s, piece, n);
      if (rc != 0) {
        FUZZ_CHECK(stream_code(rc));
        break;
      }
      handed += n;
    }
    FUZZ_CHECK(handed <= t.delivered);
    if (t.at == t.size && s->inpos == s->inlmt) break;
  }
  FUZZ_CHECK(handed <= t.delivered && t.delivered <= t.size);
  FUZZ_CHECK(t.largest_ask <= kBuffer);
  FUZZ_CHECK(ncrsctrm(&s) == 0);
  free(copy);
  return 0;
}
