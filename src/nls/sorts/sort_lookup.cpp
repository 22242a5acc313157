// Lookups inside linguistic-sort objects: weights by key blocks, the 16-bit
// block table, and the expansion, contraction and special-case lists.
// Loading checks that every list and page lies inside the object.
#include "nls/boot/nls_bytes.h"
#include "nls/boot/nls_objects.h"

namespace {

// The block array whose count is at `count_at` (offset at count_at + 0x10).
const uint8_t* table_at(const uint8_t* sort, unsigned count_at, uint16_t* count) {
  *count = lxrd2(sort + count_at);
  // The stored offset counts from LXSORT_DATA, not from the start of the object.
  return sort + LXSORT_DATA + lxrd2(sort + count_at + LXSORT_DIR_STEP);
}

// The block whose high byte is that of cp: the first, the last, then a
// bisection between them; null when none.
const uint8_t* find_block(const uint8_t* blocks, uint16_t n, uint16_t cp) {
  // With n at 0, n - 1u would wrap round and the probe of the last block would read far outside
  // the array.
  if (n == 0) return nullptr;
  auto high = static_cast<uint8_t>(cp >> 8);
  unsigned lo = 0, hi = n - 1u;
  auto block = [&](unsigned i) { return blocks + LXSORT_BLK_SIZE * i; };
  if (block(lo)[0] == high) return block(lo);
  if (block(hi)[0] == high) return block(hi);
  // Both ends have already been tested, so the search stops once they are adjacent. It relies on
  // blocks in ascending order of high byte: with n = 5 it probes block 2, then 1 or 3.
  while (hi - lo > 1) {
    unsigned mid = (lo + hi) / 2;
    if (block(mid)[0] == high) return block(mid);
    if (block(mid)[0] < high) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

const uint8_t* special(const uint8_t* sort, unsigned count_at, uint16_t cp, uint16_t next) {
  uint16_t n = 0;
  const uint8_t* list = table_at(sort, count_at, &n);
  return n ? lxligsp(list, n, cp, next) : nullptr;
}

}  // namespace

extern "C" {

uint8_t lxligkey(const uint8_t* blocks, uint16_t nblocks, uint16_t cp) {
  const uint8_t* block = find_block(blocks, nblocks, cp);
  // The block holds a byte offset, counted from the start of the block array, to a page indexed by
  // the low byte: cp 0x0141 takes entry 0x41 of the page for 0x01. The 0 for a missing block makes
  // the weight comparison skip the character.
  return block ? blocks[lxrd2(block + 2) + (cp & 0xFF)] : 0;
}

uint16_t lxligbl(const uint8_t* sort, uint16_t cp) {
  uint16_t n = 0;
  const uint8_t* blocks = table_at(sort, LXSORT_OFF_NBLK, &n);
  const uint8_t* block = find_block(blocks, n, cp);
  // Entries are two bytes wide, so low byte 0x41 lies 0x82 bytes into the page. A code point
  // without a block maps to itself.
  return block ? lxrd2(blocks + lxrd2(block + 2) + 2 * (cp & 0xFF)) : cp;
}

const uint8_t* lxligss(const uint8_t* sort, uint16_t cp) {
  uint16_t n = 0;
  const uint8_t* list = table_at(sort, LXSORT_OFF_NEXP, &n);
  for (unsigned i = 0; i < n; ++i) {
    const uint8_t* e = list + LXSORT_EXP_SIZE * i;
    if (lxrd2(e) == cp) return e;
  }
  return nullptr;
}

const uint8_t* lxligcs(const uint8_t* sort, uint16_t cp, uint16_t next) {
  uint16_t n = 0;
  const uint8_t* list = table_at(sort, LXSORT_OFF_NCON, &n);
  for (unsigned i = 0; i < n; ++i) {
    const uint8_t* e = list + LXSORT_CON_SIZE * i;
    if (lxrd2(e) == cp && lxrd2(e + 2) == next) return e;
  }
  return nullptr;
}

const uint8_t* lxligsp(const uint8_t* list, uint16_t n, uint16_t cp, uint16_t next) {
  for (unsigned i = 0; i < n; ++i) {
    const uint8_t* e = list + LXSORT_SPC_SIZE * i;
    uint16_t code = lxrd2(e);
    // Stopping here requires entries in ascending order of code.
    if (code > cp) break;
    // A one-character entry matches whatever follows. The first match wins, so a two-character
    // entry for the same code must stand before it to be found.
    if (code == cp && (e[8] == 1 || lxrd2(e + 2) == next)) return e;
  }
  return nullptr;
}

const uint8_t* lxligsu(const uint8_t* sort, uint16_t cp, uint16_t next) {
  return special(sort, LXSORT_OFF_NSUP, cp, next);
}

const uint8_t* lxligsl(const uint8_t* sort, uint16_t cp, uint16_t next) {
  return special(sort, LXSORT_OFF_NSLO, cp, next);
}

const uint8_t* lxligsbl(const uint8_t* sort, uint16_t cp, uint16_t next) {
  return special(sort, LXSORT_OFF_NSBL, cp, next);
}

// Expansions take precedence over contractions. The result is 1 only when next was consumed too,
// telling the caller to step over both characters. Only an expansion fills p[1] and s[1], so both
// arrays need room for two.
int lxphlc(uint8_t* p, uint8_t* s, uint16_t cp, uint16_t next, const uint8_t* sort) {
  if (const uint8_t* e = lxligss(sort, cp)) {
    p[0] = e[2];
    s[0] = e[3];
    p[1] = e[4];
    s[1] = e[5];
    return 0;
  }
  if (const uint8_t* e = lxligcs(sort, cp, next)) {
    p[0] = e[4];
    s[0] = e[5];
    return 1;
  }
  uint16_t n = 0;
  const uint8_t* primary = table_at(sort, LXSORT_OFF_NPRI, &n);
  p[0] = lxligkey(primary, n, cp);
  // This overwrites n, so the primary lookup has to be finished first.
  const uint8_t* secondary = table_at(sort, LXSORT_OFF_NSEC, &n);
  s[0] = lxligkey(secondary, n, cp);
  return 0;
}

}  // extern "C"
