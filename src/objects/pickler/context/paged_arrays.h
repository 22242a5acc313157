// Paged dynamic arrays of fixed-size elements: every growable list of the
// pickler and of the type descriptor generator.
//
// Elements live in pages of at least 2048 bytes that are never moved or
// reallocated, so an element may be addressed by pointer while the array
// grows. Level 0 is one page; level 1 a table of up to 256 page pointers;
// level 2 a table of up to 255 such tables. Element number k (from 0) lies
// at page + (k & elmask) x size, with the page found through
// (k & L1mask) >> L1shft and (k & L2mask) >> L2shft. Live elements are
// numbered curlo .. curhi - 1 from 1.
//
// Memory comes from the allocator pair given at creation. An allocator that
// returns null leaves the array as it was: the operation reports failure.
#ifndef MORVEX_OBJECTS_PICKLER_PAGED_ARRAYS_H
#define MORVEX_OBJECTS_PICKLER_PAGED_ARRAYS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Allocator functions of the pickler: allocate (context, size), reallocate
// (context, block, size) and free (context, block).
typedef void* (*kopealc)(void* ctx, size_t size);
typedef void* (*koperlc)(void* ctx, void* block, size_t size);
typedef void (*kopefre)(void* ctx, void* block);

// Pointers per table, and the least bytes per page.
#define KOPD_TABENT 256u
#define KOPD_TABSIZE (KOPD_TABENT * sizeof(void*))
#define KOPD_MINPAGE 2048u
// Tables a level-2 array may use (the last top-level slot stays unused).
#define KOPD_MAXTAB 255u

typedef struct kopdar {
  void* bp_kopdar;         // the page (level 0), the table (1) or the top table (2)
  uint32_t curhi_kopdar;   // 1 + elements appended (starts at 1)
  uint32_t curlo_kopdar;   // number of the first live element, from 1
  uint32_t top_kopdar;     // capacity in elements of the pages allocated
  uint32_t elmask_kopdar;  // elements per page - 1
  uint32_t L1mask_kopdar;  // page index within a table: 255 << L1shft
  uint32_t L2mask_kopdar;  // table index: 65280 << L1shft
  uint32_t eltpp_kopdar;   // elements per page, 2^L1shft
  uint32_t pgsz_kopdar;    // page size in bytes
  uint8_t L1shft_kopdar;   // b
  uint8_t L2shft_kopdar;   // b + 8
  uint8_t lev_kopdar;      // 0, 1 or 2
  kopealc alloc_kopdar;    // allocator of pages, tables and the record
  kopefre free_kopdar;
  void* ctx_kopdar;
} kopdar;

// A new array of elements of the given size (1 to 2^24 bytes) with its
// first page; null when the size is refused or memory is short.
kopdar* kopdarnew(kopealc alloc, kopefre free, void* ctx, size_t elsize);
// Adds one page of capacity: 0, or -1 when memory is short (nothing
// changed). Growing past 255 x 256 pages is assertion 600.
int kopdmm(kopdar* dar);
// Frees every page and table, then the record. Null does nothing.
void kopd_free(kopdar* dar);

// The size of one element.
size_t kopd_elsize(const kopdar* dar);
// The address of element number k, counted from 0 (k < top).
void* kopd_addr(const kopdar* dar, uint32_t k);
// Appends a copy of the element (or a zero-filled one for null) and
// returns its address; null when memory is short (nothing appended).
void* kopd_append(kopdar* dar, const void* elem);
// Element i of the live ones (curlo <= i < curhi, from 1), or null outside.
void* kopd_elem(const kopdar* dar, uint32_t i);
// Number of live elements.
uint32_t kopd_count(const kopdar* dar);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_PICKLER_PAGED_ARRAYS_H
