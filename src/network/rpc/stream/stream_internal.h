// The private state of the three stream kinds. Each stream is one block:
// the common head, then its kind's state.
#ifndef MORVEX_NETWORK_RPC_STREAM_STREAM_INTERNAL_H
#define MORVEX_NETWORK_RPC_STREAM_STREAM_INTERNAL_H

#include "network/rpc/repr/representation.h"
#include "network/rpc/stream/stream.h"

// Peer states of a record stream's input.
enum {
  NCRSR_PEER_UNREAD = 0,   // the peer's descriptor is not read yet
  NCRSR_PEER_NATIVE = 1,   // the peer's 4-byte integers are read natively
  NCRSR_PEER_CONVERT = 2,  // they are converted
};

// A record stream.
typedef struct ncrsrst {
  void *bctx;              // the back-end's context
  const ncrsbops *bops;    // and operations
  uint8_t *lenpos;         // the open fragment's length word
  uint8_t *obuf;           // the output buffer
  uint8_t *oend;           // its real end (beyond outlmt when the limit was lowered)
  uint8_t *ibuf;           // the input buffer (replaced by reads of an in-place back-end)
  uint8_t *iend;           // the end of the valid input data
  uint32_t isz;            // the input buffer's size
  uint32_t frem;           // bytes of the current input fragment not yet in the buffer
  uint32_t last;           // the current input fragment is its record's last
  uint32_t spilled;        // the current output record was cut at a buffer boundary
  uint32_t iovmax;         // vector-I/O limit of the back-end (0 = none)
  uint32_t inplace;        // reads replace the input buffer
  uint32_t peer;           // NCRSR_PEER_*
  uint32_t amask;          // the stream alignment (alignment minus one)
  uint32_t anpow2;         // the alignment is not a power of two
  ncrfid pfid;             // the peer's representation
  const ncrfid *srep;      // this side's representation (length words)
} ncrsrst;

typedef struct ncrsrblk {
  ncrsctx head;
  ncrsrst st;
} ncrsrblk;

inline ncrsrst *ncrsr_state(ncrsctx *s) { return static_cast<ncrsrst *>(s->private_); }

// A datagram stream.
typedef struct ncrsdst {
  void *bctx;              // the back-end (a socket descriptor)
  const ncrsdops *dops;
  uint8_t *obuf;           // the output buffer: osz bytes of window, then room for the descriptor
  uint32_t osz;
  uint8_t *ibuf;           // the input buffer
  uint8_t *iend;           // the end of the received datagram
  uint32_t isz;
} ncrsdst;

typedef struct ncrsdblk {
  ncrsctx head;
  ncrsdst st;
} ncrsdblk;

// A memory stream: the head alone, its state the memory descriptor.
typedef struct ncrsmblk {
  ncrsctx head;
} ncrsmblk;

// Builds a record stream whose output starts with the given descriptor,
// padded to the larger of the two alignments (held as alignment minus one).
// ncrsrctx calls it with the native descriptor.
uint32_t ncrsr_build(ncrogcx *gcx, ncrsctx **out, void *bctx, uint32_t mode, const ncrsbops *bops,
                     uint8_t *ibuf, uint32_t isz, uint8_t *obuf, uint32_t osz, const uint8_t *desc,
                     uint32_t b4_align, uint32_t struct_align);
// The padding that brings n up to a multiple of the stream alignment.
uint32_t ncrsr_pad(const ncrsrst *st, uint32_t n);
// Reads from the back-end into the input buffer (which must be consumed):
// 0 with the new data between ibuf and iend, or a stream code.
uint32_t ncrsr_fill(ncrsctx *s);
// With the window consumed: the next part of the current record (a new
// read, or the next fragment's header). NCRS_E_PASTEND at the record's end.
uint32_t ncrsr_next_window(ncrsctx *s);
// Checksum and encryption of one transport write of *len bytes at obuf
// (sender), and their removal from one read (receiver), when the service
// uses the network security services and they are active.
uint32_t ncrsr_protect(ncrsctx *s, uint32_t *len);
uint32_t ncrsr_unprotect(ncrsctx *s, uint8_t *buf, uint32_t *len);

// The record streams' operations.
uint32_t ncrsrgby(ncrsctx *s, void *dst, uint32_t len);
uint32_t ncrsrpby(ncrsctx *s, const void *src, uint32_t len);
uint32_t ncrsrfls(ncrsctx *s);
uint32_t ncrsrskb(ncrsctx *s, uint32_t len);
int64_t ncrsrgpo(ncrsctx *s);
uint32_t ncrsrspo(ncrsctx *s, int64_t pos);
uint8_t *ncrsrbuf(ncrsctx *s, uint32_t len);
uint32_t ncrsrtrm(ncrsctx **s);

// A back-end's buffer block of twice max(length, NCRS_MINBUF) bytes, input
// first: null when memory runs out.
uint8_t *ncrs_buffer_pair(ncrogcx *gcx, uint32_t length, uint32_t *size);
// A record stream over a back-end with buffers of its own (one block from
// ncrs_buffer_pair, freed by the back-end's terminate, or here when the
// stream cannot be built).
uint32_t ncrs_buffered_record(ncrogcx *gcx, ncrsctx **out, void *arg, uint32_t mode,
                              const ncrsbops *bops, uint32_t length);
// Fills the common head of a new stream.
void ncrs_init_head(ncrsctx *s, ncrogcx *gcx, uint32_t mode, const ncrsops *ops, void *state,
                    uint32_t is_rec);

#endif  // MORVEX_NETWORK_RPC_STREAM_STREAM_INTERNAL_H
