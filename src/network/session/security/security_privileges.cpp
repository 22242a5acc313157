// Logon, role passwords and privilege tests. A handle whose transport
// vouched for the user asks the transport (role passwords and privileges);
// native authentication or a shared context asks the native-service
// context.
#include <string.h>

#include "network/security/authentication/role_name_interface.h"
#include "network/session/security/security_internal.h"

namespace {

// Text with length 0 still counts as given here; just a null pointer or null text does not.
// Callers need the test because nsznlsopen also succeeds for absent text and leaves a zeroed name.
bool given(const nszstr *t) { return t != nullptr && t->nszstrtxt != nullptr; }

}  // namespace

extern "C" {

// Stores 1 in result when the logon is accepted and 0 when it is refused or an error occurs, so a
// caller must read the return value to tell those two apart.
int32_t nszlogon(nscxd *cxd, nszshared *shared, const nszstr *first, const nszstr *second,
                 const nszstr *third, int32_t *result, int32_t arg) {
  if (result == nullptr) return NSE_INVALID;
  *result = 0;
  nszsrc src = nszpick(cxd, shared, NSZFN_LOGON);
  lxstp n1{}, n2{}, n3{};
  int32_t err = nsznlsopen(src.gd, first, &n1);
  if (err == 0) err = nsznlsopen(src.gd, second, &n2);
  if (err == 0) err = nsznlsopen(src.gd, third, &n3);
  if (err == 0) {
    int32_t flag = 0;
    // An absent first or second name goes down as null, while the third is passed even when
    // absent, as a zeroed name.
    err = nazslon(src.na, given(first) ? &n1 : nullptr, given(second) ? &n2 : nullptr, &n3,
                  &flag, arg);
    // The adapter's flag says the logon was refused.
    if (err == 0) *result = flag == 0 ? 1 : 0;
  }
  static const int32_t pass[] = {0, NSE_UNSUPPORTED};
  return nszresult(cxd, err, pass, sizeof pass / sizeof pass[0]);
}

int32_t nszcrp(nscxd *cxd, nszshared *shared, const nszstr *role, const nszstr *password,
               const nszstr *database) {
  nszsrc src = nszpick(cxd, shared, NSZFN_LOGON);
  lxstp r{}, p{}, d{};
  int32_t err;
  if (shared == nullptr && cxd != nullptr && (cxd->nscxdnaf & NSZ_NAF_TRANSPORT)) {
    err = nsznlsopen(src.gd, role, &r);
    if (err == 0) err = nsznlsopen(src.gd, password, &p);
    if (err == 0) err = nsznlsopen(src.gd, database, &d);
    if (err == 0) {
      // The answer field starts at 0, so a control call that succeeds but leaves it at 0 becomes
      // NSE_NA_NOANSWER below.
      nszntrpc rec{&p, &d, &r, 0};
      err = nszntcontrol(src.gd, cxd, NSZ_NT_ROLEPASS, &rec, 0, nullptr);
      if (err == 0 && rec.nszntrpcans == 0) err = NSE_NA_NOANSWER;
    }
  } else {
    // On this path an empty database text is treated like an absent one: with length 0, nothing is
    // converted and nazsrpc gets null.
    const bool db = given(database) && database->nszstrlen > 0;
    err = db ? nsznlsopen(src.gd, database, &d) : 0;
    if (err == 0) err = nsznlsopen(src.gd, role, &r);
    if (err == 0) err = nsznlsopen(src.gd, password, &p);
    if (err == 0) err = nazsrpc(src.na, db ? &d : nullptr, &r, &p);
  }
  // NSE_NA_NOANSWER reaches the caller without being recorded in the handle; a conversion failure
  // is recorded first.
  static const int32_t pass[] = {0, NSE_NA_NOANSWER};
  return nszresult(cxd, err, pass, sizeof pass / sizeof pass[0]);
}

}  // extern "C"

namespace {

// Both privilege tests; user is null for a test of the connection's own
// user.
int32_t test_privilege(nscxd *cxd, nszshared *shared, const nszstr *name, const nszstr *user,
                       int32_t privilege, int32_t *result, bool named) {
  if (result == nullptr) return NSE_INVALID;
  *result = 0;
  nszsrc src = nszpick(cxd, shared, NSZFN_PRIV);
  lxstp n{}, u{};
  int32_t err;
  if (cxd != nullptr && (cxd->nscxdnaf & NSZ_NAF_TRANSPORT)) {
    err = nsznlsopen(src.gd, name, &n);
    if (err == 0 && named) err = nsznlsopen(src.gd, user, &u);
    if (err == 0) {
      nszntpriv rec{privilege, &n, named ? &u : nullptr, 0};
      err = nszntcontrol(src.gd, cxd, named ? NSZ_NT_UNAMEPRIV : NSZ_NT_PRIV, &rec, 0, nullptr);
      // Copied only on success, so a failed control call leaves the 0 set at the start.
      if (err == 0) *result = rec.nszntprivans;
    }
  } else if (shared != nullptr || (cxd != nullptr && (cxd->nscxdnaf & NSZ_NAF_NATIVE))) {
    err = nsznlsopen(src.gd, name, &n);
    if (err == 0 && named) err = nsznlsopen(src.gd, user, &u);
    if (err == 0)
      err = named ? nazsunprv(src.na, &u, &n, privilege, result)
                  : nazsprv(src.na, &n, privilege, result);
  } else {
    // nszresult turns this into NSE_UNSUPPORTED and records nothing.
    err = NSE_NA_UNSUPPORTED;
  }
  // With only 0 passed through, an NSE_UNSUPPORTED from a failed transport control is recorded in
  // the handle, unlike in nszlogon.
  static const int32_t pass[] = {0};
  return nszresult(cxd, err, pass, sizeof pass / sizeof pass[0]);
}

}  // namespace

extern "C" {

int32_t nsztestpriv(nscxd *cxd, nszshared *shared, const nszstr *name, int32_t privilege,
                    int32_t *result) {
  return test_privilege(cxd, shared, name, nullptr, privilege, result, false);
}

// The flag, not the user pointer, selects the named question: a null user is still asked about, as
// a zeroed name.
int32_t nszunametestpriv(nscxd *cxd, nszshared *shared, const nszstr *name,
                         const nszstr *user, int32_t privilege, int32_t *result) {
  return test_privilege(cxd, shared, name, user, privilege, result, true);
}

}  // extern "C"
