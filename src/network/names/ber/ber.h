// A small encoder and decoder of the Basic Encoding Rules over a byte
// stream given as three callbacks: read exactly N bytes, write N bytes,
// flush. The writer keeps each outermost element as a tree in memory so
// that every length can be definite, and writes the tree once the element
// is complete. The reader reads an outermost element's header octet by
// octet, then its whole content with one read, and parses the nested
// elements from memory. Only definite lengths exist here.
//
// Operations take the context first and return 0 or an error number, which
// is also recorded on the network error stack under facility 6 "NPL"
// (product "NETWORK"). Nothing raises except the allocation-failure report.
//
// Lengths come from the peer and are never trusted: an element longer than
// what is left of its enclosing element, or an outermost element above
// NPL_MAXELT bytes, is refused and leaves the context unusable, as does
// any malformed header or failed read or write.
#ifndef MORVEX_NETWORK_NAMES_BER_H
#define MORVEX_NETWORK_NAMES_BER_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NPL_PRODUCT "NETWORK"
enum { NPL_FACILITY = 6 };

// The deepest nesting of constructed elements, on either side.
#define NPL_MAXDEPTH 10
// The largest outermost element the reader accepts (content bytes). A
// names message is a few kilobytes; the cap keeps a peer's four-byte
// length from turning into a buffer of gigabytes.
#define NPL_MAXELT (1024u * 1024u)

// Error numbers of facility 6.
enum {
  NPLE_REGISTER = 100,    // facility registration failed
  NPLE_NOCTX = 101,       // no context
  NPLE_NOCALLBACK = 102,  // a callback missing
  NPLE_UNUSABLE = 103,    // context unusable after a failure
  NPLE_TOODEEP = 301,     // nesting deeper than NPL_MAXDEPTH
  NPLE_TAGRANGE = 302,    // tag too large
  NPLE_NOCLASS = 303,     // class missing in the attribute record
  NPLE_NOTAG = 304,       // tag missing
  NPLE_BADUNIV = 305,     // universal tag not supported
  NPLE_NOTOPEN = 307,     // close without an open constructed element
  NPLE_CLASS = 308,       // class mismatch
  NPLE_TAG = 309,         // tag mismatch
  NPLE_NOTENTERED = 310,  // leave without an open constructed element
  NPLE_LEFTOVER = 311,    // content left in a constructed element
  NPLE_UNIVTYPE = 312,    // universal tag differs from the operation's type
  NPLE_CONS = 313,        // constructed bit mismatch
  NPLE_INTLEN = 410,      // integer too long
  NPLE_NULLLEN = 411,     // NULL with content
  NPLE_LONGTAG = 414,     // tag longer than two octets
  NPLE_INDEF = 415,       // indefinite length
  NPLE_LEN_FF = 416,      // length octet 0xFF
  NPLE_LONGLEN = 417,     // length of more than four octets
  NPLE_OVERRUN = 418,     // element longer than what is left of its enclosing element
  NPLE_TOOBIG = 419,      // outermost element above NPL_MAXELT
};

// Internal and allocation-failure codes of facility 6.
enum {
  NPLI_NOMEM_CTX = 1001,
  NPLI_NOMEM_STACK = 1002,
  NPLI_NOMEM_STRING = 1007,
  NPLI_BADKIND_SEND = 1009,
  NPLI_NOMEM_OELT = 1010,
  NPLI_NOMEM_OLIST = 1011,
  NPLI_BADKIND_FREE = 1012,
  NPLI_NOMEM_BUFFER = 1014,
};

// Attribute record bits (mask) and classes.
enum {
  NPLA_CLASS = 0x01,   // class given
  NPLA_CONS = 0x02,    // constructed bit given
  NPLA_TAG = 0x04,     // tag given
  NPLA_HDRLEN = 0x08,  // header length wanted
  NPLA_CONLEN = 0x10,  // content length wanted
};
enum {
  NPL_UNIVERSAL = 0x00,
  NPL_APPLICATION = 0x40,
  NPL_CONTEXT = 0x80,
  NPL_PRIVATE = 0xC0,
  NPL_CONSTRUCTED = 0x20,
};
// Universal tags of the operations.
enum {
  NPLU_INTEGER = 2,
  NPLU_IA5 = 4,
  NPLU_NULL = 5,
  NPLU_SEQUENCE = 16,
  NPLU_OCTET = 22,
};
#define NPL_MAXTAG 16384u

// What a caller passes to every operation.
typedef struct nplattr {
  uint32_t mask_nplattr;    // NPLA_ bits
  uint32_t class_nplattr;   // NPL_UNIVERSAL ... NPL_PRIVATE
  uint32_t cons_nplattr;    // NPL_CONSTRUCTED or 0
  uint32_t tag_nplattr;     // below NPL_MAXTAG
  uint32_t hdrlen_nplattr;  // identifier and length octets
  uint32_t conlen_nplattr;  // content length
} nplattr;

// The byte stream: 0, or the stream's own error number.
typedef int32_t (*nplrdcb)(void *usr, uint8_t *buf, size_t n);  // exactly n bytes
typedef int32_t (*nplwrcb)(void *usr, const uint8_t *bytes, size_t n);
typedef int32_t (*nplflcb)(void *usr);

// The reader's record of an open constructed element (or of the element
// whose header was read last).
typedef struct nplgelt {
  uint32_t mask_nplgelt;
  uint32_t class_nplgelt;
  uint32_t cons_nplgelt;
  uint32_t tag_nplgelt;
  uint32_t hdrlen_nplgelt;
  uint32_t left_nplgelt;  // content not yet read (of an open element)
} nplgelt;

// Kinds of output element.
enum {
  NPLO_LONG = 1,   // content of more than 4 bytes in its own allocation
  NPLO_CONS = 2,   // constructed
  NPLO_SHORT = 3,  // content of at most 4 bytes inline
};

// The writer's element: one node of the tree of an outermost element.
typedef struct nploelt {
  int32_t kind_nploelt;      // NPLO_
  uint32_t mask_nploelt;     // attribute mask (all given)
  uint32_t class_nploelt;
  uint32_t cons_nploelt;
  uint32_t tag_nploelt;
  uint32_t hdrlen_nploelt;   // identifier and length octets
  uint32_t conlen_nploelt;   // content length (of a constructed one: its children's total)
  uint32_t datlen_nploelt;   // bytes of data held
  uint32_t allocsz_nploelt;  // size of data's allocation
  uint8_t *data_nploelt;     // NPLO_LONG content; kept and reused
  struct {
    uint32_t count;          // children in use
    uint32_t capacity;       // children allocated (kept and reused)
    struct nploelt *elts;
  } kids_nploelt;            // NPLO_CONS
  uint8_t inl_nploelt[4];    // NPLO_SHORT content
  struct nploelt *parent_nploelt;  // enclosing constructed element
  uint8_t hdr_nploelt[8];    // identifier and length octets
} nploelt;

typedef struct nplctx {
  nplrdcb read_nplctx;
  nplwrcb write_nplctx;
  nplflcb flush_nplctx;
  void *usr_nplctx;          // the stream
  nlstdgd *gbl_nplctx;
  uint32_t flags_nplctx;     // NPLF_
  uint32_t wdepth_nplctx;    // open constructed elements of the writer
  nploelt *wcons_nplctx;     // writer's current constructed element
  nploelt *welt_nplctx;      // writer's current element
  nploelt root_nplctx;       // the outermost element
  uint32_t rdepth_nplctx;    // open constructed elements of the reader
  nplgelt *rstack_nplctx;    // NPL_MAXDEPTH + 1 entries
  uint32_t rleft_nplctx;     // bytes left in the reader's buffer
  uint32_t rcap_nplctx;      // reader buffer capacity
  uint8_t *rbuf_nplctx;
  uint32_t rpos_nplctx;      // position in the reader's buffer
} nplctx;

enum {
  NPLF_FAILED = 0x01,  // unusable after a failure
  NPLF_HDRREAD = 0x02, // the next element's header was read already
};

int32_t npliini_initpc(nlstdgd *gbl, nplrdcb rd, nplwrcb wr, nplflcb fl, void *usr, nplctx **ctx);
void nplidei_deinitpc(nplctx *ctx);

int32_t nplipuc_put_push_construct(nplctx *ctx, nplattr *attr);
int32_t nplippc_put_pop_construct(nplctx *ctx, nplattr *attr);
int32_t nplipun_put_unum(nplctx *ctx, nplattr *attr, uint32_t value);
int32_t nplipnm_put_num(nplctx *ctx, nplattr *attr, int32_t value);
int32_t nplipnl_put_null(nplctx *ctx, nplattr *attr);
int32_t nplipos_put_octetstr(nplctx *ctx, nplattr *attr, const uint8_t *bytes, size_t n);
int32_t nplips5_put_ia5str(nplctx *ctx, nplattr *attr, const char *text, size_t n);
int32_t nplifls_flushpc(nplctx *ctx);

int32_t npligpk_get_peek(nplctx *ctx, nplattr *attr);
int32_t npligbc_get_begin_construct(nplctx *ctx, nplattr *attr);
int32_t npligec_get_end_construct(nplctx *ctx);
int32_t nplignd_enc_end_p(nplctx *ctx);
int32_t npligun_get_unum(nplctx *ctx, nplattr *attr, uint32_t *value);
int32_t nplignm_get_num(nplctx *ctx, nplattr *attr, int32_t *value);
int32_t nplignl_get_null(nplctx *ctx, nplattr *attr);
// Reads a string's content to offset in *buffer (current size *size,
// allocated or grown to N + extra, and at least offset + N), N into *n.
int32_t npligof_get_octetstr_offset(nplctx *ctx, nplattr *attr, uint32_t extra, uint32_t offset,
                                    uint32_t *size, uint8_t **buffer, uint32_t *n);
int32_t npligsf_get_ia5str_offset(nplctx *ctx, nplattr *attr, uint32_t extra, uint32_t offset,
                                  uint32_t *size, uint8_t **buffer, uint32_t *n);

// Shared by the writer and the reader.
int32_t nplpcin_check_initted(nplctx *ctx);
// Fills the defaults (attr null: own) and the operation's constructed bit.
nplattr *nplpsda_set_def_attr(nplattr *attr, nplattr *own, uint32_t cons, uint32_t utag);
int32_t nplpvat_verify_attr(nplctx *ctx, nplattr *attr, uint32_t strict_utag);
int32_t nplpper_push_error(nplctx *ctx, int32_t error, int32_t nargs, uint32_t a1, uint32_t a2);
// Marks the context unusable.
int32_t nplpfail(nplctx *ctx, int32_t error);
void nplpnomem(nplctx *ctx, int32_t code);
void nplpfol_free_olist(nplctx *ctx, nploelt *elt);
// Skips what is left of the outermost element being read, so that the
// next read starts at the next outermost element.
void nplpdro_drop_outer(nplctx *ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_NAMES_BER_H
