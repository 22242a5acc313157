// Calendar files: opening the file of a calendar's short name under the
// installation home, and the eras and deviations that follow the built-in
// ones. Every count and record read from a file is checked against what
// the file holds: a short read, a wrong magic or a text that is not
// terminated within its field makes the entry unavailable, never read past.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/os/os_services.h"
#include "nls/calendars/calendars.h"
#include "nls/boot/nls_bytes.h"

namespace {

constexpr size_t kHomeMax = 511;
constexpr char kCalendarPrefix[] = "xcommon/nls/lxecal";
constexpr char kCalendarSuffix[] = ".nlb";

// Reads exactly n bytes at offset; false on any shortfall.
bool read_at(int fd, uint32_t offset, uint8_t* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd, buf + done, n - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

// The header of a calendar's file: its era and deviation counts. False when
// there is no file or the magic is wrong.
struct file_header {
  uint16_t eras;
  uint16_t deviations;
};

bool read_header(slxcfh* f, file_header* h) {
  uint8_t b[LXE_FILE_HEADER];
  if (!read_at(f->fd, 0, b, sizeof b) || lxrd4(b) != LXE_FILE_MAGIC) return false;
  h->eras = lxrd2(b + 4);
  h->deviations = lxrd2(b + 6);
  return true;
}

// Copies a text field of an era record: the length byte must leave room for
// the NUL within the field, and the field must hold that NUL there.
bool era_text(const uint8_t* field, size_t size, uint8_t length, char* out, uint8_t* outlen) {
  if (length >= size || field[length] != 0 || memchr(field, 0, length) != nullptr) return false;
  memcpy(out, field, length);
  out[length] = '\0';
  *outlen = length;
  return true;
}

// Era k of the calendar's file.
bool file_era(const lxecdef* cal, uint32_t k, lxeera* era) {
  slxcfh* f = slxefot(cal->lxecdsht, "r", kCalendarSuffix);
  if (!f) return false;
  file_header h{};
  uint8_t r[LXE_ERA_RECORD];
  bool ok = read_header(f, &h) && k < h.eras &&
            read_at(f->fd, LXE_FILE_HEADER + LXE_ERA_RECORD * k, r, sizeof r);
  slxcfct(f);
  if (!ok) return false;
  lxeera e{};
  ok = era_text(r + 0, LXE_ERA_NAME_SIZE, r[94], e.lxeeranam, &e.lxeeranml) &&
       era_text(r + 31, LXE_ERA_ABBR_SIZE, r[95], e.lxeeraabb, &e.lxeeraabl) &&
       era_text(r + 47, LXE_ERA_NAME_SIZE, r[96], e.lxeerat3, &e.lxeerat3l) &&
       era_text(r + 78, LXE_ERA_ABBR_SIZE, r[97], e.lxeerat4, &e.lxeerat4l);
  if (!ok) return false;
  e.lxeerafst = static_cast<int32_t>(lxrd4(r + 100));
  e.lxeeralst = static_cast<int32_t>(lxrd4(r + 104));
  *era = e;
  return true;
}

}  // namespace

extern "C" {

slxcfh* slxefot(const char* shortname, const char* mode, const char* suffix) {
  char home[kHomeMax + 1];
  slerc err{};
  ptrdiff_t n = slctbhome(&err, home, kHomeMax);
  if (n <= 0) return nullptr;
  size_t len = static_cast<size_t>(n);
  if (home[len - 1] != '/') home[len++] = '/';
  if (len + strlen(shortname) + 22 > kHomeMax) return nullptr;
  char path[kHomeMax + 1];
  int w = snprintf(path, sizeof path, "%.*s%s%s%s", static_cast<int>(len), home, kCalendarPrefix,
                   shortname, suffix);
  if (w < 0 || static_cast<size_t>(w) >= sizeof path) return nullptr;
  auto* f = static_cast<slxcfh*>(calloc(1, sizeof(slxcfh)));
  if (!f) return nullptr;
  if (strcmp(mode, "r") == 0) {
    f->fd = open(path, O_RDONLY | O_CLOEXEC);
  } else {
    f->fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  if (f->fd < 0) {
    free(f);
    return nullptr;
  }
  return f;
}

int lxegera(const lxecdef* cal, int32_t index, lxeera* era) {
  // A calendar without built-in eras never reads eras from its file.
  if (index < 0 || cal->lxecdner == 0) return 0;
  if (index < cal->lxecdner) {
    *era = cal->lxecdera[index];
    lxeera next;
    if (index == cal->lxecdner - 1 && file_era(cal, 0, &next)) era->lxeeralst = next.lxeerafst - 1;
    return 1;
  }
  return file_era(cal, static_cast<uint32_t>(index - cal->lxecdner), era) ? 1 : 0;
}

int lxegdev(const lxecdef* cal, int32_t index, lxedev* dev) {
  if (index < 0) return 0;
  if (index < cal->lxecdndv) {
    *dev = cal->lxecddev[index];
    return 1;
  }
  const uint32_t k = static_cast<uint32_t>(index - cal->lxecdndv);
  slxcfh* f = slxefot(cal->lxecdsht, "r", kCalendarSuffix);
  if (!f) return 0;
  file_header h{};
  uint8_t r[LXE_DEV_RECORD];
  bool ok = read_header(f, &h) && k < h.deviations &&
            read_at(f->fd, LXE_FILE_HEADER + LXE_ERA_RECORD * uint32_t{h.eras} + LXE_DEV_RECORD * k,
                    r, sizeof r);
  slxcfct(f);
  if (!ok) return 0;
  dev->lxedevjul = static_cast<int32_t>(lxrd4(r));
  dev->lxedevwrd = static_cast<int32_t>(lxrd4(r + 4));
  dev->lxedevadj = static_cast<int16_t>(lxrd2(r + 8));
  return 1;
}

}  // extern "C"
