// The round trip every call of the interface makes: the host's call
// context is filled, the transport's wait entry drives the two-task driver
// until the call completes or would block, and the outcome decides whether
// the call stays pending, the connection is reset or it is ended. Also the
// retry for older servers, the connection guard and non-blocking mode.
#include <string.h>

#include "callif/handles/handle_records.h"
#include "callif/heaps/heaps.h"
#include "network/session/control/session_control.h"
#include "network/session/handover/handover.h"
#include "twotask/driver/two_task_driver.h"
#include "twotask/host/upi_internal.h"
#include "twotask/marshal/function_codes.h"

namespace {

// This thread's identity as the guard records it: the address of a
// thread-local byte, unique among the live threads and never 0.
uintptr_t upi_self(void) {
  static thread_local char mark;
  return reinterpret_cast<uintptr_t>(&mark);
}

// Option bits of the call table.
constexpr uint16_t kBeforeConnect = PIC_BEFORE_CONNECT | PIC_BEFORE_CONNECT2;
constexpr uint16_t kMayRunNonBlocking = 0x400;

uint16_t call_options(uint32_t fcode) {
  const picdef *e = ttcpicget(fcode);
  return e != nullptr ? e->picopt : 0;
}

bool is_logon_code(uint32_t fcode) { return fcode == 58 || fcode == 81 || fcode == 82; }

// The handle interface's session handle of the host when it is marked
// authenticated, else null.
kpdUsr *authenticated_session(const hstdef *hst) {
  const kpdSvc *svc = static_cast<const kpdSvc *>(hst->hstv8Svc);
  if (svc == nullptr || svc->User_kpdSvc == nullptr) return nullptr;
  kpdUsr *usr = svc->User_kpdSvc;
  return (usr->Gen_kpdUsr.Gen_kpdGHM.Flags_kpdGH & 0x01u) != 0 ? usr : nullptr;
}

uint32_t &flags_of(kpdUsr *usr) { return usr->Gen_kpdUsr.Gen_kpdGHM.Flags_kpdGH; }

bool same_session(const sesdef &a, const sesdef &b) {
  return a.sesidx == b.sesidx && a.sesser == b.sesser;
}

// Before the call: a handle-interface host whose server runs another
// session than the service context's switches to it. 0 or the switch's
// failure.
int32_t switch_session(hstdef *hst, uint32_t fcode) {
  kpdUsr *usr = authenticated_session(hst);
  if (usr == nullptr || fcode == 69 || fcode == 84 || fcode == 115 || fcode == 118 ||
      hst->hstpro >= 5)
    return 0;
  kpdSvc *svc = static_cast<kpdSvc *>(hst->hstv8Svc);
  uint32_t &svcflags = svc->Gen_kpdSvc.Gen_kpdGHM.Flags_kpdGH;
  const kpdSrv *srv = svc->Server_kpdSvc;
  const bool differs = srv == nullptr || !same_session(srv->actses_kpdSrv, usr->Sesid_kpdUsr);
  if ((svcflags & 0x01u) == 0 && !differs) return 0;
  const bool nonblocking = (hst->hstflg & UPI_HST_NONBLOCKING) != 0;
  if (nonblocking) upinblc(hst);
  uint32_t out = 0;
  const bool named = (flags_of(usr) & 0x02u) == 0;
  const int32_t r =
      upissw(hst, &usr->Sesid_kpdUsr, 0,
             named ? reinterpret_cast<const char *>(usr->Username_kpdUsr) : nullptr,
             named ? usr->UserLen_kpdUsr : 0, &out);
  if (nonblocking) upinbls0(hst, 1);
  if (r != 0) return r;
  if ((flags_of(usr) & 0x10u) == 0) svcflags &= ~0x01u;
  return 0;
}

// After the call: the server's active session follows the service
// context's session, or a session marked for it is detached again.
int32_t follow_session(hstdef *hst, uint32_t fcode) {
  kpdUsr *usr = authenticated_session(hst);
  if (usr == nullptr || fcode == 9 || fcode == 69 || fcode == 84 || fcode == 115 ||
      fcode == 118 || hst->hstpro >= 5)
    return 0;
  kpdSrv *srv = static_cast<kpdSvc *>(hst->hstv8Svc)->Server_kpdSvc;
  if ((flags_of(usr) & 0x10u) == 0) {
    if (srv != nullptr) srv->actses_kpdSrv = usr->Sesid_kpdUsr;
    return 0;
  }
  uint32_t flag = 1;
  const int32_t r = upisdt(hst, 0, 0, &flag);
  if (srv != nullptr) memset(&srv->actses_kpdSrv, 0, sizeof srv->actses_kpdSrv);
  return r;
}

// The session's error of a failed control request, 12560 when it has none.
int32_t control_error(void *handle) {
  const int32_t e = static_cast<nscxd *>(handle)->nscxdres.nsresns;
  return e != 0 ? e : 12560;
}

}  // namespace

int32_t upi_before_call(hstdef *hst, void *call) {
  const kpdSvc *svc = static_cast<const kpdSvc *>(hst->hstv8Svc);
  if (svc == nullptr || svc->befupi_kpdSvc == nullptr) return 0;
  return svc->befupi_kpdSvc(hst, call);
}

int32_t upi_after_call(hstdef *hst, void *call, int32_t result, int32_t flag, int32_t last) {
  const kpdSvc *svc = static_cast<const kpdSvc *>(hst->hstv8Svc);
  if (svc == nullptr || svc->aftupi_kpdSvc == nullptr) return result;
  const int32_t answer = svc->aftupi_kpdSvc(hst, call, result, flag, last);
  return result == 0 ? answer : result;
}

extern "C" int32_t upiguard(hstdef *hst, int busy_test, int *taken) {
  *taken = 0;
  // Read without hstflg, which the holder's call may be changing: the
  // extension pointer and its flags stay put while the host is connected.
  hstex1 *ext = hst->hsteun.hstext;
  if (ext == nullptr || (ext->hx1flg & UPI_HX1_GUARDED) == 0) return 0;
  const uintptr_t me = upi_self();
  // Held by this thread already: an enclosing operation releases it.
  if (__atomic_load_n(&ext->hx1tid, __ATOMIC_ACQUIRE) == me) return 0;
  uintptr_t expect = 0;
  if (__atomic_compare_exchange_n(&ext->hx1mxcn[2], &expect, 1, false, __ATOMIC_ACQ_REL,
                                  __ATOMIC_ACQUIRE)) {
    __atomic_store_n(&ext->hx1tid, me, __ATOMIC_RELEASE);
    *taken = 1;
    return 0;
  }
  // Another thread holds it: an error when the logon asked for that, else
  // the operation goes on without it (nothing here ever waits).
  if (busy_test != 0 && (ext->hx1flg & UPI_HX1_BUSY_ERROR) != 0) return UPI_ERR_BUSY;
  return 0;
}

extern "C" void upiunguard(hstdef *hst, int taken) {
  if (taken == 0) return;
  hstex1 *ext = hst->hsteun.hstext;
  if (ext == nullptr) return;
  __atomic_store_n(&ext->hx1tid, 0, __ATOMIC_RELEASE);
  __atomic_store_n(&ext->hx1mxcn[2], 0, __ATOMIC_RELEASE);
}

int32_t upi_enter(hstdef *hst, int *taken) {
  *taken = 0;
  // A busy host's status belongs to the call under way: 24302 is returned
  // without being stored there.
  const int32_t g = upiguard(hst, 1, taken);
  if (g != 0) return g;
  if (upi_ext(hst) == nullptr) {
    upiunguard(hst, *taken);
    *taken = 0;
    return upi_store(hst, UPI_ERR_NOEXT);
  }
  return 0;
}

extern "C" int32_t upirtrc(hstdef *hst, uint32_t fcode, void *record, ucadef *uca, uint8_t *uac,
                           ucacallf callp, void *callc, struct kpucx *cctx, uint8_t ctyp,
                           ucacal2f cal2p, void *cal2c) {
  hst = upi_host(hst);
  void *const svc = hst->hstv8Svc;
  // A call pending on the host (a non-blocking call, or a connect under
  // way) admits only its own repetition.
  if (upi_ext(hst) != nullptr) {
    const int32_t pending = upi_nb(hst)->hstnbfc;
    if (pending != 0 && static_cast<uint32_t>(pending) != fcode)
      return upi_store(hst, UPI_ERR_PENDING);
  }
  int32_t code = 0;
  bool lent = false;
  bool blocked_here = false;
  if (!upi_connected(hst)) {
    if ((call_options(fcode) & kBeforeConnect) == 0) {
      code = upi_store(hst, UPI_ERR_NOTCONN);
      goto connection_end;
    }
    if (svc == nullptr) {
      hst->hstmalc = kpumgs;
      hst->hstmfre = kpumfs;
      hst->hstmctx = hst;
      hst->hstflg &= ~static_cast<uint32_t>(UPI_HST_HANDLE_HEAP);
    }
    const int32_t a = upiahs(hst, nullptr, 0);
    if (a != 0) {
      code = a;
      goto exit;
    }
    hst->hstflg |= UPI_HST_CALL_ATTACHED;
    uca = &upi_nb(hst)->hstnbuca;
    uac = upi_nb(hst)->hstnbuac;
  }
  if (upi_ext(hst) == nullptr || uca == nullptr) return upi_store(hst, UPI_ERR_NOEXT);
  if (hst->hstebuf == nullptr) {
    hst->hstebuf = reinterpret_cast<uint8_t *>(hst->hsteun.hstext->hx1heb);
    hst->hstebfs = sizeof hst->hsteun.hstext->hx1heb;
    lent = true;
  }
  {
    const int32_t s = switch_session(hst, fcode);
    if (s != 0) {
      code = s;
      goto exit;
    }
  }
  if ((hst->hstflg & UPI_HST_NONBLOCKING) != 0 && (call_options(fcode) & kMayRunNonBlocking) == 0) {
    upinblc(hst);
    blocked_here = true;
  }
  {
    hstnb *nb = upi_nb(hst);
    hst->hstoer.oerrcd = 0;
    hst->hstebfl = 0;
    hst->hstoer.oerose = 0;
    hst->hstoer.oerflg = 0;
    if (nb->hstnbfc == 0) {
      uca->ucahst = hst;
      uca->ucasta = 0;
      uca->ucacctx = cctx;
      uca->ucactyp = ctyp;
      uca->ucauac = uac;
      if (uac == nb->hstnbuac) {
        uca->ucauacl = sizeof nb->hstnbuac;
        uca->ucatok = nullptr;
        uca->ucatokc = 0;
      }
      uca->ucafcn = static_cast<uint8_t>(fcode);
      uca->ucapis = record;
      uca->ucacallp = callp;
      uca->ucacallc = callc;
      uca->ucacal2p = cal2p;
      uca->ucacal2c = cal2c;
      uca->ucaacprc = nullptr;
      uca->ucaacctx = nullptr;
      if (is_logon_code(fcode) && record != nullptr) static_cast<lon2df *>(record)->lonacl = 2048;
      const kpdSvc *s = static_cast<const kpdSvc *>(svc);
      const kpdEnv *env = s != nullptr ? s->Gen_kpdSvc.Gen_kpdGHM.Env_kpdGH : nullptr;
      hst->hstoenv = env != nullptr ? env->objenv_kpdEnv : nullptr;
      hst->hstosc = env != nullptr ? const_cast<void *>(env->osc_kpdEnv) : nullptr;
    }
    if (svc != nullptr && static_cast<const kpdSvc *>(svc)->Failover_kpdSvc != nullptr) {
      const int32_t f = kwfcrau(svc);
      if (f != 0) {
        code = f;
        goto exit;
      }
    }
    int32_t w = hst->hstifv->ifcvwaif(&hst->hstifc, hst->hstifv->ifcvwaiw, ttcdrv, uca,
                                      &hst->hstoer.oerose);
    if (w == 0) {
      const int32_t e = hst->hstoer.oerrcd;
      if (e == UPI_ERR_WOULDBLOCK || e == 3129 || e == 3130) {
        nb->hstnbfc = static_cast<int32_t>(fcode);
        code = e;
        goto exit;
      }
      nb->hstnbfc = 0;
      code = e;
      if ((hst->hstflg & UPI_HST_CALL_ATTACHED) != 0 || e == UPI_ERR_LOST ||
          (upi_connected(hst) && (hst->hstoer.oerflg & 0x10) != 0))
        goto connection_end;
      goto exit;
    }
    nb->hstnbfc = 0;
    // The transport failed under the driver: a break is reset and ends
    // the call with 1013 on a live connection; anything else ends it.
    while (upi_connected(hst) && w == 3111) {
      const int32_t rs = hst->hstifv->ifcvrstf(&hst->hstifc, hst->hstifv->ifcvrstw);
      if (rs == 0) {
        code = upi_store(hst, UPI_ERR_BREAK);
        goto exit;
      }
      w = rs;
    }
    code = upi_store(hst, w);
  }

connection_end:
  if (upi_connected(hst)) {
    if (svc != nullptr) kwfcshdl(static_cast<kpdSvc *>(svc)->Server_kpdSvc, nullptr);
    upidhs(hst);
    hst->hstoer.oerflg = static_cast<int8_t>(hst->hstoer.oerflg | 0x10);
    lent = false;  // the lent buffer went with the extension
    hst->hstebuf = nullptr;
    hst->hstebfs = 0;
  }
  hst->hstflg = 0;
  if (code != 0) code = kwfcfoc(svc, nullptr, code);
  hst->hstoer.oerrcd = static_cast<uint16_t>(code);

exit:
  if (hst->hstoer.oerrcd == UPI_ERR_CORRUPT) kpucer(hst);
  if (lent) {
    hst->hstebuf = nullptr;
    hst->hstebfs = 0;
  }
  if (code == 0 || upi_connected(hst)) {
    const int32_t f = follow_session(hst, fcode);
    if (f != 0) return f;
  }
  if (blocked_here && upi_connected(hst)) upinbls0(hst, 1);
  return hst->hstoer.oerrcd;
}

extern "C" int32_t upirtr(hstdef *hst, uint32_t fcode, void *record) {
  hst = upi_host(hst);
  hstex1 *ext = hst->hsteun.hstext;
  const bool flagged = (hst->hstflg & UPI_HST_EXTENSION) != 0;
  if (flagged && ext != nullptr)
    return upirtrc(hst, fcode, record, &ext->hx1nblk.hstnbuca, ext->hx1nblk.hstnbuac, nullptr,
                   nullptr, nullptr, 0, nullptr, nullptr);
  if (!flagged && ext == nullptr)
    return upirtrc(hst, fcode, record, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                   nullptr);
  return upi_store(hst, UPI_ERR_NOEXT);
}

namespace {

// A current server: version number above 999999 and either above
// 0x7FFFFFF or of major version 7 with a minor version.
bool current_server(uint32_t v) {
  return v > 999999u && (v > 0x7FFFFFFu || ((v >> 24) == 7u && ((v >> 20) & 0xFu) != 0));
}

}  // namespace

extern "C" int32_t upisrtr(hstdef *hst, uint32_t older, uint32_t newer, void *record) {
  hst = upi_host(hst);
  hstex1 *ext = upi_ext(hst);
  const bool known = ext != nullptr && (ext->hx1flg & UPI_HX1_VERSION) != 0;
  if (known && !current_server(ext->hx1svvsn)) return upirtr(hst, older, record);
  const int32_t r = upirtr(hst, newer, record);
  if ((r != UPI_ERR_UNKNOWN_CALL && r != UPI_ERR_UNSUPPORTED) || known) return r;
  char text[2];
  const int32_t v = upiver(hst, text, 1);
  ext = upi_ext(hst);
  if (ext == nullptr) return hst->hstoer.oerrcd;
  ext->hx1svvsn = static_cast<uint32_t>(v);
  ext->hx1flg |= UPI_HX1_VERSION;
  return upirtr(hst, older, record);
}

extern "C" int32_t upicui(hstdef *hst, int32_t user, const char *name, int32_t length) {
  cuidef rec;
  memset(&rec, 0, sizeof rec);
  rec.cuiuid = user;
  if (name != nullptr && name != reinterpret_cast<const char *>(-1)) {
    rec.cuiunm = const_cast<char *>(name);
    rec.cuiunl = length == -1 ? static_cast<int32_t>(strlen(name)) : length;
  }
  return upirtr(hst, 33, &rec);
}

extern "C" int32_t upinbls0(hstdef *hst, int quiet) {
  hst = upi_host(hst);
  int32_t r = 0;
  int taken = 0;
  if (!upi_connected(hst)) {
    r = UPI_ERR_NOTCONN;
  } else if (upi_ext(hst) == nullptr) {
    r = UPI_ERR_NOEXT;
  } else if ((r = upiguard(hst, 1, &taken)) == 0) {
    hstnb *nb = upi_nb(hst);
    if (nb->hstnbtni == nullptr) {
      r = UPI_ERR_NONET;
    } else if ((hst->hstflg & UPI_HST_NONBLOCKING) == 0) {
      uint16_t bits = 2;
      if (nscontrol(static_cast<nscxd *>(nb->hstnbtni), NSCTL_LOCAL_ON, &bits) == 0) {
        hst->hstflg |= UPI_HST_NONBLOCKING;
        nb->hstnbfc = 0;
        nb->hstnbstate = 0;
      } else {
        r = control_error(nb->hstnbtni);
      }
    }
    upiunguard(hst, taken);
  }
  if (quiet != 1) upi_store(hst, r);
  return r;
}

extern "C" int32_t upinbls(hstdef *hst) { return upinbls0(hst, 0); }

extern "C" uint32_t upinblt(hstdef *hst) {
  return (upi_host(hst)->hstflg & UPI_HST_NONBLOCKING) != 0 ? 1 : 0;
}

extern "C" void upinblc(hstdef *hst) {
  hst = upi_host(hst);
  int taken = 0;
  if (upi_ext(hst) != nullptr) upiguard(hst, 0, &taken);
  if ((hst->hstflg & UPI_HST_NONBLOCKING) != 0 && upi_ext(hst) != nullptr &&
      upi_nb(hst)->hstnbtni != nullptr) {
    uint16_t bits = 2;
    nscontrol(static_cast<nscxd *>(upi_nb(hst)->hstnbtni), NSCTL_LOCAL_OFF, &bits);
  }
  hst->hstflg &= ~static_cast<uint32_t>(UPI_HST_NONBLOCKING);
  upiunguard(hst, taken);
}

extern "C" int32_t upignfd(hstdef *hst, int *descriptor) {
  hst = upi_host(hst);
  if (!upi_connected(hst)) return upi_store(hst, UPI_ERR_NOTCONN);
  int taken = 0;
  const int32_t g = upi_enter(hst, &taken);
  if (g != 0) return g;
  int32_t r;
  if (upi_nb(hst)->hstnbtni == nullptr) r = upi_store(hst, UPI_ERR_NONET);
  else r = nsexport(static_cast<nscxd *>(upi_nb(hst)->hstnbtni), descriptor);
  upiunguard(hst, taken);
  return r;
}
