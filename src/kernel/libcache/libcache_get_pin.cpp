// Get and pin: a lookup and lock followed by a pin, repeated while the
// client reloads or revalidates the object; name resolution that follows
// the client's resolver from name to name, recording dependencies and
// translations in the parent object; its memoised form; and the lookups
// of tables, procedures and objects by owner and name that the client
// uses most.
//
// The client is called with neither latch, lock nor pin held, so that its
// reload can take exclusive ones of its own.
#include "kernel/libcache/libcache_internal.h"

namespace {

// States tested against kglobsta. reload_reason treats kInvalid and kUnauthorised as grounds for
// validation, and needs_block2 looks only at objects in state kValid.
constexpr int8_t kValid = 1;
constexpr int8_t kUnauthorised = 4;
constexpr int8_t kInvalid = 5;
constexpr int8_t kNexs = 10;
constexpr int8_t kSynonym = 5;
constexpr int8_t kSequence = 6;
constexpr uint16_t kBcm = 0x100;  // object property flag
// Counted from 0 in kglgob: passes 0 to 49 may validate and start again, while pass 50 raises the
// error as soon as it has its pin, before the object is examined.
constexpr int32_t kMaxPasses = 50;

// Runs kglpin under an error frame; 0, or the error number.
int framed_pin(kgsmp* ctx, kglds* ds, kgllk* lk, kglhd* hd, int32_t mode, int32_t kind, kglpn** pn, kglob** ob) {
  kgefr fr;
  // The jump buffer is filled before the frame is pushed. An error inside kglpin comes back here
  // with a non-zero value and turns into a return code, which lets kglgob give its lock back
  // first. *ob is not written on that path.
  if (slgset(&fr.kgefrjbf) != 0) return kgegec(ctx, 1);
  kgefrpsh(ctx, &fr);
  *ob = kglpin(ctx, ds, lk, hd, mode, kind, pn);
  // The frame lives on this function's stack, so it has to be popped before returning; a later
  // error would otherwise jump into a frame that is gone.
  kgefrpop(ctx, &fr);
  return 0;
}

// Block 2 of an object that should have it is not there (its heap has no
// memory): the object needs reloading.
bool needs_block2(const kglds* ds, const kglob* ob) {
  if ((ob->kglobflg & KGLOB_EXS) == 0 || ob->kglobsta != kValid || ds->kgldshnt != 0) return false;
  if (!(ob->kglobtyp == 2 || (ob->kglobtyp >= 4 && ob->kglobtyp <= 9))) return false;
  // Bit n of the mask asks for data block n, so 0x4 is block 2. A caller that did not ask for it
  // gets no reload on its account.
  if ((ds->kgldsdmk & 0x4) == 0) return false;
  const kglda* da = ob->kglobdat[2];
  // Three cases count as absent: no block record, a record without a heap, and a heap whose
  // kghdsfst is null.
  return da == nullptr || da->kgldahds == nullptr || da->kgldahds->kghdsfst == nullptr;
}

// The reason for calling the client's validation, 0 for none.
int32_t reload_reason(kgsmp* ctx, const kglds* ds, kglhd* hd, const kglob* ob, bool fresh) {
  const uint32_t flg = ds->kgldsflg;
  // With an older hold on the lock or pin, one release would not free the object for a reload, so
  // no reason is given. A missing block 2 goes to kglsec instead.
  if (!fresh) {
    if (needs_block2(ds, ob)) kglsec(ctx, hd, static_cast<int32_t>(KGLSF(ctx, kglsfdia)));
    return 0;
  }
  // The first match wins. With flags 0x30000, an unauthorised object lacking KGLOB_LOC gives 1;
  // with KGLOB_LOC set it gives 3, since 0x60000 includes the 0x20000 bit. Reason 4 depends on no
  // flag here, just on the block mask.
  if ((flg & 0x10000) != 0 && (ob->kglobflg & KGLOB_LOC) == 0) return 1;
  if ((flg & 0x20000) != 0 && ob->kglobsta == kInvalid) return 2;
  if ((flg & 0x60000) != 0 && ob->kglobsta == kUnauthorised) return 3;
  if (needs_block2(ds, ob)) return 4;
  return 0;
}

// A name record over the handle's name; a long object name is copied
// into the call heap.
void name_of(kgsmp* ctx, kglhd* hd, kglnm* nm) {
  kglna* na = hd->kglhdnam;
  *nm = kglnm{};
  // A handle without a name yields an all-zero record.
  if (na == nullptr) return;
  uint8_t* text = kglnatxt(na);
  // A null destination makes kglnao report the full length, pieces included, without copying.
  const uint32_t total = kglnao(ctx, na, nullptr, 0);
  nm->kglnmobl = total;
  nm->kglnmobj = text;
  if (na->kglnannp != nullptr) {
    auto* copy = static_cast<uint8_t*>(kghalf(ctx, kglcheap(ctx), total, 0, nullptr, "kglgob name"));
    kglnao(ctx, na, copy, total);
    nm->kglnmobj = copy;
  }
  // Owner, link and fourth part follow the bytes stored in the handle, not the full name. For a
  // 1000-byte name with 512 bytes stored, the owner starts at text + 512 although kglnmobl is
  // 1000.
  const uint8_t* rest = text + na->kglnaobl;
  nm->kglnmowl = na->kglnaowl;
  nm->kglnmown = rest;
  nm->kglnmdll = na->kglnadll;
  nm->kglnmdlk = rest + na->kglnaowl;
  nm->kglnmo1l = na->kglnao1l;
  nm->kglnmo1n = rest + na->kglnaowl + na->kglnadll;
}

// A copy of a text in the call heap.
const uint8_t* copy_text(kgsmp* ctx, const uint8_t* text, size_t len) {
  // A null or empty text is handed back as it is, which avoids a zero-length allocation and a
  // memcpy from null.
  if (text == nullptr || len == 0) return text;
  auto* copy = static_cast<uint8_t*>(kghalf(ctx, kglcheap(ctx), len, 0, nullptr, "kgldpo name"));
  memcpy(copy, text, len);
  return copy;
}

// Steps back from the embedded link to the record around it. The argument must be the link of an
// entry; the list head is a bare kgglk, so loops have to stop before passing it.
kgldo* memo_entry(kgglk* l) { return reinterpret_cast<kgldo*>(reinterpret_cast<char*>(l) - offsetof(kgldo, kgldolnk)); }

}  // namespace

extern "C" {

// Each pass runs kglget, framed_pin and reload_reason. A reason makes it drop pin and lock, call
// the validation and start over. On success the handle comes back with one lock and one pin for
// the caller to release; on a null return *lkout and *pnout are left unwritten. The caller's flags
// are put back on every way out.
kglhd* kglgob(kgsmp* ctx, kglds* ds, int32_t lmode, int32_t pmode, int32_t lkind, int32_t pkind, kgllk** lkout,
              kglpn** pnout) {
  const uint32_t caller = ds->kgldsflg;
  // Narrows the flags for the lookup. For example 0x10030002 becomes 0x00030002: the validation
  // bits and 0x2 stay, while 0x10000000 is dropped.
  ds->kgldsflg = caller & 0x20072007u;
  if ((caller & 0x20000) != 0 && (caller & 0x2) != 0) ds->kgldspfl |= 0x1;
  for (int32_t pass = 0;; pass++) {
    kgllk* lk = nullptr;
    kglpn* pn = nullptr;
    kglhd* hd = kglget(ctx, ds, lmode, lkind, &lk);
    if (hd == nullptr) {
      ds->kgldsflg = caller;
      // For a lookup by dependency number null is an answer the caller handles; for one by name it
      // is an internal error.
      if (ds->kgldsbyw == 1) return nullptr;
      kgesicu(ctx, ctx->kgefac, KGL_E_GOBGET, 1, KGENUM(ds->kgldsbyw));
    }
    kglob* ob = nullptr;
    if (framed_pin(ctx, ds, lk, hd, pmode, pkind, &pn, &ob) != 0) {
      ds->kgldsflg = caller;
      // The error frame is already gone, so the lock must be released by hand before the caught
      // error is raised again.
      kglrls(ctx, &lk);
      kgerse(ctx);
    }
    if (ob == nullptr) {
      // Status 4 on a lock held just once: the lock is deleted and the lookup begins again with
      // the flags still narrowed. With another status, or an older hold on the lock, one count is
      // given back and the caller gets null.
      if (ds->kgldssta == 4 && lk->kgllkcnt == 1) {
        kgllkdl(ctx, lk, 1);
        continue;
      }
      kglrls(ctx, &lk);
      ds->kgldsflg = caller;
      return nullptr;
    }
    if (pass == kMaxPasses) {
      // Nothing the client did made the object usable: give back what this
      // pass took before reporting it.
      ds->kgldsflg = caller;
      kglunp(ctx, &pn);
      kglrls(ctx, &lk);
      kgesicu(ctx, ctx->kgefac, KGL_E_GOBPASSES, 1, KGENUM(hd));
    }
    // The 0x1 mark set before the loop lasts until the first successful pin; lookups that follow a
    // validation run without it.
    ds->kgldspfl &= static_cast<uint8_t>(~0x1u);
    // A count of 1 on both means that this pass created them, so releasing them really leaves the
    // object free of this caller.
    const bool fresh = pn->kglpncnt == 1 && lk->kgllkcnt == 1;
    const int32_t reason = reload_reason(ctx, ds, hd, ob, fresh);
    const kglsfvldfn vld = KGLSF(ctx, kglsfvld);
    if (reason == 0 || vld == nullptr) {
      // Without a validation callback the object is handed over as it is, and status 8 tells the
      // caller that a reason was found.
      ds->kgldssta = reason == 0 ? 0 : 8;
      ds->kgldsflg = caller;
      *lkout = lk;
      *pnout = pn;
      return hd;
    }
    // The pin goes before the lock it was taken under, and both before the callback.
    kglunp(ctx, &pn);
    kglrls(ctx, &lk);
    kglnm nm;
    int32_t ns;
    int remote;
    // A lookup by name passes on the name the client asked for. One by dependency number has no
    // such name and takes text, namespace and remote flag from the handle found.
    if (ds->kgldsbyw == 0) {
      nm = *ds->kgldsnam;
      ns = ds->kgldsnsp;
      remote = (ds->kgldsflg & 0x2) != 0 ? 1 : 0;
    } else {
      name_of(ctx, hd, &nm);
      ns = hd->kglhdnsp;
      remote = (hd->kglhdflg & KGLHD_REM) != 0 ? 1 : 0;
    }
    // Nothing is concluded from the call itself: the next pass looks up, locks and pins afresh and
    // judges the object again.
    vld(ctx, &nm, ns, remote, reason, ds->kgldsflg & 0x20000000u);
  }
}

// Alternates between the resolver, which puts the next name in ds, and kglgob, which fetches it,
// until the resolver returns non-null. The result is the last handle, and lkout and pnout get the
// lock and pin of that last one alone. Those of earlier names are not released here; a caller that
// needs them passes list.
kglhd* kgldpo(kgsmp* ctx, kglds* ds, kglhd* parent, int merge, uint32_t pos, uint16_t* num, kgllk** lkout,
              kglpn** pnout, kgllo** list) {
  const int32_t way = ds->kgldsbyw;
  if (way > 1) kgesicu(ctx, ctx->kgefac, KGL_E_DPOWAY, 2, KGENUM(way), KGENUM(ds->kgldsdmk));
  const uint32_t caller = ds->kgldsflg;
  // The caller's 0x10000, 0x20000 and 0x40000 bits are dropped here and chosen again from the
  // parent. Without a parent none is set, so a missing block 2 is the one reason for kglgob to
  // validate.
  uint32_t flg = caller & (way == 1 ? 0x20000000u : 0x31000106u);
  int32_t kind = KGLOWN_CALL;
  if (parent != nullptr) {
    const kglob* pob = parent->kglhdobj;
    const int8_t ptyp = pob != nullptr ? pob->kglobtyp : -1;
    const bool syn = ptyp == kSynonym || ptyp == kSequence;
    // A synonym or sequence parent cannot be combined with a request for a dependency number.
    if (syn && num != nullptr) kgesicu(ctx, ctx->kgefac, KGL_E_DPOPARENT, 1, KGENUM(parent));
    if ((parent->kglhdflg & KGLHD_RON) != 0 || syn) {
      flg |= 0x20000;
    } else if ((parent->kglhdflg & KGLHD_REM) != 0) {
      flg |= 0x30000;
    } else {
      kind = KGLOWN_TRANSACTION;
      const kgldp* dp = way == 1 ? reinterpret_cast<const kgldp*>(kgldpent(ds->kgldshdl->kglhdobj, ds->kgldsnum, false))
                                 : nullptr;
      // 0x30000 has invalid, unauthorised and non-KGLOB_LOC objects validated. For a type 2
      // dependency, or a caller with 0x10000000, 0x10000 leaves just the KGLOB_LOC test, so an
      // invalid object is accepted as it stands.
      flg |= (caller & 0x10000000) != 0 || (dp != nullptr && dp->kgldptyp == 2) ? 0x10000 : 0x30000;
    }
  }
  ds->kgldsflg = flg;
  if (way == 1) {
    const kgldp* dp = reinterpret_cast<const kgldp*>(kgldpent(ds->kgldshdl->kglhdobj, ds->kgldsnum, false));
    // A type 2 dependency gets by with a null lock, mode 1; others take mode 2. The pin is mode 2
    // either way. No resolver runs on this path, because the entry already names its handle.
    kglhd* hd = kglgob(ctx, ds, dp != nullptr && dp->kgldptyp == 2 ? 1 : 2, 2, kind, kind, lkout, pnout);
    ds->kgldsflg = caller;
    return hd;
  }
  // The resolver may rewrite the name: it works on a copy.
  kglnm* const given = ds->kgldsnam;
  kglnm copy = *given;
  copy.kglnmobj = copy_text(ctx, given->kglnmobj, given->kglnmobl);
  copy.kglnmown = copy_text(ctx, given->kglnmown, given->kglnmowl);
  copy.kglnmdlk = copy_text(ctx, given->kglnmdlk, given->kglnmdll);
  copy.kglnmdow = copy_text(ctx, given->kglnmdow, given->kglnmdol);
  copy.kglnmo1n = copy_text(ctx, given->kglnmo1n, given->kglnmo1l);
  // ds now points at a local record, so the ways out below put the given pointer back before
  // returning.
  ds->kgldsnam = &copy;
  // Decided from the name as given, before the resolver can change it: it must carry an owner, and
  // the caller must not have set 0x1000000.
  const bool translate = (caller & 0x1000000) == 0 && given->kglnmowl != 0;
  const kglsfnrcfn nrc = KGLSF(ctx, kglsfnrc);
  kglhd* hd = nullptr;
  kglhd* first = nullptr;
  kglhd* seen = nullptr;
  kgllk* lk = nullptr;
  kglpn* pn = nullptr;
  uint32_t passes = 0;
  uint32_t limit = 1;
  bool ended = false;
  for (;;) {
    if (nrc != nullptr) {
      // The resolver sees the handle found last, null on the first round, and so can go on from
      // that object to the next name.
      if (nrc(ctx, ds, hd, parent) != nullptr) break;
    } else if (ended) {
      // Without a resolver the name is its own resolution.
      break;
    }
    ended = true;
    hd = kglgob(ctx, ds, (caller & 0x10000000) != 0 ? 1 : 2, 2, kind, kind, &lk, &pn);
    if (hd == nullptr) break;
    if (parent != nullptr && num != nullptr) {
      // An object does not depend on itself, so 0xffff stands in for an entry number. Otherwise
      // *num is overwritten on each round and ends as the number of the last name.
      if (hd == parent) {
        *num = 0xffff;
      } else {
        kgldpd req{};
        req.kgldpdhd = hd;
        req.kgldpdty = (caller & 0x10000000) != 0 ? 2 : 1;
        req.kgldpdpo = pos;
        req.kgldpdfl = merge != 0 ? 1 : 0;
        *num = kgldtin(ctx, parent->kglhdobj, &req);
      }
    }
    // Entries are pushed at the front, so the last name resolved heads the list. Objects of type
    // kNexs are left out.
    if (list != nullptr && hd->kglhdobj != nullptr && hd->kglhdobj->kglobtyp != kNexs) {
      auto* e = static_cast<kgllo*>(kghalf(ctx, kglcheap(ctx), sizeof(kgllo), 1, nullptr, "kgllo"));
      e->kgllolck = lk;
      e->kgllopin = pn;
      e->kgllonxt = *list;
      *list = e;
    }
    if (first == nullptr) first = hd;
    // Meeting the remembered handle again means that the names run in a circle. Status 13 and null
    // report it, with ds restored.
    if (hd == seen) {
      ds->kgldssta = 13;
      ds->kgldsnam = given;
      ds->kgldsflg = caller;
      return nullptr;
    }
    // The remembered handle moves up at rounds 1, 2, 4, 8 and so on, so a circle of any length is
    // caught without storing the chain. For A, B, C, A, ... it is A, then B, then A again at round
    // 4, and the A of round 7 matches.
    if (++passes == limit) {
      seen = hd;
      limit *= 2;
    }
  }
  // Writing a translation changes the parent's tables, so the parent must be held in mode 3,
  // either by its pin or by the object's own mode.
  if (translate && first != nullptr && hd != nullptr && parent != nullptr && (parent->kglhdflg & KGLHD_RON) != 0 &&
      (parent->kglhdpmd == 3 || (parent->kglhdobj != nullptr && parent->kglhdobj->kglobmod == 3))) {
    kgltti(ctx, parent->kglhdobj, first, hd);
  }
  ds->kgldsnam = given;
  ds->kgldsflg = caller;
  *lkout = lk;
  *pnout = pn;
  return hd;
}

// Keeps the results of kgldpo on a ring hung from *memo, which must be null on the first call. The
// ring and its entries live in the call heap, so the pointer must not outlast that heap.
kglhd* kgldon(kgsmp* ctx, kglds* ds, kglhd* parent, int merge, uint32_t pos, uint16_t* num, kgllk** lkout,
              kglpn** pnout, kgglk** memo) {
  if (*memo == nullptr) {
    *memo = static_cast<kgglk*>(kghalf(ctx, kglcheap(ctx), sizeof(kgglk), 1, nullptr, "kgldo"));
    kgglkini(*memo);
  }
  kgglk* head = *memo;
  if (ds->kgldsbyw == 1) {
    for (kgglk* e = head->kgglknxt; e != head; e = e->kgglknxt) {
      kgldo* d = memo_entry(e);
      // Only lookups by dependency number are answered from the ring. A hit takes neither lock nor
      // pin and returns both as null, so the caller has nothing to release for it.
      if (d->kgldoobj == ds->kgldshdl && d->kgldodep == ds->kgldsnum) {
        *lkout = nullptr;
        *pnout = nullptr;
        ds->kgldssta = 0;
        return d->kgldohdl;
      }
    }
  }
  const bool check = (ds->kgldsflg & 0x10000000) != 0;
  uint16_t number = 0;
  // kgldpo gets a place for the number even when the caller wants none, so a dependency is
  // recorded for any named lookup with a parent, and a synonym or sequence parent is refused.
  kglhd* hd = kgldpo(ctx, ds, parent, merge, pos, num != nullptr ? num : &number, lkout, pnout, nullptr);
  number = ds->kgldsbyw == 1 ? ds->kgldsnum : num != nullptr ? *num : number;
  if (hd != nullptr && check) {
    kglob* ob = hd->kglhdobj;
    const kglob* pob = parent != nullptr ? parent->kglhdobj : nullptr;
    if (hd != parent && pob != nullptr && (pob->kglobflg & KGLOB_CRT) != 0 && ob != nullptr &&
        (ob->kglobflg & KGLOB_CRT) != 0) {
      // Another object being created in the same call is not a resolution.
      kglunp(ctx, pnout);
      kglrls(ctx, lkout);
      return nullptr;
    }
    // An object that is absent, or another object that is not valid or carries kBcm, loses its pin
    // but keeps its lock; the handle is still returned and remembered.
    if (ob == nullptr || (ob->kglobflg & KGLOB_EXS) == 0 || ob->kglobtyp == kNexs ||
        (hd != parent && (ob->kglobsta != kValid || (ob->kglobpfl & kBcm) != 0))) {
      kglunp(ctx, pnout);
    }
  }
  if (hd != nullptr) {
    kglhd* key = parent != nullptr ? parent : ds->kgldshdl;
    bool known = false;
    // The ring holds one entry per handle. If a handle stored under number 3 is found again as 7,
    // the entry stays at 3 and a lookup by 7 goes through kgldpo again.
    for (kgglk* e = head->kgglknxt; e != head && !known; e = e->kgglknxt) known = memo_entry(e)->kgldohdl == hd;
    if (!known) {
      auto* d = static_cast<kgldo*>(kghalf(ctx, kglcheap(ctx), sizeof(kgldo), 1, nullptr, "kgldo"));
      d->kgldoobj = key;
      d->kgldodep = number;
      d->kgldohdl = hd;
      kgglkini(&d->kgldolnk);
      kgllstbk(head, &d->kgldolnk);
    }
  }
  return hd;
}

// Resolves in namespace 1 with no parent, so no dependency or translation is recorded. Mask 0x5
// asks for blocks 0 and 2, and a name with a link is looked up as remote.
kglhd* kglgbo(kgsmp* ctx, kglnm* nm, kgllk** lk, kglpn** pn, kgllo** list) {
  kglds ds{};
  ds.kgldsbyw = 0;
  ds.kgldsnsp = 1;
  ds.kgldsnam = nm;
  ds.kgldsdmk = 0x5;
  ds.kgldsflg = nm->kglnmdll != 0 ? 0x2 : 0;
  return kgldpo(ctx, &ds, nullptr, 0, 0, nullptr, lk, pn, list);
}

// Goes straight to kglgob, without the resolver. ds carries no flags, so invalid or unauthorised
// objects are returned as they are and only a missing block 2, if asked for, starts a validation.
// The owner length must fit in one byte.
kglhd* kglgfc(kgsmp* ctx, const uint8_t* own, size_t ownl, const uint8_t* obj, size_t objl, int32_t ns,
              uint16_t blocks, kgllk** lk, kglpn** pn) {
  kglnm nm{};
  nm.kglnmobj = obj;
  nm.kglnmobl = static_cast<uint32_t>(objl);
  nm.kglnmown = own;
  nm.kglnmowl = static_cast<uint8_t>(ownl);
  kglds ds{};
  ds.kgldsbyw = 0;
  ds.kgldsnsp = static_cast<int8_t>(ns);
  ds.kgldsnam = &nm;
  ds.kgldsdmk = blocks;
  return kglgob(ctx, &ds, 2, 2, KGLOWN_CALL, KGLOWN_CALL, lk, pn);
}

// Takes a null lock for the session and then pins. When there is nothing to pin under a lock held
// earlier, the handle comes back with that lock and a null pin, so callers must test *pnout.
kglhd* kglgpr(kgsmp* ctx, kglnm* nm, int remote, int32_t kind, kgllk** lkout, kglpn** pnout) {
  kglds ds{};
  ds.kgldsbyw = 0;
  ds.kgldsnsp = 1;
  ds.kgldsnam = nm;
  ds.kgldsflg = remote != 0 ? 0x2 : 0;
  const kglsfnrcfn nrc = KGLSF(ctx, kglsfnrc);
  // One resolver call for a local name owned by SYS. It works on the caller's own record, not on a
  // copy as in kgldpo, and its result is not used.
  if (remote == 0 && nm->kglnmowl == 3 && memcmp(nm->kglnmown, "SYS", 3) == 0 && nrc != nullptr) {
    nrc(ctx, &ds, nullptr, nullptr);
  }
  for (;;) {
    kgllk* lk = nullptr;
    kglpn* pn = nullptr;
    kglhd* hd = kglget(ctx, &ds, 1, KGLOWN_SESSION, &lk);
    kglob* ob = kglpnp(ctx, lk, kind, &pn);
    if (ob == nullptr) {
      // A count of 1 means that the lock was made by this round: it is deleted and the lookup
      // repeated. An older lock is kept and returned.
      if (lk->kgllkcnt == 1) {
        kgllkdl(ctx, lk, 1);
        continue;
      }
      *lkout = lk;
      *pnout = nullptr;
      return hd;
    }
    const kglsfvldfn vld = KGLSF(ctx, kglsfvld);
    // Validation needs the object free of this caller, so it is limited to a lock taken just now.
    // Reason 3 is the same value reload_reason gives for an unauthorised object; other states are
    // returned unchanged.
    if (ob->kglobsta == kUnauthorised && lk->kgllkcnt == 1 && remote == 0 && vld != nullptr) {
      kglupc(ctx, &pn);
      kglrls(ctx, &lk);
      vld(ctx, nm, 1, 0, 3, 0);
      continue;
    }
    *lkout = lk;
    *pnout = pn;
    return hd;
  }
}

}  // extern "C"
