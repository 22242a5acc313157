// Operating-system file layer: opening and closing files, the handle
// records of the standard streams, flushing, and the error records of the
// layer.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "core/files/file_objects.h"
#include "core/files/os_files_internal.h"

namespace {

// Stream mode and descriptor flags of one open type.
struct slfimode {
  const char *mode;
  int flags;
};

// The mode row of an open type; false for a type that names no direction.
bool slfimoderow(uint16_t opty, uint16_t acc, slfimode *row) {
  const bool in = (opty & LFIOPTY_INPUT) != 0;
  const bool out = (opty & LFIOPTY_OUTPUT) != 0;
  if (in && out) {
    *row = {"r+", O_RDWR};
  } else if (in) {
    *row = {"r", O_RDONLY};
  } else if (out && acc == LFIACC_RANDOM) {
    *row = {"w+", O_RDWR | O_CREAT | O_TRUNC};
  } else if (out) {
    *row = {"w", O_WRONLY | O_CREAT | O_TRUNC};
  } else if ((opty & LFIOPTY_APPEND) != 0) {
    // Append never creates: the file must be there.
    *row = {"a", O_WRONLY | O_APPEND};
  } else {
    return false;
  }
  return true;
}

void slfinomem(lfictx *ctx, uint8_t *mark, const char *where) {
  lfirec(ctx, mark, LFIERR_NOMEM, 0, static_cast<int>(lwsfttxp), where, 0);
}

// Releases what a failed open made.
void slfiopdrop(lfictx *ctx, slfihr *hr, uint8_t *mark) {
  if (hr->mode_slfihr != nullptr && lfipfree(ctx, hr->mode_slfihr, mark) != 0)
    lfirec(ctx, mark, LFIERR_RELEASE, 0, static_cast<int>(lwsfttxp), "slfiop()",
           0);
  if (lfipfree(ctx, hr, mark) != 0)
    lfirec(ctx, mark, LFIERR_RELEASE, 0, static_cast<int>(lwsfttxp), "slfifp()",
           0);
}

}  // namespace

void slfierr(lfictx *ctx, uint8_t *mark, int32_t msgno, int32_t err,
             const char *where) {
  if (err >= 0 && where != nullptr)
    lfirec(ctx, mark, msgno, 0, static_cast<int>(lwsftsb4), &err,
           static_cast<int>(lwsfttxp), where, 0);
  else if (err >= 0)
    lfirec(ctx, mark, msgno, 0, static_cast<int>(lwsftsb4), &err, 0);
  else if (where != nullptr)
    lfirec(ctx, mark, msgno, 0, static_cast<int>(lwsfttxp), where, 0);
  else
    lfirec(ctx, mark, msgno, 0, 0);
}

extern "C" slfihr *slfiop(lfictx *ctx, slfisn *name, uint16_t opty,
                          uint16_t acc, uint16_t rf, uint16_t, int32_t stream,
                          uint8_t *mark) {
  auto *hr = static_cast<slfihr *>(lfipmalloc(ctx, sizeof(slfihr), mark));
  if (hr == nullptr) {
    slfinomem(ctx, mark, "slfiop");
    return nullptr;
  }
  std::memset(hr, 0, sizeof *hr);
  hr->fd_slfihr = -1;
  hr->name_slfihr = name;
  slfimode row{};
  if (name == nullptr || name->name_slfisn == nullptr ||
      !slfimoderow(opty, acc, &row)) {
    slfierr(ctx, mark, stream != 0 ? LFIERR_FOPEN : LFIERR_OPEN, EINVAL,
            nullptr);
    slfiopdrop(ctx, hr, mark);
    return nullptr;
  }
  const size_t mlen = std::strlen(row.mode);
  hr->mode_slfihr = static_cast<char *>(lfipmalloc(ctx, mlen + 2, mark));
  if (hr->mode_slfihr == nullptr) {
    slfinomem(ctx, mark, "slfiop");
    slfiopdrop(ctx, hr, mark);
    return nullptr;
  }
  std::memcpy(hr->mode_slfihr, row.mode, mlen + 1);
  if ((rf & LFILRF_BIN) != 0) std::strcat(hr->mode_slfihr, "b");

  // The temporary file of a protected write has a name anyone can guess:
  // a symbolic link planted there must not send the data elsewhere.
  int flags = row.flags;
  if ((opty & LFIOPTY_PROT) != 0) flags |= O_NOFOLLOW;
  hr->oflags_slfihr = flags;
  const int fd = slfix_open(name->name_slfisn, flags, SLFI_CREATEMODE);
  int err = errno;
  // A stream is the C library's buffer over the same descriptor, so that
  // append opens it without creating it, like a descriptor open.
  FILE *fp = nullptr;
  if (fd >= 0 && stream != 0) {
    fp = fdopen(fd, hr->mode_slfihr);
    if (fp == nullptr) {
      err = errno;
      close(fd);
    }
  }
  if (fd < 0 || (stream != 0 && fp == nullptr)) {
    slfierr(ctx, mark, stream != 0 ? LFIERR_FOPEN : LFIERR_OPEN, err, nullptr);
    slfiopdrop(ctx, hr, mark);
    return nullptr;
  }
  if (stream != 0) {
    hr->stream_slfihr = fp;
    hr->kind_slfihr = SLFIH_STREAM;
  } else {
    hr->kind_slfihr = SLFIH_DESCRIPTOR;
  }
  hr->fd_slfihr = fd;
  return hr;
}

extern "C" int32_t slfipmod(lfictx *ctx, slfihr *hr, const slfisn *target,
                            uint8_t *mark) {
  struct stat st {};
  if (stat(target->name_slfisn, &st) != 0) return 0;
  if (slfix_fchmod(hr->fd_slfihr, st.st_mode & 0777) != 0) {
    slfierr(ctx, mark, LFIERR_OPEN, errno, nullptr);
    return -2;
  }
  return 0;
}

extern "C" slfihr *slfigf(lfictx *ctx, int32_t stream, uint8_t *mark) {
  FILE *fp = nullptr;
  switch (stream) {
    case 1:
      fp = stdin;
      break;
    case 2:
      fp = stdout;
      break;
    case 3:
      fp = stderr;
      break;
    default:
      lfirec(ctx, mark, LFIERR_INTERNAL, LFIIC_BADKIND,
             static_cast<int>(lwsfttxp), "slfigf", 0);
      return nullptr;
  }
  auto *hr = static_cast<slfihr *>(lfipmalloc(ctx, sizeof(slfihr), mark));
  if (hr == nullptr) {
    slfinomem(ctx, mark, "slfigf");
    return nullptr;
  }
  hr->stream_slfihr = fp;
  hr->fd_slfihr = 0;
  hr->kind_slfihr = SLFIH_STREAM;
  hr->name_slfihr = nullptr;
  hr->mode_slfihr = nullptr;
  hr->oflags_slfihr = 0;
  return hr;
}

extern "C" int32_t slficl(lfictx *ctx, slfihr *hr, uint8_t *mark) {
  if (hr->kind_slfihr == SLFIH_STREAM) {
    FILE *fp = hr->stream_slfihr;
    hr->stream_slfihr = nullptr;
    hr->fd_slfihr = -1;
    // fclose writes out what the stream still holds: its failure is a
    // failed write.
    if (fp != nullptr && slfix_fclose(fp) != 0) {
      slfierr(ctx, mark, LFIERR_FCLOSE, errno, "slficl");
      return -2;
    }
    return 0;
  }
  const int fd = hr->fd_slfihr;
  hr->fd_slfihr = -1;
  if (fd >= 0 && slfix_close(fd) != 0) {
    slfierr(ctx, mark, LFIERR_CLOSE, errno, "slficl");
    return -2;
  }
  return 0;
}

extern "C" int32_t slfiff(lfictx *ctx, slfihr *hr, uint8_t *mark) {
  if (hr == nullptr) return 0;
  bool failed = false;
  if (hr->mode_slfihr != nullptr && lfipfree(ctx, hr->mode_slfihr, mark) != 0) {
    lfirec(ctx, mark, LFIERR_RELEASE, 0, static_cast<int>(lwsfttxp), "slfiff()",
           0);
    failed = true;
  }
  if (lfipfree(ctx, hr, mark) != 0) {
    lfirec(ctx, mark, LFIERR_RELEASE, 0, static_cast<int>(lwsfttxp), "slfiff()",
           0);
    failed = true;
  }
  if (failed) {
    lfirec(ctx, mark, LFIERR_SYSTEM, 0, static_cast<int>(lwsfttxp), "slfiff",
           0);
    return -2;
  }
  return 0;
}

extern "C" int32_t slfifl(lfictx *ctx, slfihr *hr, uint8_t *mark) {
  if (hr->kind_slfihr == SLFIH_STREAM) {
    if (slfix_fflush(hr->stream_slfihr) != 0) {
      slfierr(ctx, mark, LFIERR_FFLUSH, errno, nullptr);
      return -2;
    }
    return 0;
  }
  // A device or pipe has nothing to sync: only a failure to store data is
  // a failure here.
  if (slfix_fsync(hr->fd_slfihr) != 0 && errno != EINVAL) {
    slfierr(ctx, mark, LFIERR_CLOSE, errno, "slfifl");
    return -2;
  }
  return 0;
}

extern "C" int32_t slfisync(lfictx *ctx, slfihr *hr, uint8_t *mark) {
  if (slfifl(ctx, hr, mark) != 0) return -2;
  // The flush of a stream only hands its data to the system.
  if (hr->kind_slfihr != SLFIH_STREAM) return 0;
  if (slfix_fsync(hr->fd_slfihr) != 0 && errno != EINVAL) {
    slfierr(ctx, mark, LFIERR_CLOSE, errno, "slfisync");
    return -2;
  }
  return 0;
}
