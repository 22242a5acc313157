// Paged dynamic arrays: creation, growth by one page, addressing, append
// and freeing.
#include "objects/pickler/context/paged_arrays.h"

#include <string.h>

#include "objects/pickler/context/pickler_assert.h"

namespace {

constexpr size_t kMaxElement = size_t{1} << 24;

// A table keeps its 256 entries whatever a pointer's width.
static_assert(KOPD_TABSIZE == 256 * sizeof(void*), "a table holds 256 page pointers");

void** table_of(void* p) { return static_cast<void**>(p); }

// A table with every entry cleared, or null.
void** new_table(kopdar* d) {
  void** t = static_cast<void**>(d->alloc_kopdar(d->ctx_kopdar, KOPD_TABSIZE));
  if (t != nullptr) memset(t, 0, KOPD_TABSIZE);
  return t;
}

void* new_page(kopdar* d) { return d->alloc_kopdar(d->ctx_kopdar, d->pgsz_kopdar); }

void release(kopdar* d, void* p) {
  if (p != nullptr) d->free_kopdar(d->ctx_kopdar, p);
}

// Frees the first n pages of a table, last first.
void free_pages(kopdar* d, void** table, uint32_t n) {
  while (n > 0) release(d, table[--n]);
}

}  // namespace

extern "C" kopdar* kopdarnew(kopealc alloc, kopefre free, void* ctx, size_t elsize) {
  if (alloc == nullptr || free == nullptr || elsize == 0 || elsize > kMaxElement) return nullptr;
  // Picks the smallest shift, from 1 up, whose page reaches KOPD_MINPAGE bytes. A page thus holds
  // a power of two of elements, at least two, which lets shifts and masks split an index.
  uint8_t b = 1;
  while (elsize * (size_t{1} << b) < KOPD_MINPAGE) ++b;
  kopdar* d = static_cast<kopdar*>(alloc(ctx, sizeof(kopdar)));
  if (d == nullptr) return nullptr;
  memset(d, 0, sizeof *d);
  d->alloc_kopdar = alloc;
  d->free_kopdar = free;
  d->ctx_kopdar = ctx;
  d->L1shft_kopdar = b;
  d->L2shft_kopdar = static_cast<uint8_t>(b + 8);
  d->lev_kopdar = 0;
  d->curhi_kopdar = 1;
  d->curlo_kopdar = 1;
  d->eltpp_kopdar = uint32_t{1} << b;
  d->top_kopdar = d->eltpp_kopdar;
  // An index splits into an element number in the low b bits, a page number in the next 8 and a
  // table number in the 8 above. With b = 4, index 5000 is element 8 of page 56 in table 1: 4096 +
  // 56 * 16 + 8.
  d->elmask_kopdar = d->eltpp_kopdar - 1;
  d->L1mask_kopdar = uint32_t{255} << b;
  d->L2mask_kopdar = uint32_t{65280} << b;
  d->pgsz_kopdar = static_cast<uint32_t>(elsize) << b;
  d->bp_kopdar = new_page(d);
  if (d->bp_kopdar == nullptr) {
    free(ctx, d);
    return nullptr;
  }
  return d;
}

// Adds one page. The old capacity, top_kopdar, is also the zero-based index of the new page's
// first element, so its page and table bits say where to link the page. Returns 0, or -1 when an
// allocation fails.
extern "C" int kopdmm(kopdar* d) {
  const uint32_t top = d->top_kopdar;
  const uint8_t b = d->L1shft_kopdar;
  const uint32_t page_index = (top & d->L1mask_kopdar) >> b;
  const uint32_t table_index = (top & d->L2mask_kopdar) >> d->L2shft_kopdar;
  // Everything a step needs is allocated before anything is linked, so a
  // short allocator leaves the array as it was.
  if (d->lev_kopdar == 0) {
    void** t = new_table(d);
    void* p = t != nullptr ? new_page(d) : nullptr;
    if (p == nullptr) {
      release(d, t);
      return -1;
    }
    t[0] = d->bp_kopdar;
    t[1] = p;
    d->bp_kopdar = t;
    d->lev_kopdar = 1;
  } else if ((top & (d->L1mask_kopdar | d->elmask_kopdar)) != 0) {
    // Nonzero page bits mean the table in use still has a free entry; when they are zero it has
    // just filled.
    void* p = new_page(d);
    if (p == nullptr) return -1;
    void** t = table_of(d->bp_kopdar);
    if (d->lev_kopdar == 2) t = table_of(t[table_index]);
    t[page_index] = p;
  } else if (d->lev_kopdar == 1) {
    void** top_table = new_table(d);
    void** t = top_table != nullptr ? new_table(d) : nullptr;
    void* p = t != nullptr ? new_page(d) : nullptr;
    if (p == nullptr) {
      release(d, t);
      release(d, top_table);
      return -1;
    }
    t[0] = p;
    // The full table moves unchanged into entry 0, so the indices already handed out still resolve
    // to the same pages.
    top_table[0] = d->bp_kopdar;
    top_table[1] = t;
    d->bp_kopdar = top_table;
    d->lev_kopdar = 2;
  } else {
    if ((top & d->L2mask_kopdar) == d->L2mask_kopdar) koputilassert(KOPU_A_DAR_FULL);
    void** t = new_table(d);
    void* p = t != nullptr ? new_page(d) : nullptr;
    if (p == nullptr) {
      release(d, t);
      return -1;
    }
    t[0] = p;
    table_of(d->bp_kopdar)[table_index] = t;
  }
  d->top_kopdar = top + d->eltpp_kopdar;
  return 0;
}

extern "C" void kopd_free(kopdar* d) {
  if (d == nullptr) return;
  // Counts allocated pages, filled or not. At level 2, with 256 entries to a table, 600 pages make
  // two full tables and 88 pages in a third.
  const uint32_t pages = d->top_kopdar >> d->L1shft_kopdar;
  if (d->lev_kopdar == 2) {
    void** top = table_of(d->bp_kopdar);
    const uint32_t full = pages / KOPD_TABENT;
    const uint32_t rest = pages % KOPD_TABENT;
    for (uint32_t i = 0; i < full; ++i) {
      free_pages(d, table_of(top[i]), KOPD_TABENT);
      release(d, top[i]);
    }
    if (rest != 0) {
      free_pages(d, table_of(top[full]), rest);
      release(d, top[full]);
    }
  } else if (d->lev_kopdar == 1) {
    free_pages(d, table_of(d->bp_kopdar), pages);
  }
  // At level 0 this is the only page, otherwise the outermost table. The descriptor must go last,
  // because release reads the free callback from it.
  release(d, d->bp_kopdar);
  d->free_kopdar(d->ctx_kopdar, d);
}

extern "C" size_t kopd_elsize(const kopdar* d) { return d->pgsz_kopdar >> d->L1shft_kopdar; }

// Takes a zero-based index and does not check it against the capacity; callers must.
extern "C" void* kopd_addr(const kopdar* d, uint32_t k) {
  const size_t offset = static_cast<size_t>(k & d->elmask_kopdar) * kopd_elsize(d);
  void* page = d->bp_kopdar;
  if (d->lev_kopdar >= 2) page = table_of(page)[(k & d->L2mask_kopdar) >> d->L2shft_kopdar];
  if (d->lev_kopdar >= 1) page = table_of(page)[(k & d->L1mask_kopdar) >> d->L1shft_kopdar];
  return static_cast<char*>(page) + offset;
}

extern "C" void* kopd_append(kopdar* d, const void* elem) {
  // curhi_kopdar is the one-based index of the next element, so with 16 slots all taken it is 17
  // and a page is added first.
  if (d->curhi_kopdar == d->top_kopdar + 1 && kopdmm(d) != 0) return nullptr;
  void* slot = kopd_addr(d, d->curhi_kopdar - 1);
  if (elem != nullptr) {
    memcpy(slot, elem, kopd_elsize(d));
  } else {
    memset(slot, 0, kopd_elsize(d));
  }
  d->curhi_kopdar++;
  // The pointer survives later appends, since growth never moves an existing page.
  return slot;
}

extern "C" void* kopd_elem(const kopdar* d, uint32_t i) {
  // Indices count from 1 here, and curhi_kopdar itself is already out of range.
  if (i < d->curlo_kopdar || i >= d->curhi_kopdar) return nullptr;
  return kopd_addr(d, i - 1);
}

extern "C" uint32_t kopd_count(const kopdar* d) { return d->curhi_kopdar - d->curlo_kopdar; }
