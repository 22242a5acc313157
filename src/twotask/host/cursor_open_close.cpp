// Server cursors: open (reusing a soft-closed cursor of the same session
// without a round trip), close, soft close, the call in progress and the
// replacement of a cursor's context. At protocol level 4 and above every
// open server cursor has a context in the host extension's cursor table;
// these calls keep the table in step with the server.
#include "twotask/deferred/deferred_cursors.h"
#include "twotask/host/upi_internal.h"
#include "twotask/host/v6_binds.h"

namespace {

bool logged_on(const hstdef *hst) { return (hst->hstflg & UPI_HST_LOGGED_ON) != 0; }

// The entry checks of the cursor calls, in their order: logged on (unless
// skipped), host extension, guard. 0 with *taken telling whether the
// caller releases the guard, or the error (stored, except the busy guard's:
// the status then belongs to the holder's call).
int32_t enter(hstdef *hst, bool logon_check, int *taken) {
  *taken = 0;
  if (logon_check && !logged_on(hst))
    return upi_store(hst, upi_connected(hst) ? UPI_ERR_NOT_LOGGED_ON : UPI_ERR_NOTCONN);
  if (upi_ext(hst) == nullptr) return upi_store(hst, UPI_ERR_NOEXT);
  return upiguard(hst, 1, taken);
}

bool same_session(const sesdef &a, const sesdef &b) {
  return a.sesidx == b.sesidx && a.sesser == b.sesser;
}

// Takes the first soft-closed context of the current session off the free
// list, or null.
kpucx *take_free(hstex1 *ext) {
  for (kpucx **p = &ext->hx1flst; *p != nullptr; p = &(*p)->kpucxnxt) {
    kpucx *cx = *p;
    if (!same_session(cx->kpucxses, ext->hx1ses)) continue;
    *p = cx->kpucxnxt;
    cx->kpucxnxt = nullptr;
    return cx;
  }
  return nullptr;
}

}  // namespace

extern "C" int32_t upiopn(hstdef *hst, int32_t *cursor, int32_t size) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = enter(hst, true, &taken);
  if (r != 0) return r;
  kpucx *cx = hst->hstpro >= 4 ? take_free(upi_ext(hst)) : nullptr;
  if (cx != nullptr) {
    // Open again: executes and describes may use it once more.
    cx->kpucxflg &= ~static_cast<uint32_t>(KPUCX_F_CLOSED);
    r = kpuicx(hst, cx);
    if (r == 0) *cursor = cx->kpucxcno;
    else kpudcx(hst, cx, 1);
  } else {
    // -1 asks for the server's default, which older levels spell -1.
    opedef rec{cursor, size == -1 && hst->hstpro > 1 ? 0 : size};
    r = upirtr(hst, 2, &rec);
    if (r == 0 && hst->hstpro >= 4) {
      if (!logged_on(hst) || upi_ext(hst) == nullptr) r = upi_store(hst, UPI_ERR_NOEXT);
      else r = kpuic(hst, *cursor);
    }
  }
  upiunguard(hst, taken);
  return r;
}

extern "C" int32_t upicls(hstdef *hst, int32_t cursor) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = enter(hst, false, &taken);
  if (r != 0) return r;
  clsdef rec{cursor};
  r = upirtr(hst, 8, &rec);
  if (upi_ext(hst) == nullptr) {
    // The connection went away with the call; its own error says how.
    if (r == 0) r = UPI_ERR_NOT_LOGGED_ON;
  } else if (hst->hstpro >= 4) {
    const int32_t d = kpudc(hst, cursor);
    if (d != 0) r = d;
  } else if (r == 0) {
    kp6fgt(hst, cursor);
  }
  upiunguard(hst, taken);
  return upi_store(hst, r);
}

extern "C" int32_t upisfc(hstdef *hst, int32_t cursor, int32_t option) {
  hst = upi_host(hst);
  if (option != 0) return upi_store(hst, UPI_ERR_SOFTCLOSE_OPTION);
  int taken = 0;
  int32_t r = enter(hst, true, &taken);
  if (r != 0) return r;
  r = hst->hstpro >= 4 ? kpumcf(hst, cursor) : upicls(hst, cursor);
  upiunguard(hst, taken);
  return r;
}

extern "C" int32_t upicinp(hstdef *hst) {
  hst = upi_host(hst);
  int taken = 0;
  const int32_t r = enter(hst, true, &taken);
  if (r != 0) return r;
  const int32_t fc = upi_nb(hst)->hstnbfc;
  upiunguard(hst, taken);
  return fc;
}

extern "C" int32_t upiidc(hstdef *hst, int32_t cursor, int32_t old) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = enter(hst, true, &taken);
  if (r != 0) return r;
  if (hst->hstpro <= 3) {
    r = upi_store(hst, UPI_ERR_NEEDS_LEVEL4);
  } else if (cursor == old) {
    // The same cursor: its defines are dropped, to be described afresh.
    if (kpucx *cx = kpugc(hst, cursor)) {
      for (kpuuc *d = cx->kpucxdfn, *next = nullptr; d != nullptr; d = next) {
        next = d->kpuucnxt;
        kpudbcx(d);
      }
      cx->kpucxdfn = nullptr;
      cx->kpucxndfn = 0;
      cx->kpucxflg &= ~static_cast<uint32_t>(KPUCX_F_DEFINES);
    }
  } else {
    if (cursor != 0 && kpugc(hst, cursor) == nullptr) r = kpuic(hst, cursor);
    if (r == 0 && old != 0) r = kpudc(hst, old);
  }
  upiunguard(hst, taken);
  return r;
}
