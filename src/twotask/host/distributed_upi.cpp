// The distributed-transaction operations over the round trip: the request
// in the host's work area, function code 67, the reply read back.
#include "twotask/host/distributed_upi.h"

#include <string.h>

#include <algorithm>

#include "callif/heaps/heaps.h"
#include "twotask/host/upi_internal.h"

namespace {

// The host's work area of these calls, made at its first use.
k2rwa *work_area(hstdef *hst) {
  hstnb *nb = upi_nb(hst);
  // The area hangs on the host and not on the call, so a resumed call finds the request it built
  // before. It is zeroed only when allocated; later requests are built over what the last one
  // left. After a failed allocation the pointer stays null and the next call tries again.
  if (nb->hstnbk2 == nullptr) {
    nb->hstnbk2 = static_cast<k2rwa *>(kpumgs(hst, sizeof(k2rwa), "upi2: request area"));
    if (nb->hstnbk2 == nullptr) return nullptr;
    memset(nb->hstnbk2, 0, sizeof(k2rwa));
  }
  return nb->hstnbk2;
}

// Builds (when fresh) and sends one request; 0 with *area set, or the
// error, stored. build returns what the marshaller wrote, below 0 never.
template <typename Build>
int32_t request(hstdef *hst, bool logon_check, Build build, k2rwa **area) {
  hst = upi_host(hst);
  int taken = 0;
  // Checked ahead of upi_enter, so this return has no guard to give back.
  if (logon_check && (hst->hstflg & UPI_HST_LOGGED_ON) == 0)
    return upi_store(hst, upi_connected(hst) ? UPI_ERR_NOT_LOGGED_ON : UPI_ERR_NOTCONN);
  int32_t r = upi_enter(hst, &taken);
  if (r != 0) return r;
  k2rwa *a = work_area(hst);
  if (a == nullptr) {
    upiunguard(hst, taken);
    return upi_store(hst, UPI_ERR_NOMEM);
  }
  // With a call pending, build does not run: the arguments of the repeated call are ignored and
  // the saved request goes out again.
  if (upi_nb(hst)->hstnbfc == 0) build(a);
  // The round trip's result is kept in r while the guard is released, so success and error leave
  // by the same path.
  r = upirtr(hst, K2_FC_TRANSACTION, &a->k2rwarpc);
  upiunguard(hst, taken);
  *area = a;
  return r;
}

}  // namespace

extern "C" int32_t upi2lg(hstdef *hst, const upi2lgr *q, const char *text, uint32_t textl,
                          upi2str *out, uint8_t *byte, k2scn *stamp, int32_t *third) {
  hst = upi_host(hst);
  k2rwa *a = nullptr;
  // The lambda captures by reference, which holds because request runs it before returning, if at
  // all.
  int32_t r = request(hst, true, [&](k2rwa *w) {
    k2mlgi(w, q->upi2lgrs1, q->upi2lgrwd, q->upi2lgrs2, q->upi2lgrnm, text, textl, q->upi2lgrop,
           q->upi2lgrol);
  }, &a);
  if (r != 0) return r;
  // The reply is read into locals first, so a failed read leaves the caller's outputs untouched.
  k2nam names{};
  uint8_t b = 0;
  k2scn s{};
  int32_t t = 0;
  if ((r = k2ulgo(a, &names, &b, &s, &t)) != 0) return upi_store(hst, r);
  if (out != nullptr) {
    const bool any = names.k2nam1 != nullptr || names.k2nam2 != nullptr;
    // The length is cut without an error: a 40-byte name for a 30-byte buffer copies 30 bytes and
    // reports 30. No terminator is added, so the caller must go by the length.
    out->upi2str1l = any ? std::min(names.k2nam1l, out->upi2str1s) : 0;
    out->upi2str2l = any ? std::min(names.k2nam2l, out->upi2str2s) : 0;
    if (out->upi2str1l > 0) memcpy(out->upi2str1, names.k2nam1, out->upi2str1l);
    if (out->upi2str2l > 0) memcpy(out->upi2str2, names.k2nam2, out->upi2str2l);
  }
  if (byte != nullptr) *byte = b;
  if (stamp != nullptr) *stamp = s;
  if (third != nullptr) *third = t;
  return 0;
}

extern "C" int32_t upi2bg(hstdef *hst, const k2xid *xid, const k2scn *stamp, int32_t word) {
  k2rwa *a = nullptr;
  // The host is passed on unresolved because request resolves it itself; the other calls resolve
  // it first, as they may store an error afterwards. The area is not used here.
  return request(hst, false, [&](k2rwa *w) { k2mbgi(w, xid, stamp, word); }, &a);
}

extern "C" int32_t upi2en(hstdef *hst, int32_t word, const k2scn *stamp, const uint8_t *byte,
                          const char *text, uint32_t textl, int32_t *word_out, k2scn *stamp_out) {
  hst = upi_host(hst);
  k2rwa *a = nullptr;
  int32_t r = request(hst, true, [&](k2rwa *w) { k2meni(w, word, stamp, byte, text, textl); }, &a);
  // A would-block result also leaves here, before the outputs are written.
  if (r != 0) return r;
  int32_t wd = 0;
  k2scn s{};
  if ((r = k2ueno(a, &wd, &s)) != 0) return upi_store(hst, r);
  if (word_out != nullptr) *word_out = wd;
  if (stamp_out != nullptr) *stamp_out = s;
  return 0;
}

extern "C" int32_t upi2re(hstdef *hst, const k2xid *xid, int32_t word, const k2scn *stamp,
                          int32_t *word_out, k2scn *stamp_out) {
  hst = upi_host(hst);
  k2rwa *a = nullptr;
  // No logon check is asked for, so only the checks of upi_enter apply.
  int32_t r = request(hst, false, [&](k2rwa *w) { k2mrei(w, xid, word, stamp); }, &a);
  if (r != 0) return r;
  int32_t wd = 0;
  k2scn s{};
  if ((r = k2ureo(a, &wd, &s)) != 0) return upi_store(hst, r);
  if (word_out != nullptr) *word_out = wd;
  if (stamp_out != nullptr) *stamp_out = s;
  return 0;
}

extern "C" int32_t upi2gs(hstdef *hst, const k2xid *xid, k2scn *stamp_out) {
  hst = upi_host(hst);
  k2rwa *a = nullptr;
  int32_t r = request(hst, false, [&](k2rwa *w) { k2mgsi(w, xid); }, &a);
  if (r != 0) return r;
  k2scn s{};
  // The area still holds the reply after request returns, and is read before another request can
  // reuse it.
  if ((r = k2ugso(a, &s)) != 0) return upi_store(hst, r);
  if (stamp_out != nullptr) *stamp_out = s;
  return 0;
}
