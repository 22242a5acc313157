// Helpers shared inside the trace engine: reading printf conversions (the
// consistency test of trace texts and the serialisation of event arguments
// both need to know what each conversion consumes), the event path and the
// text path of one trace call.
#ifndef MORVEX_NETWORK_COMMON_TRACE_INTERNAL_H
#define MORVEX_NETWORK_COMMON_TRACE_INTERNAL_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "network/common/trace/trace.h"

// What one conversion takes from the argument list.
enum nldtargkind : uint8_t {
  NLDT_ARG_NONE,     // "%%": nothing
  NLDT_ARG_INT,      // int (and the narrower integers, which arrive as int)
  NLDT_ARG_WIDE,     // a 64-bit integer: long, long long, size_t, ptrdiff_t, intmax_t
  NLDT_ARG_DOUBLE,
  NLDT_ARG_LDOUBLE,
  NLDT_ARG_STRING,   // const char *
  NLDT_ARG_POINTER,  // any other pointer (%p, %ls)
  NLDT_ARG_BAD,      // "%n", an unknown conversion or a format ending after "%"
};

// One conversion of a format.
struct nldtconv {
  char lead;           // the character right after the "%"
  char conv;           // the conversion character ('\0' when bad at the end)
  uint8_t stars;       // "*" widths and precisions, each taking an int first
  nldtargkind kind;    // the argument it takes after them
};

// Finds the next conversion at or after p: fills *c and returns the
// position after it, or null when the format has no more.
const char *nldtnextconv(const char *p, nldtconv *c);

// Pushes a trace code (facility 1) and returns it.
inline int32_t nldtfail(nlepe *pe, int32_t code) {
  return nlepepe(pe, NLEPE_FAC_NETWORK, code, NLEPE_KIND_PUSH);
}

// The parsed head of one call.
struct nldtcall {
  uint32_t function;
  uint32_t line;
  uint32_t eventid;                  // from the level
  uint32_t msgno;
  uint8_t bits[NLDT_MASK_BYTES];     // the call's event bits
  int hexdump;                       // bit 14 given
  uint16_t dumplen;                  // hex dump: its bytes
  const uint8_t *dump;
  const char *format;                // the caller's format, or null
};

// Writes the call's text line (or hex dump) to the context's stream; the
// argument list is positioned on the call's arguments. Never fails the
// caller: stream failures are pushed.
void nldtotnltrace(nlepe *pe, nldtcx *cx, const nldtcall *call, va_list args);
// Builds the call's event record and posts it to trace collection. 0, or
// 502 when the record cannot be built.
int32_t nldtotevent(nlepe *pe, nldtcx *cx, uint32_t *ectx, const nldtcall *call, va_list args);

// nldtwrite over its own arguments.
int32_t nldtwritef(nlepe *pe, nldsh *stream, const char *fname, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// Sets an event bit in a mask when it lies in 1..511.
inline void nldtsetbit(uint8_t *mask, uint32_t bit) {
  if (bit >= 1 && bit <= NLDT_MASK_MAXBIT) mask[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
}
inline int nldttestbit(const uint8_t *mask, uint32_t bit) {
  return bit <= NLDT_MASK_MAXBIT && (mask[bit / 8] & (1u << (bit % 8))) != 0;
}

// The facility of trace texts registered in the context's global message
// context (when it has one).
void nldtregfac(nldtcx *cx);

// The boolean "use_evcoll" of the global's parameters: 1 when trace calls
// are to become collection events.
int32_t nldtotswitch(nldtcx *cx);

#endif  // MORVEX_NETWORK_COMMON_TRACE_INTERNAL_H
