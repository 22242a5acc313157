// The "raw" test adapter: see raw_adapter.h. It is loaded into a test
// program that links the library statically, so it calls nothing of the
// library: it only shares its records.
#include "ntr/raw_adapter.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "network/session/security/session_security.h"
#include "network/transport/readiness/readiness.h"

namespace {

// Stays an array, not a pointer, because ntrini takes its length with sizeof.
const char ntr_description[] = "Raw Test NT Protocol Adapter";

// The connection context: the common head, then the adapter's own fields.
struct ntrctx {
  // Must stay the first member: raw() casts the ntctx pointer kept in ntcxdctx straight back to
  // ntrctx, which works only while both share one address.
  ntctx head;
  int fd;
  // The first nfaults entries are live, in the order they were queued; due() closes the gaps so
  // that NTR_CTL_FAULT can append at nfaults.
  ntrfault faults[NTR_FAULTS];
  uint32_t nfaults;
  // The phase and wait counters in here stay zero; NTR_CTL_STATS fills them in from the
  // process-wide ones in the copy it gives out.
  ntrstats stats;
  ntridentity id;      // the scripted identity
  uint8_t hasid;       // 1 once scripted
  // Doubles as the index of the next role; NSZ_NT_ROLECLOSE and a newly scripted identity set it
  // back to 0.
  uint32_t fetched;    // roles handed out by the current fetch
};

// Test-function calls of the whole process, by phase.
uint32_t phase_calls[8];
// Counted for the process, not per connection, since one wait covers several connections at once.
uint32_t wait_calls;

// Gives null once ntr_dsc has run, or before ntr_con has succeeded; of the callers only ntr_dsc
// checks for that.
ntrctx *raw(ntcxd *cxd) { return reinterpret_cast<ntrctx *>(cxd->ntcxdctx); }

// Fills the result record, if there is one, with the operation, the interface's error and the
// system's error (0 when no system call failed), and returns the -1 that callers pass straight on.
int fail(ntres *res, int32_t op, int32_t error, int32_t oserr) {
  if (res != nullptr) {
    res->ntresop = op;
    res->ntresnt[0] = error;
    res->ntresnt[1] = oserr;
    res->ntresnt[2] = 0;
  }
  return -1;
}

int32_t map_errno(int err) {
  switch (err) {
    case EINTR: return NTE_INTR;
    case EAGAIN: return NTE_WOULDBLOCK;
    case EPIPE:
    case ECONNRESET: return NTE_LOST;
    case EBADF:
    case EINVAL: return NTE_INVALID;
    default: return NTE_OTHER;
  }
}

// The fault due for this call, taken off the queue; null when none.
const ntrfault *due(ntrctx *c, uint8_t on, ntrfault *out) {
  // Every call of kind on counts down the queued faults of that kind, and at most one fires. With
  // faults for calls 1 and 3 queued, the first call fires one and lowers the other to 2, the
  // second call lowers it to 1, and the third fires it.
  bool hit = false;
  // Survivors are packed in place; keep never passes i, so no entry is overwritten before it has
  // been looked at.
  uint32_t keep = 0;
  for (uint32_t i = 0; i < c->nfaults; ++i) {
    ntrfault &f = c->faults[i];
    if (f.ntrfaulton != on) {
      // A fault for the other direction keeps its count: reads do not bring a write fault closer.
      c->faults[keep++] = f;
      continue;
    }
    if (!hit && f.ntrfaultnth <= 1) {
      *out = f;
      hit = true;
      continue;
    }
    --f.ntrfaultnth;
    c->faults[keep++] = f;
  }
  c->nfaults = keep;
  if (hit) ++c->stats.ntrstatsfaults;
  return hit ? out : nullptr;
}

// Caps a transfer at arg bytes, with 0 taken as 1 so that a short transfer still makes progress:
// for len 100, arg 10 gives 10 and arg 0 gives 1, while len 4 with arg 10 stays 4.
size_t shortened(size_t len, uint32_t arg) {
  const size_t cap = arg == 0 ? 1 : arg;
  return len < cap ? len : cap;
}

// The address conversions report success without touching the address; ntr_con reads the
// descriptor's text from the address itself.
int ntr_b2a(nlstdgd *, nlnvb *, ntaddr *, ntres *) { return 0; }
int ntr_a2b(nlstdgd *, nlnvb *, ntaddr *, ntres *) { return 0; }
int ntr_wr(ntcxd *cxd, const uint8_t *buf, size_t *len, int);
int ntr_rd(ntcxd *cxd, uint8_t *buf, size_t *len, int);
int ntr_tst(nlstdgd *gd, struct ntcts *grp, int timeout, ntres *res);
int ntr_dsc(ntcxd *cxd, int);
int ntr_ctl(ntcxd *cxd, int op, ntctrl *ctrl);
int ntr_wt(nlstdgd *gd, ntcxd **arr, int count, int timeout, ntres *res);
int ntr_md(ntcxd *cxd, int *result);
int ntr_exp(ntcxd *cxd, int *handle);
int ntr_grt(ntcxd *, void *) { return 0; }
// Cancelling, urgent data and the addressed transfers are refused with NTE_UNSUPP, each under its
// own operation code, so a caller sees which one failed.
int ntr_can(ntcxd *cxd) { return fail(cxd->ntcxdres, NTOP_RES_CONTROL, NTE_UNSUPP, 0); }
int ntr_wru(ntcxd *cxd, const uint8_t *, size_t *) {
  return fail(cxd->ntcxdres, NTOP_RES_URGWRITE, NTE_UNSUPP, 0);
}
int ntr_rdu(ntcxd *cxd, uint8_t *, size_t *) {
  return fail(cxd->ntcxdres, NTOP_RES_URGREAD, NTE_UNSUPP, 0);
}
int ntr_sig(ntcxd *, int, int) { return 0; }
int ntr_wrto(ntcxd *cxd, const uint8_t *, size_t *, ntaddr *) {
  return fail(cxd->ntcxdres, NTOP_RES_WRITE, NTE_UNSUPP, 0);
}
int ntr_rfr(ntcxd *cxd, uint8_t *, size_t *, ntaddr *) {
  return fail(cxd->ntcxdres, NTOP_RES_READ, NTE_UNSUPP, 0);
}
int ntr_mhwk(nlstdgd *, const char *, char *, size_t) { return -1; }
int ntr_con(int op, ntaddr *addr, ntvec **vecout, ntcxd *cxd, ntinfo *info, ntres *res);

// The initializer is positional, so the order must follow the fields of ntvec. The last six slots
// reuse ntr_wr and ntr_rd, so transfers through them meet the same faults and counters as the
// plain ones.
const ntvec ntrvec = {
    ntr_b2a, ntr_a2b, ntr_con, ntr_dsc,  ntr_wr,  ntr_rd,   ntr_ctl, ntr_grt, ntr_wt,
    ntr_md,  ntr_tst, ntr_can, ntr_wru,  ntr_rdu, ntr_sig,  ntr_wrto, ntr_rfr, ntr_mhwk,
    ntr_exp, ntr_wr,  ntr_rd,  ntr_wr,   ntr_rd,  ntr_wr,   ntr_rd,
};

// Connect and inherit take over the descriptor DEV names; the rest is
// refused as the built-in adapters refuse what they do not do.
int ntr_con(int op, ntaddr *addr, ntvec **vecout, ntcxd *cxd, ntinfo *info, ntres *res) {
  // A caller without its own result record gets errors reported in the connection's, if there is a
  // connection.
  if (res == nullptr) res = cxd != nullptr ? cxd->ntcxdres : nullptr;
  if (op != NTOPEN_CONNECT && op != NTOPEN_INHERIT) return fail(res, NTOP_RES_OPEN, NTE_INVALID, 0);
  if (addr == nullptr || cxd == nullptr) return fail(res, NTOP_RES_OPEN, NTE_BADADDR, 0);
  char name[NTADD_NAMESIZE];
  // The name comes with a length, so it is cut to the buffer and terminated here before strtol and
  // strncmp read it.
  const size_t n = addr->ntaddnml < sizeof name ? addr->ntaddnml : sizeof name - 1;
  memcpy(name, addr->ntaddnam, n);
  name[n] = '\0';
  char *end = nullptr;
  const long fd = strtol(name, &end, 10);
  // end == name means there were no digits at all. Refusals up to this point and below leave the
  // descriptor open and with the caller.
  if (end == name || fd < 0 || fd > 1 << 20) return fail(res, NTOP_RES_OPEN, NTE_BADADDR, 0);
  bool poll_only = false, auth = false;
  // Suffixes may come in either order and together, as in "7/poll/auth"; anything else after the
  // number refuses the address.
  while (*end != '\0') {
    if (strncmp(end, "/poll", 5) == 0) {
      poll_only = true;
      end += 5;
    } else if (strncmp(end, "/auth", 5) == 0) {
      auth = true;
      end += 5;
    } else {
      return fail(res, NTOP_RES_OPEN, NTE_BADADDR, 0);
    }
  }
  // Zeroed memory is the starting state the other functions count on: no faults queued, counters
  // at 0, no identity scripted, no role fetched.
  auto *c = static_cast<ntrctx *>(calloc(1, sizeof(ntrctx)));
  if (c == nullptr) return fail(res, NTOP_RES_OPEN, NTE_NOMEM, ENOMEM);
  c->fd = static_cast<int>(fd);
  // From here the connection owns the descriptor, and ntr_dsc closes it; the test must not close
  // it as well.
  c->head.ntctxflg = NTSTATE_CONNECTED | NTSTATE_OWNSFD | (op == NTOPEN_CONNECT ? NTSTATE_OUTBOUND : 0);
  c->head.ntctxpro = addr->ntaddpro;
  c->head.ntctxcha = NTCHA_FDX | NTCHA_POLLRD;
  // Without NTTEST_SELECT the connection is marked as one that select cannot test, which is what
  // "/poll" asks for.
  c->head.ntctxtfl = poll_only ? 0 : NTTEST_SELECT;
  c->head.ntctxcap = NTOPT_NOBLOCK | (auth ? NTR_CAP_AUTH : 0);
  c->head.ntctxlcap = c->head.ntctxcap;
  // poll_members reads the descriptor from this common field, not from fd, so the two must agree.
  c->head.ntctxtfd = c->fd;
  c->head.ntctxlad = *addr;
  c->head.ntctxrad = *addr;
  c->head.ntctxvec = ntrvec;
  cxd->ntcxdctx = &c->head;
  // Points into the context, so the caller's pointer is dead once ntr_dsc frees it.
  if (vecout != nullptr) *vecout = &c->head.ntctxvec;
  if (info != nullptr) {
    info->ntinftdu = 65535;
    info->ntinfser[0] = c->head.ntctxcap;
    info->ntinfser[1] = 0;
    info->ntinfcha = c->head.ntctxcha;
    info->ntinfsad = *addr;
    info->ntinfdad = *addr;
  }
  return 0;
}

int ntr_dsc(ntcxd *cxd, int) {
  ntrctx *c = raw(cxd);
  // Clearing ntcxdctx below makes a second disconnect end here instead of closing and freeing
  // twice.
  if (c == nullptr) return 0;
  if (c->head.ntctxflg & NTSTATE_OWNSFD) close(c->fd);
  free(c);
  cxd->ntcxdctx = nullptr;
  return 0;
}

int ntr_wr(ntcxd *cxd, const uint8_t *buf, size_t *len, int) {
  ntrctx *c = raw(cxd);
  // Counted before any fault is applied, so calls that a fault makes fail are included.
  ++c->stats.ntrstatswr;
  size_t want = *len;
  ntrfault f;
  if (due(c, NTR_ON_WRITE, &f) != nullptr) {
    switch (f.ntrfaultkind) {
      case NTR_FAULT_SHORT: want = shortened(want, f.ntrfaultarg); break;
      case NTR_FAULT_EINTR: *len = 0; return fail(cxd->ntcxdres, NTOP_RES_WRITE, NTE_INTR, EINTR);
      case NTR_FAULT_EAGAIN:
        *len = 0;
        return fail(cxd->ntcxdres, NTOP_RES_WRITE, NTE_WOULDBLOCK, EAGAIN);
      // A kind with no meaning for a write, such as NTR_FAULT_EOF, is used up and the write goes
      // ahead unchanged.
      default: break;
    }
  }
  const ssize_t n = write(c->fd, buf, want);
  if (n < 0) {
    // Saved at once, because later calls may change errno.
    const int err = errno;
    *len = 0;
    if (err == EPIPE || err == ECONNRESET) c->head.ntctxflg |= NTSTATE_PEERGONE;
    return fail(cxd->ntcxdres, NTOP_RES_WRITE, map_errno(err), err);
  }
  *len = static_cast<size_t>(n);
  return 0;
}

int ntr_rd(ntcxd *cxd, uint8_t *buf, size_t *len, int) {
  ntrctx *c = raw(cxd);
  ++c->stats.ntrstatsrd;
  size_t want = *len;
  ntrfault f;
  if (due(c, NTR_ON_READ, &f) != nullptr) {
    switch (f.ntrfaultkind) {
      case NTR_FAULT_SHORT: want = shortened(want, f.ntrfaultarg); break;
      case NTR_FAULT_EINTR: *len = 0; return fail(cxd->ntcxdres, NTOP_RES_READ, NTE_INTR, EINTR);
      case NTR_FAULT_EAGAIN:
        *len = 0;
        return fail(cxd->ntcxdres, NTOP_RES_READ, NTE_WOULDBLOCK, EAGAIN);
      // Simulated end of input leaves the descriptor unread but marks the peer as gone, just as a
      // real one does below.
      case NTR_FAULT_EOF:
        *len = 0;
        c->head.ntctxflg |= NTSTATE_PEERGONE;
        return fail(cxd->ntcxdres, NTOP_RES_READ, NTE_EOF, 0);
      default: break;
    }
  }
  const ssize_t n = read(c->fd, buf, want);
  // End of input is a failure to the caller: a read of 0 bytes becomes NTE_EOF with system error
  // 0, while a negative result goes through map_errno.
  if (n <= 0) {
    const int err = n == 0 ? 0 : errno;
    *len = 0;
    if (n == 0 || err == ECONNRESET) c->head.ntctxflg |= NTSTATE_PEERGONE;
    return fail(cxd->ntcxdres, NTOP_RES_READ, n == 0 ? NTE_EOF : map_errno(err), err);
  }
  *len = static_cast<size_t>(n);
  return 0;
}

// The slot of an identity control in ntrstatsid, or -1.
int identity_code(int op) {
  if (op == NSZ_NT_OSUSER) return 0;
  // The range 1104 to 1119 lands in slots 1 to 16, so code 1111 is counted in slot 8.
  if (op >= NSZ_NT_ROLEFETCH && op <= NSZ_NT_UNAMEPRIV) return op - NSZ_NT_ROLEFETCH + 1;
  return -1;
}

// A scripted text into the caller's room (ntctrser in, the length out).
int give_text(ntcxd *cxd, ntrctx *c, const char *text, ntctrl *ctrl) {
  // A text that fills all NTR_ID_TEXT bytes has no terminator, hence the bounded length.
  const size_t len = strnlen(text, NTR_ID_TEXT);
  if (len == 0 || ctrl->ntctrctl == nullptr)
    return fail(cxd->ntcxdres, NTOP_RES_CONTROL, NTE_UNSUPP, 0);
  // Claims success with a length one past the room and copies nothing: for a room of 64 it reports
  // 65. It applies to each text control that comes through here, but an empty text has already
  // failed above.
  if (c->id.ntridlong) {
    ctrl->ntctrser = static_cast<uint16_t>(ctrl->ntctrser + 1);
    return 0;
  }
  if (len > ctrl->ntctrser) return fail(cxd->ntcxdres, NTOP_RES_CONTROL, NTE_BUFSIZE, 0);
  // Copied without a terminator; the caller has to go by the length set next.
  memcpy(ctrl->ntctrctl, text, len);
  ctrl->ntctrser = static_cast<uint16_t>(len);
  return 0;
}

bool same_text(const lxstp *name, const char *text) {
  if (name == nullptr) return false;
  const size_t len = strnlen(text, NTR_ID_TEXT);
  // Compares a counted text with one that may lack a terminator. The len == 0 test keeps memcmp
  // away from the pointer when both are empty.
  return name->lxstpsiz == len &&
         (len == 0 || memcmp(name->lxstpbeg.lxstpcon, text, len) == 0);
}

// The identity controls of a transport that authenticates its peer.
int identity(ntcxd *cxd, ntrctx *c, int op, ntctrl *ctrl) {
  // Needs an op that identity_code accepts, which ntr_ctl checks before calling; otherwise the
  // index would be -1. Controls that go on to fail are counted too.
  ++c->stats.ntrstatsid[identity_code(op)];
  if (ctrl == nullptr) return fail(cxd->ntcxdres, NTOP_RES_CONTROL, NTE_INVALID, 0);
  switch (op) {
    case NSZ_NT_OSUSER: return give_text(cxd, c, c->id.ntridusr, ctrl);
    case NSZ_NT_CLIENT: return give_text(cxd, c, c->id.ntridcli, ctrl);
    case NSZ_NT_CLIENT2: return give_text(cxd, c, c->id.ntridcli2, ctrl);
    case NSZ_NT_SERVER: return give_text(cxd, c, c->id.ntridsrv, ctrl);
    case NSZ_NT_PEER: return give_text(cxd, c, c->id.ntridpeer, ctrl);
    case NSZ_NT_TRUST:
      if (c->id.ntridnotrust) return fail(cxd->ntcxdres, NTOP_RES_CONTROL, NTE_UNSUPP, 0);
      ctrl->ntctrser = c->id.ntridtrust;
      return 0;
    case NSZ_NT_ROLEFETCH: {
      auto *r = static_cast<nszntrole *>(ctrl->ntctrctl);
      if (r == nullptr) return fail(cxd->ntcxdres, NTOP_RES_CONTROL, NTE_INVALID, 0);
      // The scripted count is capped at the array's size: with ntridnroles at 6, four roles are
      // handed out and the fifth fetch finds no more.
      const uint32_t n = c->id.ntridnroles < NTR_ID_ROLES ? c->id.ntridnroles : NTR_ID_ROLES;
      if (c->fetched >= n) {
        // Running out of roles is a successful call with a special code, not an error.
        ctrl->ntctrser = NSZ_NT_NOMOREROLES;
        return 0;
      }
      const char *name = c->id.ntridrole[c->fetched];
      const size_t len = strnlen(name, NTR_ID_TEXT);
      // Fails before the cursor moves, so a retry with more room gets the same role.
      if (len > r->nszntrolesiz) return fail(cxd->ntcxdres, NTOP_RES_CONTROL, NTE_BUFSIZE, 0);
      memcpy(r->nszntrolebuf, name, len);
      r->nszntrolelen = static_cast<uint32_t>(len);
      r->nszntroleatt[0] = c->id.ntridatt[c->fetched][0];
      r->nszntroleatt[1] = c->id.ntridatt[c->fetched][1];
      ++c->fetched;
      ctrl->ntctrser = 0;
      return 0;
    }
    case NSZ_NT_ROLECLOSE:
      c->fetched = 0;
      return 0;
    case NSZ_NT_ROLEPASS: {
      auto *r = static_cast<nszntrpc *>(ctrl->ntctrctl);
      if (r == nullptr) return fail(cxd->ntcxdres, NTOP_RES_CONTROL, NTE_INVALID, 0);
      bool known = false;
      for (uint32_t i = 0; i < c->id.ntridnroles && i < NTR_ID_ROLES; ++i)
        known = known || same_text(r->nszntrpcrole, c->id.ntridrole[i]);
      // The verdict goes into the record; the control itself succeeds whether the answer is 1 or
      // 0.
      r->nszntrpcans = known && same_text(r->nszntrpcpwd, c->id.ntridrolepw) ? 1 : 0;
      return 0;
    }
    case NSZ_NT_PRIV:
    case NSZ_NT_UNAMEPRIV: {
      auto *p = static_cast<nszntpriv *>(ctrl->ntctrctl);
      if (p == nullptr) return fail(cxd->ntcxdres, NTOP_RES_CONTROL, NTE_INVALID, 0);
      // NSZ_NT_PRIV asks without naming a user, so only the bit decides; NSZ_NT_UNAMEPRIV needs
      // the scripted user as well.
      const bool user_ok = op == NSZ_NT_PRIV || same_text(p->nszntprivuser, c->id.ntridpuser);
      // The range check comes first because shifting a 32-bit value by a negative amount or by 32
      // and more is undefined. With ntridprivs at 5, kinds 0 and 2 are granted and kind 1 is not.
      const bool bit = p->nszntprivkind >= 0 && p->nszntprivkind < 32 &&
                       ((c->id.ntridprivs >> p->nszntprivkind) & 1u) != 0;
      p->nszntprivans = user_ok && bit ? 1 : 0;
      return 0;
    }
    default:  // role lists in one answer: not this transport's
      return fail(cxd->ntcxdres, NTOP_RES_CONTROL, NTE_UNSUPP, 0);
  }
}

int ntr_ctl(ntcxd *cxd, int op, ntctrl *ctrl) {
  ntrctx *c = raw(cxd);
  switch (op) {
    case NTCTL_SET:
    case NTCTL_CLEAR: {
      // Options other than NTOPT_NOBLOCK are accepted and ignored.
      if ((ctrl->ntctrser & NTOPT_NOBLOCK) == 0) return 0;
      const int flags = fcntl(c->fd, F_GETFL);
      const int want = op == NTCTL_SET ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
      // If reading the flags failed, want is meaningless, and the short circuit keeps it from
      // being set.
      if (flags == -1 || fcntl(c->fd, F_SETFL, want) == -1)
        return fail(cxd->ntcxdres, NTOP_RES_CONTROL, map_errno(errno), errno);
      return 0;
    }
    case NTR_CTL_FAULT: {
      const auto *f = static_cast<const ntrfault *>(ctrl->ntctrctl);
      // A full queue of NTR_FAULTS refuses further faults until some have fired.
      if (f == nullptr || c->nfaults == NTR_FAULTS)
        return fail(cxd->ntcxdres, NTOP_RES_CONTROL, NTE_INVALID, 0);
      c->faults[c->nfaults++] = *f;
      return 0;
    }
    case NTR_CTL_STATS: {
      auto *s = static_cast<ntrstats *>(ctrl->ntctrctl);
      if (s == nullptr) return fail(cxd->ntcxdres, NTOP_RES_CONTROL, NTE_INVALID, 0);
      *s = c->stats;
      // Laid over the connection's own copy, so these two counters include calls made for other
      // connections; a test should compare differences.
      memcpy(s->ntrstatsphase, phase_calls, sizeof phase_calls);
      s->ntrstatswait = wait_calls;
      return 0;
    }
    case NTR_CTL_IDENTITY: {
      const auto *id = static_cast<const ntridentity *>(ctrl->ntctrctl);
      // Only a connection opened with "/auth" can be given an identity.
      if (id == nullptr || (c->head.ntctxcap & NTR_CAP_AUTH) == 0)
        return fail(cxd->ntcxdres, NTOP_RES_CONTROL, NTE_INVALID, 0);
      c->id = *id;
      c->hasid = 1;
      c->fetched = 0;
      return 0;
    }
    default:
      // Until an identity has been scripted, identity controls are refused like unknown ones and
      // not counted.
      if (c->hasid && identity_code(op) >= 0) return identity(cxd, c, op, ctrl);
      return fail(cxd->ntcxdres, NTOP_RES_CONTROL, NTE_UNSUPP, 0);
  }
}

// A poll over the members' descriptors, standing in for a protocol that
// select cannot test.
int poll_members(ntcxd **members, int count, int timeout_ms, int *ready, ntres *res) {
  pollfd fds[NT_TEST_CAPACITY];
  if (count > NT_TEST_CAPACITY) return fail(res, NTOP_RES_TEST, NTE_RESOURCE, 0);
  int n = 0;
  for (int i = 0; i < count; ++i) {
    // Empty places are skipped, so fds is denser than members; the second loop must skip the same
    // ones to pair each member with its own result.
    if (members[i] == nullptr) continue;
    const uint8_t interest = members[i]->ntcxdtst;
    short events = 0;
    // A member that asks for nothing in particular is tested for reading.
    if (interest == 0 || (interest & (NTSEL_READ | NTSEL_CONNECT))) events |= POLLIN;
    if (interest & NTSEL_WRITE) events |= POLLOUT;
    if (interest & NTSEL_EXCEPT) events |= POLLPRI;
    fds[n++] = {members[i]->ntcxdctx->ntctxtfd, events, 0};
  }
  int rc;
  // An interrupted poll starts again with the full timeout, so signals can lengthen the wait.
  do rc = poll(fds, static_cast<nfds_t>(n), timeout_ms);
  while (rc == -1 && errno == EINTR);
  if (rc == -1) return fail(res, NTOP_RES_TEST, NTE_OTHER, errno);
  *ready = 0;
  n = 0;
  for (int i = 0; i < count; ++i) {
    if (members[i] == nullptr) continue;
    const pollfd &p = fds[n++];
    uint8_t sel = 0;
    // A hang-up or error counts as readable, so the caller goes on to read and learns the cause
    // there. A member waiting to connect gets NTSEL_CONNECT in place of NTSEL_READ.
    if (p.revents & (POLLIN | POLLHUP | POLLERR))
      sel |= (members[i]->ntcxdtst & NTSEL_CONNECT) ? NTSEL_CONNECT : NTSEL_READ;
    if (p.revents & POLLOUT) sel |= NTSEL_WRITE;
    if (p.revents & POLLPRI) sel |= NTSEL_EXCEPT;
    members[i]->ntcxdsel = sel;
    // Counts members, not events: one that is both readable and writable adds 1.
    if (sel != 0) ++*ready;
  }
  return 0;
}

int ntr_tst(nlstdgd *, struct ntcts *grp, int timeout, ntres *res) {
  // The mask keeps the index within the eight slots.
  ++phase_calls[grp->ntctsflag & 7];
  grp->ntctspcxd = 0;
  // Calls for the other phases are only counted, and report no connection ready.
  if ((grp->ntctsflag & NTCT_PHASE_TESTS) == 0) return 0;
  int ready = 0;
  // Seconds become poll's milliseconds, 2 giving 2000; a negative timeout waits without limit and
  // 0 only looks.
  const int ms = timeout < 0 ? -1 : timeout * 1000;
  if (poll_members(grp->ntctsucxd, grp->ntctsnucxd, ms, &ready, res) != 0) return -1;
  grp->ntctspcxd = ready;
  return 0;
}

// The wait slot: one poll over the connections given; the number ready.
int ntr_wt(nlstdgd *, ntcxd **arr, int count, int timeout, ntres *res) {
  ++wait_calls;
  int ready = 0;
  const int ms = timeout < 0 ? -1 : timeout * 1000;
  if (poll_members(arr, count, ms, &ready, res) != 0) return -1;
  return ready;
}

int ntr_md(ntcxd *cxd, int *result) {
  // A zero timeout means this never blocks. Pending input, a hang-up or an error gives 2; nothing
  // pending or a failed poll gives 0.
  pollfd p = {raw(cxd)->fd, POLLIN, 0};
  *result = poll(&p, 1, 0) == 1 ? 2 : 0;
  return 0;
}

// Lends the descriptor without giving up ownership: ntr_dsc still closes it.
int ntr_exp(ntcxd *cxd, int *handle) {
  *handle = raw(cxd)->fd;
  return 0;
}

}  // namespace

// C linkage and default visibility keep the plain name "ntrini" findable when the library is
// loaded at run time.
extern "C" __attribute__((visibility("default"))) void ntrini(nlstdgd *, ntpa *node) {
  node->ntpavec = ntrvec;
  node->ntpadsc = ntr_description;
  // Neither length counts the terminator: 28 for the description and 38 for the banner with " for
  // Linux" added.
  node->ntpadscl = sizeof ntr_description - 1;
  const int n = snprintf(node->ntpaban, sizeof node->ntpaban, "%s for Linux", ntr_description);
  node->ntpabanl = n > 0 ? static_cast<uint32_t>(n) : 0;
}
