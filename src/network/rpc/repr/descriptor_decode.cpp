// Reading a peer's representation descriptor into a record, and comparing
// records. A decoded record starts as a copy of the native one, so that
// fields an older descriptor does not carry keep the native values; its four
// byte tables get one allocation of their summed sizes.
//
// Every field is read only after checking that the descriptor's length
// byte, and the bytes available, cover it.
#include <string.h>

#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/repr/representation.h"

namespace {

// The word fields of a record, compared one by one.
constexpr uint32_t ncrfid::*kScalars[] = {
    &ncrfid::flags,        &ncrfid::bits_per_byte, &ncrfid::b2_size,    &ncrfid::b4_size,
    &ncrfid::b8_size,      &ncrfid::word_size,     &ncrfid::ptr_size,   &ncrfid::float_size,
    &ncrfid::double_size,  &ncrfid::bigzel_size,   &ncrfid::b1_align,   &ncrfid::b2_align,
    &ncrfid::b4_align,     &ncrfid::b8_align,      &ncrfid::word_align, &ncrfid::ptr_align,
    &ncrfid::struct_align, &ncrfid::float_align,   &ncrfid::double_align, &ncrfid::bigzel_align};

uint32_t hi(uint8_t b) { return b >> 4; }
uint32_t lo(uint8_t b) { return b & 0x0Fu; }

// Alignments are stored minus one, so this is true when align + 1 is not a power of two: 3 gives 3
// & 4 = 0, while 5 gives 5 & 6 = 4.
bool odd(uint32_t align) { return (align & (align + 1)) != 0; }

// Bytes a table of n entries takes in the descriptor: two entries a byte.
uint32_t packed(uint32_t n) { return (n + 1) / 2; }

void unpack(const uint8_t *p, uint32_t n, uint8_t *table) {
  // The low nibble comes first: the bytes 0x10 0x32 unpack to 0, 1, 2, 3. For an odd n the last
  // high nibble is padding and is not read.
  for (uint32_t k = 0; k < n; ++k) table[k] = static_cast<uint8_t>((k & 1) != 0 ? hi(p[k / 2]) : lo(p[k / 2]));
}

}  // namespace

extern "C" {

// Only for records that own their tables in one block laid out in the order word, bigzel, float,
// double. The native record's tables belong to the host table and must not come here. Clearing the
// pointers makes a second call harmless.
void ncrf_free_tables(const ncrmctx *m, ncrfid *fid) {
  if (fid == nullptr) return;
  // The four tables share one allocation, which starts with the first table
  // that has entries.
  uint8_t *first = fid->word_order;
  if (first == nullptr) first = fid->bigzel_order;
  if (first == nullptr) first = fid->float_order;
  if (first == nullptr) first = fid->double_order;
  if (first != nullptr) ncrmfr(m, first, NCRM_CLASS_OWN);
  fid->word_order = fid->bigzel_order = fid->float_order = fid->double_order = nullptr;
}

// The four byte tables are left out, so a caller that needs full equality has to compare them as
// well.
int ncrf_same_fields(const ncrfid *a, const ncrfid *b) {
  for (auto field : kScalars)
    if (a->*field != b->*field) return 0;
  for (int i = 0; i < 2; ++i)
    if (a->b2_order[i] != b->b2_order[i]) return 0;
  for (int i = 0; i < 4; ++i)
    if (a->b4_order[i] != b->b4_order[i]) return 0;
  for (int i = 0; i < 8; ++i)
    if (a->b8_order[i] != b->b8_order[i]) return 0;
  return 1;
}

int ncrf_is_native(const ncrfid *native, const ncrfid *peer) {
  if (peer == native) return 1;
  // Must come before the table loop: it proves the sizes equal, so the native size is a valid
  // length for both sides of each memcmp.
  if (!ncrf_same_fields(native, peer)) return 0;
  const struct {
    const uint8_t *mine, *theirs;
    uint32_t n;
  } tables[] = {{native->word_order, peer->word_order, native->word_size},
                {native->bigzel_order, peer->bigzel_order, native->bigzel_size},
                {native->float_order, peer->float_order, native->float_size},
                {native->double_order, peer->double_order, native->double_size}};
  for (const auto &t : tables) {
    if (t.n == 0) continue;
    if (t.mine == nullptr || t.theirs == nullptr || memcmp(t.mine, t.theirs, t.n) != 0) return 0;
  }
  return 1;
}

// The precondition of ncrf_put4 and ncrf_get4, which index by b4_order without checking it. A
// decoded entry is a nibble and can be as large as 15 whatever b4_size is.
int ncrf_b4_usable(const ncrfid *rep) {
  if (rep->b4_size == 0 || rep->b4_size > 15) return 0;
  const uint32_t n = rep->b4_size < 4 ? rep->b4_size : 4;
  for (uint32_t i = 0; i < n; ++i)
    if (rep->b4_order[i] >= rep->b4_size) return 0;
  return 1;
}

// b4_order[i] is the position of the byte of significance i. With size 4 and order 3, 2, 1, 0, the
// value 0x01020304 is stored as 01 02 03 04. A wider item keeps zeros in its other bytes; a
// narrower one loses the value's high bytes.
void ncrf_put4(const ncrfid *rep, uint8_t *p, uint32_t value) {
  memset(p, 0, rep->b4_size);
  const uint32_t n = rep->b4_size < 4 ? rep->b4_size : 4;
  for (uint32_t i = 0; i < n; ++i) p[rep->b4_order[i]] = static_cast<uint8_t>(value >> (8 * i));
}

// The inverse of ncrf_put4. A size below 4 leaves the upper bits zero, with no sign extension.
uint32_t ncrf_get4(const ncrfid *rep, const uint8_t *p) {
  const uint32_t n = rep->b4_size < 4 ? rep->b4_size : 4;
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(p[rep->b4_order[i]]) << (8 * i);
  return v;
}

uint32_t ncrfgnid(ncrogcx *gcx, const uint8_t *d, uint32_t avail, ncrfid *out,
                  const uint8_t **next, uint32_t *rest) {
  if (avail <= 3) return NCRF_E_SHORT;
  const ncrfid *native = nullptr;
  if (uint32_t rc = ncrfglft(gcx, &native)) return rc;
  const ncrmctx *m = gcx->mctx;
  // The old tables go before the record is overwritten, or their block would be lost. So out must
  // come in with null or owned table pointers.
  ncrf_free_tables(m, out);
  *out = *native;
  // The copy has just taken the native table pointers; left in place, a later ncrf_free_tables
  // would release memory this record does not own.
  out->word_order = out->bigzel_order = out->float_order = out->double_order = nullptr;

  const uint32_t len = d[0];
  if (len <= 3 || len > avail || len < 16) return NCRF_E_BADREP;
  out->bits_per_byte = d[1];
  const uint8_t format = d[3];
  out->flags = d[4];
  out->b1_align = hi(d[5]);
  out->struct_align = lo(d[5]);
  out->b2_align = hi(d[6]);
  out->b2_size = lo(d[6]);
  out->b4_align = hi(d[7]);
  out->b4_size = lo(d[7]);
  out->word_align = hi(d[8]);
  out->word_size = lo(d[8]);
  out->ptr_align = hi(d[9]);
  out->ptr_size = lo(d[9]);
  out->bigzel_align = hi(d[10]);
  out->bigzel_size = lo(d[10]);
  out->float_align = hi(d[11]);
  out->float_size = lo(d[11]);
  out->double_align = hi(d[12]);
  out->double_size = lo(d[12]);
  out->b2_order[1] = hi(d[13]);
  out->b2_order[0] = lo(d[13]);
  out->b4_order[1] = hi(d[14]);
  out->b4_order[0] = lo(d[14]);
  out->b4_order[3] = hi(d[15]);
  out->b4_order[2] = lo(d[15]);

  uint32_t at = 16;
  const uint32_t sizes[4] = {out->word_size, out->bigzel_size, out->float_size, out->double_size};
  // Sizes 4, 4, 4 and 8 give need = 16 + 2 + 2 + 2 + 4 = 26 and total = 20. Each size is a nibble,
  // so total cannot pass 60.
  uint32_t need = at, total = 0;
  for (uint32_t n : sizes) {
    need += packed(n);
    total += n;
  }
  // Checked before the allocation, so this return has nothing to release.
  if (need > len) return NCRF_E_BADREP;
  uint8_t *tables = nullptr;
  if (total != 0) {
    tables = static_cast<uint8_t *>(ncrmal(m, total, NCRM_CLASS_OWN));
    if (tables == nullptr) return NCRF_E_NOMEM;
  }
  uint8_t **slots[4] = {&out->word_order, &out->bigzel_order, &out->float_order,
                        &out->double_order};
  uint32_t off = 0;
  // With sizes 4, 4, 4 and 8 the tables start at offsets 0, 4, 8 and 12 of the block. A table of
  // size 0 keeps its null pointer, which ncrf_free_tables relies on to find the start.
  for (int i = 0; i < 4; ++i) {
    if (sizes[i] != 0) {
      *slots[i] = tables + off;
      unpack(d + at, sizes[i], tables + off);
    }
    at += packed(sizes[i]);
    off += sizes[i];
  }

  // Without this optional tail the 8-byte size, alignment and order stay native. From here on an
  // error return must free the tables first.
  if ((format & 0x2) != 0) {
    if (at + 2 > len) {
      ncrf_free_tables(m, out);
      return NCRF_E_BADREP;
    }
    const uint8_t tail = d[at++];
    if ((tail & 0x1) != 0) out->flags |= NCRF_TAIL_1;
    if ((tail & 0x2) != 0) out->flags |= NCRF_NO_B8ORDER;
    out->b8_align = hi(d[at]);
    out->b8_size = lo(d[at]);
    ++at;
    // When the tail says there is no 8-byte order, its four bytes are absent and b8_order keeps
    // the native values.
    if ((tail & 0x2) == 0) {
      if (at + 4 > len) {
        ncrf_free_tables(m, out);
        return NCRF_E_BADREP;
      }
      for (int k = 0; k < 8; k += 2) {
        out->b8_order[k] = lo(d[at]);
        out->b8_order[k + 1] = hi(d[at]);
        ++at;
      }
    }
  }

  if ((out->flags & NCRF_ODD_ALIGN) != 0) {
    const struct {
      uint32_t align, bit;
    } kinds[] = {{out->b1_align, NCRF_ODD_B1},         {out->b2_align, NCRF_ODD_B2},
                 {out->b4_align, NCRF_ODD_B4},         {out->b8_align, NCRF_ODD_B8},
                 {out->word_align, NCRF_ODD_WORD},     {out->ptr_align, NCRF_ODD_PTR},
                 {out->struct_align, NCRF_ODD_STRUCT}, {out->float_align, NCRF_ODD_FLOAT},
                 {out->double_align, NCRF_ODD_FLOAT},  {out->bigzel_align, NCRF_ODD_BIGZEL}};
    for (const auto &k : kinds)
      if (odd(k.align)) out->flags |= k.bit;
  }
  // Advances by the stated length rather than by at, so trailing bytes not understood here are
  // skipped. Both outputs are written only on success.
  if (next != nullptr) *next = d + len;
  if (rest != nullptr) *rest = avail - len;
  return 0;
}

}  // extern "C"
