// Tables a character set keeps in separate objects (types 5 and 6): linking
// them at load time, and the process-wide registry that holds their
// addresses on behalf of the 4-byte slots of the link records.
//
// The registry is process-wide like the shared object table. It changes
// only while an object is loaded or released, which lxdgetobj does under
// its load lock, and it is read without one during conversions: its entries
// therefore never move (they sit in blocks that are never reallocated), and
// an entry is filled before the object naming it is published. Entries are
// freed when the owning object is released through lxdunld and reused
// afterwards.
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <initializer_list>

#include "nls/charsets/charset_data.h"
#include "nls/charsets/conversion_tables.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_objects.h"

namespace {

struct link_entry {
  const uint8_t* owner;  // the character-set object; null = free entry
  const uint8_t* base;   // the linked table's data area
  size_t len;            // its length
};

// Key k is entry k - 1: block (k - 1) / kLinkBlock, allocated when first
// needed and kept for the life of the process.
constexpr size_t kLinkBlock = 64;
constexpr size_t kLinkBlocks = 1024;
std::atomic<link_entry*> link_blocks[kLinkBlocks];
std::atomic<size_t> nlinks{0};

link_entry* entry_at(size_t i) {
  return &link_blocks[i / kLinkBlock].load(std::memory_order_acquire)[i % kLinkBlock];
}

// A free entry's key, growing the registry when none is free; 0 when no
// memory can be had. The caller holds the load lock.
uint32_t new_key() {
  const size_t n = nlinks.load(std::memory_order_relaxed);
  for (size_t i = 0; i < n; ++i) {
    if (!entry_at(i)->owner) return static_cast<uint32_t>(i + 1);
  }
  if (n == kLinkBlock * kLinkBlocks) return 0;
  if (n % kLinkBlock == 0) {
    auto* block = static_cast<link_entry*>(calloc(kLinkBlock, sizeof(link_entry)));
    if (!block) return 0;
    link_blocks[n / kLinkBlock].store(block, std::memory_order_release);
  }
  *entry_at(n) = link_entry{nullptr, nullptr, 0};
  nlinks.store(n + 1, std::memory_order_release);
  return static_cast<uint32_t>(n + 1);
}

// The registry entry a link record of the object names, or null.
link_entry* entry_of(const uint8_t* cs, size_t record) {
  if (!record) return nullptr;
  uint32_t key = lxrd4(cs + record + LXCS_LINK_SLOT);
  if (key == 0 || key > nlinks.load(std::memory_order_acquire)) return nullptr;
  link_entry* e = entry_at(key - 1);
  return e->owner == cs ? e : nullptr;
}

}  // namespace

lxcsview lxcsinobj(const uint8_t* cs, unsigned dir) {
  lxcsview v;
  uint16_t off = lxrd2(cs + dir);
  if (off == 0) return v;
  v.p = cs + LXCS_DATA;
  v.n = lxobjsize(cs) - LXCS_DATA;
  v.start = off;
  return v;
}

size_t lxcslinkpos(const uint8_t* cs, unsigned type) {
  uint16_t flags = lxcsflags(cs);
  bool linked = type == LXOT_U2M ? (flags & LXCSF_U2MLINK) : (flags & LXCSF_M2ULINK);
  if (!linked) return 0;
  uint16_t off = lxrd2(cs + (type == LXOT_U2M ? LXCS_OFF_DU2M : LXCS_OFF_DM2U));
  return LXCS_DATA + off;
}

lxcsview lxcslinked(const uint8_t* cs, unsigned type) {
  lxcsview v;
  if (const link_entry* e = entry_of(cs, lxcslinkpos(cs, type))) {
    v.p = e->base;
    v.n = e->len;
  }
  return v;
}

lxcsview lxcsm2utab(const uint8_t* cs) {
  return (lxcsflags(cs) & LXCSF_M2ULINK) ? lxcslinked(cs, LXOT_M2U) : lxcsinobj(cs, LXCS_OFF_DM2U);
}

lxcsview lxcsu2mtab(const uint8_t* cs) {
  return (lxcsflags(cs) & LXCSF_U2MLINK) ? lxcslinked(cs, LXOT_U2M) : lxcsinobj(cs, LXCS_OFF_DU2M);
}

void lxcsclrlink(uint8_t* cs) {
  for (unsigned type : {LXOT_M2U, LXOT_U2M}) {
    if (size_t rec = lxcslinkpos(cs, type)) lxwr4(cs + rec + LXCS_LINK_SLOT, 0);
  }
}

void lxcslrel(const uint8_t* cs) {
  lxgtabrel(cs);
  for (unsigned type : {LXOT_M2U, LXOT_U2M}) {
    if (link_entry* e = entry_of(cs, lxcslinkpos(cs, type))) *e = link_entry{nullptr, nullptr, 0};
  }
}

extern "C" const uint8_t* lxcslsf(uint8_t* cs, unsigned type, lxglo* ctx) {
  size_t rec = lxcslinkpos(cs, type);
  if (!rec || !ctx->lxgloobl) return nullptr;
  // The linked object is the entry of that type named like this set.
  uint16_t name = lxrd2(cs + LXCS_OFF_NAME);
  uint16_t end = lxrd2(cs + LXCS_OFF_NAMEEND);
  const char* text = reinterpret_cast<const char*>(cs + LXCS_DATA + name);
  uint16_t row = lxpmget(text, static_cast<size_t>(end - name), ctx->lxgloobl, type);
  lxwr2(cs + rec + LXCS_LINK_ROW, row);
  if (row == 0) return nullptr;
  const uint8_t* obj = lxdgetobj(row, type, ctx);
  if (!obj) return nullptr;
  size_t base = LXCS_LINKED_BASE + lxrd2(obj + LXCS_LINKED_OFF_DATA);
  link_entry* e = entry_of(cs, rec);
  if (!e) {
    uint32_t key = new_key();
    if (!key) return nullptr;
    e = entry_at(key - 1);
    lxwr4(cs + rec + LXCS_LINK_SLOT, key);
  }
  *e = link_entry{cs, obj + base, static_cast<size_t>(lxobjsize(obj) - base)};
  return e->base;
}
