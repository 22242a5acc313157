// Type descriptors: static tables of small elements that say, field by
// field, what kind of data lies at which offset of a value, how many there
// are and where pointers lead. The descriptor interpreter walks them to send,
// receive and release values; the plans it derives from them are kept in
// the plan cache of the global context, keyed by the descriptor's address.
//
// This file holds the element record and the codes every user of the
// language shares, the plan (one entry per element outside unions), the
// plan cache with its cells, the count rule, the varying-size rule and the
// static descriptors that describe descriptors themselves.
#ifndef MORVEX_NETWORK_RPC_INTERP_TYPE_DESCRIPTOR_H
#define MORVEX_NETWORK_RPC_INTERP_TYPE_DESCRIPTOR_H

#include <stdint.h>

#include "network/rpc/common/rpc_base.h"

#ifdef __cplusplus
extern "C" {
#endif

// One element. A descriptor is an array of elements ended by one whose type
// is 0.
typedef struct ncrftypc {
  uint32_t type;                 // kind in the low 16 bits, flags in bits 16-23
  int32_t count;                 // repetition or count rule
  const struct ncrftypc *ptr;    // a pointer's pointee descriptor; null: not followed
  void *fxa;                     // reserved: null
  uint32_t siz;                  // field offset, record size, or value size
} ncrftypc;

// Kinds (low 16 bits of type) and flags (bits 16-23): one enumeration, so
// that a type word combines them.
enum {
  NCRF_K_B1 = 0x0001,
  NCRF_K_B2 = 0x0002,
  NCRF_K_B4 = 0x0004,
  NCRF_K_WORD = 0x0008,
  NCRF_K_PTR = 0x0010,
  NCRF_K_FLOAT = 0x0020,
  NCRF_K_DOUBLE = 0x0040,
  NCRF_K_BIGZEL = 0x0080,
  NCRF_K_B8 = 0x0100,
  NCRF_K_UNION = 0x0200,
  NCRF_K_UNION_END = 0x0800,
  NCRF_K_RECORD = 0x1000,
  NCRF_K_RECORD_END = 0x2000,
  NCRF_K_TEXT = 0x4000,
  NCRF_K_SIGNED = 0x8000,
  NCRF_T_POINTERS = 0x010000,   // the value holds pointers the walk follows
  NCRF_T_CHUNKED = 0x020000,    // the value is a chunked stream
  NCRF_T_SELFDESC = 0x040000,   // self-describing: ptr is the real descriptor
  NCRF_T_INTERNAL = 0x080000,   // internal pointer
  NCRF_T_INPLACE = 0x100000,    // receive in place
  NCRF_T_COUNTAFTER = 0x200000, // the count field follows this element
  NCRF_T_VARYING = 0x400000,    // the value has a varying tail
};

struct ncrfrmp;

// A plan entry; a plan is an array of them ended by one whose ctx is null.
// Only the first entry's flg, size, ppf and rmt speak for the whole plan.
typedef struct ncrfmap {
  uint8_t flg;               // first entry: NCRF_PLAN_* bits
  uint32_t pos;              // offset of the element in the plan's representation
  uint32_t llalign;          // a record's alignment (first entry: see ncrfiv)
  uint32_t lralign;          // the alignment on the other side
  uint32_t size;             // first entry: the whole value's size
  uint32_t sklen;            // bytes of the run of scalars starting here
  uint32_t skm;              // index of the entry after that run
  uint32_t *ppf;             // first entry: indices of the followed pointers
  const struct ncrftypc *ctx;  // the element; null ends the plan
  struct ncrfrmp *rmt;       // first entry: plans for peer representations
} ncrfimp;

// Bits of a plan's first flg.
enum {
  NCRF_PLAN_VARYING = 0x1,    // an inline array whose count is a field
  NCRF_PLAN_UNIONPTR = 0x2,   // a followed pointer lies inside a union
  NCRF_PLAN_REPEATED = 0x4,   // a record is repeated
};

// An entry of a plan's list of peer plans; the first entry's rmtsz is the
// list's capacity, an entry with a null rfid ends it.
typedef struct ncrfrmp {
  uint32_t rmtsz;
  const struct ncrfid *rfid;
  ncrfimp *rmtmap;
} ncrfrmp;

enum {
  NCRF_PLAN_ENTRIES = 32,  // entries a plan starts with (doubling)
  NCRF_PLAN_PTRS = 8,      // pointer-list cells a plan starts with (doubling)
  NCRF_RMT_FIRST = 3,      // peer plans a list starts with (doubling)
};

// A cell of the plan cache: the plan, its key (the address of the
// descriptor's first element) and the index of the next cell of its chain
// (0 at the end).
typedef struct ncrofadr {
  ncrfimp *map;
  const void *ctx;
  uint32_t dup;
} ncrofadr;

enum {
  NCRF_PLAN_BUCKETS = 101,  // bucket cells
  NCRF_PLAN_OVERFLOW = 30,  // overflow cells a global context starts with
  NCRF_PLAN_SHIFT = 2,      // the key is shifted right by this before hashing
};

// Makes the empty cache of a new global context (bucket and overflow cells
// zero-filled): 0 or NCRO_E_NOMEM.
uint32_t ncrf_plan_cache_init(ncrogcx *gcx);
// Frees every cached plan (with its pointer list and its peer plans) and the
// cells. Nothing when there are none.
void ncrf_plan_cache_free(ncrogcx *gcx);

// Plan modes of ncrfclm and ncrfosz.
enum {
  NCRF_MODE_WHOLE = 0,  // the whole descriptor
  NCRF_MODE_SIZE = 1,   // the first element's size alone (layout only)
  NCRF_MODE_FIRST = 2,  // the first element: a scalar, a pointer, or one record
};

// Builds the plan of a descriptor in mode 0 or 2 (*mode). On return *mode
// is 1 when a varying inline array was found, else 0. 0, NCRF_E_NOMEM,
// NCRF_E_KIND or NCRF_E_DESC; on failure *out is null and nothing is kept.
uint32_t ncrfclm(ncrfctx *cx, const ncrftypc *desc, uint8_t *mode, ncrfimp **out);
// Reads a count field at p by the count element's kind: 1-byte unsigned,
// 2-byte zero-extended, 4-byte and word as 32 bits; 0 for an element
// carrying a flag. A field of any other kind holds no count: *out is 0 and
// the answer NCRF_E_DESC.
uint32_t ncrfgc(const ncrftypc *count_elem, const void *p, uint32_t *out);
// The bytes ncrfgc reads for a count element: 1, 2 or 4; 0 when it reads
// none (an element carrying a flag, or of a kind that holds no count).
uint32_t ncrf_count_width(const ncrftypc *count_elem);
// The extra bytes of a value with a varying tail (the value at value, its
// plan, the local representation): 0, NCRF_E_DESC, or a layout code.
uint32_t ncrfiv(ncrfctx *cx, const void *value, ncrfimp *plan, const struct ncrfid *local,
                uint32_t *extra);
// ncrfiv, also naming the varying element in *tail (null when the value
// has none).
uint32_t ncrf_varying_tail(ncrfctx *cx, const void *value, ncrfimp *plan,
                           const struct ncrfid *local, uint32_t *extra, const ncrftypc **tail);

// The plan cache. Finds the plan keyed by key, or null.
ncrfimp *ncrf_plan_find(ncrogcx *gcx, const void *key);
// Enters a plan under a key: 0, or NCRF_E_NOMEM (the cache keeps its
// earlier cells; the plan stays the caller's).
uint32_t ncrf_plan_enter(ncrogcx *gcx, const void *key, ncrfimp *plan);
// The plan of a descriptor, from the cache or built (ncrfclm in the given
// mode) and entered: 0 or the build's or the cache's code.
uint32_t ncrf_plan_get(ncrfctx *cx, const ncrftypc *desc, uint8_t mode, ncrfimp **out);
// Gives every cell keyed by key its own plan's address as key, so that a
// descriptor received later at the same address is not taken for it.
void ncrf_plan_neutralise(ncrogcx *gcx, const void *key);
// Frees a plan that no cache cell holds: its pointer list, its peer plans
// and itself.
void ncrf_plan_free(const ncrmctx *m, ncrfimp *plan);

// Kind helpers. The kind of an element: its type without the signed
// modifier and the flags that do not change it (0 for a kind outside the
// tables).
uint32_t ncrf_kind(uint32_t type);
// 1 for a pointer or a self-describing pointer.
int ncrf_is_pointer(uint32_t kind);
// The size of a kind in a representation (1 for bytes and text, 0 for the
// record and union markers).
uint32_t ncrf_kind_size(const struct ncrfid *rep, uint32_t kind);
// The element a negative count reads its field from (k elements before, or
// after with NCRF_T_COUNTAFTER), and the field's offset in the value.
const ncrftypc *ncrf_count_elem(const ncrftypc *desc, const ncrftypc *e);
uint32_t ncrf_elem_offset(const ncrftypc *desc, const ncrftypc *e);
// The element after the end of the record or union that begins at e, or
// null when the descriptor ends first.
const ncrftypc *ncrf_after_group(const ncrftypc *e);

// Descriptors of descriptors: ctx_ctx describes one element, table_ctx a
// zero-terminated array of them (a whole descriptor with every
// sub-descriptor), xb8ctx an 8-byte integer split into two 4-byte halves.
extern const ncrftypc ctx_ctx[];
extern const ncrftypc table_ctx[];
extern const ncrftypc xb8ctx[];

#ifdef __cplusplus
}

#include <string.h>

// Grows a zero-filled table of *n cells to twice its size (or to first
// cells when it has none), zeroing the new cells: false, with the table as
// it was, when memory runs out.
template <typename T>
bool ncrf_grow(const ncrmctx *m, T **table, uint32_t *n, uint32_t first) {
  const uint32_t want = *n == 0 ? first : *n * 2;
  auto *t = static_cast<T *>(ncrmrl(m, *table, static_cast<size_t>(want) * sizeof(T), NCRM_CLASS_OWN));
  if (t == nullptr) return false;
  memset(static_cast<void *>(t + *n), 0, static_cast<size_t>(want - *n) * sizeof(T));
  *table = t;
  *n = want;
  return true;
}
#endif

#endif  // MORVEX_NETWORK_RPC_INTERP_TYPE_DESCRIPTOR_H
