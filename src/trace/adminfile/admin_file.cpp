// Creating, mapping and remapping the administration files, and reading
// their records.
#include "trace/adminfile/admin_file.h"

#include "trace/adminfile/admin_file_internal.h"

namespace {

// The largest file the 32-bit size word describes.
constexpr uint64_t kMaxFile = 0xFFFFFFFFull;

}  // namespace

// The size is computed in 64 bits, so a large count cannot wrap past the limit check. All 32 hints
// are set even when count is smaller: with 10 records of 100 bytes the file is 1156 bytes and
// hints 10 to 31 point at 1156 and beyond. That does no harm, because epciomstill_free answers
// 324325 for an offset outside the mapping and the taker moves on.
extern "C" sepcfile *epciocreate(const char *path, uint32_t count, uint32_t recsize,
                                 uint32_t creation, uint32_t extcount) {
  if (recsize < sizeof(epciorec)) return nullptr;
  const uint64_t size = uint64_t{count} * recsize + EPCIO_HDRSIZE;
  if (size > kMaxFile) return nullptr;
  sepcfile *fh = sepcffopen(path, SEPCF_RDWR | SEPCF_CREATE | SEPCF_TRUNC);
  if (fh == nullptr) return nullptr;
  epciohdr h{};
  epcput32(h.format, 1);
  epcput32(h.fsize, static_cast<uint32_t>(size));
  epcput32(h.hintmask, EPCIO_FULLMASK);
  for (uint32_t i = 0; i < EPCIO_HINTS; ++i) epcput32(h.hints[i], EPCIO_HDRSIZE + i * recsize);
  epcput32(h.creation, creation);
  epcput32(h.extcount, extcount);
  bool ok = sepcffwrite(&h, sizeof h, 1, fh) == 1 && sepcffseek(fh, EPCIO_HDRSIZE, SEPCF_SET) == 0;
  if (ok && count > 0) {
    // One zeroed record is written count times; a zero marker is what makes a record free.
    void *zeros = epcmem_alloc(recsize);
    ok = zeros != nullptr;
    for (uint32_t i = 0; ok && i < count; ++i) ok = sepcffwrite(zeros, recsize, 1, fh) == 1;
    epcmem_free(zeros);
  }
  if (!ok) {
    sepcffclose(fh);
    return nullptr;
  }
  return fh;
}

extern "C" int32_t epciounmap(epcregctx *ctx) {
  if (ctx->addr == nullptr) return 0;
  const int32_t rc = sepcmunmap(ctx->fh, ctx->addr, ctx->maplen);
  // The mapping is forgotten only once it is really gone, so after a failure ctx still describes
  // it.
  if (rc == 0) {
    ctx->addr = nullptr;
    ctx->maplen = 0;
  }
  return rc;
}

// The size is settled before unmapping, since the header is read through the old mapping. A first
// mapping takes the file system's size: if the file holds 1656 bytes but its header says 1156, the
// next epciomcheck sees the difference and remaps to 1156. Record pointers obtained earlier are
// invalid after a remap.
extern "C" epcstatvec *epciommap_file(epcregctx *ctx) {
  if (ctx->fh == nullptr) return epcstat_new(EPCIO_ST_SIZE);
  const int64_t real = sepcffsize(ctx->fh->fd);
  if (real < 0) return epcstat_new(EPCIO_ST_SIZE);
  // The size to map: the header's when mapped, else the file system's. A
  // header that claims more than the file holds, or a file too small for
  // its header, cannot be mapped safely.
  const int64_t want = ctx->addr != nullptr ? int64_t{epcget32(epciohdr_of(ctx)->fsize)} : real;
  if (want < int64_t{EPCIO_HDRSIZE} || want > real || uint64_t(want) > kMaxFile)
    return epcstat_new(SEPC_ST_MMAP);
  const int32_t urc = epciounmap(ctx);
  if (urc != 0) return epcstat_new(urc);
  void *addr = nullptr;
  const int32_t mrc = sepcmmap(&addr, ctx->fh, static_cast<size_t>(want), 0);
  if (mrc != 0) return epcstat_new(mrc);
  ctx->addr = static_cast<uint8_t *>(addr);
  ctx->maplen = static_cast<uint32_t>(want);
  return nullptr;
}

extern "C" epcstatvec *epciomcheck(epcregctx *ctx) {
  if (ctx->addr != nullptr && ctx->maplen == epcget32(epciohdr_of(ctx)->fsize)) return nullptr;
  return epciommap_file(ctx);
}

extern "C" int32_t epciorec_ok(const epcregctx *ctx, uint32_t off, uint32_t recsize) {
  // These tests come first because the next line subtracts the header size unsigned and divides by
  // recsize.
  if (ctx->addr == nullptr || recsize < sizeof(epciorec) || off < EPCIO_HDRSIZE) return 0;
  if ((off - EPCIO_HDRSIZE) % recsize != 0) return 0;
  // With 280-byte records and 716 bytes mapped, offset 436 ends exactly at 716 and passes, while
  // 716 would end at 996 and fails.
  return uint64_t{off} + recsize <= ctx->maplen ? 1 : 0;
}

extern "C" epcstatvec *epciomread(epcregctx *ctx, uint32_t off, uint32_t recsize, uint8_t **rec) {
  *rec = nullptr;
  epcstatvec *sv = epciomcheck(ctx);
  if (sv != nullptr) return epcstat_add(sv, EPCIO_ST_READ);
  // epcimscan_for_free takes this -1 as the end of the records and then stops or grows the file; a
  // failed remap carries another number first.
  if (!epciorec_ok(ctx, off, recsize)) return epcstat_new(EPC_ST_END);
  *rec = ctx->addr + off;
  return nullptr;
}

extern "C" int32_t epcioread(void *buf, sepcfile *fh, size_t n, void **out) {
  void *own = nullptr;
  if (buf == nullptr) {
    own = epcmem_alloc(n);
    if (own == nullptr) return EPC_ST_NOMEM;
    buf = own;
  }
  const int64_t got = sepcffread(buf, 1, n, fh);
  int32_t rc = 0;
  // For n of 280, reading 0 bytes gives -1, 100 bytes gives 257 and 280 gives 0. A buffer
  // allocated here is freed on failure; on success it passes to the caller through out.
  if (got == 0 && n > 0)
    rc = EPC_ST_END;
  else if (got < 0 || static_cast<uint64_t>(got) != n)
    rc = EPCIO_ST_READ;
  if (rc != 0) {
    epcmem_free(own);
    return rc;
  }
  if (out != nullptr) *out = buf;
  return 0;
}

extern "C" int64_t epciosize_of_file(int fd, sepcfile *fh) {
  if (fd >= 0) return sepcffsize(fd);
  if (fh != nullptr) return sepcffsize(fh->fd);
  return -1;
}

extern "C" int64_t epciooffset(sepcfile *fh) { return sepcffoffset(fh); }

// The builtin is undefined for 0, hence the separate case. push_hint passes the inverted mask to
// find a free slot: mask 1011 in binary gives slot 2.
extern "C" int32_t epcioffs(uint32_t mask) { return mask == 0 ? -1 : __builtin_ctz(mask); }

extern "C" int32_t epcioappend_files(sepcfile *dst, sepcfile *src) {
  const int64_t size = epciosize_of_file(-1, src);
  if (size == 0) return 0;
  if (size < 0) return EPCIO_ST_SIZE;
  if (sepcffseek(dst, 0, SEPCF_END) != 0 || sepcffseek(src, 0, SEPCF_SET) != 0)
    return EPCIO_ST_APPEND_SEEK;
  void *buf = epcmem_alloc(static_cast<size_t>(size));
  if (buf == nullptr) return EPC_ST_NOMEM;
  int32_t rc = 0;
  // The whole source is one item, so a short read does not count as 1 and nothing is written.
  if (sepcffread(buf, static_cast<size_t>(size), 1, src) != 1)
    rc = EPCIO_ST_APPEND_READ;
  else if (sepcffwrite(buf, static_cast<size_t>(size), 1, dst) != 1)
    rc = EPCIO_ST_APPEND_WRITE;
  epcmem_free(buf);
  return rc;
}

// Locks of the header and records.

bool epcio_lock(sepcfile *fh, uint32_t start, uint32_t len) {
  // Any failure counts as not held. POSIX record locks belong to the process, so they do not keep
  // its own threads apart.
  return sepclckf(fh, SEPC_SETLK, SEPC_WRLCK, start, SEPCF_SET, len) == 0;
}

void epcio_unlock(sepcfile *fh, uint32_t start, uint32_t len) {
  sepclckf(fh, SEPC_SETLK, SEPC_UNLCK, start, SEPCF_SET, len);
}
