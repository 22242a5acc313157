// Keeping the layer's descriptors high: a newly opened file's descriptor is
// moved above a floor near 40 % of the open-files limit, so that the low
// descriptors stay free for the rest of the program (select(), stdio).
#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "kernel/blockfile/blockfile_internal.h"

namespace {

// The search stays above the descriptors a program uses as a matter of course.
constexpr int32_t kLowest = 256;

bool is_free(int32_t fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

}  // namespace

extern "C" int32_t skgfrdup(slerc* err, skgfrctx* ctx, int32_t fd) {
  slseti(err);
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) {
    skgfseterr(err, SKGFR_ERR_DUP_LIMIT, errno);
    return fd;
  }
  const int32_t limit =
      rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > INT32_MAX ? INT32_MAX
                                                              : static_cast<int32_t>(rl.rlim_cur);
  if (fd > ctx->skgfrfloor || limit < kLowest) return fd;

  // Down from the floor first; when that range is used up, up from 45 % of
  // the limit. The floor stays where the search ended, for the next one.
  int32_t at = ctx->skgfrfloor;
  int32_t found = -1;
  for (;;) {
    if (at > kLowest && at < limit) {
      if (is_free(at)) {
        found = at;
        break;
      }
      at += ctx->skgfrstep;
      continue;
    }
    if (ctx->skgfrstep < 0) {
      ctx->skgfrstep = 1;
      at = static_cast<int32_t>(static_cast<int64_t>(limit) * 45 / 100);
      continue;
    }
    break;
  }
  ctx->skgfrfloor = at;
  if (found < 0) return fd;
  if (found >= limit) {
    skgfseterr(err, SKGFR_ERR_DUP_ABOVE, 0, static_cast<uint32_t>(found));
    return fd;
  }
  if (dup2(fd, found) < 0) {
    skgfseterr(err, SKGFR_ERR_DUP, errno, static_cast<uint32_t>(found));
    return fd;
  }
  if (close(fd) != 0) skgfseterr(err, SKGFR_ERR_DUP_CLOSE, errno, static_cast<uint32_t>(fd));
  return found;
}
