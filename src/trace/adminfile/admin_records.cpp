// Taking, freeing and growing the records of an administration file, shared
// with the other processes of the host through the file's locks.
#include <sched.h>
#include <time.h>

#include "trace/adminfile/admin_file.h"
#include "trace/adminfile/admin_file_internal.h"

namespace {

bool hint_lock(epcregctx *ctx) { return epcio_lock(ctx->fh, kHintLock, kWordLen); }
void hint_unlock(epcregctx *ctx) { epcio_unlock(ctx->fh, kHintLock, kWordLen); }

uint32_t hint_mask(const epcregctx *ctx) { return epcget32(epciohdr_of(ctx)->hintmask); }

// With the hint lock held and the mapping current: takes the lowest hint
// out of the mask into *off and releases the lock. False when the mask is
// empty (the lock is released too).
bool pop_hint(epcregctx *ctx, uint32_t *off) {
  epciohdr *h = epciohdr_of(ctx);
  uint32_t mask = epcget32(h->hintmask);
  const int32_t i = epcioffs(mask);
  if (i < 0) {
    hint_unlock(ctx);
    return false;
  }
  mask &= ~(1u << i);
  epcput32(h->hintmask, mask);
  *off = epcget32(h->hints[i]);
  hint_unlock(ctx);
  return true;
}

// With the hint lock held and the mapping current: stores off in the lowest
// free hint slot. False when every slot is in use.
bool push_hint(epcregctx *ctx, uint32_t off) {
  epciohdr *h = epciohdr_of(ctx);
  const uint32_t mask = epcget32(h->hintmask);
  const int32_t i = epcioffs(~mask);
  if (i < 0) return false;
  epcput32(h->hints[i], off);
  epcput32(h->hintmask, mask | (1u << i));
  return true;
}

// With the hint lock held: remaps when needed and tries the record the
// lowest hint names; the lock is released. None when the record was taken;
// 324325 first when it was not free, another number when the remap failed.
epcstatvec *take_hinted(epcregctx *ctx, uint32_t recsize, uint8_t **rec, uint32_t marker) {
  epcstatvec *sv = epciomcheck(ctx);
  if (sv != nullptr) {
    hint_unlock(ctx);
    return epcstat_add(sv, EPC_ST_TAKEN);
  }
  uint32_t off = 0;
  if (!pop_hint(ctx, &off)) return epcstat_new(EPC_ST_TAKEN);
  return epciomstill_free(ctx, off, recsize, rec, marker);
}

}  // namespace

extern "C" void epciomupdate_and_unlock(sepcfile *fh, uint32_t off, uint32_t recsize, uint8_t *rec,
                                        uint32_t marker) {
  epciorec *r = reinterpret_cast<epciorec *>(rec);
  epcput32(r->marker, marker);
  epcput32(r->offset, off);
  epcio_unlock(fh, off, recsize);
}

extern "C" epcstatvec *epciomstill_free(epcregctx *ctx, uint32_t off, uint32_t recsize,
                                        uint8_t **rec, uint32_t marker) {
  *rec = nullptr;
  // Hints and search positions name records by offset; one that is not a
  // whole record of the current mapping is not free.
  if (off >= ctx->maplen || !epciorec_ok(ctx, off, recsize)) return epcstat_new(EPC_ST_TAKEN);
  if (!epcio_lock(ctx->fh, off, recsize)) return epcstat_new(EPC_ST_TAKEN);
  epcstatvec *sv = epciomcheck(ctx);
  if (sv != nullptr || !epciorec_ok(ctx, off, recsize)) {
    epcio_unlock(ctx->fh, off, recsize);
    return epcstat_add(sv, EPC_ST_TAKEN);
  }
  uint8_t *r = ctx->addr + off;
  if (epcget32(r) != 0) {
    epcio_unlock(ctx->fh, off, recsize);
    return epcstat_new(EPC_ST_TAKEN);
  }
  epciomupdate_and_unlock(ctx->fh, off, recsize, r, marker);
  *rec = r;
  return nullptr;
}

extern "C" epcstatvec *epciomfirst_free(epcregctx *ctx, uint32_t recsize, uint8_t **rec,
                                        uint32_t marker) {
  *rec = nullptr;
  epcstatvec *sv = epciomcheck(ctx);
  if (sv != nullptr) return epcstat_add(sv, EPC_ST_TAKEN);
  while (hint_mask(ctx) != 0) {
    // The hint lock is held only for a few reads and writes: try again at
    // once, letting the holder run.
    if (!hint_lock(ctx)) {
      sched_yield();
      continue;
    }
    sv = take_hinted(ctx, recsize, rec, marker);
    if (sv == nullptr) return nullptr;
    if (epcstat_first(sv) != EPC_ST_TAKEN) return sv;
    epcstat_free(sv);
  }
  sv = epcimscan_for_free(ctx, recsize, 0, rec, marker);
  return sv == nullptr ? nullptr : epcstat_add(sv, EPC_ST_TAKEN);
}

extern "C" epcstatvec *epcimscan_for_free(epcregctx *ctx, uint32_t recsize, uint32_t start,
                                          uint8_t **rec, uint32_t marker) {
  *rec = nullptr;
  uint64_t off = start != 0 ? start : EPCIO_HDRSIZE;
  bool have = false;        // a record has been taken for the caller
  uint32_t taken = 0;       // its offset
  uint32_t extensions = 0;  // extensions made by this search
  uint32_t hinted = 0;      // hints added by this search
  epcstatvec *sv = nullptr;
  for (;;) {
    uint8_t *r = nullptr;
    if (!have && hint_mask(ctx) != 0 && hint_lock(ctx)) {
      sv = take_hinted(ctx, recsize, rec, marker);
      if (sv == nullptr) return nullptr;
      if (epcstat_first(sv) != EPC_ST_TAKEN) return sv;
      epcstat_free(sv);
    }
    sv = off + recsize > 0xFFFFFFFFull ? epcstat_new(EPC_ST_END)
                                       : epciomread(ctx, static_cast<uint32_t>(off), recsize, &r);
    if (sv != nullptr) {
      if (epcstat_first(sv) != EPC_ST_END) return epcstat_add(sv, EPCIO_ST_SEARCH);
      epcstat_free(sv);
      // Past the end: done when a record was taken, else grow the file.
      if (have) break;
      if (++extensions > EPCIO_MAX_EXTENSIONS) return epcstat_new(EPCIO_ST_EXTEND);
      uint32_t cont = EPCIO_HDRSIZE;
      sv = epciomextend(ctx, recsize, &cont);
      if (sv != nullptr) return epcstat_add(sv, EPCIO_ST_EXTEND);
      off = cont;
      continue;
    }
    if (epcget32(r) == 0) {
      if (!have) {
        uint8_t *got = nullptr;
        sv = epciomstill_free(ctx, static_cast<uint32_t>(off), recsize, &got, marker);
        if (sv == nullptr) {
          have = true;
          taken = static_cast<uint32_t>(off);
        } else if (epcstat_first(sv) != EPC_ST_TAKEN) {
          return sv;
        } else {
          epcstat_free(sv);
        }
      } else if (hint_mask(ctx) != EPCIO_FULLMASK && hint_lock(ctx)) {
        // Further free records become hints for later allocations.
        sv = epciomcheck(ctx);
        if (sv != nullptr) {
          hint_unlock(ctx);
          return epcstat_add(sv, EPC_ST_TAKEN);
        }
        if (hinted >= EPCIO_HINTS || !push_hint(ctx, static_cast<uint32_t>(off))) {
          hint_unlock(ctx);
          break;
        }
        ++hinted;
        hint_unlock(ctx);
      }
    }
    off += recsize;
  }
  // The record is addressed through the mapping as it is now.
  if (!epciorec_ok(ctx, taken, recsize)) return epcstat_new(EPCIO_ST_READ);
  *rec = ctx->addr + taken;
  return nullptr;
}

extern "C" epcstatvec *epciomextend(epcregctx *ctx, uint32_t recsize, uint32_t *cont) {
  *cont = EPCIO_HDRSIZE;
  const uint32_t count = epcget32(epciohdr_of(ctx)->extcount);
  if (count == 0) return epcstat_new(EPCIO_ST_NOEXTEND);
  const uint64_t grow = uint64_t{count} * recsize;
  void *zeros = grow <= 0xFFFFFFFFull ? epcmem_alloc(static_cast<size_t>(grow)) : nullptr;
  if (zeros == nullptr) return epcstat_new(EPCIO_ST_EXT_NOMEM);
  // Someone else is growing the file: search again from the start once it
  // has grown, after a pause that lets the holder finish its one write.
  if (!epcio_lock(ctx->fh, kExtendLock, kWordLen)) {
    epcmem_free(zeros);
    struct timespec pause = {0, 1000 * 1000};
    nanosleep(&pause, nullptr);
    return nullptr;
  }
  epcstatvec *sv = nullptr;
  epciohdr *h = epciohdr_of(ctx);
  const uint32_t size = epcget32(h->fsize);
  if (ctx->maplen == size) {
    // The new records go where the header says the file ends, so that a
    // process that died between writing records and counting them leaves
    // no gap between the header's size and the records.
    // Records added past an end that is not on a record boundary could
    // never be read as records: the search would extend again and again,
    // writing its whole allowance of extensions into the file on every
    // allocation before it gave up. Such a file cannot grow.
    if (uint64_t{size} + grow > 0xFFFFFFFFull || (size - EPCIO_HDRSIZE) % recsize != 0) {
      sv = epcstat_new(EPCIO_ST_EXT_WRITE);
    } else if (sepcffseek(ctx->fh, size, SEPCF_SET) != 0) {
      sv = epcstat_new(EPCIO_ST_SEEK);
    } else {
      *cont = size;
      if (sepcffwrite(zeros, static_cast<size_t>(grow), 1, ctx->fh) != 1) {
        sv = epcstat_new(EPCIO_ST_EXT_WRITE);
      } else {
        epcput32(h->fsize, static_cast<uint32_t>(size + grow));
        sv = epciomcheck(ctx);
        if (sv != nullptr) sv = epcstat_add(sv, EPC_ST_TAKEN);
      }
    }
    epcio_unlock(ctx->fh, kExtendLock, kWordLen);
  } else {
    // The file grew meanwhile.
    epcio_unlock(ctx->fh, kExtendLock, kWordLen);
    sv = epciomcheck(ctx);
    if (sv != nullptr) sv = epcstat_add(sv, EPC_ST_TAKEN);
  }
  epcmem_free(zeros);
  return sv;
}

extern "C" epcstatvec *epcimfree_record(epcregctx *ctx, uint8_t *rec, uint32_t recsize) {
  // The record is known by its place in the mapping, which a remap moves.
  if (ctx->addr == nullptr || rec < ctx->addr || rec >= ctx->addr + ctx->maplen)
    return epcstat_new(EPCIO_ST_READ);
  const uint32_t off = static_cast<uint32_t>(rec - ctx->addr);
  if (!epciorec_ok(ctx, off, recsize)) return epcstat_new(EPCIO_ST_READ);
  epcstatvec *sv = epciomcheck(ctx);
  if (sv != nullptr) return epcstat_add(sv, EPC_ST_TAKEN);
  if (!epciorec_ok(ctx, off, recsize)) return epcstat_new(EPCIO_ST_READ);
  uint8_t *r = ctx->addr + off;
  memset(r + sizeof(epciorec), 0, recsize - sizeof(epciorec));
  epcput32(r, 0);
  // Hint it when the hint lock is free; otherwise a later search finds it.
  if (hint_mask(ctx) != EPCIO_FULLMASK && hint_lock(ctx)) {
    sv = epciomcheck(ctx);
    if (sv == nullptr) push_hint(ctx, off);
    hint_unlock(ctx);
    if (sv != nullptr) return epcstat_add(sv, EPC_ST_TAKEN);
  }
  return nullptr;
}

extern "C" epcstatvec *epcimset_extend(epcregctx *ctx, uint32_t count) {
  epcstatvec *sv = epciomcheck(ctx);
  if (sv != nullptr) return epcstat_add(sv, EPC_ST_TAKEN);
  if (!epcio_lock(ctx->fh, kExtendLock, kWordLen)) return epcstat_new(EPC_ST_TAKEN);
  sv = epciomcheck(ctx);
  if (sv == nullptr) epcput32(epciohdr_of(ctx)->extcount, count == 0 ? EPCIO_EXTEND : count);
  epcio_unlock(ctx->fh, kExtendLock, kWordLen);
  return sv == nullptr ? nullptr : epcstat_add(sv, EPC_ST_TAKEN);
}
