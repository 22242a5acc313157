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
  static constexpr skgfrsteps kSteps = {7, 3, 5, 2};
  struct stat st;
  if (!skgfrrecheck(err, fib, &kSteps, &st)) return;
  const uint32_t blksize = fib->skgfrfibbsz;
  const bool device = S_ISCHR(st.st_mode);
  const uint32_t hdrblocks = skgfrhdrblocks(fib->skgfrfibtype);
  const int64_t total = static_cast<int64_t>(nblocks) + hdrblocks;
  const int64_t bytes = total * blksize;
  if (!device && ctx->skgfrfsz >= 0 && bytes > ctx->skgfrfsz) {
    skgfseterr(err, SKGFR_ERR_TOO_BIG, 0, 2);
    return;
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
