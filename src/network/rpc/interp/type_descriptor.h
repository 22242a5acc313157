// Type descriptors: static tables of small elements that say, field by
// field, what kind of data lies at which offset of a value, how many there
// are and where pointers lead. The descriptor interpreter walks them to send,
// receive and release values; the plans it derives from them are kept in
// the plan cache of the global context, keyed by the descriptor's address.
//
// This file holds the element record and the codes every user of the
// language shares, the plan-cache cell, and the cache's start and end in a
// global context. Plans themselves (and every walk) come with the
// interpreter.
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

// Kinds (low 16 bits of type).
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
};

// Flags (bits 16-23 of type).
enum {
  NCRF_T_POINTERS = 0x010000,   // the value holds pointers the walk follows
  NCRF_T_CHUNKED = 0x020000,    // the value is a chunked stream
  NCRF_T_SELFDESC = 0x040000,   // self-describing: ptr is the real descriptor
  NCRF_T_INTERNAL = 0x080000,   // internal pointer
  NCRF_T_INPLACE = 0x100000,    // receive in place
  NCRF_T_COUNTAFTER = 0x200000, // the count field follows this element
  NCRF_T_VARYING = 0x400000,    // the value has a varying tail
};

struct ncrfmap;  // a plan

// A cell of the plan cache: the plan, its key (the address of the
// descriptor's first element) and the index of the next cell of its chain
// (0 at the end).
typedef struct ncrofadr {
  struct ncrfmap *map;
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
// Frees every cached plan and the cells. Nothing when there are none.
void ncrf_plan_cache_free(ncrogcx *gcx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_INTERP_TYPE_DESCRIPTOR_H
