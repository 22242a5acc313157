// Host, user, clock and processor information, and the reporting callback.
#include "core/os/os_services.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <time.h>

#include <algorithm>
#include <string_view>

namespace {

// The system's utsname answer, cached after the first successful uname call.
struct utsname slgsinfo;
bool slgsst = false;
// A 65-byte field holds at most 64 characters and a NUL; the copies and formats below take their
// bounds from these field sizes.
static_assert(sizeof slgsinfo.nodename == 65, "utsname fields are 65 characters");

// The unexpanded text of the type-0 system description line, with its NUL.
constexpr char kHomeLine[] = "TUMBIX_HOME = ?\n";
// 16 characters and the NUL. slgsds relies on this when it falls back to the unexpanded line.
static_assert(sizeof kHomeLine == 17);

}  // namespace

extern "C" int32_t slgunm(slerc* err) {
  slseti(err);
  if (slgsst) return 1;
  if (uname(&slgsinfo) != 0) {
    if (err != nullptr) {
      err->slercoer = SLERC_UNAME;
      err->slercerrno = errno;
    }
    return 0;
  }
  // Set only after uname succeeded, so a failed call leaves the cache unused and the next call
  // asks again.
  slgsst = true;
  return 1;
}

// The name is cut to size and gets no NUL: "alpha" with size 3 gives "alp" and 3. Callers must use
// the returned length.
extern "C" size_t slghst(slerc* err, char* buf, size_t size) {
  if (slgunm(err) == 0) return 0;
  if (buf == nullptr) return 0;
  const size_t n = std::min(strnlen(slgsinfo.nodename, sizeof slgsinfo.nodename), size);
  memcpy(buf, slgsinfo.nodename, n);
  return n;
}

// Type 0 ends its text with a NUL within size; types 1 to 5 write only the counted bytes, cut to
// size, with no NUL.
extern "C" size_t slgsds(int32_t type, char* buf, size_t size) {
  if (buf == nullptr || size == 0) return 0;
  if (type == 0) {
    slerc err{};
    size_t n = 0;
    sltln(&err, kHomeLine, sizeof kHomeLine, buf, size - 1, &n);
    if (n == 0) {
      // Expansion failed or did not fit, so the raw line replaces whatever sltln left in buf: size
      // 10 takes 9 characters, size 18 or more takes all 16.
      n = size <= sizeof kHomeLine ? size - 1 : sizeof kHomeLine - 1;
      memcpy(buf, kHomeLine, n);
    }
    buf[n] = '\0';
    return n;
  }
  if (type < 1 || type > 5) return 0;
  slerc err{};
  if (slgunm(&err) == 0) return 0;
  struct Line {
    const char* label;
    const char* value;
  };
  const Line lines[] = {
      {"System name", slgsinfo.sysname}, {"Node name", slgsinfo.nodename},
      {"Release", slgsinfo.release},     {"Version", slgsinfo.version},
      {"Machine", slgsinfo.machine},
  };
  const Line& line = lines[type - 1];
  // The extra 32 bytes cover the longest label (11), the colon, tab, newline and NUL, so snprintf
  // never cuts and len is the true length.
  char text[sizeof slgsinfo.version + 32];
  const int len = snprintf(text, sizeof text, "%s:\t%.*s\n", line.label,
                           static_cast<int>(sizeof slgsinfo.version), line.value);
  if (len < 0) return 0;
  const size_t n = std::min(static_cast<size_t>(len), size);
  memcpy(buf, text, n);
  return n;
}

// Fills out with local time, year down to milliseconds; on failure out stays untouched and err
// holds the reason.
extern "C" void slgtd(slerc* err, uint16_t out[8]) {
  slseti(err);
  struct timeval tv;
  struct tm tm;
  if (gettimeofday(&tv, nullptr) != 0 || localtime_r(&tv.tv_sec, &tm) == nullptr) {
    if (err != nullptr) {
      err->slercoer = SLERC_CLOCK_DATE;
      err->slercerrno = errno;
    }
    return;
  }
  if (out == nullptr) return;
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
  out[0] = static_cast<uint16_t>(tm.tm_year + 1900);
  out[1] = static_cast<uint16_t>(tm.tm_mon + 1);
  out[2] = static_cast<uint16_t>(tm.tm_mday);
  out[3] = static_cast<uint16_t>(tm.tm_hour);
  out[4] = static_cast<uint16_t>(tm.tm_min);
  out[5] = static_cast<uint16_t>(tm.tm_sec);
  out[6] = static_cast<uint16_t>(tv.tv_usec / 1000);
  out[7] = 0;
}

namespace {

// Seconds and microseconds as centiseconds in wrapping 32-bit arithmetic.
uint32_t centiseconds(const struct timeval& tv) {
  // 100 s and 259999 us give 10025. The value wraps after about 497 days, so compare readings by
  // unsigned subtraction.
  return static_cast<uint32_t>(tv.tv_sec) * 100u + static_cast<uint32_t>(tv.tv_usec / 10000);
}

}  // namespace

// 0 can also be a genuine reading at the wrap; only err tells a failure apart.
extern "C" uint32_t slgcs(slerc* err) {
  slseti(err);
  struct timeval tv;
  if (gettimeofday(&tv, nullptr) != 0) {
    if (err != nullptr) {
      err->slercoer = SLERC_CLOCK_CS;
      err->slercerrno = errno;
    }
    return 0;
  }
  return centiseconds(tv);
}

extern "C" uint32_t slcpu(slerc* err) {
  slseti(err);
  struct rusage ru;
  if (getrusage(RUSAGE_SELF, &ru) != 0) {
    if (err != nullptr) {
      err->slercoer = SLERC_CPU_TIME;
      err->slercerrno = errno;
    }
    return 0;
  }
  // User and system time are truncated separately: 19999 us of each gives 2, not 3.
  return centiseconds(ru.ru_utime) + centiseconds(ru.ru_stime);
}

extern "C" uint32_t slcpuc(slerc* err) {
  slseti(err);
  const int n = get_nprocs();
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}

// Unlike its neighbours it leaves err uncleared, since the code stored there is what the callback
// receives.
extern "C" int32_t slgei(slerc* err, slgeifn fn, void* ctx) {
  if (fn == nullptr) return 0;
  return fn(ctx, err != nullptr ? err->slercoer : 0, 0);
}

extern "C" void slseti(slerc* err) {
  if (err != nullptr) memset(err, 0, sizeof *err);
}
