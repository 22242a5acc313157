// Resizing a block file to a new number of data blocks: the header is
// rewritten, an ordinary file is cut or extended, and a raw device is
// checked for room.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/blockfile/blockfile_internal.h"

extern "C" void skgfrsz(slerc* err, skgfrctx* ctx, skgfrfib* fib, int32_t nblocks) {
  slseti(err);
  if (!skgfrfibvalid(err, fib, 7)) return;
  const uint32_t blksize = fib->skgfrfibbsz;
  if (blksize == 0) {
    skgfseterr(err, SKGFR_ERR_BLKSIZE, 0, 0, 3);
    return;
  }
  struct stat st;
  if (stat(fib->skgfrfibname, &st) != 0) {
    skgfseterr(err, SKGFR_ERR_STAT, errno, 5);
    return;
  }
  const bool device = S_ISCHR(st.st_mode);
  const uint32_t hdrblocks = skgfrhdrblocks(fib->skgfrfibtype);
  const int64_t total = static_cast<int64_t>(nblocks) + hdrblocks;
  const int64_t bytes = total * blksize;
  if (!device) {
    if (st.st_size % blksize != 0) {
      skgfseterr(err, SKGFR_ERR_SIZE, 0, 2);
      return;
    }
    if (ctx->skgfrfsz >= 0 && bytes > ctx->skgfrfsz) {
      skgfseterr(err, SKGFR_ERR_TOO_BIG, 0, 2);
      return;
    }
  }
  int fd;
  fd = skgfropen(fib->skgfrfibname, O_RDWR);
  if (fd < 0) {
    skgfseterr(err, SKGFR_ERR_OPEN, errno, 4);
    return;
  }

  if (hdrblocks != 0) {
    const int32_t failed = skgfrputhdr(fd, blksize, static_cast<uint32_t>(nblocks), 0);
    if (failed != 0) {
      skgfseterr(err, failed, errno, 4);
      skgfrquietclose(fd);
      return;
    }
    fib->skgfrfibpart.skgfrfibhdr = blksize;
  }

  if (device) {
    const int64_t known = skgfgrs(err, ctx, fd);
    if (known == 0) {
      // Writing the last block proves the room. A device without it is
      // reported as at creation, and its sizes are left at 0.
      if (total >= 1 && skgfrzero(fd, blksize, total - 1) != 0) {
        skgfseterr(err, SKGFR_ERR_DEVICE_SMALL, errno);
        fib->skgfrfibpart.skgfrfibtot = 0;
        fib->skgfrfibsize = 0;
        skgfrquietclose(fd);
        return;
      }
    } else if (known / blksize < total) {
      skgfseterr(err, SKGFR_ERR_RESIZE, 0, 2);
      skgfrquietclose(fd);
      return;
    }
  } else if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    skgfseterr(err, SKGFR_ERR_RESIZE, errno, 1);
    skgfrquietclose(fd);
    return;
  }
  fib->skgfrfibpart.skgfrfibtot = skgfrblocks(total);
  fib->skgfrfibsize = nblocks;
  if (close(fd) != 0) skgfseterr(err, SKGFR_ERR_CLOSE, errno, 4);
}
