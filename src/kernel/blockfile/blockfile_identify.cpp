// Identifying a block file: its kind, block size, size in blocks and header
// size, into an identity that open, resize and refresh rely on; and reading
// the size again later.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/blockfile/blockfile_internal.h"

namespace {

// Total and data blocks of a file that has a header block, from its size in
// bytes; a raw device of unknown size (0) leaves both unknown.
void sizes_with_header(skgfrfib* fib, int64_t bytes, bool device) {
  if (device && bytes <= 0) {
    fib->skgfrfibpart.skgfrfibtot = -1;
    fib->skgfrfibsize = -1;
    return;
  }
  const int32_t total = skgfrblocks(bytes / fib->skgfrfibbsz);
  fib->skgfrfibpart.skgfrfibtot = total;
  fib->skgfrfibsize = total - 1;
}

// Reads the header's block size out of a file opened without one.
int32_t header_blksize(slerc* err, int fd, uint32_t* blksize) {
  if (lseek(fd, 0, SEEK_SET) != 0) {
    skgfseterr(err, SKGFR_ERR_SEEK_HEADER, errno, 2);
    return -1;
  }
  uint8_t first[SKGFR_OS_BLKSIZE];
  ssize_t n;
  do {
    n = read(fd, first, sizeof first);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof first)) {
    skgfseterr(err, SKGFR_ERR_HEADER, n < 0 ? errno : 0, 1);
    return -1;
  }
  *blksize = skgfrhdrbsz(first);
  if (*blksize == 0) {
    skgfseterr(err, SKGFR_ERR_HEADER, 0, 2);
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" int32_t skgfifi(slerc* err, skgfrctx* ctx, skgfrfib* fib, const char* name,
                           size_t namelen) {
  slseti(err);
  // A failed identification leaves no identity that looks valid.
  fib->skgfrfibpart.skgfrfibchk = 0;
  const uint32_t blksize = fib->skgfrfibbsz;
  if (!skgfrbszok(blksize, true)) {
    skgfseterr(err, SKGFR_ERR_BLKSIZE, 0, blksize, 2);
    return SKGFR_FAILED;
  }
  size_t len = 0;
  if (skgfrnorm(err, name, namelen, fib->skgfrfibname, &len, 2) != 0) return SKGFR_FAILED;
  fib->skgfrfibnlen = static_cast<uint32_t>(len);

  struct stat st;
  if (stat(fib->skgfrfibname, &st) != 0) {
    const int e = errno;
    skgfseterr(err, SKGFR_ERR_STAT, e, 3);
    return e == ENOENT ? SKGFR_MISSING : SKGFR_FAILED;
  }
  if (S_ISFIFO(st.st_mode) || S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode)) {
    skgfseterr(err, SKGFR_ERR_STAT, 0, 4);
    return SKGFR_FAILED;
  }
  const bool device = S_ISCHR(st.st_mode);
  if (!device && blksize != 0 && st.st_size % blksize != 0) {
    skgfseterr(err, SKGFR_ERR_SIZE, 0, 1);
    return SKGFR_FAILED;
  }
  fib->skgfrfibosbs = SKGFR_OS_BLKSIZE;
  fib->skgfrfibinj = 0;
  fib->skgfrfibvmax = SKGFR_VECTOR_MAX;

  if (fib->skgfrfibtype == SKGFR_TYPE_NOHEADER) {
    fib->skgfrfibpart.skgfrfibhdr = 0;
    fib->skgfrfibpart.skgfrfibtot = -1;
    if (device) {
      fib->skgfrfibsize = 1;
    } else if (blksize == 0) {
      // Without a header there is nothing to learn the block size from.
      skgfseterr(err, SKGFR_ERR_BLKSIZE, 0, 0, 2);
      return SKGFR_FAILED;
    } else {
      fib->skgfrfibsize = skgfrblocks(st.st_size / blksize);
    }
  } else {
    const int fd = skgfropen(fib->skgfrfibname, O_RDONLY);
    if (fd < 0) {
      skgfseterr(err, SKGFR_ERR_OPEN, errno, 2);
      return SKGFR_FAILED;
    }
    if (blksize != 0) {
      fib->skgfrfibpart.skgfrfibhdr = blksize;
      if (device) {
        sizes_with_header(fib, skgfgrs(err, ctx, fd), true);
      } else {
        sizes_with_header(fib, st.st_size, false);
        // A file of its header alone has no data: its size is unknown.
        if (fib->skgfrfibpart.skgfrfibtot == 1) {
          fib->skgfrfibpart.skgfrfibtot = -1;
          fib->skgfrfibsize = -1;
        }
      }
    } else {
      uint32_t found = 0;
      if (header_blksize(err, fd, &found) != 0) {
        skgfrquietclose(fd);
        return SKGFR_FAILED;
      }
      fib->skgfrfibpart.skgfrfibhdr = found;
      fib->skgfrfibsize = 0;
      fib->skgfrfibpart.skgfrfibtot = 2;
    }
    if (close(fd) != 0) {
      skgfseterr(err, SKGFR_ERR_CLOSE, errno, 2);
      return SKGFR_FAILED;
    }
  }
  fib->skgfrfibpart.skgfrfibmode = st.st_mode;
  fib->skgfrfibpart.skgfrfibchk = SKGFR_CHECK;
  return SKGFR_OK;
}

extern "C" void skgfrfb(slerc* err, skgfrctx* ctx, skgfrfib* fib) {
  slseti(err);
  static constexpr skgfrsteps kSteps = {8, 4, 6, 3};
  struct stat st;
  if (!skgfrrecheck(err, fib, &kSteps, &st)) return;
  const uint32_t blksize = fib->skgfrfibbsz;
  const bool device = S_ISCHR(st.st_mode);
  if (fib->skgfrfibtype == SKGFR_TYPE_NOHEADER) {
    if (!device) fib->skgfrfibsize = skgfrblocks(st.st_size / blksize);
    return;
  }
  const int fd = skgfropen(fib->skgfrfibname, O_RDONLY);
  if (fd < 0) {
    skgfseterr(err, SKGFR_ERR_OPEN, errno, 5);
    return;
  }
  sizes_with_header(fib, device ? skgfgrs(err, ctx, fd) : st.st_size, device);
  if (close(fd) != 0) skgfseterr(err, SKGFR_ERR_CLOSE, errno, 5);
}
