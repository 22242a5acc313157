// What the session security interface's files share: trace function ids,
// the choice of the context that answers, the result mapping and the
// transport's name answers.
#ifndef MORVEX_NETWORK_SESSION_SECURITY_SECURITY_INTERNAL_H
#define MORVEX_NETWORK_SESSION_SECURITY_SECURITY_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "network/security/common/security_records.h"
#include "network/session/global/session_internal.h"
#include "network/session/security/session_security.h"

// Function names of the interface's trace lines (nltus.msg).
enum {
  NSZFN_GETUSER = NSFN_GETUSER,
  NSZFN_GSERVER = 3310,
  NSZFN_GPEER = 3311,
  NSZFN_GCLIENT = 3312,
  NSZFN_ROLES = 3313,
  NSZFN_LOGON = 3314,
  NSZFN_PRIV = 3315,
  NSZFN_SSK = 3316,
};

// Operation an identity question leaves in the handle's result record.
enum { NSZ_OP_IDENTITY = 93 };

// The context that answers a question: the shared one's, or the handle's
// own, with the network global to trace to.
typedef struct nszsrc {
  nlstdgd *gd;
  nactx *na;
} nszsrc;

// How a role, fetch, password or privilege question is answered.
enum nszpath {
  NSZ_PATH_NONE = 0,       // nothing can answer: 12630
  NSZ_PATH_NATIVE = 1,     // the native-service context (the handle's or the shared one)
  NSZ_PATH_TRANSPORT = 2,  // the transport, which vouched for the user
};

// The context of shared, else the handle's (traced as which one is used
// when trace_fn is not 0).
nszsrc nszpick(nscxd *cxd, nszshared *shared, uint32_t trace_fn);
// The path of a role question: a shared context answers natively; a handle
// by where its identity came from.
nszpath nszrolepath(const nscxd *cxd, const nszshared *shared);

// The interface's answer for err: 12630 becomes 12534; the numbers in pass
// are returned as they are; any other error is recorded in the handle's
// result record (operation 70) and returned.
int32_t nszresult(nscxd *cxd, int32_t err, const int32_t *pass, size_t npass);

// A name the transport gives under code (as code 8: a buffer of
// NSZ_NT_NAMESIZE bytes, the length out) made a name object with a text of
// its own: 0, 12534 when the transport has none, 12600 when it cannot be
// converted.
int32_t nszntname(nlstdgd *gd, nscxd *cxd, int32_t code, lxstp *name);

// Releases a role list this interface built from the transport's answers
// (its two names, its roles last to first, its array): 0, or 12692 for no
// list.
int32_t nszroles_release(nszroles *roles);

// The security global's name conversion, or null.
nagbl *nszgbl(nlstdgd *gd);

#endif  // MORVEX_NETWORK_SESSION_SECURITY_SECURITY_INTERNAL_H
