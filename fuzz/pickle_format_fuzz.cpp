// Fuzz target: what arrives from a server in the pickler's formats - its
// format descriptor and the framing of its images. The first byte chooses
// the mode.
//  - Even: the next 100 bytes (zero-padded) are a format descriptor. Every
//    lookup stays inside its 100 bytes whatever they hold (the sanitizer is
//    the judge); when the check accepts it, every type code has a map code
//    with a size byte or an allowed alternative, sizes and alignments are in
//    range, and the date and row-id records lay out inside their words.
//  - Odd: the second byte chooses an object or a collection type; the rest
//    is an image of it, copied to exactly its length. When the frame reader
//    accepts it, the lengths it reports add up to the image's size and lie
//    inside the bytes held.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz_support.h"
#include "objects/pickler/format/format_descriptors.h"
#include "objects/pickler/image/image_format.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/type_descriptors.h"

namespace {

void descriptor(const uint8_t* data, size_t size) {
  std::vector<uint8_t> fdo(KOPF_LEN, 0);
  memcpy(fdo.data(), data, size < KOPF_LEN ? size : KOPF_LEN);
  const kopfdo* f = fdo.data();
  for (uint32_t op = 0; op < 256; ++op) {
    const uint32_t s = kopfgsize(static_cast<uint8_t>(op), f);
    const int32_t a = kopfgalign(static_cast<uint8_t>(op), f);
    FUZZ_CHECK(s <= 31 && a >= -1 && a <= 7);
    FUZZ_CHECK((s == 0 && a == -1) || a >= 0 || op == 0);
    (void)kopfipt(static_cast<uint8_t>(op), f);
  }
  (void)kopfgcset(f);
  (void)kopfgncset(f);
  (void)kopfgflg(f);
  if (kopfchk(f) != KOPFCHK_OK) return;
  for (uint32_t t = 1; t <= f[KOPF_TYPES_AT]; ++t) {
    uint8_t err = 0;
    const uint32_t map = kopfgmap(f, t, &err);
    FUZZ_CHECK(err == 0 || t > KOPF_TYPES);
    if (err != 0 || map <= f[KOPF_MAPS_AT]) continue;
    // Beyond M only a listed alternative of the type, which has no size.
    bool listed = false;
    for (const kopfmap& r : kopfmaptab)
      listed = listed || (r.OTStype_kopfmap == t && static_cast<uint8_t>(r.MAPtype_kopfmap) == map);
    FUZZ_CHECK(listed && kopfgsize(static_cast<uint8_t>(t), f) == 0);
  }
  for (const uint8_t* tmpl : {koptorld, koptrid}) {
    uint32_t words[KOPL_TEMPLATE_WORDS + 1];
    words[KOPL_TEMPLATE_WORDS] = 0xDEADBEEF;
    kopldsinit(tmpl, f, words);
    FUZZ_CHECK(words[KOPL_TEMPLATE_WORDS] == 0xDEADBEEF && words[0] == 1);
    // Six fields of at most 31 bytes, each after at most 7 bytes of
    // alignment, and the record padded to its alignment.
    FUZZ_CHECK(kopesiz(words) <= 6 * (31 + 7) + 7);
  }
}

// An object of one byte, and a nested table of numbers.
const uint8_t kObject[] = {0, 0, 0, 0x12, 38, 1, 0, 1, 0, 1, 0, 41, 0, 0, 0, 0, 0, 7, 11, 42, 0, 7};
const uint8_t kCollection[] = {0x00, 0x00, 0x00, 0x1e, 0x26, 0x01, 0x00, 0x01, 0x00, 0x01, 0xff,
                               0x29, 0x00, 0x00, 0x00, 0x00, 0x00, 0x13, 0x1c, 0x00, 0x00, 0x00,
                               0x1d, 0x00, 0x00, 0x00, 0x00, 0x02, 0x2a, 0x06, 0x0a, 0x02, 0x00, 0x07};

void image(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const uint8_t* tds = (data[0] & 1) != 0 ? kCollection : kObject;
  std::vector<uint8_t> img(data + 1, data + size);
  kopifrm f;
  const uint8_t st = kopirdfrm(img.data(), img.size(), tds, &f);
  if (st != KOPIFR_OK) {
    FUZZ_CHECK(st == KOPIFR_SHORT || st == KOPIFR_LENGTH || st == KOPIFR_VERSION || st == KOPIFR_V1COLL);
    return;
  }
  FUZZ_CHECK(f.size_kopifrm <= img.size());
  switch (f.kind_kopifrm) {
    case KOPI_KIND_ATOMIC:
      FUZZ_CHECK(f.size_kopifrm == 4);
      break;
    case KOPI_KIND_NULL:
      FUZZ_CHECK(f.flags_kopifrm == KOPI_FLAG_NULL && f.size_kopifrm >= KOPI_NULL_HEAD);
      break;
    case KOPI_KIND_PREFIX:
      FUZZ_CHECK(uint64_t{f.plen_kopifrm} + KOPI_PREAMBLE == f.size_kopifrm);
      break;
    case KOPI_KIND_FULL:
      FUZZ_CHECK(uint64_t{f.plen_kopifrm} + f.dlen_kopifrm + KOPI_FRAME == f.size_kopifrm);
      break;
    default:
      FUZZ_CHECK(false);
  }
  FUZZ_CHECK(f.vers_kopifrm == KOPI_VERSION || f.vers_kopifrm == KOPI_VERSION_OLD ||
             f.kind_kopifrm == KOPI_KIND_ATOMIC);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if ((data[0] & 1) == 0) {
    descriptor(data + 1, size - 1);
  } else {
    image(data + 1, size - 1);
  }
  return 0;
}
