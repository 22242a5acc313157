// The network trace engine. Every network layer writes its diagnostic lines
// through one entry, nldtotrc: a call names its function and its message by
// numbers of message facility 37 ("NETWORK", "NLT"), and the engine turns
// them into "<function name>: <message text>" on the trace stream, or, when
// event collection is in use, into a binary event handed to trace
// collection. The trace context holds the stream, the level (0..16), the
// event mask, the selective function list and the collection state.
//
// Trace calls never raise and never fail their caller: they push their code
// (facility 1) onto the caller's error record and return 0, except where a
// function below says otherwise.
//
// Configuration. The standard start reads the trace keys (level, mask and
// functions, chosen for client or server) from the parameter table and hands
// their values to the engine in an nldtcfg record; nldtincfg creates a
// context from it and nldtaltcfg alters one.
#ifndef MORVEX_NETWORK_COMMON_TRACE_H
#define MORVEX_NETWORK_COMMON_TRACE_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/common/diag/diag_streams.h"
#include "network/common/errors/error_record.h"

#ifdef __cplusplus
extern "C" {
#endif

// Codes (facility 1).
enum {
  NLDT_ERR_NOCONTEXT = 500,  // no trace context
  NLDT_ERR_NOSTREAM = 501,   // no trace stream, or no out pointer for nldtshget
  NLDT_ERR_NOMEM = 502,      // context or event buffer cannot be allocated
  NLDT_ERR_BADLEVEL = 503,   // level text is neither a level name nor a number
  NLDT_ERR_WRITE = 506,      // writing to the trace stream failed
  NLDT_ERR_OPEN = 508,       // opening the trace stream failed
  NLDT_ERR_NOCOLL = 509,     // event collection not started, or registration failed
  NLDT_ERR_COLLARGS = 512,   // bad collection start arguments, or collection status 67
  NLDT_ERR_COLL43 = 513,
  NLDT_ERR_COLL11 = 514,
  NLDT_ERR_COLLOTHER = 515,
};

// Trace levels.
enum {
  NLDT_LEVEL_OFF = 0,
  NLDT_LEVEL_ERR = 2,
  NLDT_LEVEL_USER = 4,
  NLDT_LEVEL_ADMIN = 6,
  NLDT_LEVEL_ANALYSIS = 9,
  NLDT_LEVEL_PORT = 12,
  NLDT_LEVEL_DEV = 15,
  NLDT_LEVEL_SUPPORT = 16,
};
#define NLDT_LEVEL_MAX 16u

// nldtcxflag bits.
enum {
  NLDT_FLAG_ON = 0x01,       // trace on
  NLDT_FLAG_FUNCS = 0x02,    // the function list is in force
  NLDT_FLAG_ALLBITS = 0x04,  // nldtfire: every given event bit must be set
  NLDT_FLAG_EVCOLL = 0x08,   // event collection started
};

// The message facility of trace texts and function names.
#define NLDT_FACILITY 37
#define NLDT_PRODUCT "NETWORK"
#define NLDT_FACCODE "NLT"

// Messages of facility 37 the engine and every traced function use.
enum {
  NLDT_MSG_ENTRY = 1000,     // function entry, traced at level 6
  NLDT_MSG_EXIT = 1001,      // function exit, traced at level 6
  NLDT_FN_TRACE = 1002,      // the function name of the engine's own events
  NLDT_MSG_EVNOMEM = 1003,   // an event could not be built for want of memory
};

// Event bit that turns a call into a hex dump of bytes.
#define NLDT_BIT_HEXDUMP 14
// Bits of the event mask: 1..511 are usable.
#define NLDT_MASK_BYTES 64
#define NLDT_MASK_MAXBIT 511

// A node of the selective function list: a private copy of a function name
// or a prefix ending in "*", not terminated.
typedef struct nldtfq {
  char *nldtfqtext;
  size_t nldtfqlen;
  struct nldtfq *nldtfqnext;
} nldtfq;

struct nldtepc;

// The trace context, allocated zero-filled.
typedef struct nldtcx {
  nldsh *nldtcxsh;                        // the trace stream
  uint8_t nldtcxmask[NLDT_MASK_BYTES];    // event bits 1..511: bit n is bit n%8 of byte n/8
  nldtfq *nldtcxq;                        // function list, newest first
  uint8_t nldtcxlevel;                    // 0..16
  uint8_t nldtcxflag;                     // NLDT_FLAG_*
  uint32_t *nldtcxevents;                 // event block of trace collection; it keeps word 1
  uint32_t nldtcxepcfctx;                 // facility handle of trace collection
  int32_t use_evcoll_nldtcx;              // 1: calls go to event collection, not the stream
  nlstdgd *nmpglobal_nldtcx;              // the network global, for its message context
  const struct nldtepc *nldtcxepc;        // the trace-collection calls (see trace_collection.h)
} nldtcx;

// Whether a caller should build its trace arguments at all: one pointer test
// and one flag test for the common untraced case.
static inline int nldttraced(const nldtcx *cx) {
  return cx != NULL && ((cx->nldtcxflag & NLDT_FLAG_ON) != 0 ||
                        (cx->nldtcxevents != NULL && cx->nldtcxevents[1] == 1));
}

// A counted text, not terminated.
typedef struct nldttext {
  const char *nldttextp;
  size_t nldttextl;
} nldttext;

// The values of the trace keys, read from the parameter table by the
// caller. A key that is absent from the call has its "has" byte 0; a key
// that is given may still have no values. The arrays belong to the caller
// and are only read during the call.
typedef struct nldtcfg {
  uint8_t nldtcfghaslevel;     // the level key is given
  nldttext nldtcfglevel;       // its first value; nldttextp null: no value (level 0)
  uint8_t nldtcfghasmask;      // the mask key is given
  const int32_t *nldtcfgmask;  // its values as integers
  uint32_t nldtcfgnmask;
  uint8_t nldtcfghasfuncs;     // the functions key is given
  const nldttext *nldtcfgfuncs;  // its values as texts
  uint32_t nldtcfgnfuncs;
} nldtcfg;

// One row of the level table.
typedef struct nldtlv {
  const char *nldtlvname;
  uint32_t nldtlvlen;
  uint8_t nldtlvlevel;
} nldtlv;

// Level names and levels, ascending, ended by an empty entry.
extern const nldtlv nldtlvtable[];

// --- Creating and altering from the trace keys (trace_keys.cpp) ---

struct nlpatab;

// Creates a context on stream from the keys of a parameter table that the
// caller names (each key given by its text and length; a null text or a
// length 0 leaves that key out): the level key's first value (absent: level
// 0), the mask key's list of event bits and the functions key's list of
// names. The codes are nldtincfg's.
int32_t nldtin2(nlepe *pe, nldtcx **out, struct nlpatab *tab, nldsh *stream, const char *lkey,
                size_t llen, const char *mkey, size_t mlen, const char *fkey, size_t flen);
// Alters a context from the named keys and a new stream (or null); the
// codes are nldtaltcfg's.
int32_t nldtalter(nlepe *pe, nldtcx *cx, struct nlpatab *tab, nldsh *stream, const char *lkey,
                  size_t llen, const char *mkey, size_t mlen, const char *fkey, size_t flen);

// --- Creating, altering and destroying (trace_setup.cpp) ---

// Creates a context on stream with the given settings (cfg may be null: no
// keys). 500 without out pointer, 501 without stream, 502 without memory,
// or the code of the alteration (the context is then freed). Registers
// facility 37 in the global's message context.
int32_t nldtincfg(nlepe *pe, nldtcx **out, nldsh *stream, const nldtcfg *cfg);
// Alters a context: a new stream (or null to keep the current one) and the
// given settings. Works on a copy stored back only on success, so a failure
// leaves the context as it was. With a new stream the old one is closed.
int32_t nldtaltcfg(nlepe *pe, nldtcx *cx, nldsh *stream, const nldtcfg *cfg);
// The context's stream: 500 without context, 501 without out pointer.
int32_t nldtshget(nlepe *pe, nldtcx *cx, nldsh **out);
// Frees the function list and the context and nulls *cx; 500 when there is
// none. The stream is the caller's.
int32_t nldtdestroy(nlepe *pe, nldtcx **cx);

// --- Levels (trace_levels.cpp) ---

// Sets the level (above 16 counts as 16), opening the stream when the level
// becomes non-zero (508 on failure) and closing it when it becomes 0 (the
// close's code returned). 500 without context.
int32_t nldtlvlalter(nlepe *pe, nldtcx *cx, uint32_t level);
// A level name (any case) or a number of one or two digits (capped at 16);
// anything else pushes 503 and gives 0.
uint8_t nldtstr2lv(nlepe *pe, const char *text, size_t len);
// Zero-fills the error record and returns the name of the highest level not
// above the given one.
void nldtlv2str(nlepe *record, uint32_t level, const char **name, uint32_t *len);

// --- Writing (trace_write.cpp) ---

// "<function name>: " (when there is one), the format over the arguments,
// then a flush. 506 on any stream failure.
int32_t nldtwrite(nlepe *pe, nldsh *stream, const char *format, const char *fname, va_list args)
    __attribute__((format(printf, 3, 0)));
// The bytes in rows of up to eight: hexadecimal, then the printable
// characters between bars; each row after "<prefix>:" when a prefix is
// given. 506 on any stream failure.
int32_t nldthdump(nlepe *pe, nldsh *stream, const char *prefix, uint32_t ignored,
                  const uint8_t *bytes, size_t len);

// --- Tracing (trace_entry.cpp) ---

// The trace entry:
//   nldtotrc(pe, cx, ectx, function number, line, level,
//            event bits..., 0, message number, format or NULL, arguments...)
// Event bits are ints in 1..511 ended by 0; bit 14 makes the call a hex dump,
// whose arguments after the message number are (int length, const void *bytes)
// in place of the format. A call below the context level writes nothing.
// Returns 0, or 502 when an event could not be built.
int32_t nldtotrc(nlepe *pe, nldtcx *cx, uint32_t *ectx, uint32_t function, uint32_t line,
                 uint32_t level, ...);
// The same over an argument list holding event bits, 0, the message number
// and (when format is null) the format, then the arguments.
int32_t nldtotva(nlepe *pe, nldtcx *cx, uint32_t *ectx, uint32_t function, uint32_t line,
                 uint32_t level, const char *format, va_list args);

// --- Selective trace (trace_select.cpp) ---

// 1 when a call of fname at level with up to three event bits (0: absent) is
// traced, else 0.
int32_t nldtfire(nldtcx *cx, const char *fname, uint32_t level, uint32_t bit1, uint32_t bit2,
                 uint32_t bit3);
// Dumps the bytes with the function name as prefix when nldtfire says so.
// 500 without context, 506 on a write failure.
int32_t nldtr3(nlepe *pe, nldtcx *cx, const char *fname, uint32_t level, uint32_t bit1,
               uint32_t bit2, uint32_t bit3, uint32_t ignored, const uint8_t *bytes, size_t len);
// Prepends a copy of the text to the list: 1, or 0 without memory.
int32_t nldtqins(nldtfq **list, const char *text, size_t len);
// 1 when the name matches a node of the context's function list.
int32_t nldtqsearch(nldtcx *cx, const char *name, size_t len);
// Frees a function list and nulls it.
void nldtqfree(nldtfq **list);

// --- Lines of layers with a trace callback of their own (trace_callback.cpp) ---

// The line arguments nldtcbline hands the engine for the layer's levels 1,
// 2 and 3: when a format is traced, and when a message number is.
typedef struct nldtcblines {
  uint32_t nldtcblfmt[3];
  uint32_t nldtcblmsg[3];
} nldtcblines;

// One line of a layer that traces through a callback of its own (the
// security adapters, the security toolkit), written through the trace of
// the process's network global context, which is referenced for the call;
// nothing when that trace is off. The layer's levels 1, 2 and 3 become
// trace levels 2, 6 and 16; other levels write nothing. A format holding a
// "%" is traced over args (the event bits, their 0, the message number and
// the format's arguments); otherwise the message number is traced as it
// stands, with the standard event bits 10, 1, 1, 1.
void nldtcbline(int32_t level, uint32_t function, int32_t msgnum, const char *format,
                va_list args, const nldtcblines *lines);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_TRACE_H
