// The header block at the start of every block file but those of type 7,
// in the host's byte order, and the zero block that proves a device's room.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "kernel/blockfile/blockfile_internal.h"

namespace {

// The header is in host byte order: the words are copied as the host keeps
// them, never read through a cast buffer.
void put_host32(uint8_t* at, uint32_t v) { memcpy(at, &v, sizeof v); }
uint32_t get_host32(const uint8_t* at) {
  uint32_t v;
  memcpy(&v, at, sizeof v);
  return v;
}

}  // namespace

void skgfrmkhdr(uint8_t* block, uint32_t blksize, uint32_t nblocks, uint32_t mode) {
  memset(block, 0, blksize);
  put_host32(block + 4, blksize);
  put_host32(block + 8, nblocks);
  put_host32(block + 12, SKGFR_MAGIC);
  put_host32(block + 16, mode);
}

uint32_t skgfrhdrbsz(const uint8_t* first) {
  if (get_host32(first + 12) != SKGFR_MAGIC) return 0;
  const uint32_t blksize = get_host32(first + 4);
  return blksize >= SKGFR_OS_BLKSIZE && skgfrbszok(blksize, false) ? blksize : 0;
}

bool skgfrbszok(uint32_t blksize, bool zero_ok) {
  if (blksize == 0) return zero_ok;
  return blksize % SKGFR_OS_BLKSIZE == 0 && blksize <= SKGFR_MAX_BLKSIZE;
}

int32_t skgfrputhdr(int fd, uint32_t blksize, uint32_t nblocks, uint32_t mode) {
  uint8_t block[SKGFR_MAX_BLKSIZE];
  skgfrmkhdr(block, blksize, nblocks, mode);
  if (lseek(fd, 0, SEEK_SET) != 0) return SKGFR_ERR_SEEK_HEADER;
  const ssize_t n = write(fd, block, blksize);
  if (n != static_cast<ssize_t>(blksize)) {
    if (n >= 0) errno = 0;
    return SKGFR_ERR_WRITE_HEADER;
  }
  return 0;
}

int32_t skgfrzero(int fd, uint32_t blksize, int64_t pos) {
  uint8_t block[SKGFR_MAX_BLKSIZE];
  memset(block, 0, blksize);
  const ssize_t n = pwrite(fd, block, blksize, static_cast<off_t>(pos) * blksize);
  if (n == static_cast<ssize_t>(blksize)) return 0;
  if (n >= 0) errno = EIO;
  return -1;
}
