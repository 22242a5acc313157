// The pin calls on top of pin records: the general pin through a lookup
// descriptor with its checks and data-block loading, pinning more blocks
// without loading, the two fast share pins that reuse the pin a lock
// caches, the unpins by use, whole pin, owner kind and handle, the
// downgrade of an exclusive pin, frame heaps attached to a pin, the start
// of a data block's heap and the reset of instance-lock state.
//
// An exclusive pin whose object has a create, alter, drop or update
// pending stays until that change is flushed: releasing it earlier would
// let another session see a half-made object.
#include "kernel/libcache/frame_heaps.h"
#include "kernel/libcache/frame_heaps_internal.h"
#include "kernel/libcache/libcache_internal.h"

namespace {

// libcache_pins.cpp defines kPnc, kPns, kCga, kPga, kKeeps and kFrame again with the same values
// and tests them on the same lock and pin fields, so a value changed here must change there too.
constexpr uint8_t kBroken = 0x1;  // lock flags
constexpr uint8_t kPnc = 0x4;
constexpr uint8_t kPns = 0x8;
constexpr uint8_t kCga = 0x1;  // pin flags
constexpr uint8_t kPga = 0x2;
constexpr uint8_t kKeeps = 0x4;
constexpr uint8_t kFrame = 0x8;
constexpr uint8_t kFramePresent = 0x10;
constexpr uint16_t kPending = KGLOB_CRT | KGLOB_ALT | KGLOB_DRP | KGLOB_UPD;
// A use count that reaches this value stays there: the true number of uses is no longer known, so
// the unpins neither lower it nor release the pin.
constexpr uint16_t kCountStuck = 0xfffe;
constexpr int8_t kValid = 1;
constexpr int8_t kInvalid = 5;  // status INVL
constexpr uint16_t kReusable = 0x10;  // object property flag REU

bool ron(const kglhd* hd) { return (hd->kglhdflg & KGLHD_RON) != 0; }
// The range test guards the index into kglcmx and the shift; a mode outside 0 to 3 is answered
// with no instead of reading past the table.
bool admits(int32_t held, int32_t req) {
  return held >= 0 && held <= 3 && req >= 0 && req <= 3 && (kglcmx[held] & (1u << req)) != 0;
}

// The pin of the owner on the handle that holds a mode, or null.
kglpn* owner_pin(kgsmp* ctx, kgsso* owner, const kglhd* hd) {
  kgssp* container = reinterpret_cast<kgssp*>(owner);
  for (kgglk* e = container->kgsspchl.kgglknxt; e != &container->kgsspchl; e = e->kgglknxt) {
    kgsso* so = reinterpret_cast<kgsso*>(reinterpret_cast<char*>(e) - offsetof(kgsso, kgssolnk));
    if (so->kgssotyp != ctx->kgsmsp->kglpnn) continue;
    kglpn* pn = reinterpret_cast<kglpn*>(so);
    if (pn->kglpnhdl == hd && pn->kglpnmod != 0) return pn;
  }
  return nullptr;
}

// Stops at kCountStuck: 0xfffd still rises to 0xfffe, and 0xfffe stays. The count thus never
// reaches 0xffff here, a value that release and kglupc report as an error.
void raise_count(kglpn* pn) {
  if (pn->kglpncnt <= 0xfffd) pn->kglpncnt++;
}

// Heap protection of pinned blocks: event levels 2 to 9999 while the host
// allows it.
bool protect_on(kgsmp* ctx) {
  const int32_t lvl = kglflvl(ctx);
  if (lvl < 2 || lvl > 9999) return false;
  const kgsfchkfn check = kgsfslot(ctx, KGSF_PROTCHK)->kgsfvchk;
  return check != nullptr && check(ctx) == 0;
}

// Makes the pin's blocks 1 to 15 read-only, or lifts the protection.
void protect_blocks(kgsmp* ctx, kglob* ob, uint16_t mask, int32_t mode, void* latch) {
  for (int i = 1; i < KGL_DATABLOCKS; i++) {
    kglda* da = ob->kglobdat[i];
    if ((mask & (1u << i)) == 0 || da == nullptr || da->kgldahds == nullptr) continue;
    if ((da->kgldahds->kghdsflg & KGHDS_PAGEEXT) != 0) kghprh(ctx, da->kgldahds, mode, latch);
  }
}

// Whether the release of an exclusive pin waits for a pending change.
bool held_back(const kglpn* pn) {
  const kglhd* hd = pn->kglpnhdl;
  return pn->kglpnmod == 3 && hd != nullptr && hd->kglhdobj != nullptr && (hd->kglhdobj->kglobflg & kPending) != 0;
}

// Brings the blocks in under an error frame: 0, or the error number with
// the pin's blocks cut back to what the handle holds.
int protected_pin(kgsmp* ctx, kglpn* pn, kglds* ds) {
  kgefr fr;
  if (slgset(&fr.kgefrjbf) != 0) return kgegec(ctx, 1);
  kgefrpsh(ctx, &fr);
  if ((pn->kglpnflg & kCga) != 0) {
    kglobpc(ctx, pn, ds, 1);
  } else {
    kglobpn(ctx, pn, ds, 1);
  }
  kgefrpop(ctx, &fr);
  return 0;
}

// kglpim under an error frame of its own: 0, or the error number.
int framed_pim(kgsmp* ctx, kglds* ds, kglpn* pn) {
  kgefr fr;
  if (slgset(&fr.kgefrjbf) != 0) return kgegec(ctx, 1);
  kgefrpsh(ctx, &fr);
  kglpim(ctx, ds, pn);
  kgefrpop(ctx, &fr);
  return 0;
}

// Gives back the blocks the pin has and the handle does not, after a
// failed load.
void give_back_blocks(kgsmp* ctx, kglpn* pn) {
  kglhd* hd = pn->kglpnhdl;
  kglob* ob = hd->kglhdobj;
  if ((pn->kglpnflg & kCga) != 0) {
    pn->kglpndmk = hd->kglhddmk;
    return;
  }
  const int32_t l = hd->kglhdlat;
  kgllatget(ctx, l, &ctx->kgsmsp->kgl2l11);
  kgllc* rc = kgllcp(kglsgp(ctx), l, 0);
  // The record describes the change in progress until kgllcopr returns to 0. An error in between
  // leaves it set, so that a repair such as the one kglpin starts with kgllcu can find the
  // half-done step.
  kgllcset(ctx, rc, KGLLC_DBPIN);
  rc->kgllcpt1 = ob;
  for (int i = KGL_DATABLOCKS - 1; i >= 1 && ob != nullptr; i--) {
    const uint16_t bit = static_cast<uint16_t>(1u << i);
    kglda* da = ob->kglobdat[i];
    if ((pn->kglpndmk & bit) == 0 || (hd->kglhddmk & bit) != 0 || da == nullptr) continue;
    // Blocks with one of these flags are freed whatever their count. Other blocks lose one use,
    // and the heap is freed when that was the last.
    if ((da->kgldaflg & (KGLDA_PGAHDS | KGLDA_PGA)) != 0) {
      kgldafr(ctx, da, 1, l);
      da->kgldacnt = 0;
      da->kgldaflg = 0;
    } else if (da->kgldacnt != 0 && --da->kgldacnt == 0 && da->kgldahds != nullptr) {
      kgldafr(ctx, da, 0, l);
    }
    pn->kglpndmk &= static_cast<uint16_t>(~bit);
  }
  rc->kgllcopr = 0;
}

// Pins a block's heap for a fast pin: lifts protection first when the
// object's heaps were protected, and pins the heap on its first use.
void fast_block(kgsmp* ctx, kglob* ob, int i, void* latch) {
  kglda* da = ob->kglobdat[i];
  if (da == nullptr) return;
  if ((ob->kglobflg & KGLOB_NOA) != 0 && da->kgldahds != nullptr && (da->kgldahds->kghdsflg & KGHDS_PAGEEXT) != 0) {
    kghprh(ctx, da->kgldahds, KGSF_PROT_RW, latch);
  }
  // The first user takes the count from 0 to 1 and pins the heap; later users just raise it.
  // kglpnrel undoes this, unpinning or freeing the heap when the count is back at 0.
  if (da->kgldacnt++ == 0) kglpinheap(ctx, da->kgldahds, 0);
}

// The fast share pin of procedures and cursors: steps common to both.
struct fast_kind {
  int32_t owner;         // owner kind of the pin
  bool callpin;          // the lock's call pin (else its session pin)
  int32_t ns;            // namespace whose statistics count it
};

// Enter with the handle's latch held, after checking that a share pin fits and that the handle
// holds every block in set, because nothing is loaded here. The latch is free again on return and
// before each error raised here. A refused pin gives null in both the result and out.
kglob* fast_pin(kgsmp* ctx, kgllk* lk, uint16_t set, const fast_kind& k, bool count_exec, bool frames,
                bool frames_must_be_new, kglpn** out) {
  kglhd* hd = lk->kgllkhdl;
  kglob* ob = hd->kglhdobj;
  const int32_t l = hd->kglhdlat;
  void* latch = kgllatp(ctx, l);
  kglpn* cached = k.callpin ? lk->kgllkpnc : lk->kgllkpns;
  // The callers have already dealt with a cached pin whose in-use flag is set, so a count above 0
  // here means that flag and count disagree.
  if (cached != nullptr && cached->kglpncnt != 0) {
    kgllatfre(ctx, l);
    kgesicu(ctx, ctx->kgefac, KGL_E_FASTPINUSED, 3, KGENUM(cached), KGENUM(lk), KGENUM(hd));
  }
  // The 2 asks for share mode and the last 1 for no waiting. When kglpnal refuses, it returns with
  // the latch still held, so it is freed here.
  kglpn* pn = kglpnal(ctx, hd, 2, kglown(ctx, k.owner), lk, k.callpin ? 1 : 0, 1);
  if (pn == nullptr) {
    kgllatfre(ctx, l);
    *out = nullptr;
    return nullptr;
  }
  if (count_exec) hd->kglhdexc++;
  // kglpnal cleared the record when it granted the pin, so it is set anew to cover the object pin
  // and the block counts.
  kgllc* rc = kgllcp(kglsgp(ctx), l, 0);
  kgllcset(ctx, rc, KGLLC_DBPIN);
  rc->kgllcpt1 = ob;
  kglobpin0(ctx, ob);
  for (int i = 1; i < KGL_DATABLOCKS; i++) {
    if ((set & (1u << i)) != 0) fast_block(ctx, ob, i, latch);
  }
  // The mask is written before the record is closed, as kglpnrel later uses it to find the blocks
  // whose counts were raised.
  pn->kglpndmk = set;
  rc->kgllcopr = 0;
  // kFrame makes kglpnrel hand the frame heap back; kFramePresent does not. A caller that needs a
  // new frame gets an internal error when none is given, others continue with the present one.
  if (frames) {
    const int r = kglfget(ctx, ob, &pn->kglpnctx, frames_must_be_new ? 1 : 0, kglflvl(ctx));
    if (r == KGLF_GOT) {
      pn->kglpnflg |= kFrame;
      ob->kglobflg |= KGLOB_FRAMES;
    } else if (frames_must_be_new) {
      kgllatfre(ctx, l);
      kgesicu(ctx, ctx->kgefac, KGL_E_FRAMENEW, 1, KGENUM(hd));
    } else {
      pn->kglpnflg |= kFramePresent;
    }
  }
  kgllatfre(ctx, l);
  if (protect_on(ctx)) {
    // The flag tells kglpnrel to lift the protection before it works on the blocks of a share pin.
    ob->kglobflg |= KGLOB_REA;
    protect_blocks(ctx, ob, set, KGSF_PROT_RO, latch);
  }
  kglst* st = &kglsgp(ctx)->kglsgsta[k.ns];
  st->kglstpin++;
  st->kglstpht++;
  pn->kglpncnt = 1;
  *out = pn;
  return ob;
}

// Whether the handle's pin instance lock lets a fast share pin through.
bool instance_allows(kgsmp* ctx, const kglhd* hd) {
  if (ctx->kgsmsp->kgsfmi == 0 || (kglsgp(ctx)->kglsgflg & KGLSG_PINIL) == 0) return true;
  return hd->kglhdpil.kglpimod >= 2 && hd->kglhdpil.kglpirls == 0;
}

// Releases a pin unless it is held back; the pointer is cleared.
void release(kgsmp* ctx, kglpn** slot, bool all, int32_t err) {
  kglpn* pn = *slot;
  if (pn == nullptr) return;
  const uint16_t n = pn->kglpncnt;
  if (n == 0 || n == 0xffff) kgesicu(ctx, ctx->kgefac, err, 2, KGENUM(pn), KGENUM(n));
  if ((pn->kglpnflg & kCga) != 0) {
    pn->kglpncnt = 0;
  } else if (n < kCountStuck) {
    // With a count of 3, kglunp leaves 2 and keeps the pin, while kglupn deletes it.
    if (!all && n > 1) {
      pn->kglpncnt = static_cast<uint16_t>(n - 1);
    } else if (!held_back(pn)) {
      kglpnds(ctx, pn, 1);
    }
  }
  *slot = nullptr;
}

}  // namespace

extern "C" {

// Loads the wanted blocks that a granted pin lacks. The handle's latch is free afterwards, on
// success as well as on error, so callers must take it again before they touch the handle.
void kglpim(kgsmp* ctx, kglds* ds, kglpn* pn) {
  kglhd* hd = pn->kglpnhdl;
  // At least one block must be wanted, and kgldspmk may name blocks only for an exclusive pin.
  if (ds->kgldsdmk == 0 || (ds->kgldspmk != 0 && pn->kglpnmod != 3)) {
    kgesicu(ctx, ctx->kgefac, KGL_E_PINMASKS, 3, KGENUM(ds->kgldsdmk), KGENUM(ds->kgldspmk), KGENUM(pn));
  }
  // Block 0 belongs to every pin, and it is taken out of kgldspmk. A request for 0x1c becomes
  // 0x1d, and a pin that has just 0x01 then still lacks 0x1c.
  ds->kgldsdmk |= 1;
  ds->kgldspmk &= static_cast<uint16_t>(~1u);
  if ((ds->kgldsdmk & ~pn->kglpndmk) != 0) {
    const int err = protected_pin(ctx, pn, ds);
    if (err != 0) {
      // A pin already in use must survive with the blocks it can keep. A new pin has count 0 and
      // is left alone, because kglpin deletes it whole.
      if (pn->kglpncnt != 0) give_back_blocks(ctx, pn);
      kgllatfre(ctx, hd->kglhdlat);
      kgerse(ctx);
    }
  }
  kgllatfre(ctx, hd->kglhdlat);
  kglob* ob = hd->kglhdobj;
  // Blocks are made read-only under a share pin; the holder of an exclusive pin must still be able
  // to write them.
  if (hd->kglhdpmd == 2 && ob != nullptr && protect_on(ctx)) {
    ob->kglobflg |= KGLOB_REA;
    protect_blocks(ctx, ob, pn->kglpndmk, KGSF_PROT_RO, kgllatp(ctx, hd->kglhdlat));
  }
}

// Adds blocks to a pin made earlier. Either the object's own mode or the pin's must be exclusive,
// and kgldspmk needs the pin itself to be exclusive.
void kglpnm(kgsmp* ctx, kglds* ds) {
  kglpn* pn = ds->kgldspin;
  kglhd* hd = pn->kglpnhdl;
  kglob* ob = hd->kglhdobj;
  if ((ob == nullptr || ob->kglobmod != 3) && pn->kglpnmod != 3) {
    kgesicu(ctx, ctx->kgefac, KGL_E_MOREBLOCKS, 1, KGENUM(pn));
  }
  if (ds->kgldspmk != 0 && pn->kglpnmod != 3) {
    kgesicu(ctx, ctx->kgefac, KGL_E_MOREBLOCKS, 2, KGENUM(ds->kgldspmk), KGENUM(pn));
  }
  ds->kgldspmk &= static_cast<uint16_t>(~1u);
  const uint16_t wanted = ds->kgldsdmk;
  // Nothing needs pinning, but the caller still has to learn what is not loaded. With wanted 0x1c,
  // pin mask 0x1d and handle mask 0x15, kgldsdmk comes back as 0x08: block 3 is pinned but not in
  // the handle.
  if ((wanted & ~pn->kglpndmk) == 0) {
    ds->kgldssmk |= wanted;
    ds->kgldsdmk = static_cast<uint16_t>(wanted & ~hd->kglhddmk);
    return;
  }
  if ((pn->kglpnflg & kCga) != 0) {
    kglobpc(ctx, pn, ds, 0);
  } else {
    kglobpn(ctx, pn, ds, 0);
  }
  kgllatfre(ctx, hd->kglhdlat);
}

// Reuses a pin of the lock or the owner if there is one, else gets a new one from kglpnal, runs
// the checks the flags ask for and loads blocks through kglpim. Null means not pinned, with the
// reason in kgldssta. Misuse of the call raises an internal error instead.
kglob* kglpin(kgsmp* ctx, kglds* ds, kgllk* lk, kglhd* hd, int32_t mode, int32_t kind, kglpn** out) {
  kgsms* sh = ctx->kgsmsp;
  const uint32_t flg = ds->kgldsflg;
  const bool priv = (hd->kglhdflg & KGLHD_CGA) != 0;
  // Exclusive mode is required when kgldspmk names blocks or the handle is private; a private
  // handle also needs the call as owner, while a shared one may have the transaction.
  if (ds->kgldsdmk == 0 ||
      ((ds->kgldspmk != 0 || priv) && !(mode == 3 && (kind == KGLOWN_CALL || (kind == KGLOWN_TRANSACTION && !priv))))) {
    kgesicu(ctx, ctx->kgefac, KGL_E_PINBLOCKS, 6, KGENUM(ds->kgldsdmk), KGENUM(ds->kgldspmk), KGENUM(hd->kglhdflg),
            KGENUM(hd), KGENUM(mode), KGENUM(kind));
  }
  ds->kgldsdmk |= 1;
  ds->kgldspmk &= static_cast<uint16_t>(~1u);
  // An exclusive pin under a lock needs that lock to be exclusive, except on a KGLHD_RON handle.
  if (mode != 2 && !(mode == 3 && (lk == nullptr || lk->kgllkmod == 3 || ron(hd)))) {
    kgesicu(ctx, ctx->kgefac, KGL_E_PINMODE, 3, KGENUM(mode), KGENUM(lk), KGENUM(hd));
  }
  if (mode == 3 && !ron(hd) && kind != KGLOWN_TRANSACTION) {
    kgesicu(ctx, ctx->kgefac, KGL_E_PINOWNER, 3, KGENUM(kind), KGENUM(3), KGENUM(hd));
  }
  kgsso* owner = kglown(ctx, kind);
  if (owner == nullptr) kgesicu(ctx, ctx->kgefac, KGL_E_PINNOOWNER, 2, KGENUM(kind), KGENUM(hd));
  // A private handle needs no queue and no search for an earlier pin: each request gets an
  // exclusive pin of its own with a count of 1.
  if (priv) {
    kglpn* pn = kglpnac(ctx, hd);
    kglpim(ctx, ds, pn);
    ds->kgldssta = 0;
    pn->kglpncnt = 1;
    *out = pn;
    return hd->kglhdobj;
  }
  const int32_t l = hd->kglhdlat;
  kglpn* pn = nullptr;
  // A lock caches pins for the call and the session alone. Pins of other owners get a
  // free-standing chunk and are looked up through the owner's list instead.
  const bool tied = lk != nullptr && (kind == KGLOWN_CALL || kind == KGLOWN_SESSION);
  if (lk != nullptr) {
    if (lk->kgllkhdl != hd) kgesicu(ctx, ctx->kgefac, KGL_E_PINLOCKHDL, 2, KGENUM(hd), KGENUM(lk->kgllkhdl));
    kglpn* cand = nullptr;
    // The flag decides, not the pointer: the chunk stays cached in the lock after its pin is
    // released.
    if (kind == KGLOWN_CALL && (lk->kgllkflg & kPnc) != 0) cand = lk->kgllkpnc;
    if (kind == KGLOWN_SESSION && (lk->kgllkflg & kPns) != 0) cand = lk->kgllkpns;
    if (cand != nullptr) {
      // A cached pin in mode 1 satisfies a share request, since the mode change further down turns
      // such a request into mode 1.
      if (!((cand->kglpnmod == 1 && mode == 2) || kglmcv(cand->kglpnmod, mode) != 0)) {
        kgesicu(ctx, ctx->kgefac, KGL_E_LOCKPINWEAK, 5, KGENUM(mode), KGENUM(cand), KGENUM(lk), KGENUM(hd),
                KGENUM(owner));
      }
      pn = cand;
    }
  }
  kgllatget(ctx, l, &sh->kgl2l22);
  ds->kgldssta = 0;
  // The user already holds the handle exclusively, and a share request would wait for the user's
  // own pin. Mode 1 is granted at once. Looking at the first owner is enough because exclusive and
  // share pins are put at the front of the list.
  if (pn == nullptr && mode == 2 && (kind == KGLOWN_TRANSACTION || kind == KGLOWN_CALL) && !ron(hd) &&
      hd->kglhdpmd == 3 && !kglempty(&hd->kglhdpow) &&
      kglpnof(hd->kglhdpow.kgglknxt)->kglpnuse == kglown(ctx, KGLOWN_USER)) {
    mode = 1;
  }
  if (pn == nullptr && !tied && hd->kglhdpmd != 0) {
    kglpn* cand = owner_pin(ctx, owner, hd);
    if (cand != nullptr) {
      // A weaker pin of the same owner is an error unless flag 0x4000 accepts it; it is then
      // returned with status 9, so a non-zero status can come with a pin.
      if (kglmcv(cand->kglpnmod, mode) == 0) {
        if ((flg & 0x4000) == 0) {
          kgllatfre(ctx, l);
          kgesicu(ctx, ctx->kgefac, KGL_E_OWNPINWEAK, 4, KGENUM(mode), KGENUM(cand), KGENUM(hd), KGENUM(owner));
        }
        ds->kgldssta = 9;
      }
      pn = cand;
    }
  }
  // A reused pin returns at once: the object checks below are skipped and its blocks stay as they
  // are. A caller that wants more blocks uses kglpnm.
  if (pn != nullptr) {
    kgllatfre(ctx, l);
    raise_count(pn);
    *out = pn;
    return hd->kglhdobj;
  }
  // Flag 0x1000 asks for an existing pin and nothing else, so no new one is made.
  if ((flg & 0x1000) != 0) {
    kgllatfre(ctx, l);
    ds->kgldssta = 6;
    return nullptr;
  }
  // This may wait. It returns with the latch held, even when it refuses the pin.
  pn = kglpnal(ctx, hd, mode, owner, tied ? lk : nullptr, kind == KGLOWN_CALL ? 1 : 0,
               (flg & 0x8000) != 0 && ron(hd) ? 1 : 0);
  if (pn == nullptr) {
    kgllatfre(ctx, l);
    ds->kgldssta = 12;
    return nullptr;
  }
  // The checks the request asked for, each ending with the pin deleted.
  kglob* ob = hd->kglhdobj;
  // The order decides which status wins when several checks fail, and a broken lock comes first.
  // The test for 3 covers 0x100, 0x200 and 0x400 together and catches a missing object, so the
  // test for an invalid object can use ob. Flag 0x800 works the other way round: it stops if the
  // object's state is already known, with 11 for KGLOB_EXS and 2 otherwise.
  const uint16_t obflg = ob != nullptr ? ob->kglobflg : 0;
  int8_t status = 0;
  if (lk != nullptr && (lk->kgllkflg & kBroken) != 0) {
    status = 4;
  } else if ((flg & 0x700) != 0 && (ob == nullptr || (obflg & (KGLOB_EXS | KGLOB_NEX)) == 0)) {
    status = 3;
  } else if ((flg & 0x100) != 0 && (obflg & KGLOB_EXS) == 0) {
    status = 2;
  } else if ((flg & 0x200) != 0 && ob->kglobsta == kInvalid) {
    status = 1;
  } else if ((flg & 0x400) != 0 && (ds->kgldsdmk & ~hd->kglhddmk) != 0) {
    status = 5;
  } else if ((flg & 0x800) != 0 && ob != nullptr && (obflg & (KGLOB_EXS | KGLOB_NEX)) != 0) {
    status = (obflg & KGLOB_EXS) != 0 ? 11 : 2;
  }
  if (status != 0) {
    // kglpndl also frees the latch, so this path must not free it again.
    kglpndl(ctx, pn, 1);
    ds->kgldssta = status;
    return nullptr;
  }
  if (framed_pim(ctx, ds, pn) != 0) {
    // A change the error cut short under the latch is repaired first.
    if (kglpgp(ctx)->kglpglat[l].kgllthld != 0) kgllcu(ctx, 2, kgllatp(ctx, l));
    kgllatfre(ctx, l);
    if (pn->kglpncnt == 0) kglpndl(ctx, pn, 2);
    kgerse(ctx);
  }
  // The latch was free during the load, so the lock may have been broken after the first test.
  if (lk != nullptr && (lk->kgllkflg & kBroken) != 0) {
    kglpndl(ctx, pn, 1);
    ds->kgldssta = 4;
    return nullptr;
  }
  ds->kgldssta = 0;
  // The object was reached through an entry of a parent. That entry is read under both latches,
  // and if it has become invalid the new pin is dropped with status 1.
  if (ds->kgldsbyw == 1) {
    kglhd* parent = ds->kgldshdl;
    kgllatget2(ctx, l, parent->kglhdlat, &sh->kgl2l22);
    const kglrf* entry = kgldpent(parent->kglhdobj, ds->kgldsnum, false);
    if (entry != nullptr && (entry->kglrfflg & KGLRF_INV) != 0) {
      kglftl(ctx, l, parent->kglhdlat);
      if (pn->kglpncnt == 0) kglpndl(ctx, pn, 1);
      ds->kgldssta = 1;
      return nullptr;
    }
    kglftl(ctx, l, parent->kglhdlat);
  }
  kgllatget(ctx, l, &sh->kgl2l22);
  if ((flg & 0x2000) != 0) hd->kglhdexc++;
  if (mode == 3 && !ron(hd)) kglhdcb(ctx, hd);
  // The keep request needs an exclusive pin on a handle that keeps no blocks yet. kKeeps marks
  // this pin as the one whose abnormal release may undo the keeping.
  if ((flg & 0x4000000) != 0) {
    if (ron(hd) || mode != 3 || hd->kglhdkmk != 0) {
      kgllatfre(ctx, l);
      kgesicu(ctx, ctx->kgefac, KGL_E_KEEPPIN, 2, KGENUM(hd), KGENUM(mode));
    }
    // Block 0 and the pin's blocks are kept, less those in kgldspmk: pin mask 0x1d with kgldspmk
    // 0x0c gives 0x11.
    hd->kglhdkmk = static_cast<uint16_t>((hd->kglhdkmk | 1u | pn->kglpndmk) & ~ds->kgldspmk);
    hd->kglhdflg |= KGLHD_KEP | KGLHD_PKP;
    pn->kglpnflg |= kKeeps;
    ob = hd->kglhdobj;
    // kglpnrel treats a block 0 heap without this mark as an unfinished load and frees the object
    // when an exclusive pin ends abnormally.
    if (kgsfslot(ctx, KGSF_LATGET)->kgsfvlgt != nullptr && ob != nullptr) {
      ob->kglobdat[0]->kgldahds->kghdsrec = KGHDS_SHARED;
    }
  }
  kgllatfre(ctx, l);
  raise_count(pn);
  *out = pn;
  return hd->kglhdobj;
}

// Pins an object for a call, with 0x1d (blocks 0, 2, 3 and 4) or 0x11 (blocks 0 and 4). If the
// lock's call pin is in use its count rises without taking the latch.
kglob* kglpnp(kgsmp* ctx, kgllk* lk, int32_t kind, kglpn** out) {
  static constexpr fast_kind procedure = {KGLOWN_CALL, true, 1};
  if ((lk->kgllkflg & kPnc) != 0 && lk->kgllkpnc != nullptr) {
    raise_count(lk->kgllkpnc);
    *out = lk->kgllkpnc;
    return lk->kgllkhdl->kglhdobj;
  }
  kglhd* hd = lk->kgllkhdl;
  const uint16_t set = (kind & 0x1) != 0 ? 0x1d : 0x11;
  kgllatget(ctx, hd->kglhdlat, &ctx->kgsmsp->kgl2l22);
  kglob* ob = hd->kglhdobj;
  // An empty waiter list is required so that a fast pin cannot overtake a queued exclusive
  // request. If any test fails, the general pin waits or loads as needed.
  if (admits(hd->kglhdpmd, 2) && kglempty(&hd->kglhdpwt) && (hd->kglhddmk & set) == set && ob != nullptr &&
      instance_allows(ctx, hd)) {
    if ((lk->kgllkflg & kBroken) != 0) {
      kgllatfre(ctx, hd->kglhdlat);
      *out = nullptr;
      return nullptr;
    }
    const bool frames = (kind & 0x2) != 0 && (ob->kglobpfl & kReusable) != 0;
    return fast_pin(ctx, lk, set, procedure, true, frames, true, out);
  }
  kgllatfre(ctx, hd->kglhdlat);
  kglds ds{};
  ds.kgldsflg = 0x2000;
  ds.kgldsdmk = set;
  ds.kgldsbyw = 3;
  *out = nullptr;
  return kglpin(ctx, &ds, lk, hd, 2, KGLOWN_CALL, out);
}

// Pins an object for the session. The base set 0x41 is blocks 0 and 6; with4 makes it 0x51, and
// with13 makes it 0x5b, which already includes block 4.
kglob* kglpnc(kgsmp* ctx, kgllk* lk, kglpn** out, int with4, int count_exec, int with13, int frames) {
  static constexpr fast_kind cursor = {KGLOWN_SESSION, false, 0};
  if ((lk->kgllkflg & kPns) != 0 && lk->kgllkpns != nullptr) {
    raise_count(lk->kgllkpns);
    *out = lk->kgllkpns;
    return lk->kgllkhdl->kglhdobj;
  }
  kglhd* hd = lk->kgllkhdl;
  uint16_t set = 0x41;
  if (with4 != 0) set |= 0x10;
  if (with13 != 0) set |= 0x1a;
  *out = nullptr;
  kgllatget(ctx, hd->kglhdlat, &ctx->kgsmsp->kgl2l22);
  kglob* ob = hd->kglhdobj;
  // When a share pin would fit but the object is not valid or lacks a block, null is returned
  // without loading. kglpnp would load in that case.
  if (admits(hd->kglhdpmd, 2) && kglempty(&hd->kglhdpwt)) {
    if ((lk->kgllkflg & kBroken) != 0 || (hd->kglhddmk & set) != set || ob == nullptr ||
        (ob->kglobflg & KGLOB_EXS) == 0 || ob->kglobsta != kValid) {
      kgllatfre(ctx, hd->kglhdlat);
      return nullptr;
    }
    if (ob->kglobdat[0] == nullptr || kghispih(ctx, ob->kglobdat[0]->kgldahds) == 0) {
      kgllatfre(ctx, hd->kglhdlat);
      kgesicu(ctx, ctx->kgefac, KGL_E_BLOCK0UNPINNED, 1, KGENUM(hd));
    }
    return fast_pin(ctx, lk, set, cursor, count_exec != 0, frames != 0, false, out);
  }
  kgllatfre(ctx, hd->kglhdlat);
  kglds ds{};
  // 0x2000 counts the use, and 0x700 has kglpin demand an existing, valid object with its blocks
  // loaded, much as the fast path does.
  ds.kgldsflg = 0x2700;
  ds.kgldsdmk = set;
  ds.kgldsbyw = 3;
  return kglpin(ctx, &ds, lk, hd, 2, KGLOWN_SESSION, out);
}

void kglunp(kgsmp* ctx, kglpn** slot) { release(ctx, slot, false, KGL_E_UNPCOUNT); }

void kglupn(kgsmp* ctx, kglpn** slot) { release(ctx, slot, true, KGL_E_UPNCOUNT); }

// Use counts are ignored, but an exclusive pin with a pending change stays.
void kglupa(kgsmp* ctx, int32_t kind) {
  kglsoeach(kglown(ctx, kind), static_cast<uint8_t>(ctx->kgsmsp->kglpnn), [ctx](kgsso* so) {
    kglpn* pn = reinterpret_cast<kglpn*>(so);
    if (!held_back(pn)) kglpnds(ctx, pn, 1);
  });
}

// Releases every pin the current user owns on the handle. They must all be share pins; an
// exclusive one raises an error.
void kglupi(kgsmp* ctx, kglhd* hd) {
  const int32_t l = hd->kglhdlat;
  kgsso* user = kglown(ctx, KGLOWN_USER);
  kgllatget(ctx, l, &ctx->kgsmsp->kgl2l24);
  for (kgglk* e = hd->kglhdpow.kgglknxt; e != &hd->kglhdpow;) {
    kglpn* pn = kglpnof(e);
    if (pn->kglpnuse != user) {
      e = e->kgglknxt;
      continue;
    }
    if (pn->kglpnmod != 2) {
      kgllatfre(ctx, l);
      kgesicu(ctx, ctx->kgefac, KGL_E_UPISHARE, 2, KGENUM(hd), KGENUM(pn));
    }
    pn->kglpncnt = 0;
    kgllatfre(ctx, l);
    kglpnds(ctx, pn, 1);
    kgllatget(ctx, l, &ctx->kgsmsp->kgl2l24);
    // The latch was free while the pin was deleted, so the list may have changed and the walk
    // restarts at its head.
    e = hd->kglhdpow.kgglknxt;
  }
  kgllatfre(ctx, l);
}

// Unlike kglunp it passes the fast flag to kglpnrel, which then frees blocks at frame level 10000
// on any handle that is not kept.
void kglupc(kgsmp* ctx, kglpn** slot) {
  kglpn* pn = *slot;
  if (pn == nullptr) return;
  const uint16_t n = pn->kglpncnt;
  if (n == 0 || n == 0xffff) kgesicu(ctx, ctx->kgefac, KGL_E_UPCCOUNT, 2, KGENUM(pn), KGENUM(n));
  if (n >= kCountStuck) {
    *slot = nullptr;
    return;
  }
  if (n > 1) {
    pn->kglpncnt = static_cast<uint16_t>(n - 1);
    *slot = nullptr;
    return;
  }
  // The last use: the pin record's release does every step of a fast
  // pin's full unpin (blocks, frame heap, waiters, object and handle).
  kglpnrel(ctx, pn, 1, 1);
  *slot = nullptr;
}

// Allowed for an exclusive pin on a KGLHD_RON handle that is neither private nor in process
// memory. The pin stays; waiters that fit beside share mode are granted.
void kgldnp(kgsmp* ctx, kglpn* pn) {
  kglhd* hd = pn->kglpnhdl;
  if (pn->kglpnmod != 3 || hd == nullptr || !ron(hd) || (pn->kglpnflg & (kCga | kPga)) != 0) {
    kgesicu(ctx, ctx->kgefac, KGL_E_DOWNGRADE, 1, KGENUM(pn));
  }
  kgsms* sh = ctx->kgsmsp;
  const int32_t l = hd->kglhdlat;
  kgllatget(ctx, l, &sh->kgl2l24);
  kgllc* rc = kgllcp(kglsgp(ctx), l, 0);
  kgllcset(ctx, rc, KGLLC_PIN);
  rc->kgllcpt1 = pn;
  rc->kgllcpt2 = hd;
  pn->kglpnmod = 2;
  hd->kglhdpmd = 2;
  kglposts posts = {};
  while (!kglempty(&hd->kglhdpwt)) {
    kglpn* w = kglpnof(hd->kglhdpwt.kgglknxt);
    // Waiters are served in order up to the first exclusive one. In a queue of share, share,
    // exclusive, share the first two are granted and the last stays behind the exclusive request.
    if (w->kglpnreq > 2) break;
    const int32_t m = w->kglpnreq;
    kgllstrm(&w->kglpnlnk);
    w->kglpnreq = 0;
    // Share pins go to the front and mode 1 pins to the end, because kglpnrel reads the handle's
    // mode from the first owner.
    if (m == 1) {
      kgllstbk(&hd->kglhdpow, &w->kglpnlnk);
    } else {
      kgllstfr(&hd->kglhdpow, &w->kglpnlnk);
      if (m != 0) hd->kglhdpmd = static_cast<int8_t>(m);
    }
    w->kglpnmod = static_cast<int8_t>(m);
    kgllk* wl = w->kglpnlck;
    if (wl != nullptr) wl->kgllkflg |= wl->kgllkpnc == w ? kPnc : kPns;
    const kgsfsprfn spr = kgsfslot(ctx, KGSF_SESPRC)->kgsfvspr;
    // Processes to wake are collected under the latch and posted after it is free, as a woken
    // waiter needs that same latch.
    kglpostadd(ctx, &posts, spr != nullptr && w->kglpnuse != nullptr ? spr(ctx, w->kglpnuse) : nullptr, &sh->kgl2p03);
  }
  rc->kgllcopr = 0;
  kgllatfre(ctx, l);
  kglpostsend(ctx, &posts, &sh->kgl2p03);
}

// Attaches a frame heap to a pin that was made without one. Each result other than KGLF_REFUSED
// counts as attached and sets kFrame, so that the release returns it.
void kgllfr(kgsmp* ctx, kglhd* hd, kglpn* pn, int must_be_new) {
  const int32_t l = hd->kglhdlat;
  kgllatget(ctx, l, &ctx->kgsmsp->kgl2l22);
  kglob* ob = hd->kglhdobj;
  const int r = kglfget(ctx, ob, &pn->kglpnctx, must_be_new, kglflvl(ctx));
  if (r == KGLF_REFUSED) {
    if (must_be_new != 0) {
      kgllatfre(ctx, l);
      kgesicu(ctx, ctx->kgefac, KGL_E_FRAMENEW, 1, KGENUM(hd));
    }
    pn->kglpnflg |= kFramePresent;
  } else {
    pn->kglpnflg |= kFrame;
    ob->kglobflg |= KGLOB_FRAMES;
  }
  kgllatfre(ctx, l);
}

// The block's flags choose the parent heap: process memory, private memory or the shared heap.
// Whether page extents are requested is decided here, at the start of the heap.
void kglhin(kgsmp* ctx, kglda* da, size_t extsize, const char* comment) {
  const uint32_t prot = protect_on(ctx) ? KGHINI_PAGEEXT : 0;
  kghds* parent;
  int16_t het = KGSMV_NONE;
  if ((da->kgldaflg & KGLDA_PGA) != 0) {
    parent = ctx->kgsmpg;
  } else if ((da->kgldaflg & KGLDA_PRIVATE) != 0) {
    parent = kglcheap(ctx);
  } else {
    parent = kgsshp(ctx);
    het = KGSMV_KGLHPD;
  }
  kghini(ctx, da->kgldahds, extsize, parent, KGSMV_NONE, het, KGSMV_NONE, 1, nullptr, nullptr, prot, comment);
}

void kglilf(kgsmp* ctx) {
  kglsg* sg = kglsgp(ctx);
  // Every bucket of the table is walked, so one handle's latch would not do. KGLHD_RON handles are
  // passed over, as the pin code does not use instance locks for them.
  kglwlget(ctx, &ctx->kgsmsp->kglla06);
  kglht* ht = sg->kglsghts;
  for (uint32_t p = 0; ht != nullptr && p < KGLHT_PAGES && ht->kglhttab[p] != nullptr; p++) {
    for (uint32_t b = 0; b < KGLHT_PERPAGE; b++) {
      kgglk* bucket = &ht->kglhttab[p][b];
      for (kgglk* e = bucket->kgglknxt; e != bucket; e = e->kgglknxt) {
        kglhd* hd = kglhdof(e);
        if (!ron(hd)) kglhdsi(hd);
      }
    }
  }
  kglwlfre(ctx);
}

}  // extern "C"
