// The operating-system file layer of the network library: opening, reading,
// writing, positioning and closing files by handle (the C library's stream),
// each failure reported with its own code in the caller's operating-system
// error record `slerc`. Every operation clears the record on entry, except
// snlfrd, snlfwrt and snlfchd, which only write it on failure.
#ifndef MORVEX_NETWORK_COMMON_OS_FILES_H
#define MORVEX_NETWORK_COMMON_OS_FILES_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "core/os/os_services.h"

#ifdef __cplusplus
extern "C" {
#endif

// What an opening operation hands back; the handle is its first field.
typedef struct snlfohr {
  FILE *snlfohrhdl;  // the open file
} snlfohr;

// Mode bits of snlfohd.
enum {
  SNLF_READ = 0x01,
  SNLF_WRITE = 0x02,
  SNLF_APPEND = 0x04,  // with write
  SNLF_CREATE = 0x08,  // create or truncate, with read and write
  SNLF_BINARY = 0x10,
  SNLF_EXCLUSIVE = 0x20,  // with write alone: make a new file, never open an existing one
  SNLF_REGULAR = 0x40,    // with read alone: only a regular file; anything else fails (errno)
};

// Types of snlfoty.
enum { SNLF_STDIN = 1, SNLF_STDOUT = 2, SNLF_STDERR = 3 };

// Longest name snlfohd opens.
#define SNLF_MAXNAME 256u
// Smallest buffer snlftmp needs beyond the prefix: process number, ".",
// serial number and terminator.
#define SNLFTMP_RESERVE 22u

// Codes left in slercoer.
enum {
  SNLF_ERR_OTHER = 1,          // snlfacc: another failure; snlftmp: buffer too small
  SNLF_ERR_TMPCREATE = 2,      // snlftmp: creating the file failed (errno)
  SNLF_ERR_RNMOLD = 5,         // snlfrnm: old name of 256 or more characters
  SNLF_ERR_RNMNEW = 6,         // snlfrnm: new name likewise
  SNLF_ERR_RNM = 7,            // snlfrnm: rename failed (errno)
  SNLF_ERR_OHDNAME = 13,       // snlfohd: name longer than 256
  SNLF_ERR_OHDOUT = 14,        // snlfohd: no out record
  SNLF_ERR_OHDMODE = 15,       // snlfohd: no usable mode
  SNLF_ERR_OHD = 16,           // snlfohd: open or close-on-exec failed (errno)
  SNLF_ERR_OTY = 17,           // snlfoty: other type (slercose[0] = the type)
  SNLF_ERR_CHDNONE = 18,       // snlfchd: no handle
  SNLF_ERR_CHD = 19,           // snlfchd: close failed (errno)
  SNLF_ERR_GCHNONE = 20,       // snlfgch: no handle
  SNLF_ERR_GCHEOF = 21,        // snlfgch: end of file
  SNLF_ERR_GCH = 22,           // snlfgch: read error (errno)
  SNLF_ERR_UCHNONE = 23,       // snlfuch: no handle
  SNLF_ERR_UCH = 24,           // snlfuch: push-back failed (errno)
  SNLF_ERR_PRHNONE = 25,       // snlfprh: no handle
  SNLF_ERR_PRH = 26,           // snlfprh: failed (errno)
  SNLF_ERR_PRT = 27,           // snlfprt: failed (errno)
  SNLF_ERR_GLHNONE = 28,       // snlfglh: no handle
  SNLF_ERR_GLHEOF = 29,        // snlfglh: end of file
  SNLF_ERR_GLH = 30,           // snlfglh: read error (errno)
  SNLF_ERR_WRTNONE = 31,       // snlfwrt: no handle
  SNLF_ERR_WRT = 32,           // snlfwrt: write failed (errno)
  SNLF_ERR_RDNONE = 33,        // snlfrd: no handle
  SNLF_ERR_RD = 34,            // snlfrd: nothing read (errno)
  SNLF_ERR_FLSNONE = 35,       // snlffls: no handle
  SNLF_ERR_FLS = 36,           // snlffls: flush failed (errno)
  SNLF_ERR_TELNONE = 37,       // snlftel: no handle
  SNLF_ERR_TEL = 38,           // snlftel: failed (errno)
  SNLF_ERR_SEKNONE = 39,       // snlfsek: no handle
  SNLF_ERR_SEK = 40,           // snlfsek: failed (errno)
  SNLF_ERR_VFPNONE = 42,       // snlfvfp: no handle
  SNLF_ERR_VFP = 43,           // snlfvfp: failed (errno)
  SNLF_ERR_ACCNOENT = 44,      // snlfacc: does not exist (errno)
  SNLF_ERR_ACCPERM = 45,       // snlfacc: permission denied (errno)
  SNLF_ERR_LCH = 47,           // snlflch: no modification time (errno)
  SNLF_ERR_NOMEM = 51,         // out of memory
};

// Opening and closing.
int32_t snlfohd(slerc *err, uint32_t mode, const char *name, size_t namelen, snlfohr *out);
int32_t snlfoty(slerc *err, uint32_t type, snlfohr *out);
// Closes a file; the three standard streams are never closed.
int32_t snlfchd(slerc *err, FILE *hdl);

// Reading.
int32_t snlfgch(slerc *err, FILE *hdl, char *ch);
int32_t snlfuch(slerc *err, FILE *hdl, char ch);
// One line of at most size-1 characters, the newline kept, terminated.
int32_t snlfglh(slerc *err, FILE *hdl, char *buf, size_t size, size_t *outlen);
int32_t snlfglt(slerc *err, char *buf, size_t size, size_t *outlen);
// Up to len bytes; reading nothing is a failure.
int32_t snlfrd(slerc *err, FILE *hdl, void *buf, size_t len, size_t *count);

// Writing and positioning.
// Writes all len bytes as one item; len 0 writes nothing.
int32_t snlfwrt(slerc *err, FILE *hdl, const void *bytes, size_t len);
int32_t snlffls(slerc *err, FILE *hdl);
int32_t snlfsek(slerc *err, FILE *hdl, int whence, long offset);
int32_t snlftel(slerc *err, FILE *hdl, long *pos);
int32_t snlfprt(slerc *err, const char *format, ...) __attribute__((format(printf, 2, 3)));
int32_t snlfprh(slerc *err, FILE *hdl, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int32_t snlfvfp(slerc *err, FILE *hdl, const char *format, va_list args)
    __attribute__((format(printf, 3, 0)));

// Names.
// Tests access (mode as for access()) to the first namelen bytes of name.
int32_t snlfacc(slerc *err, int mode, const char *name, size_t namelen);
int32_t snlfrnm(slerc *err, const char *oldname, size_t oldlen, const char *newname,
                size_t newlen);
// Creates a new file named prefix (cut to size - 22), process number, "."
// and a process-wide serial number, for writing. The file is created
// exclusively: an existing file or link of that name is never opened.
int32_t snlftmp(slerc *err, const char *prefix, size_t prefixlen, char *buf, size_t size,
                size_t *outlen, snlfohr *out);
// Modification time of the NUL-terminated name in hundredths of a second
// (seconds times 100; 64 bits wide, as 32 bits no longer hold it).
int32_t snlflch(slerc *err, const char *name, void *unused, uint64_t *stamp);

// Number conversions of the C library's ecvt and fcvt, in their re-entrant
// forms: the digits lie in a buffer of the calling thread, valid until its
// next call; null when the digits do not fit.
char *snlfiecv(double value, int ndigit, int *decpt, int *sign);
char *snlfifcv(double value, int ndigit, int *decpt, int *sign);
#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_OS_FILES_H
