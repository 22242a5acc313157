// Inside the block-file layer: the header block, name normalisation into an
// identity and the small system-call wrappers its files share.
#ifndef MORVEX_KERNEL_BLOCKFILE_INTERNAL_H
#define MORVEX_KERNEL_BLOCKFILE_INTERNAL_H

#include <stdint.h>
#include <sys/stat.h>

#include "kernel/blockfile/blockfile.h"

// Fills block (blksize bytes) with a header: block size, data blocks, the
// magic word and the mode word, then zeros.
void skgfrmkhdr(uint8_t* block, uint32_t blksize, uint32_t nblocks, uint32_t mode);
// Reads the block size out of the first 512 bytes of a file; 0 when they are
// not a header (wrong magic word, or a block size that is not a multiple of
// 512 between 512 and 16 384).
uint32_t skgfrhdrbsz(const uint8_t* first);

// Writes a header at offset 0 of fd. 0, or SKGFR_ERR_SEEK_HEADER or
// SKGFR_ERR_WRITE_HEADER with errno set (0 for a short write).
int32_t skgfrputhdr(int fd, uint32_t blksize, uint32_t nblocks, uint32_t mode);
// Writes one zero block at block position pos: 0, or -1 with errno set
// (EIO for a short write).
int32_t skgfrzero(int fd, uint32_t blksize, int64_t pos);

// Normalises name into the identity's name (or a scratch buffer); on failure
// fills SKGFR_ERR_NAME with the normaliser's error and `where`.
int32_t skgfrnorm(slerc* err, const char* name, size_t namelen, char* out, size_t* outlen,
                  uint32_t where);

// A block size this layer takes: a multiple of 512 of at most 16 384, and
// non-zero unless zero_ok.
bool skgfrbszok(uint32_t blksize, bool zero_ok);

// The record checks of every entry.
static inline bool skgfrfibok(const skgfrfib* fib) {
  return fib != nullptr && fib->skgfrfibpart.skgfrfibchk == SKGFR_CHECK;
}
static inline bool skgfriovok(const skgfriov* iov) {
  return iov != nullptr && iov->skgfriovpart.skgfriovchk == SKGFR_CHECK;
}
// The same, reporting a record that is not valid as SKGFR_ERR_BAD_RECORD
// with `where` and the word found.
bool skgfrfibvalid(slerc* err, const skgfrfib* fib, uint32_t where);
bool skgfriovvalid(slerc* err, const skgfriov* iov, uint32_t where);

// Where resize and refresh meet each check they both begin with: the
// information word of its error.
typedef struct skgfrsteps {
  uint32_t valid;    // SKGFR_ERR_BAD_RECORD
  uint32_t blksize;  // SKGFR_ERR_BLKSIZE: the block size is not known
  uint32_t status;   // SKGFR_ERR_STAT
  uint32_t size;     // SKGFR_ERR_SIZE: an ordinary file is not whole blocks
} skgfrsteps;
// The file of a valid identity with a known block size, as it is now: true
// with its status in *st, else false with the record filled.
bool skgfrrecheck(slerc* err, const skgfrfib* fib, const skgfrsteps* steps, struct stat* st);

// Opens an existing file, repeating on EINTR.
int skgfropen(const char* path, int flags);

// Header blocks of a file type.
static inline uint32_t skgfrhdrblocks(uint32_t type) { return type == SKGFR_TYPE_NOHEADER ? 0 : 1; }

// A block count as the records keep it: 32 bits, saturated.
static inline int32_t skgfrblocks(int64_t n) {
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// An injected error is due: the count is lowered (the endless count stays)
// and true returned.
bool skgfrinject(skgfrfib* fib);

// Closes fd, keeping errno of an earlier failure.
void skgfrquietclose(int fd);

#endif  // MORVEX_KERNEL_BLOCKFILE_INTERNAL_H
