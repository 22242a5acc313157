// The records of column data: the access descriptor of a bind or define
// (uacdef), and the cursor context (kpucx) with its bind and define
// entries (kpuuc) that the deferred cursors and the handle interface keep.
// The operations on cursor contexts belong to the cursor interface; the
// two-task layer reads and updates the fields named here.
#ifndef MORVEX_TWOTASK_COLUMN_CURSOR_CONTEXT_H
#define MORVEX_TWOTASK_COLUMN_CURSOR_CONTEXT_H

#include <stddef.h>
#include <stdint.h>

#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Access descriptor: where the caller's memory for one bind or define
// lies, and in which external type. It keeps its 40-byte 32-bit image in
// memory and on the wire (the server sends the descriptors of the binds it
// wants back in message 6): its address fields are 4-byte tokens naming
// the memory the call registered (hsttok), never addresses. Read and
// written through the byte helpers below, never as a cast buffer.
typedef struct uacdef {
  uint16_t uacflg;  // UAC_* flags
  uint8_t uacdty;   // external element type
  uint8_t uacpad;
  uint32_t uacbfl;  // size of one value buffer
  uint32_t uacbfp;  // token: the first value buffer
  uint32_t uacind;  // token: indicators (sb2), with UAC_IND
  uint32_t uacaln;  // token: actual lengths (ub2), with UAC_ALN
  uint32_t uacrcp;  // token: return codes (ub2), with UAC_RCP
  uint32_t uaccal;  // token: element counts per iteration (ub4), with UAC_ARRAY
  uint32_t uacmal;  // maximum element count, with UAC_ARRAY
  uint32_t uackpu;  // handle-layer links
  uint32_t uackpc;
} uacdef;

#define UAC_SIZE 40u
#define UAC_OFF_FLG 0u
#define UAC_OFF_DTY 2u
#define UAC_OFF_BFL 4u
#define UAC_OFF_BFP 8u
#define UAC_OFF_IND 12u
#define UAC_OFF_ALN 16u
#define UAC_OFF_RCP 20u
#define UAC_OFF_CAL 24u
#define UAC_OFF_MAL 28u

enum {
  UAC_IND = 0x01,       // indicator present
  UAC_ALN = 0x02,       // actual length present
  UAC_RCP = 0x04,       // return code present
  UAC_SAME = 0x08,      // the same element for every iteration
  UAC_FIXCHR = 0x20,    // fixed-length character: blanks stripped on send, padded on receive
  UAC_ARRAY = 0x40,     // a table of values per iteration, its count first
  UAC_PIECE = 0x200,    // values come piecewise through the application
  UAC_OBJECT = 0x400,   // the value buffer is an object that receives the element index
  UAC_PREFETCH = 0x800, // values go to the statement's prefetch buffers
  UAC_POINTER = 0x1000, // the value buffer holds a pointer to the data
};

// The flags that say the value buffer holds something other than the value's
// bytes (addresses the client follows, an object record, the prefetch
// chunk's addresses): the kinds a token's memory is registered with
// (ucatokknd).
#define UCATOK_KINDS (UAC_OBJECT | UAC_PREFETCH | UAC_POINTER)

// The caller's memory an access descriptor names, pointer-wide. The image
// above carries tokens; the call that sends the descriptor registers each
// of these addresses and writes its token into the image.
typedef struct uacmem {
  void *uacbfp;   // the first value buffer
  void *uacind;   // indicators, with UAC_IND
  void *uacaln;   // returned lengths, with UAC_ALN
  void *uacrcp;   // return codes, with UAC_RCP
  void *uaccal;   // current array length, with UAC_ARRAY
} uacmem;

// The entry size of a descriptor in an access list, by the low byte of its
// flags: 12, 16 with an indicator, 20 with an actual length, 24 with a
// return code, 32 for an array.
uint32_t uacsiz(uint16_t flags);
// 1 when cols descriptors from uac lie within room bytes, else 0 (nothing
// past room is read).
int ttcuacfits(const uint8_t *uac, uint32_t cols, uint64_t room);

// One 16- or 32-bit field of a descriptor image.
uint16_t uacget16(const uint8_t *uac, uint32_t off);
uint32_t uacget32(const uint8_t *uac, uint32_t off);
void uacput16(uint8_t *uac, uint32_t off, uint16_t v);
void uacput32(uint8_t *uac, uint32_t off, uint32_t v);

// The memory a token names, when its room holds `need` bytes; else null.
void *ttctoken(const hstdef *hst, uint32_t token, uint64_t need);

typedef struct kpuuc kpuuc;
typedef struct kpucx kpucx;

#define KPUUC_CWD 0x1f0    // check word of a set-up entry
#define KPUCX_CWD 3071     // check word of a cursor context

// A bind or define entry of a cursor context.
struct kpuuc {
  int32_t kpuuccwd;      // check word, KPUUC_CWD
  kpuuc *kpuucnxt;       // next entry
  uint16_t kpuuctyp;     // KPUUC_*
  char *kpuucnam;        // placeholder name
  uint8_t kpuuclen;      // its length
  uint16_t kpuucvnm;     // placeholder number or define position
  uacdef kpuucuac;       // the caller-side access descriptor
  oacdef kpuucoac;       // the description sent to the server
  uacmem kpuucmem;       // the memory kpuucuac names
  void *kpuucbvp;        // the current piece's data
  uint8_t kpuucioi;      // I/O flag byte of the last bind I/O vector
  uint8_t kpuucpce;      // piece state: 0 one piece, 1 first, 2 next, 3 last
  uint32_t kpuucitr;     // iteration of the piece in progress
  uint32_t kpuucidx;     // element of the piece in progress
  uint32_t *kpuucblp;    // address of the piece's length
  uint32_t kpuucaln;     // bytes transferred so far
  int32_t kpuucpvs;      // skips between elements of value,
  int32_t kpuucinds;     // indicator,
  int32_t kpuuclens;     // actual length
  int32_t kpuucrcs;      // and return code
  void *kpuucocx;        // object conversion context
  void *kpuuchdl;        // the bind or define handle of the handle interface
  uint16_t kpuucccsid;   // character set id asked for
  uint8_t kpuucccsfrm;   // and its form
  int32_t kpuucimaxl;    // maximum length for the handle interface
};

// Bits of kpuuctyp.
enum {
  KPUUC_NUMBER = 0x01,    // placeholder given by number
  KPUUC_NAME = 0x02,      // given by name
  KPUUC_BIND = 0x04,      // a bind
  KPUUC_DEFINE = 0x08,    // a define (for a define of the handle layer: it converts)
  KPUUC_DESCRIBED = 0x10, // has a description: a column of the transfer
  KPUUC_INDICATOR = 0x20, // an indicator variable follows the placeholder in the text
  KPUUC_REPEAT = 0x40,    // a later occurrence of a placeholder name in a SQL statement
  KPUUC_DYNAMIC = 0x80,   // values come piecewise through the application
};

// The cursor context of a server cursor.
struct kpucx {
  int32_t kpucxcwd;      // check word, KPUCX_CWD
  kpucx *kpucxnxt;       // next context in its chain
  int32_t kpucxcno;      // cursor number
  uint32_t kpucxflg;     // option and pending-work bits
  uint8_t kpucxtyp;      // 1 execute with binds only, 2 fetch, 3 all binds sent
  uint8_t kpucxlfl;      // KPUCX_L_*
  const char *kpucxstm;  // statement text of the deferred parse
  int32_t kpucxstl;
  kpuuc *kpucxbnd;       // binds and their count
  int32_t kpucxnbnd;
  kpuuc *kpucxdfn;       // defines and the highest position
  int32_t kpucxndfn;
  uint32_t kpucxnit;     // iterations of the pending execute
  uint32_t kpucxitn;     // its current iteration
  kpuuc *kpucxlng;       // the long bind
  uint32_t kpucxsty;     // syntax option
  sesdef kpucxses;       // session the context belongs to
  uint32_t kpucxisnap[2];
  uint32_t kpucxosnap[2];
  kpuuc *kpucxbdptr;     // the entry whose piece is in progress
  void *kpucxnst;        // nested-cursor links
  void *kpucxsth;        // the owning statement handle, or null
};

// Bits of kpucxlfl used by the two-task layer.
enum {
  KPUCX_L_SEND = 0x01,      // the bind vector has values to send
  KPUCX_L_RECEIVE = 0x02,   // and values to receive
  KPUCX_L_VECTOR = 0x04,    // a bind vector arrived
  KPUCX_L_PREFETCH = 0x80,  // the defines point at the prefetch arrays
};

// Bit of kpucxflg: a fetch is pending.
#define KPUCX_FETCH 0x40u

#ifdef __cplusplus
}

// The token entry of a column's value memory: its kind from the column's
// flags and, for slots of addresses, the value length of the buffers they
// point at (held at 65535: never more than they hold).
inline ucatok ucatokof(void *address, uint32_t room, uint16_t flags, uint32_t value_length) {
  const uint16_t kind = static_cast<uint16_t>(flags & UCATOK_KINDS);
  uint16_t held = 0;
  if ((kind & UAC_POINTER) != 0) held = value_length > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(value_length);
  return ucatok{address, room, kind, held};
}

static_assert(sizeof(uacdef) == UAC_SIZE && offsetof(uacdef, uacbfl) == UAC_OFF_BFL &&
                  offsetof(uacdef, uacmal) == UAC_OFF_MAL,
              "the access descriptor keeps its 40-byte image");
#endif

#endif  // MORVEX_TWOTASK_COLUMN_CURSOR_CONTEXT_H
