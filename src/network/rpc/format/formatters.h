// The formatters: each marshals one kind of value through a conversion
// context, writing it in stream mode 1, reading it in mode 0 and releasing
// what reading allocated in mode 2. They work on the stream's window and
// call the stream's getbytes or putbytes when the value does not fit.
//
// A value is converted to or from the peer's representation when the
// context says so (its conversion flags and smr); otherwise the native
// bytes travel. Every formatter returns 0, NCRF_E_MODE for a stream in
// another mode, NCRF_E_SHORT for a length or count above its bound (or no
// union arm), NCRF_E_NOMEM, NCRF_E_FLOATKIND, or the stream's code.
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
// strlen, then the bytes: a length above max fails (also when writing,
// after the length). Reading allocates length + 1 when *text is null, else
// fills the caller's buffer of max + 1 bytes.
uint32_t ncrflstr(ncrfctx *cx, char **text, uint32_t max);
// strlen, then the bytes; reading into buf, which holds buflen + 1 bytes.
uint32_t ncrfdstr(ncrfctx *cx, char *buf, uint32_t buflen);
// Exactly len bytes, no terminator.
uint32_t ncrffstr(ncrfctx *cx, char *buf, uint32_t len);
// strlen (4 bytes), then the bytes; reading always allocates length + 1
// (class 1).
uint32_t ncrfnstr(ncrfctx *cx, char **text);
// Exactly len bytes, never converted.
uint32_t ncrfopaq(ncrfctx *cx, void *buf, uint32_t len);
// The count, then each element through fmt. Reading into a null array
// allocates count x elsize zero-filled bytes (class 1; none for count 0),
// growing the array as the elements arrive; when a read fails part way,
// *arr and *count describe the zero-filled array allocated so far.
// Release runs fmt over the elements, then frees the array when the
// owner's memory flag 0x80 is set.
uint32_t ncrfvarr(ncrfctx *cx, void **arr, uint32_t *count, uint32_t max, uint32_t elsize,
                  ncrfxfn fmt);
// Each of count elements through fmt, in every mode.
uint32_t ncrffarr(ncrfctx *cx, void *base, uint32_t count, uint32_t elsize, ncrfxfn fmt);
// The count, then the bytes; reading allocates count bytes (class 1) unless
// the count is 0, which leaves *bytes as it is.
uint32_t ncrfbarr(ncrfctx *cx, uint8_t **bytes, uint32_t *count, uint32_t max);
// The pointee through fmt (the text, opaque and string formatters with
// size as their length or maximum). Reading into a null pointer allocates a
// zero-filled pointee of size bytes (class 1) unless fmt is a text
// formatter that allocates; release frees the pointee and clears *ptr.
// Writing a null pointee fails with NCRF_E_SHORT.
uint32_t ncrfref(ncrfctx *cx, void **ptr, uint32_t size, ncrfxfn fmt);
// One byte, 1 for a null pointer; then a present pointee as ncrfref. A
// received null sets *size to 0 and leaves *ptr as it was.
uint32_t ncrfptr(ncrfctx *cx, void **ptr, uint32_t *size, ncrfxfn fmt);
// The discriminant as an unsigned word, then the first arm whose
// discriminant equals it, or dflt; NCRF_E_SHORT with neither.
uint32_t ncrfunio(ncrfctx *cx, uint32_t *disc, void *arg, uint32_t narms, const ncrfdscm *arms,
                  ncrfxfn dflt);
uint32_t ncrfflt(ncrfctx *cx, float *v);
uint32_t ncrfdbl(ncrfctx *cx, double *v);
// One character, mapped between ASCII and EBCDIC when the codes differ.
uint32_t ncrftext(ncrfctx *cx, char *c);
// 8-byte integers: by the peer's 8-byte layout, or as two 4-byte integers
// (high half first) for a peer without an 8-byte byte order.
uint32_t ncrfub8(ncrfctx *cx, uint64_t *v);
uint32_t ncrfsb8(ncrfctx *cx, int64_t *v);

// Moves n bytes through the stream in its mode (1 writes from p, 0 reads
// into p), inside the window or through putbytes and getbytes. NCRF_E_MODE
// in another mode.
uint32_t ncrf_move(ncrfctx *cx, void *p, uint32_t n);
// Reading only: n bytes off the stream into a new block of n + extra bytes
// (class cls), set in *out. n comes off the wire, so the block is not
// allocated at that size up front: it starts at what the stream's window
// holds (or a few KiB) and doubles as the bytes arrive, so a peer that
// announces more than it sends makes us hold at most about twice what it
// sent. On failure nothing stays allocated and *out is unchanged; the code
// is NCRF_E_NOMEM or the stream's, as one read of n bytes would give.
uint32_t ncrf_move_new(ncrfctx *cx, uint32_t n, uint32_t extra, uint16_t cls, void **out);
// The owner's memory flags (a call's mflg; 0 for other owners), with the
// bits the interpreter sets or clears for a nested run applied.
uint16_t ncrf_owner_mflg(const ncrfctx *cx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_FORMAT_FORMATTERS_H
