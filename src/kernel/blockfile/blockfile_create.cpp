// Creating a block file: a new ordinary file, or an existing raw character
// device that gets a header; in both cases of the size asked for.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/blockfile/blockfile_internal.h"

namespace {

// What creation has made so far, undone when a later step fails: a new file
// is closed and removed, a device only closed.
struct creation {
  const char* name;
  int fd;
  bool created;

  void abandon() {
    if (fd >= 0) skgfrquietclose(fd);
    fd = -1;
    if (created) unlink(name);
  }
};

}  // namespace

extern "C" void skgfrcre(slerc* err, skgfrctx* ctx, const char* name, size_t namelen,
                         uint32_t type, uint32_t blksize, int32_t nblocks) {
  slseti(err);
  if (!skgfrbszok(blksize, false)) {
    skgfseterr(err, SKGFR_ERR_BLKSIZE, 0, blksize, 1);
    return;
  }
  char path[SKGFR_NAME_SIZE];
  if (skgfrnorm(err, name, namelen, path, nullptr, 1) != 0) return;

  const uint32_t hdrblocks = skgfrhdrblocks(type);
  const bool sized = nblocks >= 0;
  const int64_t bytes = (static_cast<int64_t>(nblocks) + hdrblocks) * blksize;

  struct stat st;
  const bool exists = stat(path, &st) == 0;
  if (!exists && errno != ENOENT) {
    skgfseterr(err, SKGFR_ERR_STAT, errno, 1);
    return;
  }
  if (exists && !S_ISCHR(st.st_mode)) {
    skgfseterr(err, SKGFR_ERR_NOT_DEVICE, 0);
    return;
  }

  creation made = {path, -1, false};
  uint32_t mode = 0;
  if (!exists) {
    if (sized && ctx->skgfrfsz >= 0 && bytes > ctx->skgfrfsz) {
      skgfseterr(err, SKGFR_ERR_TOO_BIG, 0, 1);
      return;
    }
    // Exclusive: a file that appeared since the status was read is not ours
    // to fill or to remove.
    made.fd = skgfopenmode(path, O_RDWR | O_CREAT | O_EXCL | O_SYNC, 0660);
    if (made.fd < 0) {
      skgfseterr(err, SKGFR_ERR_CREATE, errno);
      return;
    }
    made.created = true;
    struct stat created;
    if (fstat(made.fd, &created) != 0) {
      skgfseterr(err, SKGFR_ERR_STAT, errno, 2);
      made.abandon();
      return;
    }
    mode = created.st_mode;
  } else {
    made.fd = skgfropen(path, O_RDWR | O_SYNC);
    if (made.fd < 0) {
      skgfseterr(err, SKGFR_ERR_OPEN, errno, 1);
      return;
    }
    mode = st.st_mode;
    // Writing the last block proves that the device has room for the size.
    if (sized && nblocks + static_cast<int64_t>(hdrblocks) >= 1 &&
        skgfrzero(made.fd, blksize, nblocks + static_cast<int64_t>(hdrblocks) - 1) != 0) {
      skgfseterr(err, SKGFR_ERR_DEVICE_SMALL, errno);
      made.abandon();
      return;
    }
  }

  if (hdrblocks != 0) {
    const int32_t failed = skgfrputhdr(made.fd, blksize, static_cast<uint32_t>(nblocks), mode);
    if (failed != 0) {
      skgfseterr(err, failed, errno, 1);
      made.abandon();
      return;
    }
  }
  if (made.created && sized && ftruncate(made.fd, static_cast<off_t>(bytes)) != 0) {
    skgfseterr(err, SKGFR_ERR_WRITE_HEADER, errno, 2);
    made.abandon();
    return;
  }
  const int fd = made.fd;
  made.fd = -1;
  if (close(fd) != 0) {
    skgfseterr(err, SKGFR_ERR_CLOSE, errno, 1);
    made.abandon();
  }
}
