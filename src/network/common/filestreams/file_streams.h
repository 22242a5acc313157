// File streams: a diagnostic stream that can also be a read-only text file
// read line by line, and nlfifpf, a formatted write to any stream. A stream
// of kind 4 (a file) with attribute 16 made by nlfiini is such a read-only
// file; every other stream is handed to the diagnostic-stream calls.
//
// The calls push their failures (facility 1) onto the caller's error record
// and return the code; those without a record only return it. The network
// global they take first is not used.
#ifndef MORVEX_NETWORK_COMMON_FILE_STREAMS_H
#define MORVEX_NETWORK_COMMON_FILE_STREAMS_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "network/common/diag/diag_streams.h"

#ifdef __cplusplus
extern "C" {
#endif

struct nlstdgd;
struct nlpatab;

// The attribute that, with kind NLDS_KIND_FILE, asks for a read-only file.
#define NLFI_ATTR_READONLY 16

// The record a read-only file stream points to.
typedef struct nlfiro {
  FILE *nlfirohdl;  // the open file
} nlfiro;

// Codes (facility 1) beside those of the diagnostic streams.
enum {
  NLFI_ERR_ACCESS = 203,  // nlfiacc: the access test failed
};

// Opens the file named by fn's nlfnsname for reading (kind 4, attribute 16:
// 202, 231; *out null on failure), or creates a diagnostic stream.
int32_t nlfiini(struct nlstdgd *gd, nlepe *pe, nldsh **out, struct nlpatab *ptable,
                uint32_t kind, uint8_t attr, const nlfn *fn);
// Closes and frees a read-only file stream (0) or destroys another stream.
int32_t nlfidst(struct nlstdgd *gd, nlepe *pe, nldsh **hp);
// Reads one line, newline kept and terminated, into buf: from the file of
// a read-only stream, from standard input for a stream of kind 1 (both 239
// at the end or on failure), else through the stream.
int32_t nlfird(struct nlstdgd *gd, nlepe *pe, nldsh *h, char *buf, size_t size, size_t *outlen);
// 235 on a read-only stream, else writes through the stream.
int32_t nlfiwr(struct nlstdgd *gd, nlepe *pe, nldsh *h, const void *bytes, size_t len);
int32_t nlfifl(struct nlstdgd *gd, nlepe *pe, nldsh *h);
// Tests access (mode as for access()) to a name: 0, or 203.
int32_t nlfiacc(int mode, const char *name, size_t len);
// Position of a read-only stream's file (232 on failure); 204 for others.
int32_t nlfitel(nldsh *h, long *pos);
int32_t nlfisek(nldsh *h, int whence, long offset);
// Formatted write: the number of characters formatted (a read-only stream
// takes none and still gets the count), or the negated code of a failed
// write. Conversions d i u o x X p c s e E f g G n with the flags " #+-0",
// a width and precision (digits or "*"; precision at most 32) and the
// lengths h and l/L; e, f and g read a double.
int32_t nlfifpf(struct nlstdgd *gd, nlepe *pe, nldsh *h, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
int32_t nlfivfpf(struct nlstdgd *gd, nlepe *pe, nldsh *h, const char *format, va_list args)
    __attribute__((format(printf, 4, 0)));

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_FILE_STREAMS_H
