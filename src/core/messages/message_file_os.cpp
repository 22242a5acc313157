// Operating-system layer of the message files: building a file's name,
// opening, closing and reading it block by block. Every operation clears
// its error record first and reports through it; none pushes on the error
// stack.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/messages/message_files.h"
#include "core/utils/small_utils.h"

namespace {

// The seal of an open file record: the bytes "quib" in memory order.
uint32_t slmsseal() {
  // Copying the bytes keeps their order in memory on any host. slmsop sets the seal, slmscl clears
  // it, and reads and size queries refuse a record without it.
  uint32_t s = 0;
  std::memcpy(&s, "quib", sizeof s);
  return s;
}

void slmsclr(slerc *err) {
  if (err != nullptr) std::memset(err, 0, sizeof *err);
}

void slmsfail(slerc *err, int32_t code, int32_t eno) {
  if (err == nullptr) return;
  err->slercoer = code;
  err->slercerrno = eno;
}

// Appends the lower-cased text to buf at *len; false when it does not fit
// with its NUL.
bool slmsappendlower(char *buf, size_t *len, const char *text, size_t n) {
  // Equality is refused too, as the NUL needs the last byte; buf and *len are then unchanged.
  if (*len + n >= SLMS_NAMESZ) return false;
  lcmlo(buf + *len, text, n);
  *len += n;
  buf[*len] = '\0';
  return true;
}

}  // namespace

// Builds the default name and returns its length, or 0 on failure. Only the part after the home is
// lower-cased: product "Prod", facility "Fac" and language "US" add "/prod/mesg/facus.msb".
extern "C" size_t slmsbfn(slerc *err, char *buf, const char *product,
                          const char *facility, const char *lang) {
  slmsclr(err);
  if (buf == nullptr || product == nullptr || facility == nullptr ||
      lang == nullptr) {
    slmsfail(err, SLMS_TOOLONG, 0);
    return 0;
  }
  buf[0] = '\0';
  // A separate record keeps the home lookup's own error out of err, which gets SLMS_NOHOME
  // instead.
  slerc envr{};
  const ptrdiff_t home = slctbhome(&envr, buf, SLMS_NAMESZ - 1);
  if (home < 0) {
    // Without the home there is no default place to look in.
    slmsfail(err, SLMS_NOHOME, 0);
    if (err != nullptr) err->slercose[0] = SLMS_NOHOME;
    buf[0] = '\0';
    return 0;
  }
  size_t len = static_cast<size_t>(home);
  buf[len] = '\0';
  // Compared before lower-casing, so only the exact spelling "du2" is redirected.
  const char *prod = std::strcmp(product, "du2") == 0 ? "guicommon/du2" : product;
  char rel[SLMS_NAMESZ];
  const int n = std::snprintf(rel, sizeof rel, "/%s/mesg/%s%s.msb", prod,
                              facility, lang);
  // snprintf returns the length it wanted, so a value at or above the buffer size means the name
  // was cut.
  if (n < 0 || static_cast<size_t>(n) >= sizeof rel ||
      !slmsappendlower(buf, &len, rel, static_cast<size_t>(n))) {
    slmsfail(err, SLMS_TOOLONG, 0);
    buf[0] = '\0';
    return 0;
  }
  return len;
}

// Lower-cases the file name but not dir, and puts a slash before dir: "opt/Msgs" with "Fac" and
// "US" gives "/opt/Msgs/facus.msb". An empty dir gives the bare name, relative to the working
// directory.
extern "C" size_t slmsbdf(slerc *err, char *buf, const char *dir,
                          const char *facility, const char *lang) {
  slmsclr(err);
  if (buf == nullptr || dir == nullptr || facility == nullptr ||
      lang == nullptr) {
    slmsfail(err, SLMS_TOOLONG, 0);
    return 0;
  }
  char name[SLMS_NAMESZ];
  const int n =
      std::snprintf(name, sizeof name, "%s%s.msb", facility, lang);
  if (n < 0 || static_cast<size_t>(n) >= sizeof name) {
    slmsfail(err, SLMS_TOOLONG, 0);
    return 0;
  }
  lcmlo(name, name, static_cast<size_t>(n));
  const int w = dir[0] != '\0'
                    ? std::snprintf(buf, SLMS_NAMESZ, "/%s/%s", dir, name)
                    : std::snprintf(buf, SLMS_NAMESZ, "%s", name);
  if (w < 0 || static_cast<size_t>(w) >= SLMS_NAMESZ) {
    slmsfail(err, SLMS_TOOLONG, 0);
    buf[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(w);
}

extern "C" int32_t slmsop(slerc *err, const char *path, slmsfd *fd) {
  slmsclr(err);
  if (path == nullptr || fd == nullptr) {
    slmsfail(err, SLMS_OPEN, EINVAL);
    return -1;
  }
  const int d = open(path, O_RDONLY | O_CLOEXEC);
  if (d < 0) {
    slmsfail(err, SLMS_OPEN, errno);
    return -1;
  }
  // The record is written only on success; a failed open leaves it as it was.
  fd->fd = d;
  fd->seal = slmsseal();
  return 0;
}

extern "C" int32_t slmscl(slerc *err, slmsfd *fd) {
  slmsclr(err);
  // The seal stops a second close, which could hit another file that has since been given the same
  // number.
  if (fd == nullptr || fd->seal != slmsseal()) {
    slmsfail(err, SLMS_NOSEAL, 0);
    return -1;
  }
  const int r = close(fd->fd);
  // Saved at once, before later calls can change errno.
  const int eno = errno;
  // The record is retired even when close fails, so nobody retries on a number that may be in use
  // again.
  fd->seal = 0;
  fd->fd = -1;
  if (r != 0) {
    slmsfail(err, SLMS_CLOSE, eno);
    return -1;
  }
  return 0;
}

extern "C" int32_t slmsrd(slerc *err, slmsfd *fd, uint32_t offset, void *buf,
                          uint32_t len, void **out) {
  slmsclr(err);
  if (fd == nullptr || fd->seal != slmsseal() || buf == nullptr) {
    slmsfail(err, SLMS_RDSEAL, 0);
    return -1;
  }
  // Seek and read share the descriptor's position, so callers must not overlap on one record;
  // lmsagb1 holds the handle's lock around its reads.
  if (lseek(fd->fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    slmsfail(err, SLMS_SEEK, errno);
    return -1;
  }
  auto *p = static_cast<uint8_t *>(buf);
  uint32_t got = 0;
  // One read may return less than asked: 200 bytes, then 312, complete a 512-byte block. An
  // interrupted read is repeated.
  while (got < len) {
    const ssize_t r = read(fd->fd, p + got, len - got);
    if (r < 0 && errno == EINTR) continue;
    // End of file is reported as SLMS_SHORT with errno 0, a real read error with its errno. The
    // buffer may be partly filled by then.
    if (r <= 0) {
      slmsfail(err, SLMS_SHORT, r < 0 ? errno : 0);
      return -1;
    }
    got += static_cast<uint32_t>(r);
  }
  if (out != nullptr) *out = buf;
  return 0;
}

extern "C" int64_t slmsfsz(slerc *err, slmsfd *fd) {
  slmsclr(err);
  if (fd == nullptr || fd->seal != slmsseal()) {
    slmsfail(err, SLMS_RDSEAL, 0);
    return -1;
  }
  struct stat st {};
  if (fstat(fd->fd, &st) != 0) {
    slmsfail(err, SLMS_SEEK, errno);
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

extern "C" int32_t slmstr(slerc *err, char *dst, const char *src,
                          size_t size) {
  slmsclr(err);
  if (dst == nullptr || src == nullptr) {
    slmsfail(err, SLMS_TOOLONG, 0);
    return -1;
  }
  const size_t n = std::strlen(src);
  // All or nothing: size 4 takes "abc" with its NUL, while "abcd" is refused and dst stays
  // untouched.
  if (n >= size) {
    slmsfail(err, SLMS_TOOLONG, 0);
    return -1;
  }
  std::memcpy(dst, src, n + 1);
  return 0;
}
