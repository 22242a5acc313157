// The answer cache of the naming adapters that answer without a names
// server (the local naming file and the host-name adapter): each keeps the
// answers of its last query here, with the memory blocks the query made,
// so that the switch's ans operation can hand them out later in batches.
//
// All functions take the network global context first. Memory failures
// raise NNC 400 on the network error stack, so callers run them inside an
// error frame.
#ifndef MORVEX_NETWORK_NAMES_ANSWER_CACHE_H
#define MORVEX_NETWORK_NAMES_ANSWER_CACHE_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/names/data/names_data.h"
#include "network/names/switch/naming_adapter.h"

#ifdef __cplusplus
extern "C" {
#endif

// Memory blocks owned by the current query.
typedef struct nnfcmem {
  void **blocks_nnfcmem;  // the blocks
  uint32_t count_nnfcmem; // blocks in use
  uint32_t cap_nnfcmem;   // room in the pointer array
} nnfcmem;

// Answers of the last query; an entry has the layout of a client resource
// record, its type name in the memory list, its data buffer owned by the
// entry and reused by the next answer stored in that slot.
typedef struct nnfcrcache {
  uint32_t cap_nnfcrcache;     // entries allocated
  uint32_t count_nnfcrcache;   // answers stored
  uint32_t cursor_nnfcrcache;  // next answer to hand out
  nncirr *entries_nnfcrcache;
} nnfcrcache;

// The adapter context: one per adapter, kept in the adapter record.
typedef struct nnfcactx {
  nnfcmem mem_nnfcactx;
  nnfcrcache cache_nnfcactx;
} nnfcactx;

// A row of the record-type table.
typedef struct nnfcaprow {
  const char *name_nnfcapr;
  uint32_t len_nnfcapr;
  nncistx stx_nnfcapr;
} nnfcaprow;
#define NNFCAPR_ROWS 8
extern const nnfcaprow nnfcapr[NNFCAPR_ROWS];
// Rows of nnfcapr that are searched.
extern const uint32_t nnfcaps;

// The init function of an adapter: makes its context (0 or an error).
typedef int32_t (*nnfcinitfn)(nlstdgd *gbl, nnfgsvc *adapter);
// The fallback of the type lookup: (gbl, memory list, name, length, syntax out).
typedef int32_t (*nnfcfallfn)(nlstdgd *gbl, nnfcmem *mem, const char *name, size_t len,
                              nncistx *syntax);

// The adapter's context, made by init on first use. A null adapter
// records NNF 2; a null gbl gives 2.
int32_t nnfciauto(nlstdgd *gbl, nnfgsvc *adapter, nnfcactx **ctx, nnfcinitfn init);

// Memory list.
void nnfcmmin(nlstdgd *gbl, nnfcmem *list, uint32_t n);
void *nnfcmmal(nlstdgd *gbl, nnfcmem *list, size_t size);
void nnfcmmcl(nlstdgd *gbl, nnfcmem *list);
void nnfcmmde(nlstdgd *gbl, nnfcmem *list);
// Drops the last block from the list and hands it to the caller, who then
// owns it; the new count (0 stays 0).
uint32_t nnfcmmpo(nlstdgd *ignored, nnfcmem *list);

// Allocation that raises NNC 400 on failure.
void *nnfcmal(nlstdgd *gbl, size_t size);
void nnfcmrlc(nlstdgd *gbl, void **ptr, size_t size);
void *nnfcmcal(nlstdgd *gbl, size_t count, size_t size);

// Answer cache.
void nnfcrin(nlstdgd *gbl, nnfcrcache *cache, uint32_t n);
void nnfcrcl(nlstdgd *gbl, nnfcrcache *cache);
void nnfcrde(nlstdgd *gbl, nnfcrcache *cache);
uint32_t nnfcrab(nlstdgd *ignored, nnfcrcache *cache);
nncirr *nnfcrgn(nlstdgd *gbl, nnfcrcache *cache);
void nnfcran(nlstdgd *gbl, nnfcrcache *cache, nncirr *array, uint32_t max, uint32_t *count);

// The data syntax of a record type (length 0: up to the NUL); an unknown
// type goes to the fallback, else raises NNC 426.
int32_t nnfcagmd(nlstdgd *gbl, const char *name, size_t len, nncistx *syntax, nnfcmem *mem,
                 nnfcfallfn fallback);
// Stores one answer; an error leaves the cache as it was and is raised.
void nnfcraa(nlstdgd *gbl, nnfcrcache *cache, const char *type, size_t typelen, nncistx syntax,
             const char *text, size_t textlen);
// An ADDR data buffer from the text (length 0: up to the NUL): 0 or 400.
int32_t nnfcria(nlstdgd *gbl, const char *text, size_t len, nncidbuf **buf);
// Makes or reuses a data buffer of at least size bytes after its head.
nncidbuf *nnfcrndb_new_datbuf(nncpctx *ctx, nncistx syntax, size_t size, nncidbuf **buf);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_NAMES_ANSWER_CACHE_H

#ifdef __cplusplus
extern "C" {
#endif

// What the two answering adapters share: their context made with room for
// n memory blocks and n answers (0 or NNC 400), its release (nothing
// without one; it is both adapters' end operation, hence its 0), and the
// ans operation (0 when max is above 0, else 406).
int32_t nnfcactx_make(nlstdgd *gbl, nnfgsvc *adapter, uint32_t n);
int32_t nnfcactx_free(nlstdgd *gbl, nnfgsvc *adapter);
int32_t nnfcactx_answers(nlstdgd *gbl, nnfgsvc *adapter, nnfcinitfn init, nncirr *array,
                         uint32_t max, uint32_t *count);
// Copies the first record type, lowered, into the memory list and finds
// its syntax; raises 426 for an unknown type. The copy and its length go
// back through type and len.
void nnfcactx_first_type(nlstdgd *gbl, nnfcactx *ctx, const char *const *types, uint32_t ntypes,
                         char **type, size_t *len, nncistx *syntax);

#ifdef __cplusplus
}
#endif
