// The records every part of the two-task layer and of the user program
// interface shares: the connection context hstdef with its host extension,
// the per-call record ucadef with the driver's save area and state stack,
// the parameter blocks of a call, the piggy-back table and the character
// conversion record.
//
// These are in-memory records. Their field order is the order the layers
// are described in; sizes come from sizeof. Only the records of the wire
// (record_layouts.h) have fixed images.
#ifndef MORVEX_TWOTASK_HOST_HOST_CONTEXT_H
#define MORVEX_TWOTASK_HOST_HOST_CONTEXT_H

#include <stddef.h>
#include <stdint.h>

#include "morvex/cursor.h"
#include "network/interface/connection/ni_connection.h"
#include "nls/boot/nls_context.h"
#include "nls/handles/language_handle.h"
#include "twotask/conversion/conversion_table.h"
#include "twotask/records/record_layouts.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct hstdef hstdef;
typedef struct ucadef ucadef;
typedef struct hstex1 hstex1;
struct kpucx;  // cursor context of a server cursor (defined with column transfer)

// ---------------------------------------------------------------------------
// State stack.

// The head of every frame on the state stack: the routine's state, 0 at its
// start. The routine's own words follow.
typedef struct ttsdef {
  int32_t s_ttssta;
} ttsdef;

// Frames start at multiples of this, so that any frame may hold pointers.
#define TTC_FRAME_ALIGN 16u

// ---------------------------------------------------------------------------
// Character conversion record, at the start of the host extension. The
// character routines read it; negotiation fills it.
typedef struct ttclx {
  lxglo ttclxglo;     // globalization call context of the connection
  uint8_t *ttcbp;     // conversion buffer state of the character routines
  int32_t ttcbl;
  uint8_t *ttctp;     // staging position while sending
  int32_t ttcerr;
  int32_t ttctl;      // room left in the staging area; length word of a piece received
  int16_t ttclcst;    // local character set id
  int16_t ttcricst;   // remote character set id for data coming in
  int16_t ttcrocst;   // remote character set id for data going out
  uint8_t ttcflags;   // TTCLX_*
  uint8_t ttcl2nrat;  // largest expansion from local to remote
  uint8_t ttcn2lrat;  // largest expansion from remote to local
  uint16_t ttclncst;  // local national character set id
  uint16_t ttc8scst;  // server database character set
  uint16_t ttc8sncst; // server national character set
  int32_t ttcwhole;   // a text received without a word that the caller's
                      // room cut: its whole length in the receiving set
                      // (the bytes dropped included), else 0
  uint16_t ttcunrep;  // the error of a value the client cut in the call's
                      // rows and had no slot to tell the program of (1406)
} ttclx;

enum {
  TTCLX_KEEP = 0x01,     // keep conversion on
  TTCLX_CONVERT = 0x02,  // character conversion is needed
  TTCLX_SERVER = 0x04,   // the server's character set becomes the local one
  TTCLX_VARIABLE = 0x08, // zero-terminated text is received with its word even while converting
};

// The block the host extension begins with.
typedef struct hstosi {
  ttclx hxoclx;        // character conversion record
  uint32_t hxoskey[2]; // session key of the logon: bytes 1-4 and 5-8, most significant first; 0 0 = none
} hstosi;

// ---------------------------------------------------------------------------
// Callbacks.

// Allocation and release of the host's memory: (context, size or memory,
// comment naming what the memory holds).
typedef void *(*hstmalcf)(void *ctx, size_t size, const char *comment);
typedef void (*hstmfref)(void *ctx, void *mem, const char *comment);
// A connect that replaces the network interface's (gytcon's fixed arguments,
// then two zero words and its context).
typedef int32_t (*hstcfpf)(const char *text, int32_t length, uint32_t flags, void **vector,
                           ifccdf *cursor, int32_t *maxlen, int32_t *oserr, const ttcrtn **ttc,
                           int32_t zero1, int32_t zero2, void *ctx);
// Send-and-row callback of a call: (connection, context); 0 or an error.
typedef int32_t (*ucacallf)(hstdef *hst, void *ctx);
// Second callback: (connection, call, context); 0 or an error.
typedef int32_t (*ucacal2f)(hstdef *hst, ucadef *uca, void *ctx);
// A piggy-back function: (connection, function code of the main call, the
// record area to fill, mode). Mode 1 asks whether it has a call to send
// (non-zero: yes, the area is filled); mode 2 tells it that call went out.
typedef int32_t (*ttcpftfnf)(hstdef *hst, uint32_t fcode, pisdef *pis, int32_t mode);

// One entry of a piggy-back table, ended by an entry whose function is null.
typedef struct ttcpft {
  uint32_t ttcpftfc;    // function code of the piggy-back call
  ttcpftfnf ttcpftfn;   // its function
} ttcpft;

// ---------------------------------------------------------------------------
// Parameter block: one for each pointer field of a call's record whose data
// travels, filled by the marshaller and read again for message 8.
typedef struct pibdef {
  uint8_t pibdty;    // element type of the data
  uint8_t pibpnt;    // the pointer type of that type (32 or 33)
  uint16_t pibflg;   // the pifflg of the pointer field
  void *pibadr;      // address of the data
  void **pibpad;     // address of the pointer field inside the argument record
  uint8_t pibrdt;    // element type of the returned length: 25 or 26
  uint32_t piblen;   // length of the data in host bytes
  void *pibrln;      // address of the returned length, or null
} pibdef;

#define UCA_NPIB 20   // parameter blocks per call

// Memory a call offers for data the server sends to an address (message 5)
// or names in an access descriptor: the wire carries token k, the k-th entry.
// Its kind says what the memory holds beyond plain bytes: the descriptor
// flags among UCATOK_KINDS (cursor_context.h) of the column that registered
// it, so that a descriptor the server sends back is honoured only as what
// the memory was offered as. The default, 0, is plain bytes: an entry given
// as {address, room} is never taken for addresses or an object record.
// Slots of addresses (UAC_POINTER) also say how many bytes each buffer they
// point at holds, which the room of the slots cannot bound; the columns
// that have them hold descriptor records of a few hundred bytes, and a
// larger buffer is registered as holding 65535.
typedef struct ucatok {
  void *ucatokadr;         // the caller's memory
  uint32_t ucatoklen;      // its room in bytes
  uint16_t ucatokknd = 0;  // UCATOK_KINDS bits it was registered with
  uint16_t ucatokvln = 0;  // with UAC_POINTER: the bytes of each buffer a slot points at
} ucatok;
// The kind takes the padding after the room: an entry stays two words.
static_assert(sizeof(void *) != 8 || sizeof(ucatok) == 16, "a token entry keeps its 16 bytes on 64-bit hosts");

// ---------------------------------------------------------------------------
// The driver's save area, followed by the state stack.

// Room of the save area and the state stack together. The 32-bit layout gave
// them 1016 bytes; frames that hold pointers are larger here, and the room is
// sized for the deepest chain of frames (see the static_assert below).
#define UCA_SAVE_ROOM 2048u

typedef struct savdef {
  uint32_t savcnt;           // rows counted in this call
  void *savvcp;              // the bind walked by message 11 or 12
  uint8_t savbuf;            // scratch byte
  uint32_t saviovs;          // I/O vector bytes still due
  const ttcpft *savpft;      // the current piggy-back entry, null when none
  uint32_t savdrop;          // bytes of a refused value still to read and drop
  uint32_t savdrpe;          // the error the call ends with once they are dropped
  // The first frame of the state stack and the room after it.
  alignas(TTC_FRAME_ALIGN) uint8_t savcsv[UCA_SAVE_ROOM - 48];
} savdef;

// The scratch union of the per-call record.
typedef union ucatti {
  fundef ttifun;   // the function record being sent
  oerdef ttioer;   // a status received
  rxhdef ttirxh;   // a row header received
  auadef ttiaua;   // data for an address
  dcbdef ttidcb;   // a describe block
} ucatti_u;

// ---------------------------------------------------------------------------
// The per-call record: filled by the round trip before each call, worked by
// the driver.
struct ucadef {
  int32_t ucasta;              // driver state, 0 at the start of a call
  hstdef *ucahst;              // the connection
  void *ucapis;                // the argument record of the call
  uint32_t ucaflg;
  uint8_t ucafcn;              // function code
  uint8_t ucasqn;              // sequence number of this call
  uint8_t ucamsg;              // message type being processed
  int32_t ucai;                // loop index
  int32_t ucatry;              // recoveries still allowed
  ucacallf ucacallp;           // send-and-row callback and its context
  void *ucacallc;
  ucacallf ucaacprc;           // (cleared by the round trip)
  void *ucaacctx;
  pibdef ucapib[UCA_NPIB];     // parameter blocks of the call
  uint32_t ucapibc;            // their count
  int32_t ucastat;             // length word of the error text
  uint8_t *ucauac;             // access area: descriptors of the binds and room after them
  uint8_t *ucaiov;             // I/O vector of a row transfer
  struct kpucx *ucacctx;       // column context and its kind
  uint8_t ucactyp;
  ucacal2f ucacal2p;           // second callback and its context
  void *ucacal2c;
  ucacallf ucafocalb;          // failover callback and context
  void *ucafoctx;
  pisdef ucapbkpis;            // a piggy-back call's argument record
  ucatti_u ucatti;             // scratch: function record, status, row header
  uint32_t ucauacl;            // room of the access area in bytes
  const ucatok *ucatok;        // memory offered for data sent to an address
  uint32_t ucatokc;            // number of entries
  savdef ucacsv;               // the driver's save area and the state stack
};

// ---------------------------------------------------------------------------
// The host extension (allocated at the first connect).

typedef struct sesdef {
  uint32_t sesidx;   // session index
  uint16_t sesser;   // serial
} sesdef;

typedef struct hx1bkt {
  uint32_t hx1bktc;       // cursor contexts in the bucket
  struct kpucx *hx1bktp;  // the first
} hx1bkt;

// The describe cache of deferred cursors.
typedef struct kpudx {
  udsdef kpudxa[32];      // cached column descriptions
  char *kpudxnp;          // their names
  uint32_t kpudxsp;       // first cached position
  uint32_t kpudxep;       // last cached position
  uint32_t kpudxmp;       // column count
  struct kpucx *kpudxcx;  // cursor context
} kpudx;

// The logon's save area: what a resumed step of the logon needs again.
typedef struct hnblon {
  lon2df hstnblona;         // record of the two encrypted phases
  int32_t hstnbrv;          // 1: ZEL_ENCRYPT_LOGIN forbids a password in clear
  uint8_t hstnbattmptd;     // an authentication call was made
  uint8_t hstnbinternal;    // the user is the internal account
  int32_t hstnbretry;       // round trips left in the current phase
  const char *hstnbpwp;     // password for the encrypted exchange and its length
  int32_t hstnbpwl;
  int32_t hstnbunamel;      // user name length without the password part
  // The server key of phase one: 16 digits, and the one byte more that the
  // phase announces to the server as the buffer's size.
  char hstnbretbuf[17];
  uint16_t hstnbszret;      // its length as the server returned it
  char hstnbstat[800];      // version text, then the ALTER SESSION statement
  char hstnbpswbuf[152];    // the encrypted password
  char hstnbterminal[255];
  char hstnbusername[64];
  char hstnbmachine[128];
  char hstnbospid[16];
  char hstnbpgmname[64];
  lxhnd hstnbhnd;           // language handle of the language step
  int32_t hstnbaltcur;      // cursor of the ALTER SESSION
  lon2df hstnbv6b;          // the plain logon record (and the template of the phases)
  // Where the logon stands, kept for a resumed call: the user text and its
  // length as normalised, the logon flags and whether phase one failed.
  const char *hstnbusr;
  int32_t hstnbusrl;
  uint32_t hstnblflg;
  int32_t hstnbph1;
} hnblon;

// The save area of a non-blocking attach: the transport-vector slots the
// connect fills and its connect information.
typedef struct hnbahs {
  void *hstnbifvp[3];
  niconi hstnbconi;
} hnbahs;

// The callbacks of a LOB read and write: the read callback takes each
// piece received (callback context, buffer, its length, piece 1 first, 2
// next, 3 last); the write callback fills the buffer with the next piece
// and sets its length and piece. Both return -24200 to go on.
typedef int32_t (*kplobrcbf)(void *ctx, void *buf, uint32_t len, uint8_t piece);
typedef int32_t (*kplobwcbf)(void *ctx, void *buf, uint32_t *len, uint8_t *piece);

// The transfer state of a LOB read or write of the handle layer: what its
// receive and send callbacks need while the driver runs, kept across the
// calls of a polled transfer.
typedef struct kplobctx {
  void *usrctx_kplobctx;        // the user's callback context
  kplobrcbf rcbfp_kplobctx;     // read callback, null when polling
  kplobwcbf wcbfp_kplobctx;     // write callback, null when polling
  void *bufp_kplobctx;          // the user's buffer
  uint32_t bufl_kplobctx;       // its length; after a read step the bytes placed in it
  uint8_t pieceinfo_kplobctx;   // 0 one piece, 1 first, 2 next, 3 last
  uint16_t lobtype_kplobctx;    // 112 CLOB or NCLOB, 113 BLOB, 114 BFILE
  uint8_t lop_kplobctx;         // 2 a read in progress, 64 a write, 0 none
  uint16_t csid_kplobctx;       // character set of the data
  uint8_t csfrm_kplobctx;
  uint32_t amt_kplobctx;        // a write's bytes promised (0: not tracked)
  uint32_t curamt_kplobctx;     // and still to come
} kplobctx;

// The non-blocking state of a connection.
typedef struct hstnb {
  void *hstnbtni;         // network connection handle of the connect
  int32_t hstnbfc;        // function code of the call in progress, 0 when none, 99 connecting
  int32_t hstnbstate;     // step of a resumable operation
  int32_t hstnbcurno;
  pisdef hstnbargv;       // argument record of the call in progress
  ucadef hstnbuca;        // the call context of every round trip of the host
  alignas(4) uint8_t hstnbuac[40];  // access descriptor of the call in progress (its wire image)
  // The deferred execute's state and the describe buffers
  // (deferred_execute.h), made at their first use.
  struct hnbexe *hstnblexe;
  struct hnbdec *hstnbdec;
  struct k2rwa *hstnbk2;  // work area of the distributed-transaction calls
  // The memory the binds and defines of the protocol levels below 4 name
  // (v6_binds.h), made at the first of them.
  struct hnbv6 *hstnbv6;
  // Save areas of the resumable operations; later operations add theirs.
  union {
    hnblon hnblon;        // logon
    hnbahs hnbahs;        // attach
    kplobctx hstnblob;    // LOB read or write
  } hstnbsav;
} hstnb;

struct hstex1 {
  hstosi hx1osi;          // character conversion record and session key
  uint16_t hx1flg;        // 0x1 server version known, 0x2 threaded, 0x4 guarded, 0x8 busy is an error
  void *hx1srv;
  sesdef hx1ses;          // session stamp
  hx1bkt hx1bkt[7];       // cursor contexts by cursor number modulo 7
  uint32_t hx1acvl;
  uint32_t hx1crvl;
  void *hx1addr;
  uint32_t hx1typ;
  kpudx hx1dx;            // describe cache of deferred cursors
  hstnb hx1nblk;          // non-blocking state
  uint32_t hx1svvsn;      // the server version number
  struct kpucx *hx1flst;  // free cursor contexts
  uintptr_t hx1tid;       // guard holder
  uintptr_t hx1mxcn[3];   // guard: check word, argument, guard word
  char hx1heb[3072];      // error text buffer lent to calls without one
  void *hx1osc;
  void *hx1pctx;
  void *hx1csrs;
  // The copy of this extension that a call stopped in the middle was set
  // aside in while other calls ran first (upi_ext_set_aside), null when
  // none is. The frames of the copy's state stack hold memory at this
  // extension's stack (a holding counts only where it was made): this
  // extension's teardown gives it back when the copy is not taken back.
  hstex1 *hx1aside;
};

// ---------------------------------------------------------------------------
// The connection context.
struct hstdef {
  uint32_t hstflg;            // HST_*
  oerdef hstoer;              // status of the last call
  uint8_t *hstebuf;           // error text buffer
  uint32_t hstebfs;           // its size
  uint32_t hstebfl;           // length of the text received
  int32_t hstpro;             // negotiated protocol level
  kpuwrn hstwrn;              // the last warning
  uint8_t *hstwmsg;           // and its text
  hstmalcf hstmalc;           // memory callbacks and their context
  hstmfref hstmfre;
  void *hstmctx;
  void *hstv8Svc;             // service context of the handle interface, or null
  void *hstoenv;              // object environment
  void *hstosc;               // object cache / operation vector
  uint8_t *hstfdo;            // format descriptor
  void *hstkprp;              // logon and callback hooks of the handle layer
  hstcfpf hstcfp;             // connect callback and its context
  void *hstcfc;
  uint32_t hstmpl;            // largest plain copy step (0: no limit)
  const ifcvdf *hstifv;       // transport vector
  ifccdf hstifc;              // transport context (cursor in the packet buffers)
  uint16_t hstncflg;
  lxglo *hstlxglop;           // globalization context
  uint8_t hstucsfrm;
  uint16_t hstucsid;
  uint16_t hstacl;
  ttsdef *hsttts;             // state stack: top
  ttsdef *hsttte;             // and end
  const ttcrtn *hstttc;       // conversion routine table
  uint8_t *hsttti;            // routine number per element type (TTCNPI bytes)
  union {
    uint8_t *hstsrv;
    hstex1 *hstext;
  } hsteun;                   // the host extension
  void *hstbd;                // attribute data handed to the server at logon
  void *hstatr;
  const ttcpft *hstpft;       // piggy-back table
  // Memory the call in progress registered: the 4-byte tokens in access
  // descriptors and in message 5 name its entries (set by the driver).
  const ucatok *hsttok;
  uint32_t hsttokc;
};

// Bits of hstflg used by the two-task layer.
enum {
  HST_CONNECTED = 0x1u,
  HST_SAMEPLAT = 0x8u,         // same platform as the peer
  HST_GAVEUP = 0x40u,          // the driver gave up after a failed recovery
  HST_PRONEG = 0x80u,          // protocol negotiated
  HST_DTYNEG = 0x100u,         // data types negotiated
  HST_NOBLOCK_RUN = 0x200u,    // the current run may not block
  HST_RETPARAM = 0x400u,       // return parameters announced (server form)
  HST_HANDLE = 0x2000u,        // a handle-layer host extension is present
  HST_LONG4000 = 0x4000u,      // long binds of up to 4000 bytes are short
  HST_WARNING = 0x20000u,      // a warning has been received
  HST_FORCECONV = 0x200000u,   // character conversion is forced on
  HST_CANCEL = 0x4000000u,     // a cancel was requested
  HST_ABANDON = 0x8000000u,    // the program broke off a call waiting for a piece
  HST_INCALL = 0x10000000u,    // a call is in progress
};

// The character conversion record of a connection, or null without extension.
static inline ttclx *hst_lx(hstdef *hst) {
  return hst->hsteun.hstext != NULL ? &hst->hsteun.hstext->hx1osi.hxoclx : NULL;
}

#ifdef __cplusplus
}

static_assert(sizeof(savdef) <= UCA_SAVE_ROOM, "the save area and the stack fit their room");
static_assert(offsetof(savdef, savcsv) % TTC_FRAME_ALIGN == 0, "frames are aligned");
static_assert(sizeof(ucatti_u) == 48, "the scratch union keeps 48 bytes");
// The host context lives in the caller's host data area (196 bytes on the
// 32-bit layout, larger here).
static_assert(sizeof(hstdef) <= MORVEX_HDA_SIZE, "the host context fits the host data area");
#endif

#endif  // MORVEX_TWOTASK_HOST_HOST_CONTEXT_H
