// Time texts of the gateway: HTTP dates for response headers and the local
// time form of its logs. Both are cut from the C library's fixed-format time
// text ("Thu Dec  3 08:05:09 2026\n"), so the day keeps that text's form,
// without a leading zero.
#include <string.h>

#include "gateway/sosd/sosd.h"

namespace {

// The fields of a fixed-format time text, in its order.
struct TimeFields {
  char weekday[8];
  char month[8];
  char day[8];
  char clock[16];
  char year[8];
};

// Splits text at runs of blanks and newlines into the five fields; false
// when the text ends before all were found or a field is longer than its
// slot.
bool split_time_text(const char *text, TimeFields *f) {
  char *slots[] = {f->weekday, f->month, f->day, f->clock, f->year};
  const size_t sizes[] = {sizeof f->weekday, sizeof f->month, sizeof f->day, sizeof f->clock,
                          sizeof f->year};
  const char *p = text;
  for (size_t i = 0; i < 5; ++i) {
    while (*p == ' ' || *p == '\n') ++p;
    size_t len = strcspn(p, " \n");
    if (len == 0 || len >= sizes[i]) return false;
    memcpy(slots[i], p, len);
    slots[i][len] = '\0';
    p += len;
  }
  return true;
}

// The current GMT text is kept per thread, so concurrent requests of the
// listener never see each other's time.
thread_local char current_gmt[32];

}  // namespace

extern "C" const char *swwwctg_CurrentTimeGMT(void) {
  time_t now = time(nullptr);
  struct tm tm;
  gmtime_r(&now, &tm);
  if (asctime_r(&tm, current_gmt) == nullptr) current_gmt[0] = '\0';
  return current_gmt;
}

extern "C" int swwwtgi_TimeGMTInternal(const struct tm *tm, char *buf, size_t size) {
  if (buf == nullptr) return 0;
  char text[32];
  TimeFields f;
  if (asctime_r(tm, text) == nullptr || !split_time_text(text, &f)) return 0;
  snprintf(buf, size, "%s, %s %s %s %s GMT", f.weekday, f.day, f.month, f.year, f.clock);
  return 1;
}

extern "C" int swwwtli_TimeLocalInternal(time_t t, char *buf, size_t size) {
  if (buf == nullptr) return 0;
  struct tm tm;
  char text[32];
  TimeFields f;
  if (localtime_r(&t, &tm) == nullptr || asctime_r(&tm, text) == nullptr ||
      !split_time_text(text, &f)) {
    return 0;
  }
  snprintf(buf, size, "%s/%s/%s:%s", f.day, f.month, f.year, f.clock);
  return 1;
}

extern "C" int swwwctl_CurrentTimeLocal(char *buf, size_t size) {
  if (buf == nullptr) return 0;
  return swwwtli_TimeLocalInternal(time(nullptr), buf, size);
}
