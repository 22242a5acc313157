// Security files: the on-disk form of everything the file storage method
// keeps. A file is an 8-byte header (the kind's magic and the format
// version, each a big-endian u32) and then entries, each a big-endian
// field-word count (twice the number of fields) followed by its fields,
// each a big-endian u32 length and that many raw bytes. There is no entry
// count and no end marker: a reader reads entries until one fails.
//
// The routines know nothing of what the fields mean. A file's stream is
// passed by address so that a routine can read and replace it; no routine
// closes it on failure.
#ifndef MORVEX_NETWORK_TOOLKIT_SECURITY_FILE_H
#define MORVEX_NETWORK_TOOLKIT_SECURITY_FILE_H

#include <stdio.h>

#include "network/toolkit/common/toolkit.h"

#ifdef __cplusplus
extern "C" {
#endif

// The format version of every kind.
#define NZDF_VERSION 0x02005000u
// Room for a path and its terminator.
#define NZDF_PATH_SIZE 256u

// Open modes.
enum {
  NZDF_READ_ONLY = 30,
  NZDF_WRITE_ONLY = 31,  // created when missing; kept bytes are overwritten from the start
  NZDF_READ_WRITE = 32,  // created when missing
  NZDF_TRUNCATE = 33,    // created when missing, emptied when present
};

// File kinds with a magic. Kind 13 (certificate requests) has a magic of
// this system's own.
enum {
  NZDF_KIND_1 = 1,
  NZDF_KIND_ENCKEY = 2,
  NZDF_KIND_CLEARKEY = 4,
  NZDF_KIND_CERT = 5,
  NZDF_KIND_6 = 6,
  NZDF_KIND_10 = 10,
  NZDF_KIND_WALLET = 12,
  NZDF_KIND_CERTREQ = 13,
  NZDF_KIND_TRUST = 14,
  NZDF_KIND_ETRUST = 15,
};

// The magic of a kind; 0 for a kind outside the table.
uint32_t nzdf_magic(uint32_t kind);

// Opens path (pathlen bytes, at most 255) in a mode; 28759 for any failure.
nzerror nzdfo_open(nzctx *ctx, FILE **fh, const char *path, uint32_t pathlen, uint32_t mode);
// The operating-system open of a terminated path. A file it creates gets
// permission 0600. 28842 for an unknown mode, 28843 when the open fails.
nzerror snzdfo_open_file(nzctx *ctx, const char *path, uint32_t mode, FILE **fh);
// Closes the stream and clears *fh; 28775 when that fails.
nzerror nzdfc_close(nzctx *ctx, FILE **fh);
// Positions the stream; 28772 without one, 28750 when the seek fails.
nzerror nzdfr_reset(nzctx *ctx, FILE **fh, int whence, long offset);
// Nothing to do; 0.
nzerror nzdfse_seek_entry(nzctx *ctx);
// Writes the kind's magic and the version; 28772 without a stream, 28773
// when a write fails or the kind has no magic.
nzerror nzdfwmv_write_magic_version(nzctx *ctx, FILE **fh, uint32_t kind);
// Reads and checks the header: 28772 without a stream, 28768 for a magic
// that cannot be read or differs (or a kind without one), 28767 for such a
// version. The magic is checked first.
nzerror nzdfrmv_read_magic_version(nzctx *ctx, FILE **fh, uint32_t kind);
// Writes a bare big-endian u32 (the count of a trust-point file), no entry
// framing; 28774 without a stream or when the write fails.
nzerror nzdfwc_write_count(nzctx *ctx, FILE **fh, uint32_t value);
// Reads a bare big-endian u32; 28755 without a stream or at the end of
// the file.
nzerror nzdfrc_read_count(nzctx *ctx, FILE **fh, uint32_t *value);
// Writes an entry: n words, then n/2 pairs of (uint32_t length, const void
// *data). 28774 when n is below 2, a data address is missing or a write
// fails.
nzerror nzdfwe_write_entry(nzctx *ctx, FILE **fh, uint32_t n, ...);
// Reads an entry into m/3 triples of (uint32_t capacity, void *buffer,
// uint32_t *length out); m must be 3 times the entry's field count. Every
// failure (end of file, a count that does not match, a field longer than
// its buffer, a short field) gives 28755; a field's length is stored
// before its capacity is checked.
nzerror nzdfre_read_entry(nzctx *ctx, FILE **fh, uint32_t m, ...);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_SECURITY_FILE_H
