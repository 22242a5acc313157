// The frame of the object datatype calls (see call_frame.h).
#include "callif/objects/call_frame.h"

#include "callif/handles/handles.h"
#include "objects/datamgr/data_manager.h"

extern "C" {

void koocerr(kgsmp *ctx, kpdErr *err) {
  const int32_t number = kgegec(ctx, 1);
  if (number == 0) return;
  // A server failure carries the server's own text, kept in the object
  // environment when the data manager raised it: that text is the
  // message, not one rendered from the error stack.
  auto *oenv = static_cast<vtuenv *>(ctx->kgsmp2);
  if (number == KOOF_E_SERVER && oenv != nullptr && oenv->errormsg_vtuenv != nullptr) {
    kgeres(ctx);
    kpuseb(err, number, oenv->errormsg_vtuenv, oenv->errmsglen_vtuenv);
    oenv->errormsg_vtuenv = nullptr;
    oenv->errmsglen_vtuenv = 0;
    return;
  }
  char text[KPU_ERRBUF_SIZE];
  const size_t len = kgebem(ctx, 1, text, sizeof text);
  kpuseb(err, number, text, len);
  kgeres(ctx);
}

void koocefi(kpdErr *err, int32_t errnum) { kpusebf(err, errnum, KPU_SEBF_OBJECT); }

vtuenv *koofenv(kpdEnv *env) { return env != nullptr ? static_cast<vtuenv *>(env->objenv_kpdEnv) : nullptr; }

vtuenv *koofenve(kpdErr *err) { return koofenv(err->Gen_kpdErr.Gen_kpdGHM.Env_kpdGH); }

int32_t koofbeg(kpdEnv *env, kpdErr *err, vtuenv **oenv) {
  if (env == nullptr || err == nullptr) return KOOF_INVALID;
  *oenv = koofenv(env);
  if (*oenv == nullptr) {
    koocefi(err, KPU_E_NOOBJECTS);
    return KOOF_ERROR;
  }
  return KOOF_SUCCESS;
}

int32_t koofbegc(kpdEnv *env, kpdErr *err, vtuenv **oenv) {
  static constexpr uint32_t kFirstConnection = 0x4;
  if (const int32_t rc = koofbeg(env, err, oenv); rc != KOOF_SUCCESS) return rc;
  if ((env->Gen_kpdEnv.Gen_kpdGHH.Gen_kpdGHM.Flags_kpdGH & kFirstConnection) != 0) {
    koocefi(err, KOOF_E_UNUSABLE);
    return KOOF_ERROR;
  }
  return KOOF_SUCCESS;
}

int32_t koofbege(kpdErr *err, vtuenv **oenv) {
  if (err == nullptr) return KOOF_INVALID;
  *oenv = koofenve(err);
  if (*oenv == nullptr) {
    koocefi(err, KPU_E_NOOBJECTS);
    return KOOF_ERROR;
  }
  return KOOF_SUCCESS;
}

// The object environment made its mutex with the thread services' own
// context whatever the process mode says, so the same context takes it.
void koofacq(vtuenv *oenv) {
  if ((oenv->gblflag_vtuenv & VTUENV_THREADED) != 0) {
    kpumxacq(sltsini(), &oenv->mutex_vtuenv, &oenv->mxctr_vtuenv, &oenv->tid_vtuenv);
  }
}

void koofrel(vtuenv *oenv) {
  if (oenv != nullptr && (oenv->gblflag_vtuenv & VTUENV_THREADED) != 0) {
    kpumxrel(sltsini(), &oenv->mutex_vtuenv, &oenv->mxctr_vtuenv, &oenv->tid_vtuenv);
  }
}

void koofarg(kgsmp *ctx, int32_t position, const void *arg) {
  if (arg == nullptr) kgesec1(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(position));
}

kpdSvc *koofcnsvc(vtuenv *oenv, uint8_t con) {
  koofacq(oenv);
  void *svc = kodmgcc(oenv->pga_vtuenv, con);
  koofrel(oenv);
  return static_cast<kpdSvc *>(svc);
}

uint8_t koofsvccon(kgsmp *ctx, const kpdSvc *svc) {
  static constexpr uint32_t kFirstConnection = 0x4;
  const kpdGH *parent = svc->Gen_kpdSvc.Gen_kpdGHM.Parent_kpdGH;
  return parent != nullptr && (parent->Flags_kpdGH & kFirstConnection) != 0 ? 0 : kodmgcn(ctx, svc);
}

}  // extern "C"
