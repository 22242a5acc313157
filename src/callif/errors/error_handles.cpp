// Recording errors in an error handle and reading them back.
//
// An error handle holds at most one diagnostic record, allocated from the
// environment's heap on the first error; every recording replaces number
// and text. Recording and reading hold the error handle's lock.
#include <string.h>

#include "callif/errors/error_handles.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"

namespace {

kpdGH *gen(kpdErr *e) { return &e->Gen_kpdErr.Gen_kpdGHM; }

// Makes sure the diagnostic record exists; false when it cannot be
// allocated. The caller holds the error handle's lock.
bool ensure_record(kpdErr *e, const char *comment) {
  kpdGH *g = gen(e);
  if ((g->Flags_kpdGH & KPU_ERR_DIAGREC) != 0) return true;
  kpdGH *envh = &g->Env_kpdGH->Gen_kpdEnv.Gen_kpdGHH.Gen_kpdGHM;
  e->DiagRecs_kpdErr = static_cast<kpdDiagRec *>(kpuhhalo(envh, sizeof(kpdDiagRec), comment));
  if (e->DiagRecs_kpdErr == nullptr) return false;
  g->Flags_kpdGH |= KPU_ERR_DIAGREC;
  return true;
}

// Finishes a recording whose text is in embuf with the given length.
void fill_record(kpdErr *e, int32_t errnum, size_t len) {
  e->errmsgl_kpdErr = static_cast<uint32_t>(len);
  e->RecNum_kpdErr = 1;
  e->DiagRecs_kpdErr->DwepErrNo_kpdDiagRec = errnum;
  e->DiagRecs_kpdErr->MsgText_kpdDiagRec = e->embuf_kpdErr;
}

bool valid_error(kpdErr *e) { return kpuhvld(e, KPU_HTYPE_ERROR) && kpuhvld(gen(e)->Env_kpdGH, KPU_HTYPE_ENV); }

// Copies at most len bytes of text into the record's buffer, terminated;
// the copied length.
size_t put_text(kpdErr *e, const char *text, size_t len) {
  const size_t room = e->embufsz_kpdErr > 0 ? e->embufsz_kpdErr - 1 : 0;
  const size_t n = text != nullptr ? (len < room ? len : room) : 0;
  if (n > 0) memcpy(e->embuf_kpdErr, text, n);
  e->embuf_kpdErr[n] = '\0';
  return n;
}

const char kpudiagcom[] = "DiagRecs_kpdErr alloc";

}  // namespace

extern "C" int32_t kpusebf(kpdErr *e, int32_t errnum, uint32_t flags) {
  if (!valid_error(e)) return KPU_INVALID_HANDLE;
  kpumxlck(gen(e));
  if (!ensure_record(e, kpudiagcom)) {
    kpumxulk(gen(e));
    return KPU_ERROR;
  }
  // The object layer's texts (KPU_SEBF_OBJECT) come from its error
  // operation once object mode makes an object environment; without one
  // the message file gives the text.
  (void)flags;
  const size_t len = kpugeml(errnum, e->embuf_kpdErr, e->embufsz_kpdErr);
  fill_record(e, errnum, len);
  kpumxulk(gen(e));
  return KPU_SUCCESS;
}

extern "C" int32_t kpusebh(kpdErr *e, int32_t errnum, hstdef *hst) {
  if (!valid_error(e)) return KPU_INVALID_HANDLE;
  kpumxlck(gen(e));
  if (!ensure_record(e, kpudiagcom)) {
    kpumxulk(gen(e));
    return KPU_ERROR;
  }
  const size_t len = kpugemh(hst, e->embuf_kpdErr, e->embufsz_kpdErr);
  fill_record(e, errnum, len);
  kpumxulk(gen(e));
  return KPU_SUCCESS;
}

extern "C" int32_t kpuswbh(kpdErr *e, hstdef *hst) {
  if (!valid_error(e)) return KPU_INVALID_HANDLE;
  kpumxlck(gen(e));
  if (!ensure_record(e, kpudiagcom)) {
    kpumxulk(gen(e));
    return KPU_ERROR;
  }
  // The recorded length is what the buffer kept, so that a reader never
  // goes past the copied text.
  const size_t len = put_text(e, reinterpret_cast<const char *>(hst->hstwmsg), hst->hstwrn.wrnlen);
  fill_record(e, hst->hstwrn.wrnnum, len);
  kpumxulk(gen(e));
  return KPU_SUCCESS;
}

extern "C" void kpuswbhtake(kpdErr *e, hstdef *hst) {
  kpuswbh(e, hst);
  hst->hstflg &= ~static_cast<uint32_t>(HST_WARNING);
}

extern "C" int32_t kpuseb(kpdErr *e, int32_t errnum, const char *text, size_t len) {
  if (!valid_error(e)) return KPU_INVALID_HANDLE;
  kpumxlck(gen(e));
  if (!ensure_record(e, "error handle buffer")) {
    kpumxulk(gen(e));
    return KPU_E_DIAGREC;
  }
  const size_t n = put_text(e, text, len);
  fill_record(e, errnum, n);
  kpumxulk(gen(e));
  return KPU_SUCCESS;
}

extern "C" int32_t kpuseble(kpdEnv *env, int32_t errnum) {
  if (!kpuhvld(env, KPU_HTYPE_ENV)) return KPU_INVALID_HANDLE;
  kpuenverr(env, errnum);
  return KPU_SUCCESS;
}

extern "C" int32_t kpugdr(kpdGH *h, uint32_t recno, char *, int32_t *errcodep, char *bufp,
                          uint32_t bufsiz, uint32_t type) {
  if (errcodep == nullptr) return KPU_ERROR;
  if (!kpuhvld(h, type)) return KPU_INVALID_HANDLE;
  if (type == KPU_HTYPE_ERROR) {
    kpdErr *e = reinterpret_cast<kpdErr *>(h);
    kpumxlck(h);
    int32_t rc = KPU_NO_DATA;
    if ((h->Flags_kpdGH & KPU_ERR_DIAGREC) == 0 || e->DiagRecs_kpdErr == nullptr) {
      rc = KPU_NO_DATA;
    } else if (recno == 0 || recno > e->RecNum_kpdErr) {
      *errcodep = KPU_NO_DATA;
    } else {
      const kpdDiagRec *r = e->DiagRecs_kpdErr;
      *errcodep = r->DwepErrNo_kpdDiagRec;
      if (r->MsgText_kpdDiagRec != nullptr && bufp != nullptr && bufsiz > 0) {
        const size_t n = e->errmsgl_kpdErr < bufsiz ? e->errmsgl_kpdErr : bufsiz;
        memcpy(bufp, r->MsgText_kpdDiagRec, n);
        if (n < bufsiz) bufp[n] = '\0';
        bufp[bufsiz - 1] = '\0';
      }
      rc = r->MsgText_kpdDiagRec != nullptr ? KPU_SUCCESS : KPU_NO_DATA;
    }
    kpumxulk(h);
    return rc;
  }
  if (type == KPU_HTYPE_ENV) {
    kpdEnv *env = reinterpret_cast<kpdEnv *>(h);
    kpumxlck(h);
    const int32_t num = env->errno_kpdEnv;
    kpumxulk(h);
    *errcodep = num;
    size_t n = 0;
    if (bufp != nullptr && bufsiz > 0) {
      n = kpugeml(num, bufp, bufsiz);
      bufp[bufsiz - 1] = '\0';
    }
    return n > 0 ? KPU_SUCCESS : KPU_NO_DATA;
  }
  return KPU_INVALID_HANDLE;
}
