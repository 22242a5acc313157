// Probing the host's data representation into the table and its compact
// descriptor. Sizes and representation codes are fixed for the platforms we
// build for; the byte orders and the float format are read off values stored
// in memory, so the table says what the host really does.
#include "network/common/hostdata/host_data.h"

#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"

namespace {

// Sizes 1..8: 2-, 4- and 8-byte integers, the integer of the first 4-byte
// block map, a further 4-byte type, single float, double float, the integer
// of the second 4-byte block map.
constexpr uint32_t kSizes[NLIF_SIZES] = {sizeof(int16_t), sizeof(int32_t), sizeof(int64_t),
                                         sizeof(int32_t), sizeof(int32_t), sizeof(float),
                                         sizeof(double), sizeof(int32_t)};
static_assert(sizeof(float) == 4 && sizeof(double) == 8,
              "the descriptor describes 4-byte single and 8-byte double floats");

constexpr uint32_t kCodes[NLIF_CODES] = {0, 1, 3, 3, 3, 3, 0, 3, 3, 3};

// The flag bit of each code that is not of the form 2^k-1.
constexpr uint32_t kCodeFlag[NLIF_CODES] = {1u << 16, 1u << 17, 1u << 18, 1u << 19, 1u << 20,
                                            1u << 21, 1u << 22, 1u << 24, 1u << 23, 1u << 25};

uint32_t bits_per_byte() {
  uint32_t bits = 0;
  for (unsigned char c = 1; c != 0; c = static_cast<unsigned char>(c << 1)) ++bits;
  return bits;
}

// The value whose byte of significance k (from 1) holds k, over n bytes.
uint64_t significance_value(uint32_t n, uint32_t bpb) {
  uint64_t v = 0;
  for (uint32_t k = n; k >= 1; --k) v = (v << bpb) | k;
  return v;
}

// For every non-zero byte k of the n-byte image, map[k - 1] = its index.
template <typename T>
void integer_map(T *map, uint32_t n, uint32_t bpb) {
  uint8_t image[8];
  uint64_t v = significance_value(n, bpb);
  switch (n) {
    case 2: { uint16_t x = static_cast<uint16_t>(v); memcpy(image, &x, 2); break; }
    case 4: { uint32_t x = static_cast<uint32_t>(v); memcpy(image, &x, 4); break; }
    default: memcpy(image, &v, 8); break;
  }
  for (uint32_t i = 0; i < n; ++i)
    if (image[i] != 0 && image[i] <= n) map[image[i] - 1] = static_cast<T>(i);
}

uint32_t format_test(const uint8_t *dblmap) {
  const double two = 2.0;
  uint8_t image[8];
  memcpy(image, &two, sizeof image);
  int top = -1, next = -1;
  for (int i = 0; i < 8; ++i) {
    if (dblmap[i] == 7) top = i;
    if (dblmap[i] == 6) next = i;
  }
  if (top < 0 || next < 0) return NLIF_FMT_NONE;
  if (image[top] == 0x40) {
    if (image[next] == 0x00) return NLIF_FMT_40_00;
    return image[next] == 0x20 ? NLIF_FMT_40_20 : NLIF_FMT_40_XX;
  }
  if (image[top] == 0x41) return image[next] == 0x00 ? NLIF_FMT_41_00 : NLIF_FMT_41_XX;
  return NLIF_FMT_NONE;
}

uint8_t nibbles(uint32_t high, uint32_t low) {
  return static_cast<uint8_t>(((high & 0x0Fu) << 4) | (low & 0x0Fu));
}

// Two map entries per byte (entry k+1 high, entry k low) over half of
// bound entries.
size_t put_map(uint8_t *out, const uint8_t *map, uint32_t bound, uint32_t entries) {
  uint32_t n = bound < entries ? bound : entries;
  size_t w = 0;
  for (uint32_t k = 0; k + 1 < n; k += 2) out[w++] = nibbles(map[k + 1], map[k]);
  return w;
}

}  // namespace

extern "C" size_t nlif_encode(const nliftab *t, uint8_t *d) {
  const uint32_t *s = t->size_nliftab;  // s[0] is size 1
  const uint32_t *c = t->code_nliftab;  // c[0] is code 1
  size_t n = 1;
  d[n++] = static_cast<uint8_t>(t->bpb_nliftab);
  d[n++] = 0xFF;
  d[n++] = 3;
  d[n++] = static_cast<uint8_t>(t->flags_nliftab & 0xFFu);
  d[n++] = nibbles(c[0], c[6]);
  d[n++] = nibbles(c[1], s[0]);
  d[n++] = nibbles(c[2], s[1]);
  d[n++] = nibbles(c[4], s[3]);
  d[n++] = nibbles(c[5], s[4]);
  d[n++] = nibbles(c[9], s[7]);
  d[n++] = nibbles(c[7], s[5]);
  d[n++] = nibbles(c[8], s[6]);
  d[n++] = nibbles(t->map2_nliftab[1], t->map2_nliftab[0]);
  d[n++] = nibbles(t->map4_nliftab[1], t->map4_nliftab[0]);
  d[n++] = nibbles(t->map4_nliftab[3], t->map4_nliftab[2]);
  n += put_map(d + n, t->int4map_nliftab, s[3], NLIF_MAP4_ENTRIES);
  n += put_map(d + n, t->int4bmap_nliftab, s[7], NLIF_MAP4_ENTRIES);
  n += put_map(d + n, t->fltmap_nliftab, s[5], NLIF_MAP4_ENTRIES);
  n += put_map(d + n, t->dblmap_nliftab, s[6], NLIF_MAP8_ENTRIES);
  d[n++] = static_cast<uint8_t>(((t->flags_nliftab & NLIF_FLAG_BIT26) ? 1 : 0) |
                                ((t->flags_nliftab & NLIF_NO_MAP8) ? 2 : 0));
  d[n++] = nibbles(c[3], s[2]);
  if (!(t->flags_nliftab & NLIF_NO_MAP8))
    for (int k = 0; k < 8; k += 2) d[n++] = nibbles(t->map8_nliftab[k + 1], t->map8_nliftab[k]);
  d[0] = static_cast<uint8_t>(n);
  return n;
}

extern "C" {

void nlif_float_map(const uint8_t *plus, const uint8_t *minus, size_t size, uint8_t *map) {
  size_t sign = 0;
  for (size_t i = 0; i < size; ++i)
    if (plus[i] != minus[i]) sign = i;
  // Bytes run in groups of t = sign + 1; the groups are laid out from the
  // most significant down, each in the order the sign byte's group shows.
  const uint32_t t = static_cast<uint32_t>(sign + 1);
  uint32_t p = t, c = 0;
  for (size_t i = size; i-- > 0;) {
    if (p == c) {
      c = p + t;
      p = p + 2 * t;
    }
    --p;
    map[i] = static_cast<uint8_t>(p);
  }
}

int32_t nlifigbl(nlstdgd *gd) {
  auto *t = static_cast<nliftab *>(gd->ncrf_nlstdgd);
  if (t == nullptr) {
    t = static_cast<nliftab *>(slalloc(sizeof(nliftab)));
    if (t == nullptr) return 1;
    memset(t, 0, sizeof *t);
    sltsmda(gd->nlctx_nlstdgd, &gd->nlmutex_nlstdgd);
    gd->ncrf_nlstdgd = t;
    sltsmdr(gd->nlctx_nlstdgd, &gd->nlmutex_nlstdgd);
  }
  if (t->int4map_nliftab != nullptr) return 0;

  auto *block = static_cast<uint8_t *>(slalloc(NLIF_MAPBLOCK_SIZE));
  if (block == nullptr) return 1;
  memset(block, 0, NLIF_MAPBLOCK_SIZE);
  t->flags_nliftab = 0;

  t->bpb_nliftab = bits_per_byte();
  for (int i = 0; i < NLIF_SIZES; ++i) t->size_nliftab[i] = kSizes[i];
  for (int i = 0; i < NLIF_CODES; ++i) {
    t->code_nliftab[i] = kCodes[i];
    uint32_t rest = kCodes[i];
    while (rest & 1u) rest >>= 1;
    if (rest != 0) t->flags_nliftab |= NLIF_ODD_CODE | kCodeFlag[i];
  }

  const uint32_t bpb = t->bpb_nliftab;
  integer_map(t->map2_nliftab, 2, bpb);
  integer_map(t->map4_nliftab, 4, bpb);
  integer_map(t->map8_nliftab, 8, bpb);
  uint8_t *int4 = block;
  uint8_t *int4b = block + NLIF_MAP4_ENTRIES;
  uint8_t *flt = block + 2 * NLIF_MAP4_ENTRIES;
  uint8_t *dbl = block + 3 * NLIF_MAP4_ENTRIES;
  integer_map(int4, 4, bpb);
  integer_map(int4b, 4, bpb);

  const float fplus = 1.0f, fminus = -1.0f;
  uint8_t p4[4], m4[4];
  memcpy(p4, &fplus, 4);
  memcpy(m4, &fminus, 4);
  nlif_float_map(p4, m4, 4, flt);
  const double dplus = 1.0, dminus = -1.0;
  uint8_t p8[8], m8[8];
  memcpy(p8, &dplus, 8);
  memcpy(m8, &dminus, 8);
  nlif_float_map(p8, m8, 8, dbl);
  t->flags_nliftab |= format_test(dbl);

  t->int4map_nliftab = int4;
  t->int4bmap_nliftab = int4b;
  t->fltmap_nliftab = flt;
  t->dblmap_nliftab = dbl;
  nlif_encode(t, t->desc_nliftab);
  return 0;
}

void nliftgbl(nlstdgd *gd) {
  auto *t = static_cast<nliftab *>(gd->ncrf_nlstdgd);
  if (t == nullptr) return;
  free(t->int4map_nliftab);  // the block starts with the first map
  free(t->ncrf_nliftab);
  free(t);
  sltsmda(gd->nlctx_nlstdgd, &gd->nlmutex_nlstdgd);
  gd->ncrf_nlstdgd = nullptr;
  sltsmdr(gd->nlctx_nlstdgd, &gd->nlmutex_nlstdgd);
}

}  // extern "C"
