// Data representations: how a machine lays out its integers, words,
// pointers, floating-point numbers and characters. Each side describes its
// own representation in a record `ncrfid`; the sender writes data in its own
// representation and announces it with a compact descriptor `ncrfidn`; the
// receiver compares the peer's record with its own and converts what
// differs. The conversion context `ncrfctx` is what the formatters and the
// descriptor interpreter work with.
//
// The native record is built once per process over the host data table of
// the network global context (nliftab in ncrf_nlstdgd): the same byte maps
// and float kind, with the sizes and alignments of the C types this engine
// uses on this machine. The word and big-integer kinds stay 32-bit: the
// records hold 32-bit words.
#ifndef MORVEX_NETWORK_RPC_REPR_REPRESENTATION_H
#define MORVEX_NETWORK_RPC_REPR_REPRESENTATION_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/rpc/common/rpc_base.h"

#ifdef __cplusplus
extern "C" {
#endif

// Bits of ncrfid.flags.
enum {
  NCRF_FLOAT_KIND = 0x0000000fu,  // floating-point kind (NCRF_FLT_*)
  NCRF_DBL_ALIGN = 0x00000010u,   // doubles use a different alignment inside records
  NCRF_ODD_ALIGN = 0x00000020u,   // some alignment is not of the form 2^k - 1
  NCRF_ONES = 0x00000040u,        // integers in ones' complement
  NCRF_EBCDIC = 0x00000080u,      // characters in EBCDIC
  // With NCRF_ODD_ALIGN, the kinds whose alignment is not of the form 2^k - 1.
  NCRF_ODD_B1 = 0x00010000u,
  NCRF_ODD_B2 = 0x00020000u,
  NCRF_ODD_B4 = 0x00040000u,
  NCRF_ODD_B8 = 0x00080000u,
  NCRF_ODD_WORD = 0x00100000u,
  NCRF_ODD_PTR = 0x00200000u,
  NCRF_ODD_STRUCT = 0x00400000u,
  NCRF_ODD_DOUBLE = 0x00800000u,  // the native probe's bit for doubles
  NCRF_ODD_FLOAT = 0x01000000u,   // float (and double, in a decoded peer)
  NCRF_ODD_BIGZEL = 0x02000000u,
  NCRF_TAIL_1 = 0x04000000u,      // tail flag 0x1 of the descriptor
  NCRF_NO_B8ORDER = 0x08000000u,  // no byte order for 8-byte integers
};

// Floating-point kinds.
enum {
  NCRF_FLT_IEEE = 1,
  NCRF_FLT_VAXD = 2,
  NCRF_FLT_VAXG = 3,
  NCRF_FLT_IBM = 4,
  NCRF_FLT_EXP15 = 5,
};

// A representation. Sizes in bytes; alignments held as alignment minus one;
// an order entry i is the position, within the stored value, of the byte of
// significance i (0 = least significant). The four byte tables of a decoded
// peer share one allocation, in this order; the native record's point into
// the host data table.
typedef struct ncrfid {
  uint32_t flags;          // NCRF_* bits
  uint32_t bits_per_byte;
  uint32_t b2_size;        // 2-byte integer
  uint32_t b4_size;        // 4-byte integer
  uint32_t b8_size;        // 8-byte integer
  uint32_t word_size;      // machine word
  uint32_t ptr_size;
  uint32_t float_size;
  uint32_t double_size;
  uint32_t bigzel_size;    // big integer
  uint32_t b1_align;
  uint32_t b2_align;
  uint32_t b4_align;
  uint32_t b8_align;
  uint32_t word_align;
  uint32_t ptr_align;
  uint32_t struct_align;
  uint32_t float_align;
  uint32_t double_align;
  uint32_t bigzel_align;
  uint32_t b2_order[2];
  uint32_t b4_order[4];
  uint32_t b8_order[8];
  uint8_t *word_order;     // word_size entries
  uint8_t *bigzel_order;   // bigzel_size entries
  uint8_t *float_order;    // float_size entries (from the lowest mantissa byte)
  uint8_t *double_order;   // double_size entries
} ncrfid;

// The compact descriptor: byte 0 is its length (at most 127).
enum { NCRF_IDN_MAX = 127 };
typedef struct ncrfidn {
  uint8_t data[NCRF_IDN_MAX + 1];
} ncrfidn;

// The process's native record and its descriptor, hung off the host data
// table of the network global context.
typedef struct ncrfglob {
  ncrfid fid;
  ncrfidn nfid;
} ncrfglob;

// The conversion flags (ncrfctx.flags): set when the named property differs
// between the peer and the native record.
enum {
  NCRF_CV_CHARS = 0x2,
  NCRF_CV_COMPLEMENT = 0x4,
  NCRF_CV_BPB = 0x8,
  NCRF_CV_B2ORDER = 0x100000,
  NCRF_CV_B4ORDER = 0x200000,
  NCRF_CV_FLOATKIND = 0x4000000,
  NCRF_CV_ALL = 0x7fffff8,  // forced full conversion on receipt
};

// Secondary conversion flags (ncrfctx.secf).
enum {
  NCRF_SC_NOB8 = 0x1,
  NCRF_SC_B8SIZE = 0x2,
  NCRF_SC_B8ALIGN = 0x4,
  NCRF_SC_B8ORDER = 0x8,
};

// Bits of ncrfctx.smr.
enum {
  NCRF_SMR_SENDER_CONVERTS = 0x1,  // this side sends in the peer's representation
  NCRF_SMR_PEER_CONVERTS = 0x2,    // the peer sends in this side's representation
};

// What the owner record of a conversion context is.
enum {
  NCRF_OWNER_NONE = 0,
  NCRF_OWNER_SERVICE = 1,  // an ncroscx
  NCRF_OWNER_CALL = 2,     // an ncroccx
  NCRF_OWNER_PACK = 3,     // a packing state
};

struct ncrftypc;
struct ncrfmap;

// The interpreter's work records (their use belongs to the descriptor
// interpreter and the walks; the conversion context only makes the tables).
// An address-table entry: one value the walk met.
typedef struct ncrfpadr {
  void *roa;                     // the address as the sender knows it
  void *moa;                     // the local copy
  void **opf;                    // where the local pointer to it is stored
  struct ncrfmap *map;           // its plan
  struct ncrfmap *pmap;
  void *aod;
  const struct ncrftypc *ctx;    // its descriptor
  const struct ncrftypc *pctx;
  uint32_t mpos;
  uint16_t flg;                  // 1 internal pointer, 2 reused in place, 0x10 alias
  int32_t cnt;                   // element count rule
  uint32_t dlen;
} ncrfpadr;

// A frame: one pending object of a walk.
typedef struct ncrfobj {
  const struct ncrftypc *toptyctx;  // its descriptor
  const struct ncrftypc *dscrctx;   // the chosen union arm
  uint8_t *baddr;                   // its address
  uint8_t *orgaddr;
  void **opf;
  uint32_t dlen;                    // its length in bytes
  uint32_t state;
  uint32_t unc;
  uint32_t ims;
  uint32_t curaindx;
  uint32_t endaindx;
  uint32_t count;
  uint32_t nores;
  uint32_t andx;
  uint32_t uoffset;
  struct ncrfmap *map;              // its plan
} ncrfobj;

// A level of the record and union stacks of the layout and the walks.
typedef struct ncrfsst {
  uint32_t flag;
  uint32_t type;
  uint32_t lalign;
  uint32_t lsize_lue;
  uint32_t ralign;
  uint32_t rsize_lue;
  uint32_t rsize_dscr;
} ncrfsst;

// Capacities of the work tables a conversion context starts with.
enum {
  NCRF_ADDRS = 30,
  NCRF_SSTATE = 16,
  NCRF_USTATE = 8,
  NCRF_SSA = 16,
  NCRF_FRAMES = 30,
  NCRF_BUFSIZE = 16,
};

// The conversion context.
struct ncrfctx {
  void *pd;                 // not set by the constructor
  nlstdgd *npd_global;      // the network global context (the native record's home)
  const ncrmctx *mctx;      // memory hooks of the global context
  uint32_t flags;           // conversion flags; 0 = same representation
  uint32_t secf;            // secondary conversion flags
  ncrsctx *channel;         // the stream
  ncrfid *remote;           // the peer representation in use, or null
  uint8_t *buf;             // NCRF_BUFSIZE bytes of scratch for one converted value
  ncrfpadr *addrs;          // address table
  uint32_t asz;
  uint32_t aindx;
  ncrfsst *sstate;          // record states
  uint32_t sssz;
  ncrfsst *ustate;          // union states
  uint32_t ussz;
  ncrfsst *ssa;             // layout record stack
  uint32_t ssaz;
  ncrfobj *frame;           // frame table
  uint32_t frsz;
  void *ncroup;             // the owner record, of the kind in ncroupk
  uint32_t ncroupk;         // NCRF_OWNER_*
  uint8_t smr;              // NCRF_SMR_* bits
  ncrogcx *gcx;             // the global context whose peer cache installs use
  uint16_t mflg_on;         // memory-flag bits the interpreter sets for a nested run
  uint16_t mflg_off;        // and those it clears (whatever the owner is)
};

// Fills the native record once per process (later calls return at once):
// 0, or NCRF_E_NOMEM.
uint32_t ncrfigbl(ncrogcx *gcx);
// The native record (probing first when needed): 0 or NCRF_E_NOMEM.
uint32_t ncrfglft(ncrogcx *gcx, const ncrfid **out);
// The native descriptor (encoded on first use): 0 or NCRF_E_NOMEM.
uint32_t ncrfglnf(ncrogcx *gcx, const ncrfidn **out);
// Decodes a peer descriptor of at most avail bytes into *out, which starts as
// a copy of the native record (byte tables it held before are freed first).
// *next and *rest (when not null) get the position after the descriptor and
// the bytes left. 0, NCRF_E_SHORT (3 bytes or less), NCRF_E_BADREP, or
// NCRF_E_NOMEM.
uint32_t ncrfgnid(ncrogcx *gcx, const uint8_t *bytes, uint32_t avail, ncrfid *out,
                  const uint8_t **next, uint32_t *rest);
// Installs the peer representation (null for none) and computes the
// conversion flags. A peer other than the native representation is looked
// up in the global context's cache of peers, and added to it (a copy with
// its own byte tables) when new: 0, NCRF_E_CACHEFULL when 20 other peers
// are cached, or NCRF_E_NOMEM.
uint32_t ncrflctx(ncrfctx *cx, ncrfid *peer);
// Creates (*cx null) or reuses a conversion context over a stream and
// installs the peer: 0, NCRF_E_NOMEM, or the install's failure.
uint32_t ncrfcctx(ncrogcx *gcx, ncrfctx **cx, ncrsctx *channel, ncrfid *peer);
// Frees the context when its owner's service is being destroyed (and clears
// the pointer); otherwise leaves it for reuse. 0.
uint32_t ncrfctrm(ncrfctx **cx);

// Helpers of the layer.
// ncrflctx with the global context given (the constructor's path).
uint32_t ncrf_install(ncrogcx *gcx, ncrfctx *cx, ncrfid *peer);
// The conversion flags and secondary flags of a peer against the native
// record.
void ncrf_compare(const ncrfid *native, const ncrfid *peer, uint32_t *flags, uint32_t *secf);
// Converts one floating-point value between two representations: a float
// (dbl 0) or a double (dbl 1) stored in from's size and byte order at in
// becomes the same value in to's kind, size and byte order at out (to's
// size in bytes, zero-filled beyond the value). 0, or NCRF_E_FLOATKIND when
// either kind is outside 1-5.
uint32_t ncrf_convert_float(const ncrfid *from, const ncrfid *to, int dbl, const uint8_t *in,
                            uint8_t *out);
// The native record of a network global context, built when needed; null
// when memory runs out.
const ncrfid *ncrf_native_record(nlstdgd *gd);
// The native descriptor of a network global context, encoded when needed;
// null when memory runs out. Layers that describe this machine to a peer
// without a remote-call context (the pickler's format descriptor) read it.
const ncrfidn *ncrf_native_descriptor(nlstdgd *gd);
// Frees the context and its work tables whatever its owner, and clears the
// pointer.
void ncrf_free_context(ncrfctx **cx);
// Frees the byte tables of a decoded peer record and clears its pointers.
void ncrf_free_tables(const ncrmctx *m, ncrfid *fid);
// 1 when the two records agree field by field over the word fields (the
// byte tables are not compared).
int ncrf_same_fields(const ncrfid *a, const ncrfid *b);
// 1 when the record is the native one in all but its address: the fields
// and the four byte tables agree.
int ncrf_is_native(const ncrfid *native, const ncrfid *peer);
// Encodes any representation whose sizes are those of the host data table's
// form (word, big integer and float of 4 bytes at most, double of 8) into
// its descriptor: the length, or 0 when the record does not fit that form.
uint32_t ncrf_encode(const ncrfid *fid, ncrfidn *out);
// A 4-byte integer in a representation: stored in rep's 4-byte size and
// order at p (bytes of significance 4 and up are zero), or read back from
// there. The size must be between 1 and 15 and every order entry below it.
void ncrf_put4(const ncrfid *rep, uint8_t *p, uint32_t value);
uint32_t ncrf_get4(const ncrfid *rep, const uint8_t *p);
// 1 when rep's 4-byte integers can be read and written by ncrf_put4 and
// ncrf_get4.
int ncrf_b4_usable(const ncrfid *rep);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_REPR_REPRESENTATION_H
