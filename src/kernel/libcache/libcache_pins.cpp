// Pins. A pin keeps a handle's object and some of its data blocks in
// memory while a user reads (share) or changes (exclusive) them. Pins
// queue in arrival order like locks but wait with a time limit, and an
// exclusive request of a foreground process that waits long steps back
// behind the other waiters now and then, so that a stream of exclusive
// requests cannot starve share readers. A lock caches one call pin and
// one session pin chunk, reused by its later pins. Releasing a pin unpins
// its data blocks, grants the waiters that now fit, and may free the
// object or the handle.
#include "kernel/libcache/frame_heaps.h"
#include "kernel/libcache/frame_heaps_internal.h"
#include "kernel/libcache/libcache_internal.h"

namespace {

constexpr uint8_t kPnc = 0x4;  // lock flags: its call or session pin is in use
constexpr uint8_t kPns = 0x8;
constexpr uint8_t kCga = 0x1;  // pin flags
constexpr uint8_t kPga = 0x2;
constexpr uint8_t kKeeps = 0x4;
constexpr uint8_t kFrame = 0x8;
constexpr int8_t kInvalid = 5;
// Wait steps and budgets in seconds, and how long a foreground exclusive
// waiter keeps its place before stepping back.
constexpr int32_t kBackgroundStep = 1;
constexpr int32_t kBackgroundBudget = 5;
constexpr int32_t kForegroundStep = 3;
constexpr int32_t kForegroundBudget = 300;
constexpr int32_t kStepBack = 30;

bool admits(int32_t held, int32_t req) {
  return held >= 0 && held <= 3 && req >= 0 && req <= 3 && (kglcmx[held] & (1u << req)) != 0;
}
// The held instance mode covers the request: it allows nothing the request
// would not.
bool covers(int32_t held, int32_t req) {
  // Compares whole rows of the table: a held row 0011 covers a requested row 0111, but not the
  // reverse, as bit 2 would be left over.
  return held >= 0 && held <= 3 && req >= 0 && req <= 3 && (kglcmx[held] & ~kglcmx[req]) == 0;
}
// A damaged pin can hold any mode, so a dump prints a question mark rather than reading outside
// the table.
char letter(int32_t mode) { return mode >= 0 && mode <= 4 ? kglmod[mode] : '?'; }

kgsso* pin_so(kglpn* pn) { return &pn->kglpnpar.kgsspobj; }
// Set when a chunk is attached to an owner and cleared when it is taken off, so a chunk cached in
// a lock is not attached twice.
bool registered(kglpn* pn) { return (pin_so(pn)->kgssoflg & KGSSO_INIT) != 0; }

bool pin_instance(kgsmp* ctx) {
  return ctx->kgsmsp->kgsfmi != 0 && (kglsgp(ctx)->kglsgflg & KGLSG_PINIL) != 0;
}
bool ron(const kglhd* hd) { return (hd->kglhdflg & KGLHD_RON) != 0; }

kgsso* user_process(kgsmp* ctx, kgsso* user) {
  const kgsfsprfn spr = kgsfslot(ctx, KGSF_SESPRC)->kgsfvspr;
  return spr != nullptr && user != nullptr ? spr(ctx, user) : nullptr;
}

// The current user, session and the session's savepoint number.
void stamp_owner(kgsmp* ctx, kglpn* pn) {
  pn->kglpnuse = kglown(ctx, KGLOWN_USER);
  pn->kglpnses = kglown(ctx, KGLOWN_SESSION);
  if (pn->kglpnses != nullptr) {
    memcpy(&pn->kglpnspn, reinterpret_cast<char*>(pn->kglpnses) + kgsfslot(ctx, KGSF_SVPOFF)->kgsfvnum,
           sizeof pn->kglpnspn);
  }
}

// Written before the pin lists change; the caller sets kgllcopr back to 0 once pin and handle
// agree again.
void set_pin_code(kgsmp* ctx, kgllc* rc, kglhd* hd, kglpn* pn) {
  kgllcset(ctx, rc, KGLLC_PIN);
  rc->kgllcpt1 = pn;
  rc->kgllcpt2 = hd;
  rc->kgllcub4 = static_cast<uint32_t>(hd->kglhdlat);
}

// Puts the handle on its latch's chain of handles whose pin instance lock
// needs the client, once.
void pend_instance(kglsg* sg, kglhd* hd) {
  if ((hd->kglhdpil.kglpiflg & 0x1) != 0) return;
  hd->kglhdpil.kglpiflg |= 0x1;
  hd->kglhdpil.kglpiprc = sg->kglsgprc[hd->kglhdlat];
  sg->kglsgprc[hd->kglhdlat] = hd;
}

// Grants a pin under the handle's latch: the front of the owners for S or
// X (it then sets the handle's pin mode), the end for N.
void grant(kglhd* hd, kglpn* pn, int32_t mode) {
  if (pn->kglpnreq != 0) {
    kgllstrm(&pn->kglpnlnk);
    pn->kglpnreq = 0;
  }
  if (mode == 1) {
    kgllstbk(&hd->kglhdpow, &pn->kglpnlnk);
  } else {
    kgllstfr(&hd->kglhdpow, &pn->kglpnlnk);
    hd->kglhdpmd = static_cast<int8_t>(mode);
  }
  pn->kglpnmod = static_cast<int8_t>(mode);
  kgllk* lk = pn->kglpnlck;
  if (lk != nullptr) lk->kgllkflg |= lk->kgllkpnc == pn ? kPnc : kPns;
}

// The instance lock's test for an immediate grant.
bool instance_admits(kgsmp* ctx, kglhd* hd, int32_t mode) {
  const kglpi& pi = hd->kglhdpil;
  if (!covers(pi.kglpimod, mode)) return false;
  // While a release of the instance lock is under way, just a user who already owns a pin here may
  // add another; making that user wait could block the release on the user's own pin.
  if (pi.kglpirls == 0) return true;
  kgsso* user = kglown(ctx, KGLOWN_USER);
  for (kgglk* e = hd->kglhdpow.kgglknxt; e != &hd->kglhdpow; e = e->kgglknxt) {
    if (kglpnof(e)->kglpnuse == user) return true;
  }
  return false;
}

// Takes a waiting pin off the waiters and raises the wait's error; the
// chunk stays registered with its owner, whose cleanup deletes it.
__attribute__((noreturn)) void give_up(kgsmp* ctx, kgllc* rc, kglhd* hd, kglpn* pn, int32_t err, bool with_name) {
  set_pin_code(ctx, rc, hd, pn);
  kgllstrm(&pn->kglpnlnk);
  pn->kglpnreq = 0;
  rc->kgllcopr = 0;
  kgllatfre(ctx, hd->kglhdlat);
  if (with_name) kglsec(ctx, hd, err);
  kgesec0(ctx, ctx->kgefac, err);
}

// Cleanup by the state-object layer counts as an abnormal end, hence reason 2. The cast works
// because the state object is the first member of the pin.
int pin_delete(kgsmp* ctx, kgsso* so, void*) { return kglpndl(ctx, reinterpret_cast<kglpn*>(so), 2); }
void pin_dump(kgsmp* ctx, kgsso* so, int32_t level) { kglpndm(ctx, reinterpret_cast<kglpn*>(so), level); }

void indent(kgsmp* ctx, int32_t level) { kgltrc(ctx, "%*s", static_cast<int>(2 * level), ""); }

// Whether the state-object layer lets the pin go: its children are deleted
// first when the pin kind asks for that.
bool delete_allowed(kgsmp* ctx, kglpn* pn) {
  const kgssd* kinds = static_cast<const kgssd*>(kgsfslot(ctx, KGSF_SOTYPES)->kgsfvptr);
  if (kinds == nullptr || !registered(pn)) return true;
  if ((kinds[ctx->kgsmsp->kglpnn].kgssdflg & KGSSD_DESCEND) == 0) return true;
  return kgssdh(ctx, pin_so(pn), nullptr) != 0;
}

}  // namespace

static_assert(offsetof(kglpn, kglpnpar) == 0);

extern "C" {

// The hooks through which the state-object layer deletes and dumps pins whose owner it handles.
const kgssg kglpno = {pin_delete, pin_dump, nullptr};

// Returns with the handle's latch held in all cases, granted or refused; the caller must free it.
// A pin can come from the lock's cached chunk or from the latch's pool. Errors raised while
// waiting leave the latch free.
kglpn* kglpnal(kgsmp* ctx, kglhd* hd, int32_t mode, kgsso* owner, kgllk* lk, int callpin, int nowait) {
  kglsg* sg = kglsgp(ctx);
  kgsms* sh = ctx->kgsmsp;
  const int32_t l = hd->kglhdlat;
  kgllatget(ctx, l, &sh->kgl2l22);
  kgllc* rc = kgllcp(sg, l, 0);
  kglpn* pn = lk == nullptr ? nullptr : callpin != 0 ? lk->kgllkpnc : lk->kgllkpns;
  if (pn != nullptr) {
    if (pn->kglpncnt != 0) {
      kgesicu(ctx, ctx->kgefac, KGL_E_PINCOUNTED, 3, KGENUM(pn), KGENUM(lk), KGENUM(hd));
    }
    // A cached chunk can still be attached from a refused or abandoned request, in which case
    // attaching it again would damage the owner's list.
    if (!registered(pn)) {
      kgllcset(ctx, rc, KGLLC_PIN);
      rc->kgllcpt1 = pn;
      rc->kgllcub4 = static_cast<uint32_t>(l);
      kgssad(ctx, static_cast<uint8_t>(sh->kglpnn), pin_so(pn), owner);
      pin_so(pn)->kgssoflg |= KGSSO_INIT;
      pn->kglpnflg = 0;
      rc->kgllcopr = 0;
    }
  } else {
    kgllcset(ctx, rc, KGLLC_PIN);
    rc->kgllcub4 = static_cast<uint32_t>(l);
    // The pool writes the address straight into the record, so the chunk can be found from the
    // moment it leaves the pool.
    kghxal(ctx, sg->kglsgpfr[l], &rc->kgllcpt1, KGHXF_TAG);
    pn = static_cast<kglpn*>(rc->kgllcpt1);
    memset(static_cast<void*>(pn), 0, sizeof *pn);
    kgglkini(&pn->kglpnlnk);
    pn->kglpnlck = lk;
    // Storing the chunk in the lock lets the lock's next pin of this kind reuse it; kglpnrel keeps
    // such a chunk when the pin ends.
    if (lk != nullptr) (callpin != 0 ? lk->kgllkpnc : lk->kgllkpns) = pn;
    kgssad(ctx, static_cast<uint8_t>(sh->kglpnn), pin_so(pn), owner);
    pin_so(pn)->kgssoflg |= KGSSO_INIT;
    rc->kgllcopr = 0;
  }
  stamp_owner(ctx, pn);
  // The no-wait test looks at the handle's mode and at its waiters. A missing instance lock is not
  // tested here and still leads to the queue.
  if (nowait != 0 && mode != 1 && (!admits(hd->kglhdpmd, mode) || !kglempty(&hd->kglhdpwt))) {
    // A lock's chunk stays with the lock for the owner's cleanup; a
    // free-standing one has no handle that a later release could find, so
    // it goes back to the pool now.
    if (lk == nullptr) {
      kgllcset(ctx, rc, KGLLC_PIN);
      rc->kgllcpt1 = pn;
      kgssrm(ctx, pin_so(pn));
      pin_so(pn)->kgssoflg &= static_cast<uint8_t>(~KGSSO_INIT);
      kghxfr(ctx, sg->kglsgpfr[l], &rc->kgllcpt1, KGHXF_TAG);
      rc->kgllcopr = 0;
    }
    return nullptr;
  }
  set_pin_code(ctx, rc, hd, pn);
  pn->kglpnhdl = hd;
  const bool instance = pin_instance(ctx);
  bool request = false;
  // Mode 1 conflicts with nothing and skips all tests. Other modes also need an empty queue, so a
  // new request cannot pass those already waiting.
  if (mode == 1 ||
      (admits(hd->kglhdpmd, mode) && kglempty(&hd->kglhdpwt) && (!instance || ron(hd) || instance_admits(ctx, hd, mode)))) {
    grant(hd, pn, mode);
    rc->kgllcopr = 0;
    return pn;
  }
  // One request for the instance lock is enough; a later waiter relies on the one already
  // recorded. The client is called after the latch is free.
  if (instance && hd->kglhdpil.kglpirls == 0 && hd->kglhdpil.kglpireq == 0) {
    hd->kglhdpil.kglpireq = static_cast<int8_t>(mode);
    pend_instance(sg, hd);
    request = true;
  }
  kgllstbk(&hd->kglhdpwt, &pn->kglpnlnk);
  pn->kglpnreq = static_cast<int8_t>(mode);
  rc->kgllcopr = 0;
  kgllatfre(ctx, l);
  if (request) {
    const kglsfpilfn pil = KGLSF(ctx, kglsfpil);
    if (pil != nullptr) pil(ctx, l);
  }
  const bool background = kglbgproc(ctx, kglcprc(ctx));
  const int32_t step = background ? kBackgroundStep : kForegroundStep;
  int32_t budget = background ? kBackgroundBudget : kForegroundBudget;
  int32_t stepback = kStepBack;
  bool held = false;
  for (;;) {
    // From the second round on the latch is held here and must be freed before sleeping, or no
    // holder could release its pin.
    if (held) kgllatfre(ctx, l);
    // The last value packs mode and namespace together: exclusive in namespace 1 gives 31.
    kglwait(ctx, step, &sh->kglwpi, hd, pn, mode * 10 + hd->kglhdnsp);
    budget -= step;
    stepback -= step;
    kgllatget(ctx, l, &sh->kgl2l23);
    held = true;
    // Whoever released a pin has granted this one already, so this is tested before interrupts and
    // time limits, which must not throw away a granted pin.
    if (pn->kglpnreq == 0) return pn;
    // The waiter grants itself if it is first and fits, for instance after the instance lock
    // arrived or another waiter stepped back. Without this it could sleep on though nothing blocks
    // it.
    if (admits(hd->kglhdpmd, mode) && hd->kglhdpwt.kgglknxt == &pn->kglpnlnk &&
        (!instance || ron(hd) || (hd->kglhdpil.kglpirls == 0 && covers(hd->kglhdpil.kglpimod, mode)))) {
      set_pin_code(ctx, rc, hd, pn);
      grant(hd, pn, mode);
      rc->kgllcopr = 0;
      return pn;
    }
    const int32_t err = kglpendint(ctx);
    if (err != 0) give_up(ctx, rc, hd, pn, err, false);
    if (budget <= 0 && background) {
      give_up(ctx, rc, hd, pn, static_cast<int32_t>(kgsfslot(ctx, KGSF_BGWAITE)->kgsfvnum), false);
    }
    // A foreground request on a KGLHD_RON handle has no time limit and waits until it is granted
    // or interrupted.
    if (budget <= 0 && !ron(hd)) give_up(ctx, rc, hd, pn, static_cast<int32_t>(KGLSF(ctx, kglsftmo)), true);
    // Stepping back makes sense only with another waiter present, which the second link shows. A
    // queue of exclusive, share becomes share, exclusive, and the share waiter can grant itself at
    // its next wakeup.
    if (!background && mode == 3 && (!instance || ron(hd)) && stepback <= 0 &&
        hd->kglhdpwt.kgglknxt->kgglknxt != &hd->kglhdpwt) {
      set_pin_code(ctx, rc, hd, pn);
      kgllstrm(&pn->kglpnlnk);
      kgllstbk(&hd->kglhdpwt, &pn->kglpnlnk);
      rc->kgllcopr = 0;
      stepback = kStepBack;
    }
  }
}

// A private pin takes no latch and does not queue. It is marked as registered without being
// attached to an owner, and its links are initialised so that kglpnrel can take it off lists like
// any other pin.
kglpn* kglpnac(kgsmp* ctx, kglhd* hd) {
  kglpn* pn = static_cast<kglpn*>(kghalf(ctx, kglcheap(ctx), sizeof(kglpn), 1, nullptr, "library cache"));
  kgglkini(&pn->kglpnlnk);
  kgglkini(&pin_so(pn)->kgssolnk);
  kgglkini(&pn->kglpnpar.kgsspchl);
  stamp_owner(ctx, pn);
  pn->kglpnhdl = hd;
  pin_so(pn)->kgssoflg |= KGSSO_INIT;
  pn->kglpnflg = kCga;
  pn->kglpnmod = 3;
  hd->kglhdpmd = 3;
  return pn;
}

int kglpndl(kgsmp* ctx, kglpn* pn, int32_t reason) { return kglpnrel(ctx, pn, reason, 0); }

// Returns 1 when the pin is gone and 0 when its owner keeps it. Reason 1 is a normal end; others
// mean that an exclusive change may be half done. The order is fixed: protection and frame heap,
// object and dependents, data blocks, then the queue and the handle. The pin stays on a list of
// the handle until the waiters have been served.
int kglpnrel(kgsmp* ctx, kglpn* pn, int32_t reason, int fast) {
  kglsg* sg = kglsgp(ctx);
  kgsms* sh = ctx->kgsmsp;
  kglhd* hd = pn->kglpnhdl;
  // A lock's chunk that was refused before it got a handle still needs the lock's handle to name
  // the latch; the main part below is then skipped.
  if (hd == nullptr && pn->kglpnlck != nullptr) hd = pn->kglpnlck->kgllkhdl;
  if (hd == nullptr) kgesicu(ctx, ctx->kgefac, KGL_E_PINNOHDL, 1, KGENUM(pn));
  const int32_t l = hd->kglhdlat;
  kglob* ob = hd->kglhdobj;
  // Blocks in another process's memory are that process's to free.
  bool keep_private = false;
  const bool private_blocks = (ob != nullptr && (ob->kglobflg & (KGLOB_REA | KGLOB_NOA)) != 0) ||
                              (pn->kglpnflg & kPga) != 0;
  // A background process cleaning up for another goes on but leaves such memory alone. Other
  // processes either leave the pin to its owner or raise an error.
  if (private_blocks && user_process(ctx, pn->kglpnuse) != kglcprc(ctx)) {
    if (kglbgproc(ctx, kglcprc(ctx))) {
      keep_private = true;
    } else {
      uint32_t flag = 1;
      if (kglownkeep(ctx, pin_so(pn)->kgssoown, &flag) && (flag & 1) != 0) return 0;
      kgesicu(ctx, ctx->kgefac, KGL_E_PINOTHER, 1, KGENUM(pn));
    }
  }
  kgllatget(ctx, l, &sh->kgl2l24);
  // Tells which latch is held from here on. rc must change along with it, since each latch has its
  // own record.
  bool whole = false;
  kglposts posts = {};
  kgllc* rc = kgllcp(sg, l, 0);
  if (pn->kglpnhdl != nullptr) {
    const int32_t lvl = kglflvl(ctx);
    // A fast pin's unpin frees at level 10000 whatever the handle.
    bool freemode = (lvl == 10099 || (lvl == 10000 && (ron(hd) || fast != 0)) || (lvl == 10001 && !ron(hd))) &&
                    (hd->kglhdflg & KGLHD_PKP) == 0;
    const bool protect = kglfprm(ctx, lvl);
    // Read once at the start, because the flag is cleared further down for an exclusive pin while
    // the decision to free object and handle still depends on it.
    const bool fup = (hd->kglhdflg & KGLHD_FUP) != 0;
    // Read-only heaps are made writable before anything is freed or unpinned in them.
    if (pn->kglpnmod == 2 && ob != nullptr && (ob->kglobflg & (KGLOB_REA | KGLOB_NOA)) != 0) {
      for (int i = 0; i < KGL_DATABLOCKS; i++) {
        kglda* da = ob->kglobdat[i];
        if ((pn->kglpndmk & (1u << i)) == 0 || da == nullptr || da->kgldahds == nullptr) continue;
        if ((da->kgldahds->kghdsflg & KGHDS_PAGEEXT) != 0) kghprh(ctx, da->kgldahds, KGSF_PROT_RW, kgllatp(ctx, l));
      }
    }
    if ((pn->kglpnflg & kFrame) != 0 && ob != nullptr) {
      kglfrls(ctx, ob, &pn->kglpnctx, kgllatp(ctx, l), lvl);
      pn->kglpnflg &= static_cast<uint8_t>(~kFrame);
    }
    const bool for_free = ob != nullptr && (fup || freemode);
    const bool for_x = pn->kglpnmod == 3;
    // Object frees and the invalidation of dependents run under the
    // whole-cache latch.
    if (for_free || for_x) {
      kgllatfre(ctx, l);
      kglwlget(ctx, &sh->kglla06);
      rc = &sg->kglsgplc[0];
      whole = true;
    }
    if (for_x && ob != nullptr && reason != 1 && ob->kglobdat[0] != nullptr &&
        ob->kglobdat[0]->kgldahds->kghdsrec != KGHDS_SHARED) {
      // The load never finished: nothing of the object can be trusted.
      pn->kglpndmk = 0;
      if ((hd->kglhdflg & KGLHD_PKP) != 0) freemode = true;
      if ((pn->kglpnflg & kKeeps) != 0) {
        hd->kglhdkmk = 0;
        hd->kglhdflg &= ~(KGLHD_KEP | KGLHD_PKP);
        pn->kglpnflg &= static_cast<uint8_t>(~kKeeps);
      }
      kglobf0(ctx, ob, 1);
      ob = nullptr;
    }
    // On a kept handle only the pin that did the keeping may clear the object.
    if (ob != nullptr && ((hd->kglhdflg & KGLHD_PKP) == 0 || (pn->kglpnflg & kKeeps) != 0)) {
      const bool abnormal_x = for_x && ((reason != 1 && (ob->kglobflg & KGLOB_NRC) == 0) ||
                                        (ob->kglobflg & KGLOB_PRG) != 0);
      // The pin is the sole owner when both ends of the list point to it, so nobody else can be
      // reading the invalid object.
      const bool last_on_invalid = pn->kglpnmod != 0 && ron(hd) && hd->kglhdpow.kgglknxt == &pn->kglpnlnk &&
                                   hd->kglhdpow.kgglkprv == &pn->kglpnlnk && ob->kglobsta == kInvalid;
      if (abnormal_x || last_on_invalid) {
        if ((pn->kglpnflg & kKeeps) != 0) {
          hd->kglhdkmk = 0;
          hd->kglhdflg &= ~(KGLHD_KEP | KGLHD_PKP);
          pn->kglpnflg &= static_cast<uint8_t>(~kKeeps);
        }
        // A share pin comes here with just the handle's latch and must change to the whole-cache
        // latch before the object is cleared.
        if (!whole) {
          kgllatfre(ctx, l);
          kglwlget(ctx, &sh->kglla06);
          rc = &sg->kglsgplc[0];
          whole = true;
        }
        pn->kglpndmk = 0;
        kglobfr(ctx, ob, keep_private ? 0 : 1, 1);
        ob->kglobflg = 0;
      }
    }
    if (for_x) {
      hd->kglhdflg &= ~KGLHD_FUP;
      const kgsfhokfn owninv = kgsfslot(ctx, KGSF_OWNINV)->kgsfvhok;
      if (!ron(hd) && whole && (owninv == nullptr || owninv(ctx, pin_so(pn)->kgssoown) != 0)) kglhdiv(ctx, hd, 1);
      kglna* na = hd->kglhdnam;
      // The name carries a timestamp change not yet settled. A normal end goes through kglhdcb; an
      // abnormal one puts the saved time back. The flag is cleared either way.
      if (na != nullptr && (na->kglnaflg & KGLNA_PTM) != 0) {
        if (reason == 1) {
          kglhdcb(ctx, hd);
        } else {
          memcpy(na->kglnatim, na->kglnaptm, sizeof na->kglnatim);
        }
        na->kglnaflg &= static_cast<uint8_t>(~KGLNA_PTM);
      }
    }
    // With no object to free, the rest needs just the handle's latch, and the whole cache is
    // opened to others again.
    if (whole && !for_free) {
      kglwlfre(ctx);
      kgllatget(ctx, l, &sh->kgl2l24);
      rc = kgllcp(sg, l, 0);
      whole = false;
    }
    // The object may have been freed above, so it is read afresh from the handle.
    ob = hd->kglhdobj;
    if (pn->kglpndmk != 0 && ob != nullptr) {
      if (protect) ob->kglobflg |= 0x8000;
      kgllcset(ctx, rc, KGLLC_DBPIN);
      rc->kgllcpt1 = ob;
      const int32_t latch = whole ? sg->kglsgnlt : l;
      for (int i = KGL_DATABLOCKS - 1; i >= 1; i--) {
        const uint16_t bit = static_cast<uint16_t>(1u << i);
        kglda* da = ob->kglobdat[i];
        if ((pn->kglpndmk & bit) == 0 || da == nullptr) continue;
        if ((da->kgldaflg & (KGLDA_PGAHDS | KGLDA_PGA)) != 0) {
          kgldafr(ctx, da, keep_private ? 0 : 1, latch);
          hd->kglhddmk &= static_cast<uint16_t>(~bit);
          da->kgldacnt = 0;
          da->kgldaflg = 0;
          continue;
        }
        // The order matters: the use is given back before the keep mask is looked at. A count of 2
        // drops to 1 and the heap stays pinned; at 0 a kept block stays too.
        if (da->kgldacnt == 0 || --da->kgldacnt != 0 || (hd->kglhdkmk & bit) != 0 || da->kgldahds == nullptr) {
          continue;
        }
        // A freed block leaves the handle's mask, so a later pin loads it again. An unpinned one
        // keeps its bit and can be pinned without loading.
        if (freemode) {
          kgldafr(ctx, da, 0, latch);
          hd->kglhddmk &= static_cast<uint16_t>(~bit);
        } else {
          kglunpheap(ctx, da->kgldahds, ob, kgllatw(ctx, latch));
          if (protect && (da->kgldahds->kghdsflg & KGHDS_PAGEEXT) != 0) {
            kghprh(ctx, da->kgldahds, KGSF_PROT_RO, kgllatw(ctx, latch));
          }
        }
      }
      pn->kglpndmk = 0;
      rc->kgllcopr = 0;
    }
    set_pin_code(ctx, rc, hd, pn);
    kgllstrm(&pn->kglpnlnk);
    // The pin moves to a separate list, where it no longer counts as an owner but is still
    // reachable from the handle while the latch is dropped below.
    kgllstbk(&hd->kglhdptm, &pn->kglpnlnk);
    if (pn->kglpnmod != 0) {
      pn->kglpnmod = 0;
      // Relies on grant's order: the first owner has the strongest mode left. If just mode 1 pins
      // remain the handle goes to 1, and with no owners to 0.
      hd->kglhdpmd = kglempty(&hd->kglhdpow) ? 0 : kglpnof(hd->kglhdpow.kgglknxt)->kglpnmod;
    }
    pn->kglpnreq = 0;
    if (pn->kglpnlck != nullptr) {
      kgllk* lk = pn->kglpnlck;
      lk->kgllkflg &= static_cast<uint8_t>(~(lk->kgllkpnc == pn ? kPnc : kPns));
    }
    const bool instance = pin_instance(ctx) && !ron(hd);
    kglpi& pi = hd->kglhdpil;
    bool request = false;
    // Each grant can change the handle's mode, so the next waiter is tested against the new one.
    // The first that does not fit ends the loop, which keeps arrival order.
    while (!kglempty(&hd->kglhdpwt)) {
      kglpn* w = kglpnof(hd->kglhdpwt.kgglknxt);
      if (!admits(hd->kglhdpmd, w->kglpnreq)) break;
      if (instance && (pi.kglpirls != 0 || !covers(pi.kglpimod, w->kglpnreq))) {
        if (pi.kglpirls == 0 && pi.kglpireq == 0) {
          pi.kglpireq = w->kglpnreq;
          request = true;
        }
        break;
      }
      const int32_t m = w->kglpnreq;
      kgllstrm(&w->kglpnlnk);
      w->kglpnreq = 0;
      grant(hd, w, m);
      kglpostadd(ctx, &posts, user_process(ctx, w->kglpnuse), &sh->kgl2p03);
    }
    if (instance) {
      const int32_t first = kglempty(&hd->kglhdpwt) ? 0 : kglpnof(hd->kglhdpwt.kgglknxt)->kglpnreq;
      // The instance lock is stronger than the remaining pins need, and it is exclusive or already
      // being released, so the client should lower it.
      const bool stronger = (pi.kglpimod == 3 || pi.kglpirls != 0) && pi.kglpimod > hd->kglhdpmd;
      // The last case is a recorded exclusive request whose first waiter is no longer exclusive,
      // for example after a step back.
      if (request || stronger || (pi.kglpireq == 3 && first != 0 && first != 3)) {
        pend_instance(sg, hd);
        rc->kgllcopr = 0;
        // The client is called with no latch held, and the record is closed beforehand and set
        // again after the latch is back.
        const kglsfpilfn pil = KGLSF(ctx, kglsfpil);
        if (whole) {
          kglwlfre(ctx);
        } else {
          kgllatfre(ctx, l);
        }
        if (pil != nullptr) pil(ctx, l);
        if (whole) {
          kglwlget(ctx, &sh->kglla06);
        } else {
          kgllatget(ctx, l, &sh->kgl2l24);
        }
        set_pin_code(ctx, rc, hd, pn);
      }
    }
    // The pin leaves its last list on the handle before the handle is tested for freeing.
    kgllstrm(&pn->kglpnlnk);
    ob = hd->kglhdobj;
    if (ob != nullptr && kglunpinnable(hd)) {
      if (freemode || fup) {
        if (!whole) {
          kgllatfre(ctx, l);
          kglwlget(ctx, &sh->kglla06);
          rc->kgllcopr = 0;
          rc = &sg->kglsgplc[0];
          whole = true;
        }
        kglobf0(ctx, ob, 1);
      } else {
        kglobunp0(ctx, ob);
      }
    }
    if (kglidle(hd)) {
      kglhdrecr(ctx, hd);
      if (fup) kglhdda(ctx, nullptr, hd, whole ? 1 : 0);
    }
    // Cleared so that a later release of a cached chunk skips the whole main part.
    pn->kglpnhdl = nullptr;
    rc->kgllcopr = 0;
  }
  pn->kglpncnt = 0;
  if (registered(pn)) {
    kgssrm(ctx, pin_so(pn));
    pin_so(pn)->kgssoflg &= static_cast<uint8_t>(~KGSSO_INIT);
  }
  // A lock's chunk stays with the lock for reuse, and a private pin did not come from this pool.
  if (pn->kglpnlck == nullptr && (pn->kglpnflg & kCga) == 0) {
    kgllcset(ctx, rc, KGLLC_PIN);
    rc->kgllcpt1 = pn;
    kghxfr(ctx, sg->kglsgpfr[l], &rc->kgllcpt1, KGHXF_TAG);
  }
  rc->kgllcopr = 0;
  if (whole) {
    kglwlfre(ctx);
  } else {
    kgllatfre(ctx, l);
  }
  kglpostsend(ctx, &posts, &sh->kgl2p03);
  return 1;
}

// For callers outside the state-object layer, which must settle the pin's children first. A
// refusal is an internal error, whereas kglpnrs just leaves the pin.
void kglpnds(kgsmp* ctx, kglpn* pn, int32_t reason) {
  if (!delete_allowed(ctx, pn)) kgesicu(ctx, ctx->kgefac, KGL_E_PINDELETE, 1, KGENUM(pn));
  kglpndl(ctx, pn, reason);
}

// Drops a transaction's pin made at or after the savepoint: with savepoint 5, pins numbered 5 and
// 7 go and 4 stays. Pins of another session are left alone unless a background process asks.
void kglpnrs(kgsmp* ctx, kglpn* pn, uint32_t savepoint) {
  const bool mine = kglbgproc(ctx, kglcprc(ctx)) || kglown(ctx, KGLOWN_SESSION) == pn->kglpnses;
  if (!mine || pin_so(pn)->kgssoown != kglown(ctx, KGLOWN_TRANSACTION) || pn->kglpnspn < savepoint) return;
  if (!delete_allowed(ctx, pn)) return;
  kglpndl(ctx, pn, 2);
}

// The latch must be held, as the owner list could change during the walk. The result may be a pin
// of any mode, including 1.
kglpn* kglpnck(kgsmp* ctx, kglhd* hd) {
  if (!kgllatheld(ctx, hd->kglhdlat)) {
    kgesicu(ctx, ctx->kgefac, KGL_E_NOLATCH, 3, KGENUM(hd->kglhdlat), KGETXT("kglpnck", 7), KGENUM(hd));
  }
  kgsso* user = kglown(ctx, KGLOWN_USER);
  for (kgglk* e = hd->kglhdpow.kgglknxt; e != &hd->kglhdpow; e = e->kgglknxt) {
    if (kglpnof(e)->kglpnuse == user) return kglpnof(e);
  }
  return nullptr;
}

void kglpndm(kgsmp* ctx, kglpn* pn, int32_t level) {
  kgssdc(ctx, pin_so(pn), level);
  // At event level 1 just the state-object part is printed.
  const int32_t event = static_cast<int32_t>(KGLSF(ctx, kglsfeve));
  if (event != 0 && kgsevlvl(ctx, event) == 1) return;
  indent(ctx, level);
  kgltrc(ctx, "LIBRARY OBJECT PIN: pin=%lx handle=%lx", reinterpret_cast<unsigned long>(pn),
         reinterpret_cast<unsigned long>(pn->kglpnhdl));
  if (pn->kglpnmod != 0) kgltrc(ctx, " mode=%c", letter(pn->kglpnmod));
  if (pn->kglpnreq != 0) kgltrc(ctx, " request=%c", letter(pn->kglpnreq));
  kgltrc(ctx, " lock=%lx\n", reinterpret_cast<unsigned long>(pn->kglpnlck));
  indent(ctx, level);
  const uint8_t f = pn->kglpnflg;
  kgltrc(ctx, "user=%lx session=%lx count=%u mask=%04x savepoint=%lu flags=%s[%02x]\n",
         reinterpret_cast<unsigned long>(pn->kglpnuse), reinterpret_cast<unsigned long>(pn->kglpnses),
         static_cast<unsigned>(pn->kglpncnt), static_cast<unsigned>(pn->kglpndmk),
         static_cast<unsigned long>(pn->kglpnspn), (f & kCga) != 0 ? "CGA" : (f & kPga) != 0 ? "PGA" : "",
         static_cast<unsigned>(f));
}

}  // extern "C"
