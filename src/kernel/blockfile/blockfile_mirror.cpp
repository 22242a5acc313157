// Mirror operations of a volume manager. They act only on an open file
// marked as a managed volume; nothing marks one in this system, so each
// answers 0. The control request codes are the volume manager's.
#include <errno.h>
#include <string.h>
#include <sys/ioctl.h>

#include "kernel/blockfile/blockfile_internal.h"

namespace {

constexpr unsigned long kGetResync = 0x564f4c5c;
constexpr unsigned long kSetResync = 0x564f4c5d;
constexpr unsigned long kGetRelocation = 0x564f4c5e;
constexpr unsigned long kClearRelocation = 0x564f4c5f;
constexpr unsigned long kScan = 0x564f4c63;

bool volume(const skgfriov* iov) {
  return skgfriovok(iov) && (iov->skgfriovpart.skgfriovflags & SKGFR_IOV_VOLUME) != 0;
}

int fd_of(const skgfriov* iov) { return iov->skgfriovpart.skgfriovfd; }

// Runs the scan request until the manager answers done (0) or error (1). A
// request the system refuses ends the scan as an error too.
int32_t scan(slerc* err, skgfrmss* mss) {
  for (;;) {
    const int answer = ioctl(fd_of(mss->skgfrmssiov), kScan, &mss->skgfrmsszero);
    if (answer == 0) return 0;
    if (answer == 1 || answer < 0) {
      skgfseterr(err, SKGFR_ERR_MIRROR_SCAN, answer < 0 ? errno : 0);
      return 1;
    }
  }
}

bool scan_ok(const skgfrmss* mss) {
  return mss != nullptr && skgfriovok(mss->skgfrmssiov) && skgfrfibok(mss->skgfrmssiov->skgfriovfib);
}

}  // namespace

extern "C" int32_t skgfgmrs(slerc* err, skgfrctx* /*ctx*/, skgfriov* iov, uint32_t* state) {
  slseti(err);
  if (!volume(iov)) return 0;
  int value = 0;
  const int answer = ioctl(fd_of(iov), kGetResync, &value);
  if (state != nullptr) *state = static_cast<uint32_t>(value);
  return answer;
}

extern "C" int32_t skgfcmrs(slerc* err, skgfrctx* /*ctx*/, skgfriov* iov, uint32_t value) {
  slseti(err);
  if (!volume(iov)) return 0;
  return value != 0 ? ioctl(fd_of(iov), kSetResync, static_cast<unsigned long>(value))
                    : ioctl(fd_of(iov), kSetResync);
}

extern "C" int32_t skgfghrf(slerc* err, skgfrctx* /*ctx*/, skgfriov* iov) {
  slseti(err);
  return volume(iov) ? ioctl(fd_of(iov), kGetRelocation) : 0;
}

extern "C" int32_t skgfchrf(slerc* err, skgfrctx* /*ctx*/, skgfriov* iov) {
  slseti(err);
  return volume(iov) ? ioctl(fd_of(iov), kClearRelocation) : 0;
}

extern "C" int32_t skgfrmms(slerc* err, skgfrctx* /*ctx*/, skgfriov* iov) {
  slseti(err);
  return volume(iov) ? 1 : 0;
}

extern "C" int32_t skgfrfms(slerc* err, skgfrctx* /*ctx*/, skgfrmss* mss, skgfriov* iov,
                            uint32_t first, uint32_t count) {
  slseti(err);
  if (!skgfriovok(iov) || !skgfrfibok(iov->skgfriovfib)) {
    skgfseterr(err, SKGFR_ERR_MIRROR_START, 0);
    return 0;
  }
  const uint32_t sectors = iov->skgfriovfib->skgfrfibbsz / SKGFR_OS_BLKSIZE;
  memset(mss, 0, sizeof *mss);
  mss->skgfrmssiov = iov;
  mss->skgfrmsscnt = count;
  mss->skgfrmsssect = count * sectors;
  mss->skgfrmssbps = sectors;
  mss->skgfrmssblk = first;
  if (!volume(iov)) return 0;
  return scan(err, mss);
}

extern "C" int32_t skgfrnms(slerc* err, skgfrctx* /*ctx*/, skgfrmss* mss, uint32_t next) {
  slseti(err);
  if (!scan_ok(mss)) {
    skgfseterr(err, SKGFR_ERR_MIRROR_NEXT, 0);
    return 0;
  }
  mss->skgfrmssblk = next;
  if (!volume(mss->skgfrmssiov)) return 0;
  return scan(err, mss) == 0 ? 1 : 0;
}

extern "C" const char* skgfgmsn(slerc* err, skgfrctx* /*ctx*/, skgfrmss* mss, size_t* len) {
  slseti(err);
  *len = strnlen(mss->skgfrmssname, sizeof mss->skgfrmssname);
  return mss->skgfrmssname;
}
