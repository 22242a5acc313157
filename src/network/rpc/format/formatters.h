// The formatters: each marshals one kind of value through a conversion
// context, writing it in stream mode 1, reading it in mode 0 and releasing
// what reading allocated in mode 2. They work on the stream's window and
// call the stream's getbytes or putbytes when the value does not fit.
//
// What is here is the formatters' native path: the formatters of the
// message and call headers (ub1, ub2, sb2, ub4, sb4, uwrd, swrd, str, nstr,
// opaq) move the native bytes when neither side converts; a value that
// would need conversion, and every other formatter, answers
// NCRO_E_NOTAVAIL until the formatter family lands.
#ifndef MORVEX_NETWORK_RPC_FORMAT_FORMATTERS_H
#define MORVEX_NETWORK_RPC_FORMAT_FORMATTERS_H

#include <stdint.h>

#include "network/rpc/repr/representation.h"

#ifdef __cplusplus
extern "C" {
#endif

// An element formatter: (context, pointer to the element).
typedef uint32_t (*ncrfxfn)(ncrfctx *cx, void *value);

// An arm of a union: its discriminant and its formatter.
typedef struct ncrfdscm {
  uint32_t discriminant;
  uint32_t (*format_choice)(ncrfctx *cx, void *arg);
} ncrfdscm;

uint32_t ncrfub1(ncrfctx *cx, uint8_t *v);
uint32_t ncrfub2(ncrfctx *cx, uint16_t *v);
uint32_t ncrfsb2(ncrfctx *cx, int16_t *v);
uint32_t ncrfub4(ncrfctx *cx, uint32_t *v);
uint32_t ncrfsb4(ncrfctx *cx, int32_t *v);
uint32_t ncrfubo(ncrfctx *cx, uint32_t *v);   // big integer (32-bit)
uint32_t ncrfsbo(ncrfctx *cx, int32_t *v);
uint32_t ncrfuwrd(ncrfctx *cx, uint32_t *v);  // machine word (32-bit)
uint32_t ncrfswrd(ncrfctx *cx, int32_t *v);
// Length (4 bytes), then the bytes. Reading with a null text allocates
// length + 1 (class 1); otherwise *len on entry is the buffer's capacity
// including the terminator. A zero byte is appended; *len gets the length.
uint32_t ncrfstr(ncrfctx *cx, char **text, uint32_t *len);
uint32_t ncrflstr(ncrfctx *cx, char **text, uint32_t max);
uint32_t ncrfdstr(ncrfctx *cx, char *buf, uint32_t buflen);
uint32_t ncrffstr(ncrfctx *cx, char *buf, uint32_t len);
// strlen (4 bytes), then the bytes; reading always allocates length + 1
// (class 1).
uint32_t ncrfnstr(ncrfctx *cx, char **text);
// Exactly len bytes, never converted.
uint32_t ncrfopaq(ncrfctx *cx, void *buf, uint32_t len);
uint32_t ncrfvarr(ncrfctx *cx, void **arr, uint32_t *count, uint32_t max, uint32_t elsize,
                  ncrfxfn fmt);
uint32_t ncrffarr(ncrfctx *cx, void *base, uint32_t count, uint32_t elsize, ncrfxfn fmt);
uint32_t ncrfbarr(ncrfctx *cx, uint8_t **bytes, uint32_t *count, uint32_t max);
uint32_t ncrfref(ncrfctx *cx, void **ptr, uint32_t size, ncrfxfn fmt);
uint32_t ncrfptr(ncrfctx *cx, void **ptr, uint32_t *size, ncrfxfn fmt);
uint32_t ncrfunio(ncrfctx *cx, uint32_t *disc, void *arg, uint32_t narms, const ncrfdscm *arms,
                  ncrfxfn dflt);
uint32_t ncrfflt(ncrfctx *cx, float *v);
uint32_t ncrfdbl(ncrfctx *cx, double *v);
uint32_t ncrftext(ncrfctx *cx, char *c);
uint32_t ncrfub8(ncrfctx *cx, uint64_t *v);
uint32_t ncrfsb8(ncrfctx *cx, int64_t *v);

// Moves n bytes through the stream in its mode (1 writes from p, 0 reads
// into p), inside the window or through putbytes and getbytes. NCRF_E_MODE
// in another mode.
uint32_t ncrf_move(ncrfctx *cx, void *p, uint32_t n);
// The owner's memory flags (a call's mflg; 0 for other owners).
uint16_t ncrf_owner_mflg(const ncrfctx *cx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_FORMAT_FORMATTERS_H
