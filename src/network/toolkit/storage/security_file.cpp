// Security files: opening, positioning, the header and entries.
//
// A file is outside input: every count and length read from it is checked
// before it is used, and a word is taken only when all four of its bytes
// were read.
#include "network/toolkit/storage/security_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "network/common/files/os_files.h"
#include "network/toolkit/common/toolkit_trace.h"

namespace {

// Reads and writes security files on stdio streams. A stream is opened from a mode table, its
// magic and version are written or checked, and entries or bare counts then follow at the stream's
// current position. That position is the only state carried from call to call, so a caller has to
// do the header first and then the contents in file order, or reposition with nzdfr_reset. Words
// go through one pair of big-endian helpers, which keeps the format independent of the host, and
// step failures are reduced to the one status the routine gives for them.
struct nzdf_kind {
  uint32_t kind;
  uint32_t magic;
};

// Magics of the file kinds. Kind 13 is this system's own choice.
constexpr nzdf_kind kMagics[] = {
    {NZDF_KIND_1, 0xA0DE9512u},       {NZDF_KIND_ENCKEY, 0xC001BABEu},
    {NZDF_KIND_CLEARKEY, 0xF30DC221u}, {NZDF_KIND_CERT, 0xCAFE01AFu},
    {NZDF_KIND_6, 0xD34A7EC0u},        {NZDF_KIND_10, 0x5810CABBu},
    {NZDF_KIND_WALLET, 0xDEDEAAEDu},   {NZDF_KIND_CERTREQ, 0xC3E7A13Du},
    {NZDF_KIND_TRUST, 0xCD00AACBu},    {NZDF_KIND_ETRUST, 0x5D0EA1CCu},
};

// A mode is spelled twice, once as flags for open and once as a string for fdopen, and the two
// must ask for compatible access. The name is used in the trace only.
struct nzdf_mode {
  uint32_t mode;
  int flags;
  const char *stream;
  const char *name;
};

// Only O_TRUNC empties a file here. The "wb" of the write-only row does not, because fdopen,
// unlike fopen, never truncates: the descriptor is already open when it is called.
constexpr nzdf_mode kModes[] = {
    {NZDF_READ_ONLY, O_RDONLY, "rb", "READ ONLY"},
    {NZDF_WRITE_ONLY, O_WRONLY | O_CREAT, "wb", "WRITE ONLY"},
    {NZDF_READ_WRITE, O_RDWR | O_CREAT, "r+b", "READ and WRITE"},
    {NZDF_TRUNCATE, O_WRONLY | O_CREAT | O_TRUNC, "wb", "TRUNCATE"},
};

// A failing step, named in the trace.
void nzdf_step(nzctx *ctx, int32_t fn, const char *step, nzerror st) {
  nzutr_textval(ctx, fn, step, st);
}

// The most significant byte goes first whatever the host's order: 0xCAFE01AF is stored as CA FE 01
// AF.
void nzdf_put32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t nzdf_get32(const uint8_t *p) {
  // Each byte is widened to an unsigned word before its shift. Left as it is, it would be promoted
  // to a signed int, and a first byte of 0x80 or more shifted by 24 would run into the sign bit.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Reads exactly len bytes; false at the end of the file or on an error.
bool nzdf_read(FILE *fh, void *buf, size_t len) {
  auto *p = static_cast<uint8_t *>(buf);
  // One read may deliver less than was asked, so the loop goes on from where the last one stopped.
  // A read of 0 bytes has to end it, or a file that is too short would keep it running forever. On
  // failure the buffer may already hold part of the data.
  while (len > 0) {
    slerc err{};
    size_t n = 0;
    if (snlfrd(&err, fh, p, len, &n) != 0 || n == 0) return false;
    p += n;
    len -= n;
  }
  return true;
}

// The value is assigned only after all four bytes have arrived, so a failed read leaves *v as the
// caller set it.
bool nzdf_read32(FILE *fh, uint32_t *v) {
  uint8_t b[4];
  if (!nzdf_read(fh, b, sizeof b)) return false;
  *v = nzdf_get32(b);
  return true;
}

bool nzdf_write32(FILE *fh, uint32_t v) {
  uint8_t b[4];
  nzdf_put32(b, v);
  slerc err{};
  return snlfwrt(&err, fh, b, sizeof b) == 0;
}

}  // namespace

extern "C" {

// 0 can stand for "no such kind" because no magic in the table is 0. The header routines rely on
// this, and a new row must keep to it.
uint32_t nzdf_magic(uint32_t kind) {
  for (const nzdf_kind &k : kMagics)
    if (k.kind == kind) return k.magic;
  return 0;
}

nzerror snzdfo_open_file(nzctx *ctx, const char *path, uint32_t mode, FILE **fh) {
  // Every return below passes through nzutr_exit, which pairs the exit with this entry. A new
  // return path has to do the same.
  nzutr_entry(ctx, NZFN_SNZDFO_OPEN_FILE);
  const nzdf_mode *m = nullptr;
  for (const nzdf_mode &k : kModes)
    if (k.mode == mode) m = &k;
  // This check has to come before the trace call, which reads the mode's name through m.
  if (m == nullptr || path == nullptr || fh == nullptr)
    return nzutr_exit(ctx, NZFN_SNZDFO_OPEN_FILE, NZERROR_FILE_BAD_PERMISSION);
  if (nzutraced(ctx))
    nzutrace(ctx, NZ_TRL_SUPPORT, NZFN_SNZDFO_OPEN_FILE, NZ_TRWORDS, NZMSG_PARAMTEXT, path,
             m->name);
  // Security files hold keys: one the toolkit creates is its owner's alone.
  const int fd = open(path, m->flags | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    if (nzutraced(ctx))
      nzutrace(ctx, NZ_TRL_ERROR, NZFN_SNZDFO_OPEN_FILE, NZ_TRWORDS, NZMSG_OSFAIL, "open");
    return nzutr_exit(ctx, NZFN_SNZDFO_OPEN_FILE, NZERROR_FILE_OSD_ERROR);
  }
  FILE *f = fdopen(fd, m->stream);
  if (f == nullptr) {
    // Until fdopen succeeds no stream owns the descriptor, so it must be closed here or it would
    // leak. Afterwards closing the stream closes it too.
    close(fd);
    if (nzutraced(ctx))
      nzutrace(ctx, NZ_TRL_ERROR, NZFN_SNZDFO_OPEN_FILE, NZ_TRWORDS, NZMSG_OSFAIL, "fdopen");
    return nzutr_exit(ctx, NZFN_SNZDFO_OPEN_FILE, NZERROR_FILE_OSD_ERROR);
  }
  *fh = f;
  return nzutr_exit(ctx, NZFN_SNZDFO_OPEN_FILE, NZERROR_OK);
}

nzerror nzdfo_open(nzctx *ctx, FILE **fh, const char *path, uint32_t pathlen, uint32_t mode) {
  nzutr_entry(ctx, NZFN_DFO_OPEN);
  // A longer path does not fit the buffer: refused, never cut short.
  if (fh == nullptr || path == nullptr || pathlen == 0 || pathlen >= NZDF_PATH_SIZE ||
      memchr(path, '\0', pathlen) != nullptr) {
    nzdf_step(ctx, NZFN_DFO_OPEN, "path", NZERROR_FILE_OPEN_FAILED);
    return nzutr_exit(ctx, NZFN_DFO_OPEN, NZERROR_FILE_OPEN_FAILED);
  }
  // The caller's path comes with a length and need not be terminated, so it is copied to get a
  // terminator. The longest accepted path, 255 bytes, leaves exactly the last byte of the buffer
  // for it. A zero byte inside the path was refused above because the system would stop there and
  // open a different, shorter name.
  char name[NZDF_PATH_SIZE];
  memcpy(name, path, pathlen);
  name[pathlen] = '\0';
  const nzerror st = snzdfo_open_file(ctx, name, mode, fh);
  // An unknown mode and a failed system open both come back as the same open failure; callers of
  // this routine cannot tell them apart.
  return nzutr_exit(ctx, NZFN_DFO_OPEN, st == NZERROR_OK ? st : NZERROR_FILE_OPEN_FAILED);
}

nzerror nzdfc_close(nzctx *ctx, FILE **fh) {
  nzutr_entry(ctx, NZFN_DFC_CLOSE);
  if (fh == nullptr || *fh == nullptr) return nzutr_exit(ctx, NZFN_DFC_CLOSE, NZERROR_FILE_CLOSE_FAILED);
  slerc err{};
  // Output may still sit in the stream's buffer until now, so a full disk can show up here first.
  // A writer should look at this status before it takes the file as stored.
  const int32_t rc = snlfchd(&err, *fh);
  // The stream is gone even when its close reports a failure.
  *fh = nullptr;
  return nzutr_exit(ctx, NZFN_DFC_CLOSE, rc == 0 ? NZERROR_OK : NZERROR_FILE_CLOSE_FAILED);
}

nzerror nzdfr_reset(nzctx *ctx, FILE **fh, int whence, long offset) {
  nzutr_entry(ctx, NZFN_DFR_RESET);
  if (fh == nullptr || *fh == nullptr) return nzutr_exit(ctx, NZFN_DFR_RESET, NZERROR_BAD_FILE_ID);
  slerc err{};
  return nzutr_exit(ctx, NZFN_DFR_RESET,
                    snlfsek(&err, *fh, whence, offset) == 0 ? NZERROR_OK : NZERROR_GENERIC);
}

nzerror nzdfse_seek_entry(nzctx *ctx) {
  nzutr_entry(ctx, NZFN_DFSE_SEEK_ENTRY);
  return nzutr_exit(ctx, NZFN_DFSE_SEEK_ENTRY, NZERROR_OK);
}

nzerror nzdfwmv_write_magic_version(nzctx *ctx, FILE **fh, uint32_t kind) {
  nzutr_entry(ctx, NZFN_DFWMV_WRITE_MAGIC_VERSION);
  if (fh == nullptr || *fh == nullptr)
    return nzutr_exit(ctx, NZFN_DFWMV_WRITE_MAGIC_VERSION, NZERROR_BAD_FILE_ID);
  // Nothing here seeks: the header goes wherever the stream stands, so the stream must be at the
  // start of the file. A failure on the version leaves the magic already written.
  const uint32_t magic = nzdf_magic(kind);
  // A kind outside the table would make a file no reader accepts.
  if (magic == 0 || !nzdf_write32(*fh, magic)) {
    nzdf_step(ctx, NZFN_DFWMV_WRITE_MAGIC_VERSION, "magic number", NZERROR_WRITE_MAGIC_VERSION);
    return nzutr_exit(ctx, NZFN_DFWMV_WRITE_MAGIC_VERSION, NZERROR_WRITE_MAGIC_VERSION);
  }
  if (!nzdf_write32(*fh, NZDF_VERSION)) {
    nzdf_step(ctx, NZFN_DFWMV_WRITE_MAGIC_VERSION, "version number", NZERROR_WRITE_MAGIC_VERSION);
    return nzutr_exit(ctx, NZFN_DFWMV_WRITE_MAGIC_VERSION, NZERROR_WRITE_MAGIC_VERSION);
  }
  return nzutr_exit(ctx, NZFN_DFWMV_WRITE_MAGIC_VERSION, NZERROR_OK);
}

nzerror nzdfrmv_read_magic_version(nzctx *ctx, FILE **fh, uint32_t kind) {
  nzutr_entry(ctx, NZFN_DFRMV_READ_MAGIC_VERSION);
  if (fh == nullptr || *fh == nullptr)
    return nzutr_exit(ctx, NZFN_DFRMV_READ_MAGIC_VERSION, NZERROR_BAD_FILE_ID);
  const uint32_t want = nzdf_magic(kind);
  uint32_t magic = 0, version = 0;
  // The test for 0 is needed for kinds without a magic. Without it, a file starting with four zero
  // bytes would match such a kind.
  if (want == 0 || !nzdf_read32(*fh, &magic) || magic != want) {
    nzdf_step(ctx, NZFN_DFRMV_READ_MAGIC_VERSION, "magic number", NZERROR_BAD_MAGIC_NUMBER);
    return nzutr_exit(ctx, NZFN_DFRMV_READ_MAGIC_VERSION, NZERROR_BAD_MAGIC_NUMBER);
  }
  if (!nzdf_read32(*fh, &version) || version != NZDF_VERSION) {
    nzdf_step(ctx, NZFN_DFRMV_READ_MAGIC_VERSION, "version number", NZERROR_BAD_VERSION_NUMBER);
    return nzutr_exit(ctx, NZFN_DFRMV_READ_MAGIC_VERSION, NZERROR_BAD_VERSION_NUMBER);
  }
  // The stream now stands just after the 8 header bytes, where the first entry or the bare count
  // begins.
  return nzutr_exit(ctx, NZFN_DFRMV_READ_MAGIC_VERSION, NZERROR_OK);
}

nzerror nzdfwc_write_count(nzctx *, FILE **fh, uint32_t value) {
  if (fh == nullptr || *fh == nullptr || !nzdf_write32(*fh, value)) return NZERROR_FILE_WRITE_FAILED;
  return NZERROR_OK;
}

nzerror nzdfrc_read_count(nzctx *, FILE **fh, uint32_t *value) {
  if (fh == nullptr || *fh == nullptr || value == nullptr || !nzdf_read32(*fh, value))
    return NZERROR_OBJECT_GET_FAILED;
  return NZERROR_OK;
}

nzerror nzdfwe_write_entry(nzctx *ctx, FILE **fh, uint32_t n, ...) {
  nzutr_entry(ctx, NZFN_DFWE_WRITE_ENTRY);
  FILE *f = fh != nullptr ? *fh : nullptr;
  // One field takes two words, a length and an address, so 2 is the smallest entry. Callers pass
  // twice the number of fields, and n must be even.
  if (n < 2 || f == nullptr) {
    nzdf_step(ctx, NZFN_DFWE_WRITE_ENTRY, "paramsize is bad", NZERROR_FILE_WRITE_FAILED);
    return nzutr_exit(ctx, NZFN_DFWE_WRITE_ENTRY, NZERROR_FILE_WRITE_FAILED);
  }
  // An entry of two fields with 3 and 5 bytes has n = 4. The file gets the word 4, the word 3,
  // three bytes, the word 5 and five bytes, 20 bytes in all.
  if (!nzdf_write32(f, n)) {
    nzdf_step(ctx, NZFN_DFWE_WRITE_ENTRY, "paramsize", NZERROR_FILE_WRITE_FAILED);
    return nzutr_exit(ctx, NZFN_DFWE_WRITE_ENTRY, NZERROR_FILE_WRITE_FAILED);
  }
  va_list ap;
  va_start(ap, n);
  nzerror st = NZERROR_OK;
  for (uint32_t left = n; left >= 2 && st == NZERROR_OK; left -= 2) {
    // The arguments are fetched by type, so a caller must pass each length as a real uint32_t. A
    // size_t or other wider integer there would be undefined behaviour.
    const uint32_t len = va_arg(ap, uint32_t);
    const void *data = va_arg(ap, const void *);
    if (!nzdf_write32(f, len)) {
      nzdf_step(ctx, NZFN_DFWE_WRITE_ENTRY, "size", NZERROR_FILE_WRITE_FAILED);
      st = NZERROR_FILE_WRITE_FAILED;
      break;
    }
    slerc err{};
    // An empty field is its length word alone, and its address may then be null.
    if (len != 0 && (data == nullptr || snlfwrt(&err, f, data, len) != 0)) {
      nzdf_step(ctx, NZFN_DFWE_WRITE_ENTRY, "data", NZERROR_FILE_WRITE_FAILED);
      st = NZERROR_FILE_WRITE_FAILED;
    }
  }
  // The loop leaves by break and not by return, so that va_end runs on failures too.
  va_end(ap);
  return nzutr_exit(ctx, NZFN_DFWE_WRITE_ENTRY, st);
}

nzerror nzdfre_read_entry(nzctx *ctx, FILE **fh, uint32_t m, ...) {
  nzutr_entry(ctx, NZFN_DFRE_READ_ENTRY);
  FILE *f = fh != nullptr ? *fh : nullptr;
  uint32_t count = 0;
  if (f == nullptr || !nzdf_read32(f, &count)) {
    nzdf_step(ctx, NZFN_DFRE_READ_ENTRY, "total entry size", NZERROR_OBJECT_GET_FAILED);
    return nzutr_exit(ctx, NZFN_DFRE_READ_ENTRY, NZERROR_OBJECT_GET_FAILED);
  }
  // A writer's k fields carry 2k words and a reader of k fields passes 3k:
  // the two agree exactly when the reader asks for what was written.
  if ((uint64_t{count} * 3 >> 1) != m) {
    // An odd count ends here too: 5 gives 15 >> 1 = 7, which is no multiple of 3. The product is
    // taken in 64 bits so that a huge count cannot wrap into a match: 2863311535 * 3 would leave
    // 13 in 32 bits, and 13 >> 1 is the 6 of a reader of two fields.
    nzdf_step(ctx, NZFN_DFRE_READ_ENTRY, "paramsize mismatch", NZERROR_OBJECT_GET_FAILED);
    return nzutr_exit(ctx, NZFN_DFRE_READ_ENTRY, NZERROR_OBJECT_GET_FAILED);
  }
  va_list ap;
  va_start(ap, m);
  nzerror st = NZERROR_OK;
  for (uint32_t left = m; left >= 3; left -= 3) {
    const uint32_t capacity = va_arg(ap, uint32_t);
    void *buf = va_arg(ap, void *);
    uint32_t *lenout = va_arg(ap, uint32_t *);
    uint32_t len = 0;
    if (!nzdf_read32(f, &len)) {
      nzdf_step(ctx, NZFN_DFRE_READ_ENTRY, "size", NZERROR_OBJECT_GET_FAILED);
      st = NZERROR_OBJECT_GET_FAILED;
      break;
    }
    // Since the length is handed out before the check, a caller can learn how long a refused field
    // was. After a failure it must not use this length to read its buffer.
    if (lenout != nullptr) *lenout = len;
    if (len > capacity || (len != 0 && buf == nullptr)) {
      nzdf_step(ctx, NZFN_DFRE_READ_ENTRY, "size", NZERROR_OBJECT_GET_FAILED);
      st = NZERROR_OBJECT_GET_FAILED;
      break;
    }
    // A failure here or above leaves the stream in the middle of the entry and any earlier fields
    // already filled in. The next entry cannot be read without repositioning the stream.
    if (len != 0 && !nzdf_read(f, buf, len)) {
      nzdf_step(ctx, NZFN_DFRE_READ_ENTRY, "data corrupted", NZERROR_OBJECT_GET_FAILED);
      st = NZERROR_OBJECT_GET_FAILED;
      break;
    }
  }
  va_end(ap);
  return nzutr_exit(ctx, NZFN_DFRE_READ_ENTRY, st);
}

}  // extern "C"
