// Small helpers the block-file layer's entries share: names, record checks,
// injected errors and system calls.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "kernel/blockfile/blockfile_internal.h"

// Normalises names, checks records and wraps system calls, reporting failure through a filled
// error record or errno. The recheck tests the check word, block size, file status and length in
// that order, since each test relies on the ones before it. A name that normalises to nothing is
// refused even when the normaliser reports no error.
int32_t skgfrnorm(slerc* err, const char* name, size_t namelen, char* out, size_t* outlen,
                  uint32_t where) {
  slerc norm;
  size_t len = 0;
  slnrm(&norm, name, namelen, out, SKGFR_NAME_SIZE, &len);
  if (norm.slercoer != 0 || len == 0) {
    skgfseterr(err, SKGFR_ERR_NAME, 0, static_cast<uint32_t>(norm.slercoer), where);
    return -1;
  }
  if (outlen != nullptr) *outlen = len;
  return 0;
}

bool skgfrinject(skgfrfib* fib) {
  const uint32_t count = fib->skgfrfibinj & 0xffffu;
  if (count == 0) return false;
  // A count of 2 fails two calls, going 2, 1, 0; the endless value is never lowered.
  if (count != SKGFR_INJECT_FOREVER) fib->skgfrfibinj = count - 1;
  return true;
}

void skgfrquietclose(int fd) {
  const int saved = errno;
  close(fd);
  errno = saved;
}

bool skgfrfibvalid(slerc* err, const skgfrfib* fib, uint32_t where) {
  if (skgfrfibok(fib)) return true;
  skgfseterr(err, SKGFR_ERR_BAD_RECORD, 0, where, fib != nullptr ? fib->skgfrfibpart.skgfrfibchk : 0);
  return false;
}

bool skgfriovvalid(slerc* err, const skgfriov* iov, uint32_t where) {
  if (skgfriovok(iov)) return true;
  skgfseterr(err, SKGFR_ERR_BAD_RECORD, 0, where, iov != nullptr ? iov->skgfriovpart.skgfriovchk : 0);
  return false;
}

bool skgfrrecheck(slerc* err, const skgfrfib* fib, const skgfrsteps* steps, struct stat* st) {
  if (!skgfrfibvalid(err, fib, steps->valid)) return false;
  const uint32_t blksize = fib->skgfrfibbsz;
  // An identity can be valid with block size 0; stopping here keeps the remainder below from
  // dividing by zero.
  if (blksize == 0) {
    skgfseterr(err, SKGFR_ERR_BLKSIZE, 0, 0, steps->blksize);
    return false;
  }
  if (stat(fib->skgfrfibname, st) != 0) {
    skgfseterr(err, SKGFR_ERR_STAT, errno, steps->status);
    return false;
  }
  // With 512-byte blocks, 1300 bytes leave 276 over and are refused.
  if (!S_ISCHR(st->st_mode) && st->st_size % blksize != 0) {
    skgfseterr(err, SKGFR_ERR_SIZE, 0, steps->size);
    return false;
  }
  return true;
}

// Without O_CREAT a missing file fails instead of being created, so the mode of 0 has no effect.
int skgfropen(const char* path, int flags) { return skgfopenmode(path, flags & ~O_CREAT, 0); }
