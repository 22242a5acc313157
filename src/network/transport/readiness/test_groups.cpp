// Test groups: sorting connections into the select group and per-protocol
// groups, testing one group at once or polling several, and the wait that
// is handed to one adapter.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "core/os/os_alloc.h"
#include "network/common/utils/network_utils.h"
#include "network/transport/readiness/readiness.h"
#include "network/transport/framework/transport_internal.h"

namespace {

// Sorts connections into reusable test groups, runs the groups' test functions, and passes waits
// on to a single adapter. ntctst clears the result record, has ntctbld sort the connections, then
// runs a lone group with the caller's full timeout or lets ntctpoll take several in turn. The
// group list hangs off the transport global and outlives the call; a member count of 0 marks a
// group as free, and groups in use stay together at the head. ntcttrm frees the list but not the
// connections, which the groups only point to. ntwt uses no groups.
ntcxd **new_array(int32_t capacity) {
  return static_cast<ntcxd **>(slalloc(sizeof(ntcxd *) * static_cast<size_t>(capacity)));
}

// Works on a half-filled set too, as free accepts null. The pointers are cleared because
// add_by_kind takes a null first array to mean that none is allocated.
void free_kinds(ntcts *grp) {
  for (ntcxd **&a : grp->ntctsscxd) {
    free(a);
    a = nullptr;
  }
}

// Case does not matter, so "tcp" matches "TCP"; a missing name matches only another missing name.
bool same_protocol(const char *a, const char *b) {
  if (a == nullptr || b == nullptr) return a == b;
  return strcasecmp(a, b) == 0;
}

// The group a connection joins: the first unused group, or the first that
// matches, walking from the head.
ntcts *find_group(ntcts *head, const ntctx *ctx, bool select) {
  for (ntcts *grp = head; grp != nullptr; grp = grp->ntctsnext) {
    // Groups in use come before the free ones, so reaching a free group means that no group in use
    // matched.
    if (grp->ntctsnucxd == 0) return grp;
    if (select ? grp->ntctsselect == 1
               : grp->ntctsselect == 0 && same_protocol(grp->ntctspro, ctx->ntctxpro))
      return grp;
  }
  return nullptr;
}

// Enters a member into the arrays its interest names (interest 0 is read).
int32_t add_by_kind(ntcts *grp, ntcxd *cxd) {
  // The arrays are allocated together or not at all, so testing the first is enough.
  if (grp->ntctsscxd[0] == nullptr) {
    for (ntcxd **&a : grp->ntctsscxd) {
      a = new_array(grp->ntctsmcxd);
      if (a == nullptr) {
        free_kinds(grp);
        return NTE_NOMEM;
      }
    }
  }
  const uint8_t interest = cxd->ntcxdtst;
  const bool kinds[NTCT_IX_COUNT] = {
      (interest & NTSEL_CONNECT) != 0,
      interest == 0 || (interest & NTSEL_READ) != 0,
      (interest & NTSEL_WRITE) != 0,
      (interest & NTSEL_EXCEPT) != 0,
  };
  // An interest in both read and write enters the member at indexes 1 and 2. The arrays cannot
  // overflow: ntctbld first checks the member count against the same capacity, and a member enters
  // each array at most once.
  for (int k = 0; k < NTCT_IX_COUNT; ++k)
    if (kinds[k]) grp->ntctsscxd[k][grp->ntctsnscxd[k]++] = cxd;
  return 0;
}

// Runs a group's test function; a group without one cannot be tested.
int run_test(nlstdgd *gd, ntcts *grp, uint16_t phase, int timeout, ntres *res) {
  // The test function learns its phase from the group, not from an argument.
  grp->ntctsflag = phase;
  if (grp->ntctstf == nullptr) {
    ntresset(res, NTOP_RES_TEST, NTE_UNSUPP, 0);
    return -1;
  }
  return grp->ntctstf(gd, grp, timeout, res);
}

}  // namespace

extern "C" {

int32_t ntctbld(nlstdgd *gd, ntcxd **arr, int count, ntcts **groups, int *ngroups, int reuse) {
  ntgbd *g = ntgblget(gd);
  if (g == nullptr) return NTE_NOMEM;
  // arr is not looked at on reuse; the groups keep the members of the last build.
  if (reuse != 0) {
    *groups = g->ntgbdtsl;
    *ngroups = g->ntgbdtsn;
    return 0;
  }
  // A zero count frees the group for this build while its arrays stay allocated.
  for (ntcts *grp = g->ntgbdtsl; grp != nullptr; grp = grp->ntctsnext) grp->ntctsnucxd = 0;
  *groups = nullptr;
  *ngroups = 0;
  g->ntgbdtsn = 0;
  int n = 0;
  bool any = false;
  for (int i = 0; arr != nullptr && i < count; ++i) {
    ntcxd *cxd = arr[i];
    if (cxd == nullptr) continue;
    const ntctx *ctx = cxd->ntcxdctx;
    if (ctx == nullptr) return NTE_INVALID;  // not an open connection
    any = true;
    cxd->ntcxdsel = 0;
    const bool select = (ctx->ntctxtfl & NTTEST_SELECT) != 0;
    ntcts *grp = find_group(g->ntgbdtsl, ctx, select);
    if (grp == nullptr) {
      grp = static_cast<ntcts *>(slalloc(sizeof(ntcts)));
      if (grp == nullptr) return NTE_NOMEM;
      memset(grp, 0, sizeof *grp);
      grp->ntctsmcxd = g->ntgbdmxt > 0 ? g->ntgbdmxt : NT_TEST_CAPACITY;
      grp->ntctsucxd = new_array(grp->ntctsmcxd);
      if (grp->ntctsucxd == nullptr) {
        free(grp);
        return NTE_NOMEM;
      }
      // Reached only when no group was free, so adding at the head keeps the groups in use in
      // front.
      grp->ntctsnext = g->ntgbdtsl;
      g->ntgbdtsl = grp;
    }
    // The first member sets the group's test function and protocol. The protocol name is borrowed
    // from its context; find_group reads it only while the count is non-zero, so a name left by an
    // earlier build is not looked at.
    if (grp->ntctsnucxd == 0) {
      grp->ntctstf = ctx->ntctxvec.ntvectstf;
      memset(grp->ntctsnscxd, 0, sizeof grp->ntctsnscxd);
      grp->ntctspcxd = 0;
      grp->ntctsflag = NTCT_PHASE_FIRST;
      grp->ntctsselect = select ? 1 : 0;
      grp->ntctspro = select ? nullptr : ctx->ntctxpro;
      g->ntgbdtsn = ++n;
    }
    if (grp->ntctsnucxd >= grp->ntctsmcxd) return NTE_RESOURCE;
    if ((ctx->ntctxtfl & NTTEST_BYKIND) != 0) {
      const int32_t rc = add_by_kind(grp, cxd);
      if (rc != 0) return rc;
    }
    // Repeats are not filtered out: a connection named twice becomes two members.
    grp->ntctsucxd[grp->ntctsnucxd++] = cxd;
  }
  if (!any) return NTE_INVALID;
  *groups = g->ntgbdtsl;
  *ngroups = n;
  return 0;
}

int ntctpoll(nlstdgd *gd, ntcts *groups, int ngroups, int *ready, int timeout, ntres *res) {
  *ready = 0;
  int used = 0;
  for (ntcts *grp = groups; grp != nullptr && grp->ntctsnucxd != 0 && used < ngroups;
       grp = grp->ntctsnext, ++used) {
  }
  bool failed = false;
  ntcts *grp = groups;
  for (int i = 0; i < used && !failed; ++i, grp = grp->ntctsnext)
    failed = run_test(gd, grp, NTCT_PHASE_START, 0, res) != 0;

  // Time is compared in hundredths of a second, so a timeout of 3 ends at a difference of 300. At
  // the maximum, 42949672 * 100 = 4294967200 still fits in 32 bits, and the unsigned difference
  // stays right when the clock value wraps.
  const bool limited = timeout > 0 && timeout <= NTCT_TIMEOUT_MAX;
  slerc err;
  uint32_t start = limited ? snltmgcs(&err) : 0;
  while (!failed) {
    grp = groups;
    // Groups are tested with timeout 0 so that none holds up the others. The pass goes on after a
    // ready group, so the total covers them all.
    for (int i = 0; i < used; ++i, grp = grp->ntctsnext) {
      if (run_test(gd, grp, NTCT_PHASE_POLL, 0, res) != 0) {
        failed = true;
        break;
      }
      *ready += grp->ntctspcxd;
    }
    if (failed || *ready != 0 || timeout == 0) break;
    if (limited &&
        static_cast<uint64_t>(snltmgcs(&err) - start) >= static_cast<uint64_t>(timeout) * 100u)
      break;
    snlpcsu_sleep_usecs(&err, NTCT_POLL_USECS, nullptr);
  }

  // Per-protocol tests may hold state between the start and the end.
  ntres scratch;
  // After a failure the end calls report into scratch, so that res keeps the error that stopped
  // the polling.
  memset(&scratch, 0, sizeof scratch);
  grp = groups;
  for (int i = 0; i < used; ++i, grp = grp->ntctsnext)
    if (grp->ntctsselect == 0) run_test(gd, grp, NTCT_PHASE_END, 0, failed ? &scratch : res);
  // Relies on ntctst having cleared res before the first phase.
  return res->ntresnt[0] != 0 ? -1 : 0;
}

int ntctst(nlstdgd *gd, ntcxd **arr, int *count, int timeout, ntres *res, int reuse) {
  ntres local;
  if (res == nullptr) res = &local;
  ntresclr(res);
  ntcts *groups = nullptr;
  int ngroups = 0;
  const int32_t status =
      count == nullptr ? NTE_INVALID : ntctbld(gd, arr, *count, &groups, &ngroups, reuse);
  if (status == 0 && ngroups == 0) {
    ntresset(res, NTOP_RES_TEST, NTE_INVALID, 0);  // reuse with nothing built
  } else if (status != 0) {
    ntresset(res, NTOP_RES_TEST, status, 0);
  }
  if (res->ntresnt[0] != 0) {
    nttrc(gd, NTFN_CTST, NLDT_LEVEL_ERR, "failed with transport error %d", res->ntresnt[0]);
    if (count != nullptr) *count = 0;
    return -1;
  }
  if (ngroups > 1) return ntctpoll(gd, groups, ngroups, count, timeout, res);
  // The group in use is at the head of the list, so groups is the one to test, and it may block
  // for the whole timeout.
  const int rc = run_test(gd, groups, groups->ntctsflag, timeout, res);
  *count = groups->ntctspcxd;
  return rc;
}

void ntcttrm(nlstdgd *gd) {
  if (gd == nullptr || gd->nlsgdnt == nullptr) return;
  ntgbd *g = static_cast<ntgbd *>(gd->nlsgdnt);
  for (ntcts *grp = g->ntgbdtsl; grp != nullptr;) {
    ntcts *next = grp->ntctsnext;
    free_kinds(grp);
    free(grp->ntctsucxd);
    free(grp);
    grp = next;
  }
  // With the list empty, a later reuse call finds no groups and fails with 502.
  g->ntgbdtsl = nullptr;
  g->ntgbdtsn = 0;
}

int ntwt(nlstdgd *gd, ntcxd **arr, int count, int timeout, ntres *res) {
  ntres local;
  if (res == nullptr) res = &local;
  ntresclr(res);
  ntvecwt_t wait = nullptr;
  int32_t error = count > NTWT_MAX || arr == nullptr ? NTE_INVALID : 0;
  for (int i = 0; error == 0 && i < count; ++i) {
    const ntcxd *cxd = arr[i];
    if (cxd == nullptr) continue;
    if (cxd->ntcxdctx == nullptr) {
      error = NTE_INVALID;
    } else if (wait == nullptr) {
      // The first connection's wait function stands for its adapter; the other connections must
      // carry the same pointer.
      wait = cxd->ntcxdctx->ntctxvec.ntvecwtf;
      if (wait == nullptr) error = NTE_UNSUPP;
    } else if (cxd->ntcxdctx->ntctxvec.ntvecwtf != wait) {
      error = NTE_MIXED;
    }
  }
  // No entry supplied a function: the count was zero or less, or the entries were all null.
  if (error == 0 && wait == nullptr) error = NTE_INVALID;
  if (error != 0) {
    res->ntresnt[0] = error;
    nttrc(gd, NTFN_WT, NLDT_LEVEL_ERR, "failed with transport error %d", error);
    return -1;
  }
  return wait(gd, arr, count, timeout, res);
}

}  // extern "C"
