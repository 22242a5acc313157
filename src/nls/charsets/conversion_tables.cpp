// Conversion tables built once per character set, and the process-wide
// registry of the sets the loader loaded that holds them.
//
// The registry is read without a lock by every long conversion: its entries
// sit in chains that only grow at the head, are never freed, and are reused
// for another set once theirs is released. A table is built under the
// registry's lock, filled completely before its address is published, and
// never changes afterwards; it is freed only when the loader releases its
// set, when no conversion may use the set any more.
#include "nls/charsets/conversion_tables.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <new>

#include "nls/charsets/charset_codepoints.h"
#include "nls/charsets/conversion_engine.h"

namespace {

struct set_entry {
  std::atomic<const uint8_t*> owner{nullptr};  // the set; null = free entry
  set_entry* next = nullptr;                   // set before the entry is published
  std::atomic<lxgenctab*> enc{nullptr};
  std::atomic<lxgdectab*> dec{nullptr};
};

constexpr size_t kBuckets = 64;
std::atomic<set_entry*> buckets[kBuckets];
std::mutex registry_lock;

std::atomic<set_entry*>& bucket_of(const uint8_t* cs) {
  return buckets[(reinterpret_cast<uintptr_t>(cs) >> 6) % kBuckets];
}

set_entry* find(const uint8_t* cs) {
  for (set_entry* e = bucket_of(cs).load(std::memory_order_acquire); e; e = e->next) {
    if (e->owner.load(std::memory_order_acquire) == cs) return e;
  }
  return nullptr;
}

// Code points 256 at a time: the page table's entry of each page tells
// whether the set maps any code point of it.
bool page_mapped(const lxcsenc& e, unsigned hi) {
  if (!e.tab.p) return false;
  const unsigned n = lxcsrd1(e.tab, e.tab.start + 4u * hi + 1) & LXCS_PAGE_WIDTH;
  return n >= 1 && n <= 4;
}

// The entry of a code point a single-byte set lacks: the replacement the
// general way writes for a character of UTF-8 text (the same for every code
// point), marked; 0 for a multi-byte set.
uint32_t replacement_entry(const lxcsenc& e, bool single) {
  uint8_t conv[kLxgCharMax] = {};
  return single && lxcsreplv(e, LXUCHAR_NONE, 2, conv) == 1 ? kLxgTabReplaced | conv[0] : 0;
}

// The entry of code point u: its form, else replacement_entry.
uint32_t enc_entry(const lxcsenc& e, bool single, lxuchar u) {
  uint8_t conv[kLxgCharMax] = {};
  const unsigned n = lxcsmapv(e, u, conv);
  if (n == 0) return replacement_entry(e, single);
  if (conv[n - 1] == 0 || (single && n != 1)) return 0;
  return lxrd4(conv);
}

lxgenctab* build_enc(const uint8_t* cs) {
  const lxcsenc e = lxcsencof(cs);
  const bool single = lxcsid(cs) < kLxgFirstMultiId;
  size_t pages = 0;
  for (unsigned hi = 0; hi < 256; ++hi) pages += page_mapped(e, hi) ? 1 : 0;
  // The pages of forms and one page shared by the unmapped ones, after the
  // page index.
  const size_t size = sizeof(lxgenctab) + (pages + 1) * 256 * sizeof(uint32_t);
  auto* t = static_cast<lxgenctab*>(malloc(size));
  if (!t) return nullptr;
  uint32_t* forms = reinterpret_cast<uint32_t*>(t + 1);
  uint32_t* none = forms + pages * 256;
  t->forms = forms;
  for (unsigned lo = 0; lo < 256; ++lo) none[lo] = replacement_entry(e, single);
  for (unsigned hi = 0; hi < 256; ++hi) {
    if (!page_mapped(e, hi)) {
      t->page[hi] = none;
      t->block[hi] = static_cast<uint16_t>(pages);
      continue;
    }
    t->block[hi] = static_cast<uint16_t>((forms - t->forms) / 256);
    for (unsigned lo = 0; lo < 256; ++lo) {
      forms[lo] = enc_entry(e, single, static_cast<lxuchar>(hi << 8 | lo));
    }
    t->page[hi] = forms;
    forms += 256;
  }
  return t;
}

// A code point's UTF-8 bytes packed with their count in the top byte.
uint32_t utf8_form(lxuchar u) {
  uint8_t b[4] = {};
  b[3] = static_cast<uint8_t>(lxcsutf8enc(u, b));
  return lxrd4(b);
}

lxgdectab* build_dec(const uint8_t* cs) {
  const lxcsdec d = lxcsdecof(cs);
  // Character lengths as the conversion loop takes them from the class of
  // the first byte.
  unsigned length[256];
  size_t rows = 0;
  for (unsigned b = 0; b < 256; ++b) {
    length[b] = (lxcsclass(cs, static_cast<uint8_t>(b)) & LXCC_FOLLOW) + 1u;
    rows += length[b] == 2 ? 1 : 0;
  }
  constexpr size_t kPairs = 65536;
  auto* t = static_cast<lxgdectab*>(
      malloc(sizeof(lxgdectab) + (kPairs + rows * 256) * sizeof(uint32_t)));
  if (!t) return nullptr;
  uint32_t* pair = reinterpret_cast<uint32_t*>(t + 1);
  t->pair = pair;
  uint32_t* forms = pair + kPairs;
  for (unsigned b = 0; b < 256; ++b) {
    t->one[b] = length[b] == 1 ? utf8_form(lxcsucs2(cs, static_cast<uint8_t>(b))) : 0;
    // A byte that starts a longer character reads its zero entry in `one`.
    t->lead[b] = lxgdeclead{&t->one[b], 0, 1};
    if (length[b] != 2) continue;
    for (unsigned last = 0; last < 256; ++last) {
      const uint8_t bytes[2] = {static_cast<uint8_t>(b), static_cast<uint8_t>(last)};
      forms[last] = utf8_form(lxcsm2uv(d, bytes, 2));
    }
    t->lead[b] = lxgdeclead{forms, 0xFF, 2};
    forms += 256;
  }
  for (unsigned b = 0; b < 256; ++b) {
    const lxgdeclead& l = t->lead[b];
    const bool fits = l.len == (b < 0x80 ? 1u : 2u);
    for (unsigned last = 0; last < 256; ++last) {
      pair[b << 8 | last] = fits ? l.forms[last & l.mask] : 0;
    }
  }
  return t;
}

// The table in `slot` of a registered set, built under the lock when asked
// and not there yet.
template <typename Table>
const Table* table_of(const uint8_t* cs, bool build, std::atomic<Table*> set_entry::*slot,
                      Table* (*make)(const uint8_t*)) {
  set_entry* e = find(cs);
  if (!e) return nullptr;
  if (const Table* t = (e->*slot).load(std::memory_order_acquire)) return t;
  if (!build) return nullptr;
  std::lock_guard<std::mutex> hold(registry_lock);
  if (e->owner.load(std::memory_order_relaxed) != cs) return nullptr;
  Table* t = (e->*slot).load(std::memory_order_relaxed);
  if (!t) {
    t = make(cs);
    (e->*slot).store(t, std::memory_order_release);
  }
  return t;
}

}  // namespace

void lxgtabreg(const uint8_t* cs) {
  std::lock_guard<std::mutex> hold(registry_lock);
  std::atomic<set_entry*>& head = bucket_of(cs);
  set_entry* free_entry = nullptr;
  for (set_entry* e = head.load(std::memory_order_relaxed); e; e = e->next) {
    const uint8_t* owner = e->owner.load(std::memory_order_relaxed);
    if (owner == cs) return;
    if (!owner && !free_entry) free_entry = e;
  }
  if (!free_entry) {
    // Without memory the set simply has no tables.
    free_entry = new (std::nothrow) set_entry;
    if (!free_entry) return;
    free_entry->next = head.load(std::memory_order_relaxed);
    head.store(free_entry, std::memory_order_release);
  }
  free_entry->owner.store(cs, std::memory_order_release);
}

void lxgtabrel(const uint8_t* cs) {
  std::lock_guard<std::mutex> hold(registry_lock);
  set_entry* e = find(cs);
  if (!e) return;
  free(e->enc.exchange(nullptr, std::memory_order_acq_rel));
  free(e->dec.exchange(nullptr, std::memory_order_acq_rel));
  e->owner.store(nullptr, std::memory_order_release);
}

const lxgenctab* lxgtabenc(const uint8_t* cs, bool build) {
  if (lxcsflags(cs) & (LXCSF_SHIFT | LXCSF_UTF8 | LXCSF_UTF8X)) return nullptr;
  return table_of(cs, build, &set_entry::enc, build_enc);
}

const lxgdectab* lxgtabdec(const uint8_t* cs, bool build) {
  if (lxcsid(cs) < kLxgFirstMultiId) return nullptr;
  if (lxcsflags(cs) & (LXCSF_SHIFT | LXCSF_UTF8 | LXCSF_UTF8X)) return nullptr;
  return table_of(cs, build, &set_entry::dec, build_dec);
}
