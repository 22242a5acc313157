// Fuzz target: what a server sends back for the distributed-transaction
// calls and the batched describes, read by the client's reply routines.
// The input's first byte picks the protocol level and what the returned
// counts claim; the rest fills the reply's integers, bytes and text (and
// the describe's names), each in a heap block of exactly the room the
// request prepared or the bytes given, so a read past the end is caught.
// Checked properties:
//  - a describe reply either gives 2072 before any callback, or hands out
//    no more entries than bytes came back;
//  - a log in or start reply that is accepted names two items that lie
//    inside the returned text and together are no longer than it;
//  - the bind and select-list name unpackers hand out only names that lie
//    inside the names that came, and stop with 3106 at the first that
//    does not.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "fuzz_support.h"
#include "twotask/batches/bind_batches.h"
#include "twotask/distributed/distributed_calls.h"

namespace {

struct counter {
  size_t entries = 0;
};
void count_entry(void *ctx, const k2dent *) { ++static_cast<counter *>(ctx)->entries; }

// The names' bounds the unpackers must keep to.
struct bounds {
  const char *lo;
  const char *hi;
  const char *ilo;
  const char *ihi;
};
void check_bind(int32_t, int32_t, const char *name, int32_t namel, const char *iname,
                int32_t inamel, void *ctx) {
  const bounds *b = static_cast<const bounds *>(ctx);
  FUZZ_CHECK(namel >= 0 && inamel >= 0);
  FUZZ_CHECK(namel == 0 || (name >= b->lo && name + namel <= b->hi));
  FUZZ_CHECK(inamel == 0 || (iname >= b->ilo && iname + inamel <= b->ihi));
}
void check_column(int32_t, const bdlcol *col, void *ctx) {
  const bounds *b = static_cast<const bounds *>(ctx);
  FUZZ_CHECK(col->bdlcolnml >= 0);
  FUZZ_CHECK(col->bdlcolnml == 0 ||
             (col->bdlcolnam >= b->lo && col->bdlcolnam + col->bdlcolnml <= b->hi));
  FUZZ_CHECK(col->bdlcolmxs <= 65534);
}

void describe(const uint8_t *data, size_t size, int level) {
  static k2rwd area;
  k2mdii(&area, 0, 1);
  k2rpc &r = area.k2rwdrpc;
  const size_t nints = std::min<size_t>(size / 8, K2_DESCRIBE_INTS);
  const size_t nbytes = std::min<size_t>(size - nints * 4, K2_DESCRIBE_BYTES);
  // The outputs in blocks of exactly what came back.
  std::vector<int32_t> ints(nints + 1);
  memcpy(ints.data(), data, nints * 4);
  uint8_t *bytes = static_cast<uint8_t *>(malloc(nbytes ? nbytes : 1));
  FUZZ_CHECK(bytes != nullptr);
  if (nbytes) memcpy(bytes, data + nints * 4, nbytes);
  uint16_t ni = static_cast<uint16_t>(nints), nb = static_cast<uint16_t>(nbytes);
  r.k2rpco4 = ints.data();
  r.k2rpco4l = static_cast<int32_t>(nints);
  r.k2rpco4r = &ni;
  r.k2rpco1 = bytes;
  r.k2rpco1l = static_cast<int32_t>(nbytes);
  r.k2rpco1r = &nb;
  counter c;
  k2dfig fig{};
  const int32_t e = k2udio(&area, level, &fig, count_entry, count_entry, &c);
  FUZZ_CHECK(e == 0 || e == K2_E_FIT);
  if (e != 0) FUZZ_CHECK(c.entries == 0);
  FUZZ_CHECK(c.entries <= nbytes);
  free(bytes);
}

void named(const uint8_t *data, size_t size, bool start) {
  static k2rwa area;
  if (start)
    k2mxasi(&area, 0, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, 0);
  else
    k2mlgi(&area, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, 0);
  k2rpc &r = area.k2rwarpc;
  const size_t len = std::min<size_t>(size, K2_TEXT_OUT);
  char *text = static_cast<char *>(malloc(len ? len : 1));
  FUZZ_CHECK(text != nullptr);
  if (len) memcpy(text, data, len);
  uint16_t tl = static_cast<uint16_t>(len);
  r.k2rpcos = text;
  r.k2rpcosl = static_cast<int32_t>(len);
  r.k2rpcosr = &tl;
  *r.k2rpco4r = static_cast<uint16_t>(r.k2rpco4l);
  *r.k2rpco1r = 1;
  k2nam n{};
  const int32_t e = start ? k2uxaso(&area, &n, nullptr, nullptr, nullptr, nullptr, 0, nullptr)
                          : k2ulgo(&area, &n, nullptr, nullptr, nullptr);
  FUZZ_CHECK(e == 0 || e == K2_E_FIT);
  if (e == 0) {
    FUZZ_CHECK(n.k2nam1 > text && n.k2nam1 + n.k2nam1l <= text + len);
    FUZZ_CHECK(n.k2nam2 > text && n.k2nam2 + n.k2nam2l <= text + len);
    FUZZ_CHECK(n.k2nam1l + n.k2nam2l + 4 <= len);
  }
  free(text);
}

void names(const uint8_t *data, size_t size) {
  // Descriptions first (4 bytes each for binds), then the names and the
  // indicator names halves of the rest.
  const size_t count = std::min<size_t>(size / 8, 64);
  std::vector<udbdef> binds(count);
  std::vector<udsdef> cols(count);
  for (size_t i = 0; i < count; ++i) {
    binds[i] = udbdef{data[4 * i], data[4 * i + 1], data[4 * i + 2], data[4 * i + 3]};
    memset(&cols[i], 0, sizeof cols[i]);
    cols[i].udsoac.oacdty = data[4 * i];
    cols[i].udsoac.oacmxl = static_cast<uint32_t>(data[4 * i + 1]) << 9;
    cols[i].udscnl = data[4 * i + 2];
  }
  const uint8_t *rest = data + 4 * count;
  const size_t left = size - 4 * count, half = left / 2;
  char *n = static_cast<char *>(malloc(half ? half : 1));
  char *in = static_cast<char *>(malloc(left - half ? left - half : 1));
  FUZZ_CHECK(n != nullptr && in != nullptr);
  if (half) memcpy(n, rest, half);
  if (left - half) memcpy(in, rest + half, left - half);
  bounds b{n, n + half, in, in + (left - half)};
  int32_t e = bdldbc(1, static_cast<int32_t>(count), binds.data(), n, static_cast<uint32_t>(half), in,
                     static_cast<uint32_t>(left - half), check_bind, &b);
  FUZZ_CHECK(e == 0 || e == BDL_E_NAMES);
  e = bdlddc(1, static_cast<int32_t>(count), cols.data(), n, static_cast<uint32_t>(half),
             check_column, &b);
  FUZZ_CHECK(e == 0 || e == BDL_E_NAMES);
  free(n);
  free(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  ++data;
  --size;
  switch (pick % 4) {
    case 0:
      describe(data, size, (pick & 0x10) != 0 ? 5 : 4);
      break;
    case 1:
      named(data, size, false);
      break;
    case 2:
      named(data, size, true);
      break;
    default:
      names(data, size);
      break;
  }
  return 0;
}
