// Operating-system file layer: reading, writing and positioning open files.
// Writes are whole or failures: the system may take part of the data (a
// nearly full disk, a signal), and the rest is offered again until all of
// it is written or the system refuses outright.
#include <limits.h>

#include <cstring>

#include "core/filenames/file_names.h"
#include "core/files/os_files_internal.h"
#include "nls/text/string_cursor.h"

namespace {

constexpr uint32_t kMaxCount = INT32_MAX;
constexpr uint32_t kMaxSeekStep = 2147483647u;

uint32_t slficap(uint32_t len) { return len < kMaxCount ? len : kMaxCount; }

// Writes len bytes to the stream; *done receives the bytes taken. 0, or
// the system error that stopped the write.
int slfifwall(FILE *fp, const uint8_t *data, size_t len, size_t *done) {
  *done = 0;
  while (*done < len) {
    errno = 0;
    const size_t n = slfix_fwrite(data + *done, len - *done, fp);
    *done += n;
    if (*done == len) break;
    const int err = errno;
    if (n == 0 && err != EINTR) return err != 0 ? err : EIO;
    // Progress, or an interrupted call: the stream may go on.
    clearerr(fp);
  }
  return 0;
}

// Writes len bytes to the descriptor; *done receives the bytes written.
// 0, or the system error that stopped the write.
int slfidwall(int fd, const uint8_t *data, size_t len, size_t *done) {
  *done = 0;
  while (*done < len) {
    const ssize_t n = slfix_write(fd, data + *done, len - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing makes no progress: the disk is full.
    if (n == 0) return ENOSPC;
    *done += static_cast<size_t>(n);
  }
  return 0;
}

// The stream write of slfiwrb and slfiws.
int32_t slfiwstream(lfictx *ctx, slfihr *hr, const void *data, uint32_t len,
                    const char *where, uint8_t *mark) {
  size_t done = 0;
  const int err = slfifwall(hr->stream_slfihr,
                            static_cast<const uint8_t *>(data), len, &done);
  if (err != 0) {
    slfierr(ctx, mark, LFIERR_FWRITE, err, where);
    return -2;
  }
  return 0;
}

// Bytes of the characters before the NUL that fgets ended the line with.
uint32_t slfilinelen(lfipli *li, const char *buf, uint32_t size) {
  const size_t n = strnlen(buf, size);
  if (li == nullptr || lfiplain(li)) return static_cast<uint32_t>(n);
  // A character cursor, so that a NUL byte inside a character is no end.
  lxstp c{};
  lxmcpen(buf, size, &c, &li->hnd_lfipli, &li->glo_lfipli);
  const auto *start = reinterpret_cast<const uint8_t *>(buf);
  while (c.lxstpcur.lxstpcon < start + size && *c.lxstpcur.lxstpcon != 0) {
    lxmfwdx(&c, &li->glo_lfipli);
    lxmskps(&c, &li->glo_lfipli);
  }
  return static_cast<uint32_t>(c.lxstpcur.lxstpcon - start);
}

}  // namespace

extern "C" int32_t slfirdb(lfictx *ctx, slfihr *hr, void *buf, uint32_t len,
                           uint8_t *mark) {
  len = slficap(len);
  for (;;) {
    bool failed = false;
    const size_t n = slfix_fread(buf, len, hr->stream_slfihr, &failed);
    if (n > 0) return static_cast<int32_t>(n);
    if (!failed) return -1;
    if (errno == EINTR) {
      clearerr(hr->stream_slfihr);
      continue;
    }
    slfierr(ctx, mark, LFIERR_FREAD, errno, "slfirdb");
    return -2;
  }
}

extern "C" int32_t slfirb(lfictx *ctx, slfihr *hr, void *buf, uint32_t size,
                          uint8_t *mark) {
  size = slficap(size);
  auto *p = static_cast<uint8_t *>(buf);
  uint32_t got = 0;
  while (got < size) {
    const ssize_t n = slfix_read(hr->fd_slfihr, p + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      slfierr(ctx, mark, LFIERR_READ, errno, "slfirb");
      return -2;
    }
    if (n == 0) break;
    got += static_cast<uint32_t>(n);
  }
  return got == 0 ? -1 : static_cast<int32_t>(got);
}

extern "C" int32_t slfirl(lfictx *, lfipli *, slfihr *hr, void *buf,
                          uint32_t size, int32_t *kind, uint8_t *) {
  *kind = SLFICK_BLOCK;
  for (;;) {
    const ssize_t n = slfix_read(hr->fd_slfihr, buf, slficap(size));
    if (n > 0) return static_cast<int32_t>(n);
    if (n == 0) return -1;
    if (errno != EINTR) return -2;
  }
}

extern "C" int32_t slfirs(lfictx *, lfipli *li, slfihr *hr, void *buf,
                          uint32_t size, int32_t *kind, uint8_t *) {
  *kind = SLFICK_LINE;
  FILE *fp = hr->stream_slfihr;
  const int room = static_cast<int>(size < INT_MAX ? size : INT_MAX);
  for (;;) {
    errno = 0;
    if (slfix_fgets(static_cast<char *>(buf), room, fp) != nullptr)
      return static_cast<int32_t>(
          slfilinelen(li, static_cast<const char *>(buf), size));
    if (feof(fp)) return -1;
    // A signal that arrived while fgets waited is no failure of the input.
    if (errno != EINTR) return -2;
    clearerr(fp);
  }
}

extern "C" int32_t slfiwrb(lfictx *ctx, slfihr *hr, const void *data,
                           uint32_t len, uint8_t *mark) {
  return slfiwstream(ctx, hr, data, len, "slfiwrb", mark);
}

extern "C" int32_t slfiws(lfictx *ctx, slfihr *hr, const void *data,
                          uint32_t len, uint8_t *mark) {
  return slfiwstream(ctx, hr, data, len, "slfiws", mark);
}

extern "C" int32_t slfiwb(lfictx *ctx, slfihr *hr, const void *data,
                          uint32_t len, uint8_t *mark) {
  len = slficap(len);
  size_t done = 0;
  const int err =
      slfidwall(hr->fd_slfihr, static_cast<const uint8_t *>(data), len, &done);
  if (err == 0) return static_cast<int32_t>(done);
  slfierr(ctx, mark, LFIERR_WRITE, err, "slfiwb");
  // The caller learns how much did reach the file.
  return done == 0 ? -2 : static_cast<int32_t>(done);
}

extern "C" int32_t slfiwl(lfictx *ctx, slfihr *hr, const void *data,
                          uint32_t len, uint8_t *mark) {
  size_t done = 0;
  const int err =
      slfidwall(hr->fd_slfihr, static_cast<const uint8_t *>(data), len, &done);
  if (err == 0) return 0;
  slfierr(ctx, mark, LFIERR_WRITE, err, "slfiwl");
  return -2;
}

extern "C" int64_t slfisk(lfictx *ctx, slfihr *hr, uint32_t reclo,
                          uint32_t rechi, uint16_t recl, uint8_t *mark) {
  const uint64_t rec = (static_cast<uint64_t>(rechi) << 32) | reclo;
  // The offset is computed in 64 bits; one beyond a file offset fails.
  if (recl != 0 && rec > static_cast<uint64_t>(INT64_MAX) / recl) {
    slfierr(ctx, mark, LFIERR_SEEKD, EOVERFLOW, "slfisk");
    return -2;
  }
  const auto offset = static_cast<off_t>(rec * recl);
  if (slfix_lseek(hr->fd_slfihr, offset, SEEK_SET) < 0) {
    slfierr(ctx, mark, LFIERR_SEEKD, errno, "slfisk");
    return -2;
  }
  return static_cast<int64_t>(rec);
}

extern "C" int32_t slfiskb(lfictx *ctx, FILE *fp, int32_t origin,
                           uint32_t distance, int32_t direction,
                           uint8_t *mark) {
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  uint32_t left = distance;
  do {
    const uint32_t step = left < kMaxSeekStep ? left : kMaxSeekStep;
    const long off =
        direction != 0 ? static_cast<long>(step) : -static_cast<long>(step);
    if (slfix_fseek(fp, off, whence) != 0) {
      slfierr(ctx, mark, LFIERR_SKB, errno, "slfiskb");
      return -2;
    }
    left -= step;
    // Later steps go on from where the last one left the stream.
    whence = SEEK_CUR;
  } while (left != 0);
  return 0;
}

extern "C" int32_t slfipstl(lfictx *, FILE *fp, uint64_t *pos, uint8_t *) {
  const off_t at = ftello(fp);
  if (at < 0) return -2;
  *pos = static_cast<uint64_t>(at);
  return 0;
}
