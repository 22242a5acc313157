// Host and process identity, process liveness, time and the exit hook of
// trace collection.
#include <errno.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "trace/os/sepc.h"

// Answers trace collection's questions about its host, user, process and clock, and turns system
// failures into this layer's results. The calls stand alone and keep no state between them;
// callers supply the buffers and structures that are filled. Host and resource queries report a
// number, while the two clock queries return a status vector, or null for success, and leave their
// output untouched on failure. Fault injection reaches the host name and those two clock queries
// alone.
extern "C" int32_t sepcoget_host(char *buf, size_t size) {
  if (buf == nullptr || size == 0) return SEPC_ST_HOST;
  if (sepcfault_due(SEPCFT_HOST) || gethostname(buf, size) != 0) {
    buf[0] = '\0';
    return SEPC_ST_HOST;
  }
  buf[size - 1] = '\0';  // a name cut at the buffer's end is not terminated by the system
  return 0;
}

extern "C" void sepcoget_login(char login[SEPC_LOGIN_SIZE]) {
  static constexpr char kNone[] = "NoUserId";
  struct passwd pw;
  struct passwd *found = nullptr;
  char scratch[1024];
  memset(login, 0, SEPC_LOGIN_SIZE);
  if (getpwuid_r(getuid(), &pw, scratch, sizeof scratch, &found) != 0 || found == nullptr ||
      found->pw_name == nullptr || found->pw_name[0] == '\0') {
    // The text is exactly 8 characters, so it fills login and its terminator is left out.
    memcpy(login, kNone, SEPC_LOGIN_SIZE);
    return;
  }
  // The first 8 characters, zero-filled, without a terminator at 8.
  memcpy(login, found->pw_name, strnlen(found->pw_name, SEPC_LOGIN_SIZE));
}

extern "C" uint32_t sepcoget_pid(void) { return static_cast<uint32_t>(getpid()); }

extern "C" void sepcoget_machine(char machine[SEPC_MACHINE_SIZE], char version[SEPC_MACHINE_SIZE]) {
  machine[0] = '\0';
  version[0] = '\0';
}

namespace {
// Widens before multiplying, then cuts to 32 bits: 2 s and 345678 us give 2000 + 345 = 2345.
uint32_t millis(const struct timeval &tv) {
  return static_cast<uint32_t>(static_cast<uint64_t>(tv.tv_sec) * 1000u +
                               static_cast<uint64_t>(tv.tv_usec) / 1000u);
}
}  // namespace

extern "C" int32_t sepcp_get_stats(uint32_t stats[SEPC_STATS]) {
  memset(stats, 0, SEPC_STATS * sizeof stats[0]);
  struct rusage ru;
  if (getrusage(RUSAGE_SELF, &ru) != 0) return 1;
  // Counters wrap at 32 bits, as the record's words do.
  stats[SEPC_STAT_USER_MS] = millis(ru.ru_utime);
  stats[SEPC_STAT_SYSTEM_MS] = millis(ru.ru_stime);
  stats[SEPC_STAT_MAXRSS_KB] = static_cast<uint32_t>(ru.ru_maxrss);
  stats[SEPC_STAT_MINFLT] = static_cast<uint32_t>(ru.ru_minflt);
  stats[SEPC_STAT_MAJFLT] = static_cast<uint32_t>(ru.ru_majflt);
  stats[SEPC_STAT_NVCSW] = static_cast<uint32_t>(ru.ru_nvcsw);
  stats[SEPC_STAT_NIVCSW] = static_cast<uint32_t>(ru.ru_nivcsw);
  return 0;
}

extern "C" int32_t sepcpping(int32_t pid) {
  // Ids read from the shared files may be anything: 0 and negative ids
  // name process groups or every process, never one process.
  if (pid <= 0) return 0;
  // Signal 0 runs the existence and permission checks without delivering anything. EPERM therefore
  // proves that the process exists.
  if (kill(static_cast<pid_t>(pid), 0) == 0) return 1;
  return errno == EPERM ? 1 : 0;
}

extern "C" int32_t sepceatexit(void (*fn)(void)) { return atexit(fn) == 0 ? 0 : -1; }

extern "C" epcstatvec *sepct_seconds(sepctime *t) {
  struct timeval tv;
  if (sepcfault_due(SEPCFT_TIME) || gettimeofday(&tv, nullptr) != 0)
    return epcstat_new(SEPC_ST_TIME);
  t->sec = static_cast<uint32_t>(tv.tv_sec);
  t->usec = static_cast<uint32_t>(tv.tv_usec);
  return nullptr;
}

extern "C" epcstatvec *sepct_epoch(sepcdate *d) {
  const time_t zero = 0;
  struct tm tm;
  if (sepcfault_due(SEPCFT_TIME) || localtime_r(&zero, &tm) == nullptr)
    return epcstat_new(SEPC_ST_TIME);
  // tm counts years from 1900 and months from 0. Being local time, the result depends on the zone:
  // five hours behind UTC it is 1969-12-31 19:00, from tm_year 69 and tm_mon 11.
  d->year = static_cast<uint16_t>(tm.tm_year + 1900);
  d->month = static_cast<uint8_t>(tm.tm_mon + 1);
  d->day = static_cast<uint8_t>(tm.tm_mday);
  d->hour = static_cast<uint8_t>(tm.tm_hour);
  d->minute = static_cast<uint8_t>(tm.tm_min);
  d->second = static_cast<uint8_t>(tm.tm_sec);
  return nullptr;
}

extern "C" void sepct_granularity(uint32_t *g) { *g = SEPC_GRANULARITY; }

extern "C" sepctime *sepct_copy_seconds(const sepctime *src, sepctime *dst) {
  dst->sec = src->sec;
  dst->usec = src->usec;
  return dst;
}

extern "C" int32_t sepct_sleep(uint32_t seconds) {
  struct timespec ts = {static_cast<time_t>(seconds), 0};
  // nanosleep writes the time left back into ts, so a signal restarts only the remainder and not
  // the full sleep.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
  return 0;
}
