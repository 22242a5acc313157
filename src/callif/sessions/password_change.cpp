// Password change through the key/value exchange: code 115 with the old
// and the new password, both encrypted under a session key. The key is the
// authenticated session's own or, for any other session handle, one
// fetched for the call (code 118) and derived from the old password; when
// none can be had the change fails rather than send a password in clear.
#include <string.h>

#include "callif/errors/error_handles.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "callif/sessions/session_internal.h"
#include "callif/sessions/sessions.h"
#include "twotask/host/upi_internal.h"
#include "twotask/logon/credential_encryption.h"

namespace {

// Environment flag: password change is not allowed in it.
constexpr uint32_t kEnvNoChange = 0x04u;
// Longest new password.
constexpr uint32_t kPasswordMax = 30;

kpdGH *gh(void *h) { return static_cast<kpdGH *>(h); }

bool begun(const kpdUsr *usr) {
  return (usr->Gen_kpdUsr.Gen_kpdGHM.Flags_kpdGH & KPU_USR_BEGUN) != 0;
}

bool same_user(const kpdUsr *usr, const char *user, uint32_t userl) {
  return usr->Username_kpdUsr != nullptr && usr->UserLen_kpdUsr == userl &&
         memcmp(usr->Username_kpdUsr, user, userl) == 0;
}

bool has_key(hstdef *hst) {
  hstex1 *ext = upi_ext(hst);
  return ext != nullptr && (ext->hx1osi.hxoskey[0] != 0 || ext->hx1osi.hxoskey[1] != 0);
}

// Replaces a credential of the session handle with a copy owned by it in
// the environment's heap: 0 or 1019.
int32_t store(kpdUsr *usr, uint8_t **field, uint8_t *lenp, uint32_t flag, const char *value,
              uint32_t len, const char *comment) {
  kpdGH *g = gh(usr);
  kpdGH *envh = gh(g->Env_kpdGH);
  auto *copy = static_cast<uint8_t *>(kpuhhalo(envh, len > 0 ? len : 1, comment));
  if (copy == nullptr) return KPU_E_NOMEM;
  memcpy(copy, value, len);
  if ((g->Flags_kpdGH & flag) != 0) kpuhhfre(envh, *field, comment);
  *field = copy;
  *lenp = static_cast<uint8_t>(len);
  g->Flags_kpdGH |= flag;
  return 0;
}

}  // namespace

extern "C" int32_t kpu8cpw(hstdef *hst, kpdSvc *svchp, kpdErr *errhp, kpdUsr *usrhp, const char *user,
                           uint32_t userl, const char *oldpw, uint32_t oldl, const char *newpw,
                           uint32_t newl, uint32_t mode) {
  const bool authed = begun(usrhp);
  if (newl == 0 || newl > kPasswordMax ||
      (oldl == 0 && !(authed && !same_user(usrhp, user, userl)))) {
    kpusebf(errhp, KPU_E_BADPASSWORD, 0);
    return -1;
  }
  lxglo *glo = nullptr;
  lxhnd *lang = nullptr;
  kpuauthwa wa;
  if (kpu_auth_start(hst, svchp, errhp, &glo, &lang, &wa) != 0) return -1;
  uint32_t flags = kpu_auth_flags(mode) | KPU_AUTH_CHANGE | KPU_AUTH_ENCRYPTED;
  if ((mode & 0x8u) == 0) flags |= KPU_AUTH_MODE1;
  kvaldf list[KPU_AUTH_KEYS];
  uint32_t n = 0;
  bool fetched = false;
  int32_t e = 0;
  if (!authed || !has_key(hst)) {
    // Without a key of its own the session gets one for this call; a
    // change that cannot get one fails instead of sending the passwords
    // as given.
    char key[KPU_SESSKEY_SIZE];
    uint32_t keylen = 0;
    e = kpugskey(svchp, usrhp, hst, user, userl, flags, key, KZSR_KEY_DIGITS, &keylen);
    if (e != 0) {
      kpusebh(errhp, e, hst);
      return -1;
    }
    key[keylen] = '\0';
    fetched = true;
    e = kzsrgsk(hst, user, static_cast<int32_t>(userl), oldpw, static_cast<int32_t>(oldl), key, lang);
    if (e != 0) {
      kpusebf(errhp, e, 0);
      return -1;
    }
  }
  int32_t oldtl = static_cast<int32_t>(oldl);
  int32_t newtl = static_cast<int32_t>(newl);
  if (oldl > 0) e = kzsrepw(hst, oldpw, &oldtl, wa.psw, sizeof wa.psw);
  if (e == 0) e = kzsrepw(hst, newpw, &newtl, wa.newpsw, sizeof wa.newpsw);
  if (e != 0) {
    kpusebf(errhp, e, 0);
    return -1;
  }
  if (oldl > 0) kpzpkvl(list, &n, "AUTH_PASSWORD", 13, wa.psw, oldtl, 0);
  kpzpkvl(list, &n, "AUTH_NEWPASSWORD", 16, wa.newpsw, newtl, 0);
  if (!fetched && (e = kpu_identity(&wa, list, &n)) != 0) {
    kpusebf(errhp, e, 0);
    return -1;
  }
  const uint32_t before = n;
  if (kpu_language(hst, glo, &wa, list, &n) != 0) {
    kpusebf(errhp, KPU_E_BADLANG, 0);
    return -1;
  }
  const bool altered = n != before;
  uint16_t outn = 0;
  authdf rec;
  e = kpu_auth_call(svchp, 115, user, userl, flags, list, n, &rec, &outn);
  if (e != 0) {
    kpu_free_reply(hst, &rec);
    kpusebh(errhp, e, hst);
    return -1;
  }
  hst->hstflg |= KPU_HST_AUTHED;
  if (authed || (mode & 0x8u) != 0) {
    kpu_read_session(&rec, usrhp);
    if (!altered) e = kpuenlsp(hst, usrhp, rec.authovl, outn);
  } else {
    // The change logged the user on only to check the old password.
    e = upilof(hst);
    hst->hstflg &= ~KPU_HST_AUTHED;
  }
  kpu_free_reply(hst, &rec);
  if (e != 0) {
    kpusebf(errhp, e, 0);
    return -1;
  }
  return 0;
}

extern "C" int32_t kpucpw(kpdSvc *svchp, kpdErr *errhp, const char *user, uint32_t userl,
                          const char *oldpw, uint32_t oldl, const char *newpw, uint32_t newl,
                          uint32_t mode) {
  if (!kpuhvld(svchp, KPU_HTYPE_SVCCTX) || !kpuhvld(errhp, KPU_HTYPE_ERROR) ||
      !kpuhvld(svchp->User_kpdSvc, KPU_HTYPE_SESSION))
    return KPU_INVALID_HANDLE;
  kpdUsr *usr = svchp->User_kpdSvc;
  kpdGH *sg = gh(svchp);
  kpumxlck(gh(errhp));
  kpusvclck(svchp);
  int32_t err = 0;
  if (mode != 0 && mode != 8) err = KPU_E_BADMODE;
  else if ((gh(sg->Env_kpdGH)->Flags_kpdGH & kEnvNoChange) != 0) err = KPU_E_NOCPW;
  else if ((sg->Flags_kpdGH & KPU_SVC_SERVERSET) == 0 || svchp->Server_kpdSvc == nullptr)
    err = KPU_E_NOSERVER;
  int32_t r = 0;
  if (err != 0) {
    kpusebf(errhp, err, 0);
    r = KPU_ERROR;
  }
  hstdef *hst = err == 0 ? &svchp->Server_kpdSvc->Hst_kpdSrv : nullptr;
  const bool authed = begun(usr);
  const bool had_session = (sg->Flags_kpdGH & KPU_SVC_SESSIONSET) != 0;
  if (r == 0 && kpu8cpw(hst, svchp, errhp, usr, user, userl, oldpw, oldl, newpw, newl, mode) != 0)
    r = KPU_ERROR;
  if (r == 0 && mode == 8 && (!authed || same_user(usr, user, userl))) {
    int32_t e = store(usr, &usr->Password_kpdUsr, &usr->PassLen_kpdUsr, KPU_USR_OWNPASS, newpw, newl,
                      "Alloc Password_kpdUsr");
    if (e == 0 && !authed)
      e = store(usr, &usr->Username_kpdUsr, &usr->UserLen_kpdUsr, KPU_USR_OWNUSER, user, userl,
                "Alloc Username_kpdUsr");
    if (e != 0) {
      kpusebf(errhp, e, 0);
      r = KPU_ERROR;
    } else if (!authed) {
      kpuslc(hst, svchp);
      hst->hstflg |= UPI_HST_SESSION;
      if (!had_session) gh(usr)->Flags_kpdGH |= KPU_USR_PRIMARY;
      r = kpu_begun(svchp, errhp, usr, 0, false);
    }
  } else if (r == 0 && mode == 0 && !authed) {
    sg->Flags_kpdGH &= ~KPU_SVC_SESSIONSET;
  }
  kpusvculk(svchp);
  kpumxulk(gh(errhp));
  return r;
}
