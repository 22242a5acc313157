// The descriptor interpreter: the one entry through which a value described
// by a type descriptor is sent, received or released, in the stream's mode.
// It chooses the walk from the stream's mode, the descriptor's flags and the
// conversion context: the plain send walk (here), the converting send walk,
// a raw copy, or one of the receive walks; and it releases what receives
// allocated.
//
// The receive walks and the converting send walk come with the walks of the
// peer-representation conversions; until they land they answer
// NCRO_E_NOTAVAIL and leave the stream untouched.
#ifndef MORVEX_NETWORK_RPC_INTERP_INTERPRETER_H
#define MORVEX_NETWORK_RPC_INTERP_INTERPRETER_H

#include <stdint.h>

#include "network/rpc/interp/type_descriptor.h"
#include "network/rpc/repr/representation.h"

#ifdef __cplusplus
extern "C" {
#endif

// Bits of a call's memory flags that the interpreter reads.
enum {
  NCRF_MFLG_TRACK = 0x40,  // duplicate pointers travel once; addresses are recorded
  NCRF_MFLG_OWNS = 0x80,   // received values belong to the interpreter until released
};

// Bits of an address-table entry's flg.
enum {
  NCRF_ADDR_INTERNAL = 0x1,
  NCRF_ADDR_INPLACE = 0x2,
  NCRF_ADDR_ALIAS = 0x10,
};

// Bits of a frame's state.
enum {
  NCRF_FR_POINTERS = 0x01,
  NCRF_FR_INTERNAL = 0x04,
  NCRF_FR_REPEAT = 0x10,   // repeated records follow
  NCRF_FR_COUNTED = 0x20,  // its element count travels as a word before it
  NCRF_FR_INPLACE = 0x40,
};

// A chunked stream: the value of a descriptor whose first element carries
// NCRF_T_CHUNKED. read gives the next chunk's buffer and fills siz and flg;
// write takes one received chunk; close ends the stream with the last
// buffer. read and write return 0 on success.
typedef struct ncrfistr {
  uint32_t (*read)(struct ncrfistr *st, uint8_t **buf);
  uint32_t (*write)(struct ncrfistr *st, uint8_t *buf, uint32_t len);
  void (*close)(struct ncrfistr *st, uint8_t *buf);
  void *ssh;     // the owner's handle
  uint32_t siz;  // length of the current chunk
  uint8_t flg;   // bit 0: the last chunk
} ncrfistr;

enum { NCRF_CHUNK_LAST = 0x1, NCRF_CHUNK_CLEAR = 0x2 };

// Sending (stream mode 1): the value at value, length bytes including a
// varying tail (for a chunked stream, value is its ncrfistr). Receiving
// (mode 0): into the caller's buffer of length bytes, or, with length 0 or
// a self-describing descriptor, into a block the interpreter allocates and
// stores at the pointer cell value. Releasing (mode 2): frees what receives
// allocated and resets the address table. 0, NCRF_E_NOCALL without an
// owner, NCRF_E_MODE for another mode, the walks' codes, stream codes.
uint32_t ncrfintn(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc);

// How the slots of one pointer field lead to their pointees.
enum {
  NCRF_SLOT_ONE = 0,      // each slot points to one element
  NCRF_SLOT_ZERO = 1,     // the pointee is zero-terminated
  NCRF_SLOT_COUNTED = 2,  // the pointee is an array of countval elements
};

// Sends the pointees of one pointer field of the object of frame cur: its
// nslots slots start offset bytes into the object. Pointees that hold
// pointers are queued as frames after *last. first is the first
// address-table index of this send.
uint32_t ncrfpp(ncrfctx *cx, uint32_t cur, uint32_t *last, uint32_t first, const ncrftypc *elem,
                uint32_t nslots, uint32_t offset, uint32_t rule, uint32_t countval);

// The walks that other parts of the engine supply (same arguments as
// ncrfintn, with whether the interpreter allocated the value and its plan).
uint32_t ncrfipm(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc, int allocated,
                 ncrfimp *plan);
uint32_t ncrfidr(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc, int allocated,
                 ncrfimp *plan);
uint32_t ncrfidsa(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc, int allocated,
                  ncrfimp *plan);
uint32_t ncrfissa(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc);

// The sending side of ncrfintn (stream mode 1).
uint32_t ncrf_send(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc);
// Rewrites a received descriptor (and every sub-descriptor it leads to, as
// gathered in subs) for the local layout, entering the layouts in the plan
// cache under the descriptors' addresses: 0, or the layout's code.
uint32_t ncrf_relayout(ncrfctx *cx, ncrftypc *desc, ncrftypc **subs, uint32_t nsubs);

// Work tables. Takes the next address-table entry (doubling the table when
// full) and returns its index in *idx: 0 or NCRF_E_NOMEM.
uint32_t ncrf_addr_take(ncrfctx *cx, uint32_t *idx);
// Clears the entries from index from on and makes from the count in use.
void ncrf_addr_reset(ncrfctx *cx, uint32_t from);
// Makes room for frame index i (doubling the table): 0 or NCRF_E_NOMEM.
uint32_t ncrf_frame_room(ncrfctx *cx, uint32_t i);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_INTERP_INTERPRETER_H
