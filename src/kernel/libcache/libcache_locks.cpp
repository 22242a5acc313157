// Locks and load locks. A lock on a handle says that a session depends on
// the handle's object (null), reads it (share) or changes it (exclusive);
// requests wait in arrival order behind incompatible ones, and a waiter
// looks for a cycle of lock waits through the sessions that block it. A
// load lock lets one process at a time load an object's data blocks. Both
// are state objects under an owner whose cleanup deletes them.
#include "kernel/libcache/frame_heaps.h"
#include "kernel/libcache/libcache_internal.h"

namespace {

// Hands out, queues and takes back the locks that tie sessions to cache handles, and serialises
// the loading of an object's data blocks. kgllkal expects the handle's latch held, grants or
// queues the request, and gives the latch up on each way out. kgllkdl is the other half: it
// removes a lock, recomputes the handle's mode and grants waiters from the front, so a sleeper in
// kgllkal may wake to find its request already zero. Changes to shared lists are made under a
// latch, with the touched pointers noted in a recovery record first. kglllal and kgllldl pair up
// the same way for load locks.
constexpr uint8_t kBro = 0x1;
constexpr uint8_t kCbb = 0x2;
constexpr uint8_t kPnc = 0x4;
constexpr uint8_t kPns = 0x8;
constexpr uint8_t kCga = 0x10;
constexpr int32_t kBackgroundBudget = 5;

// Row held of kglcmx is a bit mask of the modes that may be granted beside it, so held 2 and req 3
// test bit 0x8 of row 2. A mode outside 0 to 3 is refused before it can index the table or shift
// the bit.
bool admits(int32_t held, int32_t req) {
  return held >= 0 && held <= 3 && req >= 0 && req <= 3 && (kglcmx[held] & (1u << req)) != 0;
}

char letter(int32_t mode) { return mode >= 0 && mode <= 4 ? kglmod[mode] : '?'; }

bool lock_instance(kgsmp* ctx) {
  return ctx->kgsmsp->kgsfmi != 0 && (kglsgp(ctx)->kglsgflg & KGLSG_LOCKIL) != 0;
}

kgsso* session_process(kgsmp* ctx, kgsso* session) {
  const kgsfsprfn spr = kgsfslot(ctx, KGSF_SESPRC)->kgsfvspr;
  return spr != nullptr && session != nullptr ? spr(ctx, session) : nullptr;
}

// The word of a session that holds the lock it waits for.
kgllk** wait_slot(kgsmp* ctx, kgsso* session) {
  if (session == nullptr) return nullptr;
  return reinterpret_cast<kgllk**>(reinterpret_cast<char*>(session) + KGLSF(ctx, kglsfoss));
}

void set_wait(kgsmp* ctx, kgsso* session, kgllk* lk) {
  kgllk** slot = wait_slot(ctx, session);
  if (slot != nullptr) *slot = lk;
}

void note_session(kgsmp* ctx, kgsso* session) {
  const kgsfnsefn note = kgsfslot(ctx, KGSF_NOTESES)->kgsfvnse;
  if (note != nullptr) note(ctx, session);
}

void unregister(kgsmp* ctx, kgsso* so) {
  if ((so->kgssoflg & KGSSO_INIT) == 0) return;
  kgssrm(ctx, so);
  so->kgssoflg &= static_cast<uint8_t>(~KGSSO_INIT);
}

void indent(kgsmp* ctx, int32_t level) { kgltrc(ctx, "%*s", static_cast<int>(2 * level), ""); }

// Whether a dump stops after the state-object header (1) or after the
// record itself (2), as the client's dump event says.
int32_t dump_event(kgsmp* ctx) {
  const int32_t event = static_cast<int32_t>(KGLSF(ctx, kglsfeve));
  return event != 0 ? kgsevlvl(ctx, event) : 0;
}

// Frees a cached pin that no call uses any more.
void free_cached_pin(kgsmp* ctx, kglhd* hd, kglpn* pn) {
  kglsg* sg = kglsgp(ctx);
  const int32_t l = hd->kglhdlat;
  kgllatget(ctx, l, &ctx->kgsmsp->kgl2l14);
  kgllc* rc = kgllcp(sg, l, 0);
  kgllcset(ctx, rc, KGLLC_PIN);
  rc->kgllcpt2 = pn;
  unregister(ctx, &pn->kglpnpar.kgsspobj);
  kghxfr(ctx, sg->kglsgpfr[l], &rc->kgllcpt2, KGHXF_TAG);
  rc->kgllcopr = 0;
  kgllatfre(ctx, l);
}

// The deadlock report; 1 when the request is to be aborted.
int report(kgsmp* ctx, kglld* closing) {
  static const char* const kIntro[] = {
      "A deadlock among DDL and parse locks is detected.\n", "This deadlock is usually due to user errors in\n",
      "the design of an application or from issuing a set\n", "of concurrent statements which can cause a deadlock.\n",
      "This should not be reported to Tumbix Support.\n", "The following information may aid in finding\n",
      "the errors which cause the deadlock:\n\n"};
  for (const char* line : kIntro) kgltrc(ctx, "%s", line);
  kglld* top = closing;
  while (top->kglldnxt != nullptr) top = top->kglldnxt;
  char text[256];
  text[0] = '\0';
  kglmem(ctx, top->kglldwat->kgllkhdl, static_cast<int32_t>(KGLSF(ctx, kglsfdlk)), text, sizeof text);
  text[sizeof text - 1] = '\0';
  kgltrc(ctx, "%s", text);
  kgltrc(ctx, "\n");
  kgltrc(ctx, "--------------------------------------------------------\n");
  kgltrc(ctx, "  object   waiting  waiting       blocking blocking\n");
  kgltrc(ctx, "  handle   session     lock mode   session     lock mode\n");
  kgltrc(ctx, "--------  -------- -------- ----  -------- -------- ----\n\n");
  for (kglld* r = closing; r != nullptr; r = r->kglldnxt) {
    const kgllk* w = r->kglldwat;
    const kgllk* b = r->kglldblk;
    kgltrc(ctx, "%8lx  %8lx %8lx %4c  %8lx %8lx %4c\n\n", reinterpret_cast<unsigned long>(w->kgllkhdl),
           reinterpret_cast<unsigned long>(w->kgllkuse), reinterpret_cast<unsigned long>(w),
           letter(w->kgllkreq), reinterpret_cast<unsigned long>(b->kgllkuse), reinterpret_cast<unsigned long>(b),
           letter(b->kgllkmod));
  }
  kgltrc(ctx, "--------------------------------------------------------\n\n\n");
  kgltrc(ctx, "---------- DUMP OF WAITING AND BLOCKING LOCKS ----------\n");
  kgltrc(ctx, "--------------------------------------------------------\n\n");
  for (kglld* r = closing; r != nullptr; r = r->kglldnxt) {
    kgltrc(ctx, "------------- WAITING LOCK -------------\n");
    kgllkd(ctx, r->kglldwat, 0);
    kgltrc(ctx, "\n");
    kgltrc(ctx, "------------- BLOCKING LOCK ------------\n");
    kgllkd(ctx, r->kglldblk, 0);
    kgltrc(ctx, "\n");
  }
  kgltrc(ctx, "--------------------------------------------------------\n\n");
  const kgsfhokfn cont = kgsfslot(ctx, KGSF_DLCONT)->kgsfvhok;
  if (cont != nullptr && cont(ctx, kglcprc(ctx)) == 0) {
    kgltrc(ctx, "This lock request was aborted.\n\n");
    return 1;
  }
  return 0;
}

// Grants a lock that the latch-holding caller may grant now.
void grant(kgsmp* ctx, kgllc* rc, kglhd* hd, kgllk* lk, int32_t mode) {
  kgllcset(ctx, rc, KGLLC_LOCK);
  rc->kgllcpt1 = hd;
  rc->kgllcpt2 = lk;
  if (lk->kgllkreq != 0) {
    kgllstrm(&lk->kgllklnk);
    lk->kgllkreq = 0;
  }
  if (mode == 1) {
    kgllstbk(&hd->kglhdlow, &lk->kgllklnk);
    if (hd->kglhdlmd == 0) hd->kglhdlmd = 1;
  } else {
    kgllstfr(&hd->kglhdlow, &lk->kgllklnk);
    hd->kglhdlmd = static_cast<int8_t>(mode);
  }
  lk->kgllkmod = static_cast<int8_t>(mode);
  if (hd->kglhdobj != nullptr && !kglunpinnable(hd)) kglobpin0(ctx, hd->kglhdobj);
  rc->kgllcopr = 0;
}

// Takes a waiting lock off the list and raises err; the lock stays
// registered with its owner, whose cleanup deletes it.
__attribute__((noreturn)) void fail(kgsmp* ctx, kgllc* rc, kglhd* hd, kgllk* lk, int32_t err, bool deadlock) {
  set_wait(ctx, lk->kgllkses, nullptr);
  kgllcset(ctx, rc, KGLLC_LOCK);
  rc->kgllcpt1 = hd;
  rc->kgllcpt2 = lk;
  kgllstrm(&lk->kgllklnk);
  lk->kgllkreq = 0;
  rc->kgllcopr = 0;
  kgllatfre(ctx, hd->kglhdlat);
  if (deadlock) kglsec(ctx, hd, err);
  kgesec0(ctx, ctx->kgefac, err);
}

// The caller holds the load-lock latch and keeps it. Serves a waiter that gives up its own
// request, so no mode is recomputed and nobody is posted.
void free_load_lock(kgsmp* ctx, kglll* ll) {
  kglsg* sg = kglsgp(ctx);
  kgllstrm(&ll->kgllllnk);
  unregister(ctx, &ll->kglllsob);
  sg->kglsgllc->kgllcllk = ll;
  kghxfr(ctx, sg->kglsgofr, &sg->kglsgllc->kgllcllk, KGHXF_TAG);
}

int lock_delete(kgsmp* ctx, kgsso* so, void*) { return kgllkdl(ctx, reinterpret_cast<kgllk*>(so), 2); }
void lock_dump(kgsmp* ctx, kgsso* so, int32_t level) { kgllkd(ctx, reinterpret_cast<kgllk*>(so), level); }
// The kind 3 passed here differs from 1, so cleanup of a granted load lock makes kgllldl undo the
// unfinished load.
int load_delete(kgsmp* ctx, kgsso* so, void*) { return kgllldl(ctx, reinterpret_cast<kglll*>(so), 3); }
void load_dump(kgsmp* ctx, kgsso* so, int32_t level) { kgllldm(ctx, reinterpret_cast<kglll*>(so), level); }

}  // namespace

// The callbacks cast a state object straight to its lock, which only works while the state object
// is the first member of each.
static_assert(offsetof(kgllk, kgllksob) == 0 && offsetof(kglll, kglllsob) == 0);

extern "C" {

const kgssg kgllko = {lock_delete, lock_dump, nullptr};
const kgssg kglllo = {load_delete, load_dump, nullptr};

kgllk* kgllkal(kgsmp* ctx, kglhd* hd, int32_t mode, kgsso* owner, int recent, int nowait) {
  kglsg* sg = kglsgp(ctx);
  kgsms* sh = ctx->kgsmsp;
  const int32_t l = hd->kglhdlat;
  kgllatchk(ctx, l, "kgllkal", hd);
  kgllc* rc = kgllcp(sg, l, 0);
  kgllcset(ctx, rc, KGLLC_LOCK);
  rc->kgllcpt1 = hd;
  rc->kgllcub4 = static_cast<uint32_t>(l);
  // An unpinned handle is pinned and taken off the free list before the lock is allocated, so it
  // is no longer listed as free while kghxal runs.
  if (!kglhdpinned(hd)) {
    kglhdpin(ctx, hd, recent != 0 ? 1 : 0);
    if ((hd->kglhdflg & KGLHD_FRE) != 0) {
      kgllstrm(&hd->kglhdfre);
      hd->kglhdflg &= ~KGLHD_FRE;
    }
  }
  hd->kglhdflg |= KGLHD_USE;
  kghxal(ctx, sg->kglsglfr[l], &rc->kgllcpt2, KGHXF_TAG);
  hd->kglhdflg &= ~KGLHD_USE;
  kgllk* lk = static_cast<kgllk*>(rc->kgllcpt2);
  kgssad(ctx, static_cast<uint8_t>(sh->kgllck), &lk->kgllksob, owner);
  kgglkini(&lk->kgllklnk);
  lk->kgllkuse = kglown(ctx, KGLOWN_USER);
  lk->kgllkses = kglown(ctx, KGLOWN_SESSION);
  // The number copied here from the session is what kgllkrs later compares to decide whether a
  // rollback drops the lock.
  if (lk->kgllkses != nullptr) {
    memcpy(&lk->kgllkspn, reinterpret_cast<char*>(lk->kgllkses) + kgsfslot(ctx, KGSF_SVPOFF)->kgsfvnum,
           sizeof lk->kgllkspn);
  }
  lk->kgllksob.kgssoflg |= KGSSO_INIT;
  lk->kgllkhdl = hd;
  const bool instance = lock_instance(ctx);
  // A null request is granted at once whatever is held or queued. Other modes are granted here
  // only if nobody waits, which keeps arrival order: with a request for 3 queued, a new request
  // for 2 lines up behind it even if the held mode would admit it.
  if (mode == 1 || (!instance && admits(hd->kglhdlmd, mode) && kglempty(&hd->kglhdlwt))) {
    grant(ctx, rc, hd, lk, mode);
    kgllatfre(ctx, l);
    return lk;
  }
  if (nowait != 0) fail(ctx, rc, hd, lk, static_cast<int32_t>(KGLSF(ctx, kglsfnwt)), false);
  kgllstbk(&hd->kglhdlwt, &lk->kgllklnk);
  lk->kgllkreq = static_cast<int8_t>(mode);
  rc->kgllcopr = 0;
  // With instance locks the decision belongs to the kglsflil callback, called with operation 1 and
  // without the latch. The request stays queued meanwhile; once the latch is back it is either
  // failed with the callback's error or granted without a local compatibility test.
  if (instance) {
    kgllatfre(ctx, l);
    uint32_t flag = 1;
    kglownkeep(ctx, owner, &flag);
    const kglsflilfn lil = KGLSF(ctx, kglsflil);
    const int err = lil != nullptr ? lil(ctx, lk, 1, nowait) : 0;
    kgllatget(ctx, l, &sh->kgl2l13);
    if (err != 0) fail(ctx, rc, hd, lk, err, false);
    grant(ctx, rc, hd, lk, mode);
    kgllatfre(ctx, l);
    return lk;
  }
  const bool background = kglbgproc(ctx, kglcprc(ctx));
  const int32_t seconds = background ? 1 : 3;
  int32_t budget = kBackgroundBudget;
  // Published before the first sleep, because kgllkde follows this word from a blocking session to
  // the lock that session waits for. Each way out of the loop clears it, either below or in fail.
  set_wait(ctx, lk->kgllkses, lk);
  for (uint32_t waits = 1;; waits++) {
    kgllatfre(ctx, l);
    // The last argument packs mode and namespace into one number: mode 3 in namespace 1 gives 31.
    kglwait(ctx, seconds, &sh->kglwlo, hd, lk, mode * 10 + hd->kglhdnsp);
    budget -= seconds;
    kgllatget(ctx, l, &sh->kgl2l13);
    // Zero means that a kgllkdl in another process granted the lock during the sleep and already
    // linked it as an owner. Otherwise the request may grant itself, but only from the head of the
    // queue.
    if (lk->kgllkreq == 0) break;
    if (admits(hd->kglhdlmd, mode) && hd->kglhdlwt.kgglknxt == &lk->kgllklnk) {
      grant(ctx, rc, hd, lk, mode);
      break;
    }
    const int32_t err = kglpendint(ctx);
    if (err != 0) fail(ctx, rc, hd, lk, err, false);
    // A background process waits in steps of 1 from a budget of 5, so the budget reaches 0 after
    // the fifth wait and the request fails then. For other processes the budget is counted down
    // but not consulted.
    if (background && budget <= 0) fail(ctx, rc, hd, lk, static_cast<int32_t>(kgsfslot(ctx, KGSF_BGWAITE)->kgsfvnum), false);
    note_session(ctx, nullptr);
    // The deadlock search runs after every second wait. It reads the lists of other handles too,
    // so the single latch is exchanged for the one kglwlget takes, and exchanged back before the
    // lock is touched again.
    if (waits % 2 == 0) {
      kgllatfre(ctx, l);
      kglwlget(ctx, &sh->kglla02);
      const kgsfchkfn abort_check = kgsfslot(ctx, KGSF_WAITABT)->kgsfvchk;
      const bool abort = kgllkde(ctx, lk, nullptr) != 0 || (abort_check != nullptr && abort_check(ctx) != 0);
      kglwlfre(ctx);
      kgllatget(ctx, l, &sh->kgl2l13);
      if (abort) fail(ctx, rc, hd, lk, static_cast<int32_t>(KGLSF(ctx, kglsfdlk)), true);
    }
  }
  set_wait(ctx, lk->kgllkses, nullptr);
  kgllatfre(ctx, l);
  return lk;
}

// Builds a lock in the call heap with no owner registration and no place on the handle's lists. It
// is born granted in null mode, and kCga tells kgllkdl to reset it rather than unlink and free it.
kgllk* kgllkac(kgsmp* ctx, kglhd* hd) {
  kgllk* lk = static_cast<kgllk*>(kghalf(ctx, kglcheap(ctx), sizeof(kgllk), 1, nullptr, "library cache"));
  kgglkini(&lk->kgllklnk);
  kgglkini(&lk->kgllksob.kgssolnk);
  lk->kgllkuse = kglown(ctx, KGLOWN_USER);
  lk->kgllkses = kglown(ctx, KGLOWN_SESSION);
  if (lk->kgllkses != nullptr) {
    memcpy(&lk->kgllkspn, reinterpret_cast<char*>(lk->kgllkses) + kgsfslot(ctx, KGSF_SVPOFF)->kgsfvnum,
           sizeof lk->kgllkspn);
  }
  lk->kgllksob.kgssoflg |= KGSSO_INIT;
  lk->kgllkflg = kCga;
  lk->kgllkmod = 1;
  lk->kgllkhdl = hd;
  hd->kglhdlmd = 1;
  return lk;
}

// Returns 1 when the lock is gone and 0 when it was left in place. The third argument is ignored.
// The handle's latch must not be held on entry, as it is taken here.
int kgllkdl(kgsmp* ctx, kgllk* lk, int32_t) {
  kglsg* sg = kglsgp(ctx);
  kgsms* sh = ctx->kgsmsp;
  kglhd* hd = lk->kgllkhdl;
  if (hd == nullptr) kgesicu(ctx, ctx->kgefac, KGL_E_LOCKNOHDL, 1, KGENUM(lk));
  if ((lk->kgllkflg & kCga) != 0) {
    // A private lock lives in the call heap, outside the handle's lists.
    hd->kglhdlmd = 0;
    lk->kgllkhdl = nullptr;
    lk->kgllkmod = 0;
    return 1;
  }
  const bool instance = lock_instance(ctx);
  bool background_path = false;
  // A non-null instance lock taken by another process is special. A background process may delete
  // it, but then skips the release callback further down; other processes leave it and return 0 if
  // kglownkeep says so, and otherwise raise an internal error.
  if (instance && lk->kgllkmod != 1 && session_process(ctx, lk->kgllkses) != kglcprc(ctx)) {
    if (kglbgproc(ctx, kglcprc(ctx))) {
      background_path = true;
    } else {
      uint32_t flag = 1;
      if (kglownkeep(ctx, lk->kgllksob.kgssoown, &flag) && (flag & 1) != 0) return 0;
      kgesicu(ctx, ctx->kgefac, KGL_E_LOCKOTHER, 1, KGENUM(lk));
    }
  }
  // A pin whose flag is set is merely detached, both pointers being cleared; one without the flag
  // is a cached pin and is freed. The lock's pointer is cleared before the free so that it never
  // names freed memory.
  if ((lk->kgllkflg & kPnc) != 0 && lk->kgllkpnc != nullptr) {
    lk->kgllkpnc->kglpnlck = nullptr;
    lk->kgllkpnc = nullptr;
  } else if (lk->kgllkpnc != nullptr) {
    kglpn* pn = lk->kgllkpnc;
    lk->kgllkpnc = nullptr;
    free_cached_pin(ctx, hd, pn);
  }
  if ((lk->kgllkflg & kPns) != 0 && lk->kgllkpns != nullptr) {
    lk->kgllkpns->kglpnlck = nullptr;
    lk->kgllkpns = nullptr;
  } else if (lk->kgllkpns != nullptr) {
    kglpn* pn = lk->kgllkpns;
    lk->kgllkpns = nullptr;
    free_cached_pin(ctx, hd, pn);
  }
  const int32_t event = static_cast<int32_t>(KGLSF(ctx, kglsfprt));
  const int32_t lvl = event != 0 ? kgsevlvl(ctx, event) : 0;
  const bool dbg = lvl == 10000 || lvl == 10099;
  const int32_t l = hd->kglhdlat;
  kgllatget(ctx, l, &sh->kgl2l15);
  kgllc* rc = kgllcp(sg, l, 1);
  kgllcset(ctx, rc, KGLLC_LOCK);
  rc->kgllcpt1 = hd;
  rc->kgllcpt2 = lk;
  const bool ful = (hd->kglhdflg & KGLHD_FUL) != 0;
  hd->kglhdflg &= ~KGLHD_FUL;
  const int8_t held = lk->kgllkmod;
  // The lock is parked on kglhdltm, since the latch may be dropped before the deletion is
  // finished. Off the owner list it no longer counts towards the mode, which is now that of the
  // first remaining owner: removing the 3 from 3, 1, 1 leaves 1, and an empty list gives 0.
  if (lk->kgllkreq != 0) {
    kgllstrm(&lk->kgllklnk);
    kgllstbk(&hd->kglhdltm, &lk->kgllklnk);
    lk->kgllkreq = 0;
  } else if (held != 0 && (lk->kgllkflg & kBro) == 0) {
    kgllstrm(&lk->kgllklnk);
    kgllstbk(&hd->kglhdltm, &lk->kgllklnk);
    hd->kglhdlmd = kglempty(&hd->kglhdlow) ? 0 : kgllkof(hd->kglhdlow.kgglknxt)->kgllkmod;
  }
  lk->kgllkmod = 0;
  lk->kgllkflg &= static_cast<uint8_t>(~kBro);
  if (instance && held != 0 && held != 1 && !background_path) {
    rc->kgllcopr = 0;
    kgllatfre(ctx, l);
    const kglsflilfn lil = KGLSF(ctx, kglsflil);
    if (lil != nullptr) lil(ctx, lk, 2, 0);
    kgllatget(ctx, l, &sh->kgl2l15);
    kgllcset(ctx, rc, KGLLC_LOCK);
    rc->kgllcpt1 = hd;
    rc->kgllcpt2 = lk;
  }
  kglob* ob = hd->kglhdobj;
  // Destroying or resetting the object needs the wider latch of kglwlget. The child latch is
  // released before that one is requested, and the recovery data moves to record kglsgplc[0]; the
  // end of the method releases whichever of the two is held.
  const bool whole = ob != nullptr && (dbg || ful);
  if (whole) {
    kgllatfre(ctx, l);
    kglwlget(ctx, &sh->kglla03);
    rc->kgllcopr = 0;
    rc = &sg->kglsgplc[0];
    kgllcset(ctx, rc, KGLLC_LOCK);
    rc->kgllcpt1 = hd;
    rc->kgllcpt2 = lk;
  }
  kglposts posts = {};
  if (!instance) {
    // Waiters are granted from the front until one does not fit, and the mode is updated after
    // each, so the next is judged against the lock just granted. If 2 fits beside 2 but 3 does
    // not, a queue of 2, 2, 3, 2 yields two grants, and the last 2 stays behind the 3.
    while (!kglempty(&hd->kglhdlwt)) {
      kgllk* w = kgllkof(hd->kglhdlwt.kgglknxt);
      if (!admits(hd->kglhdlmd, w->kgllkreq)) break;
      kgllstrm(&w->kgllklnk);
      kgllstfr(&hd->kglhdlow, &w->kgllklnk);
      w->kgllkmod = w->kgllkreq;
      hd->kglhdlmd = w->kgllkmod;
      w->kgllkreq = 0;
      if (ob != nullptr && !kglunpinnable(hd)) kglobpin0(ctx, ob);
      kglpostadd(ctx, &posts, session_process(ctx, w->kgllkses), &sh->kgl2p01);
    }
  }
  // The lock must be off the handle before the tests below, which ask whether the handle and its
  // object are still in use.
  kgllstrm(&lk->kgllklnk);
  if (ob != nullptr && kglunpinnable(hd)) {
    if (whole) {
      kglobf0(ctx, ob, 1);
    } else {
      kglobunp0(ctx, ob);
    }
  }
  // Disposing of the handle comes last among the uses of hd; the code after it relies on the saved
  // latch number l.
  if (kglidle(hd)) {
    kglhdrecr(ctx, hd);
    if (ful) kglhdda(ctx, nullptr, hd, whole ? 1 : 0);
  }
  lk->kgllkhdl = nullptr;
  lk->kgllkcnt = 0;
  unregister(ctx, &lk->kgllksob);
  kghxfr(ctx, sg->kglsglfr[l], &rc->kgllcpt2, KGHXF_TAG);
  rc->kgllcopr = 0;
  if (whole) {
    kglwlfre(ctx);
  } else {
    kgllatfre(ctx, l);
  }
  // Waiters are collected under the latch but woken only after its release, so they do not wake
  // straight into a latch this process still holds.
  kglpostsend(ctx, &posts, &sh->kgl2p01);
  return 1;
}

// Drops the lock if it belongs to the current transaction and was taken at or after the savepoint:
// for savepoint 7, a lock stamped 6 stays while 7 and 8 go. Apart from background processes, only
// the lock's own session may do this.
void kgllkrs(kgsmp* ctx, kgllk* lk, uint32_t savepoint) {
  const bool mine = kglbgproc(ctx, kglcprc(ctx)) || kglown(ctx, KGLOWN_SESSION) == lk->kgllkses;
  if (mine && lk->kgllksob.kgssoown == kglown(ctx, KGLOWN_TRANSACTION) && lk->kgllkspn >= savepoint) {
    kgllkdl(ctx, lk, 2);
  }
}

// Searches granted locks only, so a request still waiting is not found, and returns null if the
// current user has none. The latch is left as it was found, held or not.
kgllk* kgllkc(kgsmp* ctx, kglhd* hd) {
  const int32_t l = hd->kglhdlat;
  const bool held = kgllatheld(ctx, l) != 0;
  if (!held) kgllatget(ctx, l, &ctx->kgsmsp->kgl2l16);
  kgsso* user = kglown(ctx, KGLOWN_USER);
  kgllk* found = nullptr;
  for (kgglk* e = hd->kglhdlow.kgglknxt; e != &hd->kglhdlow && found == nullptr; e = e->kgglknxt) {
    if (kgllkof(e)->kgllkuse == user) found = kgllkof(e);
  }
  if (!held) kgllatfre(ctx, l);
  return found;
}

// Depth-first search along "waits for" edges. Each level puts its record on the stack and links it
// to the caller's, so the chain is valid only during the recursion and report must use it before
// returning. Needs the latch from kglwlget, as it crosses handles.
int kgllkde(kgsmp* ctx, kgllk* lk, kglld* chain) {
  kglld rec = {chain, lk, nullptr};
  kglhd* hd = lk->kgllkhdl;
  const int32_t req = lk->kgllkreq;
  if (hd == nullptr) return 0;
  const kgsfhokfn alive = kgsfslot(ctx, KGSF_ALIVE)->kgsfvhok;
  kgsso* current = kglcprc(ctx);
  kgglk* lists[2] = {&hd->kglhdlow, &hd->kglhdlwt};
  for (kgglk* head : lists) {
    for (kgglk* e = head->kgglknxt; e != head; e = e->kgglknxt) {
      kgllk* other = kgllkof(e);
      // Owners come first, then waiters in order; reaching the request itself means that whatever
      // follows is queued behind it and cannot block it.
      if (other == lk) return 0;
      // A holder blocks if its mode does not admit the request. A waiter ahead blocks only if the
      // request's row in kglcmx allows some mode that the waiter's row does not: rows 0x7 and 0x3
      // would leave 0x4 and block, the reverse leaves 0. Equal requests thus never count as
      // blocking each other.
      if (other->kgllkmod != 0 ? admits(other->kgllkmod, req)
                               : other->kgllkreq >= 0 && other->kgllkreq <= 3 && req >= 0 && req <= 3 &&
                                     (kglcmx[req] & ~kglcmx[other->kgllkreq]) == 0) {
        continue;
      }
      rec.kglldblk = other;
      kgsso* proc = session_process(ctx, other->kgllkses);
      if (proc == nullptr || (alive != nullptr && alive(ctx, proc) == 0) || kglbgproc(ctx, proc)) continue;
      if (proc == current) return report(ctx, &rec);
      note_session(ctx, other->kgllkses);
      kgllk** slot = wait_slot(ctx, other->kgllkses);
      kgllk* waited = slot != nullptr ? *slot : nullptr;
      if (waited == nullptr) continue;
      bool in_chain = false;
      // A session already in the chain would make the recursion endless. If it is the one that
      // began the search, the cycle is ours and is reported; if it is a later one, the cycle does
      // not include this request and the branch is dropped.
      for (kglld* r = &rec; r != nullptr && !in_chain; r = r->kglldnxt) {
        if (r->kglldwat->kgllkses != other->kgllkses) continue;
        in_chain = true;
        if (r->kglldnxt == nullptr) return report(ctx, &rec);
      }
      if (!in_chain && kgllkde(ctx, waited, &rec) == 1) return 1;
    }
  }
  return 0;
}

void kgllkd(kgsmp* ctx, kgllk* lk, int32_t level) {
  kgssdc(ctx, &lk->kgllksob, level);
  const int32_t ev = dump_event(ctx);
  if (ev == 1) return;
  indent(ctx, level);
  kgltrc(ctx, "LIBRARY OBJECT LOCK: lock=%lx handle=%lx", reinterpret_cast<unsigned long>(lk),
         reinterpret_cast<unsigned long>(lk->kgllkhdl));
  if (lk->kgllkmod != 0) kgltrc(ctx, " mode=%c", letter(lk->kgllkmod));
  if (lk->kgllkreq != 0) kgltrc(ctx, " request=%c", letter(lk->kgllkreq));
  kgltrc(ctx, "\n");
  indent(ctx, level);
  kgltrc(ctx, "call pin=%lx session pin=%lx\n", reinterpret_cast<unsigned long>(lk->kgllkpnc),
         reinterpret_cast<unsigned long>(lk->kgllkpns));
  indent(ctx, level);
  const uint8_t f = lk->kgllkflg;
  kgltrc(ctx, "user=%lx session=%lx count=%u ", reinterpret_cast<unsigned long>(lk->kgllkuse),
         reinterpret_cast<unsigned long>(lk->kgllkses), static_cast<unsigned>(lk->kgllkcnt));
  kgltrc(ctx, "flags=%s%s%s%s%s[%02x] savepoint=%lu\n", (f & kBro) != 0 ? "BRO/" : "", (f & kCbb) != 0 ? "CBB/" : "",
         (f & kPnc) != 0 ? "PNC/" : "", (f & kPns) != 0 ? "PNS/" : "", (f & kCga) != 0 ? "CGA" : "",
         static_cast<unsigned>(f), static_cast<unsigned long>(lk->kgllkspn));
  // Stops at the lock itself for event level 2 or a lock without a handle. Otherwise the object is
  // dumped as well, unless kgldoc says that this has been done.
  if (ev == 2 || lk->kgllkhdl == nullptr) return;
  if (kglpgp(ctx)->kglpgdsp != nullptr && kgldoc(ctx, lk->kgllkhdl) != 0) {
    indent(ctx, level);
    kgltrc(ctx, "the rest of the object was already dumped\n");
    return;
  }
  kgldmp(ctx, lk->kgllkhdl, level, 2);
}

void kgllldm(kgsmp* ctx, kglll* ll, int32_t level) {
  kgssdc(ctx, &ll->kglllsob, level);
  if (dump_event(ctx) == 1) return;
  indent(ctx, level);
  kgltrc(ctx, "LIBRARY OBJECT LOAD LOCK: lock=%lx\n", reinterpret_cast<unsigned long>(ll));
  indent(ctx, level);
  kgltrc(ctx, "process=%lx object=%lx", reinterpret_cast<unsigned long>(ll->kglllpro),
         reinterpret_cast<unsigned long>(ll->kglllobj));
  if (ll->kglllmod != 0) kgltrc(ctx, " mode=%c", letter(ll->kglllmod));
  if (ll->kglllreq != 0) kgltrc(ctx, " request=%c", letter(ll->kglllreq));
  kgltrc(ctx, " mask=%04x\n", static_cast<unsigned>(ll->kgllldmk));
}

// Returns null when there is nothing to load: with mask 0x5 and loaded blocks 0x1, bit 0x4 is
// missing and a lock is needed, with 0x5 loaded it is not. force skips that first test only; a
// waiter whose blocks get loaded meanwhile still receives null.
kglll* kglllal(kgsmp* ctx, kglob* ob, uint16_t mask, kgsso* owner, int force) {
  kglsg* sg = kglsgp(ctx);
  kgsms* sh = ctx->kgsmsp;
  kglhd* hd = ob->kglobhdl;
  kglldlget(ctx, &sh->kglla04);
  if ((mask & ~hd->kglhddmk) == 0 && force == 0) {
    kglldlfre(ctx);
    return nullptr;
  }
  kgllc* rc = sg->kglsgllc;
  kghxal(ctx, sg->kglsgofr, &rc->kgllcllk, KGHXF_TAG);
  kglll* ll = static_cast<kglll*>(rc->kgllcllk);
  kgssad(ctx, static_cast<uint8_t>(sh->kglllk), &ll->kglllsob, owner);
  kgglkini(&ll->kgllllnk);
  ll->kglllpro = kglcprc(ctx);
  ll->kglllobj = ob;
  ll->kgllldmk = mask;
  ll->kglllsob.kgssoflg |= KGSSO_INIT;
  if (ob->kglobmod == 0 && kglempty(&ob->kglobwat)) {
    kgllstbk(&ob->kglobown, &ll->kgllllnk);
    ll->kglllmod = 3;
    ob->kglobmod = 3;
    rc->kgllcllk = nullptr;
    kglldlfre(ctx);
    return ll;
  }
  kgllstbk(&ob->kglobwat, &ll->kgllllnk);
  ll->kglllreq = 3;
  rc->kgllcllk = nullptr;
  const int32_t seconds = kglbgproc(ctx, kglcprc(ctx)) ? 1 : 3;
  for (;;) {
    kglldlfre(ctx);
    kglwait(ctx, seconds, &sh->kglwll, ob, ll, mask * 10 + hd->kglhdnsp);
    // Read without the latch. This works with kgllldl, which links the lock and sets its mode
    // before it clears kglllreq; if the request is still set, the test is repeated under the
    // latch.
    if (ll->kglllreq == 0) return ll;
    kglldlget(ctx, &sh->kglla04);
    if (ll->kglllreq == 0) break;
    if ((mask & ~hd->kglhddmk) == 0) {
      free_load_lock(ctx, ll);
      kglldlfre(ctx);
      return nullptr;
    }
    if (ob->kglobmod == 0 && ob->kglobwat.kgglknxt == &ll->kgllllnk) {
      kgllstrm(&ll->kgllllnk);
      kgllstbk(&ob->kglobown, &ll->kgllllnk);
      ll->kglllmod = 3;
      ll->kglllreq = 0;
      ob->kglobmod = 3;
      break;
    }
    const int32_t err = kglpendint(ctx);
    if (err != 0) {
      free_load_lock(ctx, ll);
      kglldlfre(ctx);
      kgesec0(ctx, ctx->kgefac, err);
    }
  }
  kglldlfre(ctx);
  return ll;
}

// Returns 0 and does nothing if a process other than the holder calls it, unless that is a
// background process. Kind 1 keeps the loaded contents; other kinds roll back a granted lock's
// load.
int kgllldl(kgsmp* ctx, kglll* ll, int32_t kind) {
  kglsg* sg = kglsgp(ctx);
  kgsms* sh = ctx->kgsmsp;
  kgsso* current = kglcprc(ctx);
  if (!kglbgproc(ctx, current) && ll->kglllpro != current) return 0;
  kglob* ob = ll->kglllobj;
  kglhd* hd = ob->kglobhdl;
  if (ll->kglllmod == 3 && kind != 1) {
    // Undo the partial load: blocks not marked loaded lose their contents.
    kglwlget(ctx, &sh->kglla05);
    // Runs downwards so that block 0, whose removal clears the whole object and its flags, goes
    // last. With kglhddmk at 0x3, blocks 0 and 1 are kept and the higher ones are freed.
    for (int i = KGL_DATABLOCKS - 1; i >= 0; i--) {
      if ((hd->kglhddmk & (1u << i)) != 0) continue;
      if (i > 0) {
        if (ob->kglobdat[i] != nullptr) kgldafr(ctx, ob->kglobdat[i], 0, sg->kglsgnlt);
        continue;
      }
      if ((ob->kglobflg & (KGLOB_EXS | KGLOB_NEX)) != 0) {
        const kglsfhdlfn fre = KGLSFI(ctx, kglsffre, ob->kglobtyp & (KGL_OBJTYPES - 1));
        if (fre != nullptr) fre(ctx, hd);
      }
      if ((ob->kglobflg & KGLOB_FRAMES) != 0) kglfall(ctx, ob);
      kglobcl(ctx, ob, 1, 1);
      ob->kglobflg = 0;
    }
    kglwlfre(ctx);
  }
  kglldlget(ctx, &sh->kglla04);
  sg->kglsgllc->kgllcllk = ll;
  kgllstrm(&ll->kgllllnk);
  ll->kglllmod = 0;
  ll->kglllreq = 0;
  // A lock deleted while still waiting leaves another owner on the list, and the mode must then
  // stay.
  if (kglempty(&ob->kglobown)) ob->kglobmod = 0;
  unregister(ctx, &ll->kglllsob);
  kghxfr(ctx, sg->kglsgofr, &sg->kglsgllc->kgllcllk, KGHXF_TAG);
  kglposts posts = {};
  // A waiter whose blocks are all loaded is posted without a grant and frees its own lock in
  // kglllal. The first of the others becomes the new loader; after that kglobmod is 3, so the rest
  // sleep on, but the loop continues to find more satisfied waiters. The next link is saved
  // because a grant relinks the entry.
  for (kgglk* e = ob->kglobwat.kgglknxt; e != &ob->kglobwat;) {
    kglll* w = kglllof(e);
    kgglk* next = e->kgglknxt;
    if ((w->kgllldmk & ~hd->kglhddmk) == 0) {
      kglpostadd(ctx, &posts, w->kglllpro, &sh->kgl2p02);
    } else if (ob->kglobmod == 0) {
      kgllstrm(e);
      kgllstbk(&ob->kglobown, e);
      w->kglllmod = 3;
      w->kglllreq = 0;
      ob->kglobmod = 3;
      kglpostadd(ctx, &posts, w->kglllpro, &sh->kgl2p02);
    }
    e = next;
  }
  kglldlfre(ctx);
  kglpostsend(ctx, &posts, &sh->kgl2p02);
  return 1;
}

}  // extern "C"
