// The centisecond clock of the time of day, intervals on it, and the
// process's identity: its id, its real user's name and a plain sleep.
#include <errno.h>
#include <pwd.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "core/timers/timers.h"
#include "network/common/utils/network_utils.h"

extern "C" {

// The operating-system layer reads the same clock; the network layers
// report its failure under their own code.
uint32_t snltmgcs(slerc *err) {
  const uint32_t cs = slgcs(err);
  if (err != nullptr && err->slercoer != 0) err->slercoer = SNLTM_CLOCK;
  return cs;
}

uint32_t nltmdif(uint32_t *state) {
  if (state == nullptr) return 0;
  const uint32_t now = snltmgcs(nullptr);
  const uint32_t diff = now - *state;
  *state = now;
  return diff;
}

int32_t snlpcgpid(slerc *err, int32_t *pid) {
  slseti(err);
  *pid = static_cast<int32_t>(getpid());
  return 0;
}

int32_t snlpcgun(slerc *err, void *, void *, char *buffer, size_t *length) {
  slseti(err);
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> scratch(hint > 0 ? static_cast<size_t>(hint) : 1024u);
  struct passwd pw;
  struct passwd *found = nullptr;
  int rc;
  while ((rc = getpwuid_r(getuid(), &pw, scratch.data(), scratch.size(), &found)) == ERANGE)
    scratch.resize(scratch.size() * 2);
  if (rc != 0 || found == nullptr) {
    if (err != nullptr) err->slercerrno = rc;
    return -1;
  }
  size_t n = strlen(found->pw_name);
  if (n > *length) n = *length;
  memcpy(buffer, found->pw_name, n);
  *length = n;
  return 0;
}

int32_t snlpcsu_sleep_usecs(slerc *err, uint32_t microseconds, uint32_t *elapsed) {
  slseti(err);
  uint32_t before = 0;
  if (elapsed != nullptr) {
    before = sltmgcs(err);
    if (err != nullptr && err->slercoer != 0) return err->slercoer;
  }
  struct timespec left = {static_cast<time_t>(microseconds / 1000000u),
                          static_cast<long>(microseconds % 1000000u) * 1000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  if (elapsed != nullptr) {
    const uint32_t after = sltmgcs(err);
    if (err != nullptr && err->slercoer != 0) return err->slercoer;
    *elapsed = (after - before) * 10000u;
  }
  return 0;
}

}  // extern "C"
