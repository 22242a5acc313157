// The descriptor interpreter: the one entry through which a value described
// by a type descriptor is sent, received or released, in the stream's mode.
// It chooses the walk from the stream's mode, the descriptor's flags and the
// conversion context: the plain send walk (here), the converting send walk,
// a raw copy, or one of the receive walks; and it releases what receives
// allocated.
//
// The receive walk of values that need no conversion follows pointers,
// duplicates, internal pointers and values received in place; the same
// walk, converting each block in place, receives from a peer whose layout
// is ours, and, moving each block between the layouts, from a peer whose
// sizes or alignments differ. The send walk, moving each block the same
// way, sends in the peer's representation when this side converts.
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

// One pointer field as the walks meet it: the element, its number of
// slots (0 for a counted field whose count is 0), the offset of its first
// slot in the object, the count rule and a counted field's count.
typedef uint32_t (*ncrf_field_fn)(ncrfctx *cx, uint32_t cur, const ncrftypc *e, uint32_t nslots,
                                  uint32_t offset, uint32_t rule, uint32_t countval, void *arg);
// Visits the pointer fields of the object of frame cur in the order both
// walks follow: through the plan's pointer list, or, when a followed
// pointer lies inside a union, over every entry, taking the arm that the
// discriminant of each discriminated union chooses (kept in dscrctx).
uint32_t ncrf_visit_fields(ncrfctx *cx, uint32_t cur, ncrf_field_fn fn, void *arg);
// With repeated records (frame state 0x10) left, moves the frame on to the
// next record and returns 1; otherwise clears the state and returns 0.
int ncrf_next_record(ncrfctx *cx, uint32_t cur);

// The number of elements of elsize bytes before the first all-zero one at
// p; for a one-byte or text pointee, the text's length. NCRF_E_DESC for an
// element size of 0.
uint32_t ncrf_zero_count(const ncrftypc *t, const uint8_t *p, uint32_t elsize, uint64_t *n);
// Runs the interpreter for a self-describing pointee (desc is its pointer
// element) over fresh frame and address tables, with the memory flag 0x80
// cleared for the run; the earlier tables, aindx and flags are put back
// whatever its result. A receive that fails frees what the run received,
// since its table is the only record of it.
uint32_t ncrf_nested_run(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc);

// The receive walk's pointer step: the pointees of one pointer field of the
// object of frame cur, mirroring ncrfpp. Pointees that hold pointers are
// queued as frames after *last; search is the first address-table entry
// duplicates are looked up from. In a frame that receives in place,
// *cursor is the saved pointers of this field (null otherwise).
uint32_t ncrfgp(ncrfctx *cx, uint32_t cur, uint32_t *last, uint32_t search, const ncrftypc *e,
                uint32_t nslots, uint32_t offset, uint32_t rule, uint32_t countval,
                struct ncrffadr *cursor);
// Saves the pointer values the object at obj holds (reps records of the
// plan's first element) in the stream's saved-address list before the
// object is overwritten; *cursor gets the saved pointers of its first
// pointer field. 0 or NCRF_E_NOMEM.
uint32_t ncrfisf(ncrfctx *cx, void *obj, const ncrfimp *plan, uint32_t reps,
                 struct ncrffadr **cursor);

// Converts in place a block that arrived in the peer's conventions and the
// local layout: reps records (0: as many as the len bytes hold; for a
// descriptor of one kind, every value they hold), each element at its
// offset; of a discriminated union only the chosen arm. With varying set,
// only the varying inline arrays, by their count fields (call it once
// their tails are in). 0,
// NCRF_E_DESC (an element outside the block, a union without a
// discriminant or with one that names no arm, a pointer in an arm counted
// by a later field), NCRF_E_KIND, NCRF_E_FLOATKIND or NCRF_E_NOMEM.
uint32_t ncrf_convert_block(ncrfctx *cx, const ncrftypc *desc, uint8_t *p, uint32_t len, uint32_t reps,
                            int varying);

// A send's table of the pointees it has given tokens to, for a peer whose
// pointers have another size (class 2, freed when the send ends).
typedef struct ncrf_tokens {
  const void **v;
  uint32_t n;
  uint32_t cap;
} ncrf_tokens;

// One object moved between the local layout and the peer's. The caller
// fills desc, base, cap, sending, follows, tokens (sending to a peer of
// another pointer size), counted with reps, and, for a receiving block
// that may grow, grow and arg.
typedef struct ncrf_relay {
  const ncrftypc *desc;  // the object's descriptor (its offsets are local)
  uint8_t *base;         // the local object
  uint64_t cap;          // bytes the local block holds from base
  // Makes a receiving block hold need bytes (it may move; base and cap
  // follow): 0, NCRF_E_NOMEM or NCRF_E_SHORT.
  uint32_t (*grow)(struct ncrf_relay *r, uint64_t need);
  void *arg;
  int sending;           // 1: local to peer; 0: peer to local
  int follows;           // pointer cells with pointees keep their identity
  int counted;           // reps replaces the first element's count
  uint32_t reps;         // records, values or pointer slots (0: none)
  ncrf_tokens *tokens;
  uint64_t peer;         // out: the peer's bytes moved
  uint64_t end;          // out: the local bytes reached
} ncrf_relay;

// Moves one object: every value at its peer position and size, gaps
// skipped on receipt and written as zeros when sending, of a discriminated
// union only the chosen arm, then on to the union's peer end. Pointer cells
// travel at the peer's pointer size: as tokens (sending to another pointer
// size), or as keys that only tell null and equality, in cells that the
// pointer step replaces (receiving; other cells get null). 0,
// NCRF_E_DESC (a union without a discriminant, or whose discriminant lies
// after it or names no arm; repeated records in an arm; a pointer in an
// arm counted by a later field; a varying array whose count lies after it;
// an offset outside the block), NCRF_E_KIND, NCRF_E_SHORT, NCRF_E_NOMEM,
// NCRF_E_BADREP, NCRF_E_FLOATKIND, or the stream's code.
uint32_t ncrf_relay_object(ncrfctx *cx, ncrf_relay *r);
void ncrf_tokens_free(ncrfctx *cx, ncrf_tokens *t);

// The local offset an internal pointer's word names within the object of
// descriptor objdesc, whose element t is the target: by the repetition
// index and field of the word's high bits, so that it holds whatever the
// peer's layout (0, or NCRF_E_DESC).
uint32_t ncrf_internal_target(const ncrftypc *objdesc, const ncrftypc *t, uint32_t word, uint64_t *off);

// The walks that other parts of the engine supply (same arguments as
// ncrfintn, with whether the interpreter allocated the value and its plan).
// A value the interpreter allocated starts in a block of
// ncrf_first_block(cx, length) bytes, which the walk grows as bytes arrive.
uint32_t ncrfipm(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc, int allocated,
                 ncrfimp *plan);
uint32_t ncrfidr(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc, int allocated,
                 ncrfimp *plan);
uint32_t ncrfidsa(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc, int allocated,
                  ncrfimp *plan);
uint32_t ncrfissa(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc);
// The bytes a received block of size bytes starts with: a size that came
// off the wire (a count, or a descriptor the peer sent) is believed only
// as far as the stream's window or the first growth step can back it.
uint32_t ncrf_first_block(const ncrfctx *cx, uint64_t size);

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
// Frees what the entries from index from on received (their values and
// peer-pointer buffers) whatever the owner's flags, then clears them.
void ncrf_addr_release(ncrfctx *cx, uint32_t from);
// Makes room for frame index i (doubling the table): 0 or NCRF_E_NOMEM.
uint32_t ncrf_frame_room(ncrfctx *cx, uint32_t i);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_INTERP_INTERPRETER_H
