// The entry points that take a logon area: logons and logoff, the
// transaction calls, breaks, non-blocking mode, the connection's
// descriptor, the stored-procedure describe, the message texts and the
// process start. They store the error number in rc and its negation in
// v2_rc and return the negation; no code map applies to them.
#include <string.h>

#include "callif/cursor_calls/cursor_calls.h"
#include "twotask/host/describe_calls.h"
#include "twotask/host/upi.h"

namespace {

void clear_head(cda_def *lda) { memset(lda, 0, CDA_HEAD_SIZE); }

// The host context a logon call works on: the caller's host data area, or
// the default host context for none.
hstdef *logon_host(uint8_t *hda) { return hda != nullptr ? reinterpret_cast<hstdef *>(hda) : &upihst; }

void logged_on(cda_def *lda, uint8_t *hda) {
  lda->chk = CDA_CHK_LOGON;
  lda->rcs1 = 2;
  lda->rcsp = hda;
}

// A logon-area call whose whole work is one interface call on the host.
template <typename Call>
int on_logon(cda_def *lda, Call call) {
  if (const int c = jqv_logon_check(lda); c != 0) return c;
  return jqv_logon_store(lda, call(jqv_host(lda)));
}

}  // namespace

extern "C" int jqvlog(cda_def *lda, uint8_t *hda, const char *uid, int32_t uidl, const char *pswd,
                      int32_t pswdl, const char *conn, int32_t connl, uint32_t mode) {
  if (lda == nullptr) return -CDA_ERR_INVALID_CURSOR;
  // A repeated non-blocking logon finds its area marked and keeps it.
  if (lda->chk != CDA_CHK_LOGON) clear_head(lda);
  const int32_t r = upilog(reinterpret_cast<hstdef *>(hda), uid, uidl, pswd, pswdl, conn, connl,
                           0, mode);
  if (r == 0) {
    logged_on(lda, hda);
    return jqv_logon_store(lda, 0);
  }
  if (r == UPI_ERR_WOULDBLOCK) {
    lda->chk = CDA_CHK_LOGON;
    return jqv_logon_store(lda, r);
  }
  // A logon that failed after the session began (its version step) leaves
  // the session logged on; the area is not marked, so no logoff could
  // reach it: it is ended here, and what the logon attached detached.
  hstdef *hst = logon_host(hda);
  if ((hst->hstflg & UPI_HST_LOGGED_ON) != 0) upilof(hst);
  return jqv_logon_store(lda, r);
}

extern "C" int jqvrlo(cda_def *lda, uint8_t *hda, const char *uid, int32_t uidl, const char *pswd,
                      int32_t pswdl, int32_t audit) {
  if (lda == nullptr) return -CDA_ERR_INVALID_CURSOR;
  clear_head(lda);
  if (hda != nullptr) upiinh(hda);
  const int32_t r = upilon(reinterpret_cast<hstdef *>(hda), uid, uidl, pswd, pswdl, audit);
  if (r != 0) return jqv_logon_store(lda, r);
  logged_on(lda, hda);
  return jqv_logon_store(lda, 0);
}

extern "C" int jqvlon(cda_def *lda, const char *uid, int32_t uidl, const char *pswd, int32_t pswdl,
                      int32_t audit) {
  return jqvrlo(lda, nullptr, uid, uidl, pswd, pswdl, audit);
}

extern "C" int jqvlgi(cda_def *lda, int16_t) {
  if (lda == nullptr) return -CDA_ERR_INVALID_CURSOR;
  clear_head(lda);
  lda->rcs1 = 1;
  lda->chk = CDA_CHK_LOGON;
  return 0;
}

extern "C" int jqvlof(cda_def *lda) {
  if (const int c = jqv_logon_check(lda); c != 0) return c;
  const int32_t r = upilof(jqv_host(lda));
  if (r != 0) return jqv_logon_store(lda, r);
  clear_head(lda);
  return 0;
}

extern "C" int jqvcom(cda_def *lda) { return on_logon(lda, [](hstdef *h) { return upicom(h); }); }
extern "C" int jqvrol(cda_def *lda) { return on_logon(lda, [](hstdef *h) { return upirol(h); }); }
extern "C" int jqvcon(cda_def *lda) { return on_logon(lda, [](hstdef *h) { return upicon(h); }); }
extern "C" int jqvcof(cda_def *lda) { return on_logon(lda, [](hstdef *h) { return upicof(h); }); }
extern "C" int jqvnbs(cda_def *lda) { return on_logon(lda, [](hstdef *h) { return upinbls(h); }); }

extern "C" int jqvgnfd(cda_def *lda, int *fdp) {
  return on_logon(lda, [fdp](hstdef *h) { return upignfd(h, fdp); });
}

extern "C" int jqvbre(cda_def *lda) {
  if (const int c = jqv_logon_check(lda); c != 0) return c;
  hstdef *hst = jqv_host(lda);
  // With nothing to reset, the break's own status goes back as it is.
  if (!jqv_pending(lda)) return upibrk(hst);
  upibrk(hst);
  return jqv_logon_store(lda, upirst(hst));
}

extern "C" int jqvnbt(cda_def *lda) {
  if (const int c = jqv_logon_check(lda); c != 0) return c;
  return jqv_logon_store(lda, upinblt(jqv_host(lda)) != 0 ? 0 : CDA_ERR_BLOCKING);
}

extern "C" int jqvnbc(cda_def *lda) {
  if (const int c = jqv_logon_check(lda); c != 0) return c;
  upinblc(jqv_host(lda));
  return 0;
}

extern "C" int jqvdpr(cda_def *lda, const char *objnam, int32_t onlen, const char *rsv1,
                      int32_t rsv1ln, const char *rsv2, int32_t rsv2ln, int16_t *ovrld,
                      int16_t *pos, int16_t *level, char *argnam, uint16_t *arnlen,
                      int16_t *dtype, uint8_t *defsup, uint8_t *mode, int32_t *dtsiz,
                      int16_t *prec, int16_t *scale, uint8_t *radix, int32_t *spare,
                      uint32_t *arrsiz) {
  if (lda == nullptr) return -CDA_ERR_INVALID_CURSOR;
  if (lda->rcs1 != 2) return jqv_logon_store(lda, CDA_ERR_NOT_LOGGED_ON);
  return on_logon(lda, [&](hstdef *h) {
    return upidpr(h, objnam, onlen, rsv1, rsv1ln, rsv2, rsv2ln, ovrld, pos, level, argnam, arnlen,
                  dtype, defsup, mode, dtsiz, prec, scale, radix, spare, arrsiz);
  });
}

// The message text of a code on a host: the code becomes the host's
// error (its stored text kept only when it belongs to that error), and
// the text of that error is written.
static int message_text(hstdef *hst, int16_t rcode, char *buf, int32_t bufsiz) {
  hstdef *h = hst != nullptr ? hst : &upihst;
  const int32_t error = jqvr23(rcode);
  if (error != h->hstoer.oerrcd) h->hstebfl = 0;
  h->hstoer.oerrcd = static_cast<uint16_t>(error);
  h->hstoer.oerose = 0;
  return upigml(hst, buf, bufsiz);
}

extern "C" int jqverr(cda_def *lda, int16_t rcode, char *buf, int32_t bufsiz) {
  return message_text(lda != nullptr ? jqv_host(lda) : nullptr, rcode, buf, bufsiz);
}

extern "C" int jqvdhe(int16_t rcode, char *buf) {
  message_text(nullptr, rcode, buf, 70);
  return 0;
}

extern "C" int jqvpin(uint32_t mode) { return upipi(mode); }
