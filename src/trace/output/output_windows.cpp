// The append path of collection files: output windows, the data file's
// size limit, the byte-0 lock and facility registration records.
#include "trace/output/output_windows.h"

#include "trace/files/collection_files.h"
#include "trace/regid/registration_ids.h"

namespace {

// Appends bytes to the target file at once.
int32_t write_out(epcactcol *desc, const uint8_t *buf, uint32_t n, sepcfile *target) {
  // epciouflush_out_wdw takes its byte count from the descriptor, not from an argument, so it has
  // to be set first.
  desc->wwrite = n;
  return epciouflush_out_wdw(desc, buf, target);
}

void append(uint8_t *dst, uint32_t *at, const uint8_t *src, uint32_t n) {
  if (n == 0 || src == nullptr) return;
  memcpy(dst + *at, src, n);
  *at += n;
}

}  // namespace

extern "C" int32_t epciouget_new_wdw(uint32_t size, uint8_t **buf, uint32_t *used) {
  *buf = static_cast<uint8_t *>(epcmem_alloc(size));
  if (*buf == nullptr) return EPC_ST_NOMEM;
  *used = 0;
  return 0;
}

extern "C" int32_t epciouwrite_file(const epciowreq *req) {
  sepcfile *fh = req->fh;
  bool locked = false;
  // Each try returns at once when another process holds byte 0, so this spins without pausing for
  // up to 8000 tries.
  for (uint32_t i = 0; i < EPCOUT_LOCK_TRIES && !locked; ++i)
    locked = sepclckf(fh, SEPC_SETLK, SEPC_WRLCK, 0, SEPCF_SET, 1) == 0;
  if (!locked) {
    sepclckf(fh, SEPC_SETLK, SEPC_UNLCK, 0, SEPCF_SET, 1);
    return EPCOUT_ST_LOCK;
  }
  int32_t rc = 0;
  // Seeking under the lock puts the record after whatever other processes have appended. The
  // buffer is passed as one item of n bytes, so a partial write, say 60 of 100, counts as 0 items
  // and gives status 40.
  if (sepcffseek(fh, 0, SEPCF_END) != 0 || sepcffwrite(req->buf, req->n, 1, fh) != 1)
    rc = EPCOUT_ST_SHORT;
  sepclckf(fh, SEPC_SETLK, SEPC_UNLCK, 0, SEPCF_SET, 1);
  return rc;
}

extern "C" int32_t epciouflush_out_wdw(epcactcol *desc, const uint8_t *buf, sepcfile *target) {
  if (target == nullptr) return EPCOUT_ST_NOFILE;
  if (desc->maxsize != 0 && target == desc->dat) {
    const int64_t size = epciosize_of_file(-1, target);
    // Reaching the limit exactly is allowed: with maxsize 1000 and 900 bytes in the file, 100 more
    // pass and 101 give 167.
    if (size < 0 || size + desc->wwrite > desc->maxsize) return EPCOUT_ST_TOOBIG;
  }
  const epciowreq req = {target, buf, desc->wwrite};
  return epciouwrite_file(&req);
}

extern "C" int32_t epc_write_datacapture_file(const uint8_t *hdr, int32_t hdrlen,
                                              const uint8_t *data, int32_t datalen,
                                              const uint8_t *extra, int32_t extralen,
                                              epcactcol *desc, sepcfile *target) {
  if (target != nullptr && target == desc->cdf) {
    // Definition records go out whole, at once, without a length word.
    if (hdrlen <= 0) return hdrlen == 0 ? 0 : EPCOUT_ST_NEGATIVE;
    uint8_t *buf = static_cast<uint8_t *>(epcmem_alloc(static_cast<uint32_t>(hdrlen)));
    if (buf == nullptr) return EPC_ST_NOMEM;
    memcpy(buf, hdr, static_cast<uint32_t>(hdrlen));
    const int32_t rc = write_out(desc, buf, static_cast<uint32_t>(hdrlen), target);
    epcmem_free(buf);
    return rc;
  }
  if (hdrlen < 0 || datalen < 0 || extralen < 0) return EPCOUT_ST_NEGATIVE;
  const int64_t size64 = int64_t{hdrlen} + datalen + extralen;
  if (size64 == 0) return 0;
  // Leaves room for the length word, so need below cannot exceed INT32_MAX.
  if (size64 > INT32_MAX - 4) return EPCOUT_ST_NEGATIVE;
  // A descriptor whose window could not be had takes no records.
  if (desc->window == nullptr) return EPC_ST_NOMEM;
  const uint32_t size = static_cast<uint32_t>(size64);
  const uint32_t need = size + 4;
  // Records stay in order: what the window holds is written before a record that does not fit.
  // With wcap 1000 and wused 900, a 120-byte record needs 124, so the 900 bytes go out and it
  // starts the empty window. If that write fails, wused is kept and the new record is not taken.
  if (need > desc->wcap || need + desc->wused > desc->wcap) {
    if (desc->wused != 0) {
      const int32_t rc = write_out(desc, desc->window, desc->wused, target);
      if (rc != 0) return rc;
      desc->wused = 0;
    }
  }
  uint8_t *buf = desc->window;
  uint32_t at = desc->wused;
  // A record larger than the whole window bypasses it through a buffer of its own, after the flush
  // above has emptied the window.
  const bool alone = need > desc->wcap;
  if (alone) {
    buf = static_cast<uint8_t *>(epcmem_alloc(need));
    if (buf == nullptr) return EPC_ST_NOMEM;
    at = 0;
  }
  // The length word counts the three parts but not its own 4 bytes, and is stored in the machine's
  // byte order.
  append(buf, &at, reinterpret_cast<const uint8_t *>(&size), sizeof size);
  append(buf, &at, hdr, static_cast<uint32_t>(hdrlen));
  append(buf, &at, data, static_cast<uint32_t>(datalen));
  append(buf, &at, extra, static_cast<uint32_t>(extralen));
  if (!alone) {
    desc->wused = at;
    return 0;
  }
  const int32_t rc = write_out(desc, buf, need, target);
  epcmem_free(buf);
  return rc;
}

extern "C" int32_t epc__write_fac_reg_record(const uint8_t *facrec, epcactcol *desc,
                                             const uint8_t *detail, uint32_t pid) {
  const epcfacrec *f = reinterpret_cast<const epcfacrec *>(facrec);
  epccdfrec rec{};
  epccdffacregid &r = rec.facregid;
  r.type = CDF_FAC_REGID;
  r.epid = pid;
  sepctime now{};
  epcstatvec *sv = sepct_seconds(&now);
  if (sv != nullptr) return epcstat_take(sv);
  r.time = now.sec;
  r.usec = now.usec;
  r.vendor = epcget32(f->prodid);
  r.fac_num = epcget32(f->facnum);
  if (detail != nullptr) {
    const epcriddet *d = reinterpret_cast<const epcriddet *>(detail);
    r.cfnum = epcget32(d->item);
    r.cf_val = epcget32(d->value);
    memcpy(r.regid, d->text, strnlen(reinterpret_cast<const char *>(d->text), EPCRID_TEXT_MAX));
  }
  // The text may fill its field without a terminator, hence the bounded length; rec started
  // zeroed, so a shorter text stays zero-padded.
  memcpy(r.fac_ver, f->factext, strnlen(reinterpret_cast<const char *>(f->factext), EPCFAC_TEXT_SIZE));
  uint8_t disk[512];
  const uint32_t n = epccdfencode(&rec, disk, sizeof disk);
  if (n == 0) return EPCF_ST_CDF_WRITE;
  return epc_write_datacapture_file(disk, static_cast<int32_t>(n), nullptr, 0, nullptr, 0, desc,
                                    desc->cdf);
}
