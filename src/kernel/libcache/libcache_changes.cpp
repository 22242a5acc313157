// State changes of library objects by the holder of an exclusive lock and
// pin: create, alter, drop, drop for good, update, timestamp, purge and
// freeing of blocks, recorded on the object until the transaction's flush
// hands them to the client; the status after a load; invalidation of the
// dependents of a changed object, locally or through the client's
// broadcast; and the access check through a dependency.
//
// Every check runs before any change, so a refused call changes nothing.
// An anonymous handle has no name record and so no timestamp: the
// timestamp steps are skipped for it.
#include "kernel/libcache/frame_heaps.h"
#include "kernel/libcache/libcache_internal.h"

#include <utility>

namespace {

constexpr int8_t kValid = 1;
constexpr int8_t kInvalid = 5;
constexpr int8_t kNexs = 10;
// A change stays pending from the call that makes it until kglfls clears these bits, and a further
// create, alter, drop or update is refused in between.
constexpr uint16_t kPending = KGLOB_CRT | KGLOB_ALT | KGLOB_DRP | KGLOB_UPD;
// This bit is outside kPending, so it marks nothing as pending by itself; kgludp sets it together
// with KGLOB_UPD and kglfls clears both.
constexpr uint16_t kSecondUpdate = 0x800;
constexpr uint16_t kSwr = 0x8;  // object property flag

bool ron(const kglhd* hd) { return (hd->kglhdflg & KGLHD_RON) != 0; }

// What an operation requires of the object.
enum class state { none, nex_or_nexs, exs, exs_not_nexs };
// How an operation treats a kept-pinned handle.
enum class kept { allowed, refused, required };
// Which latch an operation changes the object under.
enum class latch { child, whole, whole_with_tables };

// One row holds everything in which the operations differ, so check, take and give need no case
// for a particular operation. The first three members are the error numbers raised for the
// matching checks.
struct change_op {
  int32_t e_exclusive;   // not locked and pinned exclusive
  int32_t e_state;       // the object is not in the required state
  int32_t e_pending;     // a change is pending (or, with need_pending, none is)
  state st;
  bool need_pending;
  kept kp;
  latch lt;
  bool frames_and_notify;  // frees frame heaps and tells the client's mark callback
};

// Each row names a state other than none, so check refuses a null object and take can read
// kglhdobj without testing it. A new row with state::none would break that.
const change_op kCreate = {17010, 17011, 17012, state::nex_or_nexs, false, kept::allowed, latch::child, true};
const change_op kAlter = {17014, 17015, 17016, state::exs_not_nexs, false, kept::refused, latch::whole_with_tables, true};
const change_op kDrop = {17020, 17021, 17022, state::exs, false, kept::refused, latch::whole, true};
const change_op kUpdate = {17056, 17057, 17058, state::exs_not_nexs, false, kept::refused, latch::child, true};
const change_op kUpdate2 = {17091, 17092, 17058, state::exs_not_nexs, false, kept::refused, latch::child, true};
// Shares its error numbers with kUpdate and differs only in that the handle must be kept-pinned,
// where kUpdate refuses such a handle.
const change_op kKeptUpdate = {17056, 17057, 17058, state::exs_not_nexs, false, kept::required, latch::child, true};
// kglsts passes this row to check only and takes the child latch itself, so the last two members
// have no effect there.
const change_op kStamp = {17084, 17085, 17086, state::exs_not_nexs, true, kept::allowed, latch::child, false};

// A null object satisfies state::none alone. After a drop for good the object still has KGLOB_EXS
// but type 10, so once flushed it can be created or dropped again but not altered or updated.
bool in_state(const kglob* ob, state st) {
  if (st == state::none) return true;
  if (ob == nullptr) return false;
  const bool exs = (ob->kglobflg & KGLOB_EXS) != 0;
  switch (st) {
    case state::nex_or_nexs:
      return (ob->kglobflg & KGLOB_NEX) != 0 || ob->kglobtyp == kNexs;
    case state::exs:
      return exs;
    default:
      return exs && ob->kglobtyp != kNexs;
  }
}

// The checks of a change operation, in order; drop for good adds a
// second argument 1 to its internal errors.
void check(kgsmp* ctx, kglhd* hd, const change_op& op, int extra) {
  kglob* ob = hd->kglhdobj;
  // The error calls must not return: with extra set, control would otherwise run on into the
  // second one, and callers would go on to change an object they were refused.
  auto fail = [&](int32_t err) {
    if (extra != 0) kgesicu(ctx, ctx->kgefac, err, 2, KGENUM(hd), KGENUM(1));
    kgesicu(ctx, ctx->kgefac, err, 1, KGENUM(hd));
  };
  if (hd->kglhdlmd != 3 || hd->kglhdpmd != 3) fail(op.e_exclusive);
  if (!in_state(ob, op.st)) fail(op.e_state);
  const bool pending = ob != nullptr && (ob->kglobflg & kPending) != 0;
  // For example, kglcrt sets KGLOB_CRT; a kglalt before the flush finds pending true against
  // need_pending false and fails with 17016. For kglsts the test is turned round, and it fails
  // when nothing is pending.
  if (pending != op.need_pending) fail(op.e_pending);
  const bool kp = (hd->kglhdflg & KGLHD_PKP) != 0;
  if (op.kp == kept::required && !kp) kgesicu(ctx, ctx->kgefac, KGL_E_NOTKEPT, 1, KGENUM(hd));
  if (op.kp == kept::refused && kp) kgesec0(ctx, ctx->kgefac, static_cast<int32_t>(KGLSF(ctx, kglsfpkp)));
}

// Takes the operation's latch; true for the whole-cache latch.
bool take(kgsmp* ctx, kglhd* hd, const change_op& op) {
  // Alter needs the whole-cache latch only when the object has tables, because it then calls
  // kglobcl on them; without tables the child latch is enough.
  const bool whole = op.lt == latch::whole || (op.lt == latch::whole_with_tables && hd->kglhdobj->kglobtab != nullptr);
  if (whole) {
    kglwlget(ctx, &ctx->kgsmsp->kglla06);
  } else {
    kgllatget(ctx, hd->kglhdlat, &ctx->kgsmsp->kgl2l10);
  }
  // The frame heaps are freed here, before the caller changes the object, because create, alter
  // and plain drop assign kglobflg as a whole and would lose the KGLOB_FRAMES bit that tells there
  // is something to free.
  if (op.frames_and_notify && (hd->kglhdobj->kglobflg & KGLOB_FRAMES) != 0) {
    kglfall(ctx, hd->kglhdobj);
    hd->kglhdobj->kglobflg &= static_cast<uint16_t>(~KGLOB_FRAMES);
  }
  return whole;
}

void give(kgsmp* ctx, kglhd* hd, const change_op& op, bool whole) {
  if (whole) {
    kglwlfre(ctx);
  } else {
    kgllatfre(ctx, hd->kglhdlat);
  }
  // The callback runs after the latch is given back. It receives the owner of the first granted
  // pin, which is the caller's, since check required the handle to be pinned exclusive.
  const kglsfdrtfn drt = KGLSF(ctx, kglsfdrt);
  if (op.frames_and_notify && drt != nullptr && !kglempty(&hd->kglhdpow)) {
    drt(ctx, kglpnof(hd->kglhdpow.kgglknxt)->kglpnpar.kgsspobj.kgssoown);
  }
}

// Sets the name's timestamp, saving the current one as the previous one
// once; null clears it (month byte 0).
void set_timestamp(kglhd* hd, const uint8_t* tim) {
  kglna* na = hd->kglhdnam;
  if (na == nullptr) return;
  // With stamps A, B and C set in turn, B saves A as the previous one and C leaves A there,
  // because KGLNA_PTM is already set. The previous stamp is thus the one from before the first
  // change, not the latest but one.
  if ((na->kglnaflg & KGLNA_TIM) != 0 && (na->kglnaflg & KGLNA_PTM) == 0) {
    memcpy(na->kglnaptm, na->kglnatim, sizeof na->kglnaptm);
    na->kglnaflg |= KGLNA_PTM;
  }
  // The flag is off while the bytes change and goes back on afterwards, so it does not cover a
  // half-written timestamp.
  na->kglnaflg &= static_cast<uint8_t>(~KGLNA_TIM);
  if (tim != nullptr) {
    memcpy(na->kglnatim, tim, sizeof na->kglnatim);
  } else {
    // Only the month byte is cleared and the other bytes keep their old values, so timestamps must
    // be compared through differs and not byte by byte.
    na->kglnatim[2] = 0;
  }
  na->kglnaflg |= KGLNA_TIM;
}

// Whether a timestamp differs from the name's: a null one (month 0)
// against a set one differs too.
bool differs(const kglhd* hd, const uint8_t* tim) {
  const kglna* na = hd->kglhdnam;
  // An anonymous handle matches whatever timestamp is given, so kglver does not invalidate it for
  // a mismatch.
  if (na == nullptr) return false;
  const bool set = (na->kglnaflg & KGLNA_TIM) != 0 && na->kglnatim[2] != 0;
  const bool given = tim != nullptr && tim[2] != 0;
  if (set != given) return true;
  return set && memcmp(na->kglnatim, tim, sizeof na->kglnatim) != 0;
}

void set_if_changed(kglhd* hd, const uint8_t* tim) {
  const kglna* na = hd->kglhdnam;
  // A name without KGLNA_TIM is stamped even with a null timestamp, which turns the flag on. An
  // equal timestamp is not written again, so it does not use up the one save of the previous
  // stamp.
  if (na != nullptr && ((na->kglnaflg & KGLNA_TIM) == 0 || differs(hd, tim))) set_timestamp(hd, tim);
}

// Drop and drop for good share every step but the type and timestamp.
void drop(kgsmp* ctx, kglhd* hd, bool for_good) {
  const change_op& op = kDrop;
  check(ctx, hd, op, for_good ? 1 : 0);
  const bool whole = take(ctx, hd, op);
  kglob* ob = hd->kglhdobj;
  if (for_good) {
    ob->kglobflg |= KGLOB_DRP;
    // The client's free callback is chosen by object type, so it must run before the type is
    // overwritten with kNexs below.
    if ((ob->kglobflg & (KGLOB_EXS | KGLOB_NEX)) != 0) {
      const kglsfhdlfn fre = KGLSFI(ctx, kglsffre, ob->kglobtyp & (KGL_OBJTYPES - 1));
      if (fre != nullptr) fre(ctx, hd);
    }
    ob->kglobtyp = kNexs;
  } else {
    // The assignment removes KGLOB_EXS, so after the flush a create is accepted and a second drop
    // is refused.
    ob->kglobflg = KGLOB_NEX | KGLOB_DRP;
  }
  hd->kglhdkmk = 0;
  hd->kglhdflg &= ~KGLHD_KEP;
  hd->kglhdflg |= KGLHD_FUL | KGLHD_FUP;
  ob->kglobsta = kValid;
  set_timestamp(hd, for_good ? kglnet : nullptr);
  // The flags are put back after kglobfr, so KGLOB_DRP outlives the freeing whatever that does to
  // them. Without the bit, kglfls would pass over the object and the client would not hear of the
  // drop.
  const uint16_t flags = ob->kglobflg;
  kglobfr(ctx, ob, 1, whole ? 1 : 0);
  ob->kglobflg = flags;
  if (hd->kglhdiil.kgliimod != 0) {
    const kglsfiilfn iil = KGLSF(ctx, kglsfiil);
    if (iil != nullptr) iil(ctx, hd, 2);
  }
  give(ctx, hd, op, whole);
}

// Adds the flags to those present and leaves the timestamp alone; a caller that wants a new one
// calls kglsts afterwards, while the update is still pending.
void update(kgsmp* ctx, kglhd* hd, const change_op& op, uint16_t flags) {
  check(ctx, hd, op, 0);
  const bool whole = take(ctx, hd, op);
  hd->kglhdobj->kglobflg |= flags;
  give(ctx, hd, op, whole);
}

// Under the whole-cache latch: invalidate the dependents and the object.
void invalidate(kgsmp* ctx, kglhd* hd, int brk) {
  kglhdiv(ctx, hd, brk);
  if (hd->kglhdobj != nullptr) hd->kglhdobj->kglobsta = kInvalid;
}

// The pin of a dependency for an access check: 0, or 3 when it failed.
int pin_dependency(kgsmp* ctx, kglhd* hd, uint16_t n, kglpn** pn) {
  kglds ds{};
  ds.kgldsbyw = 1;
  ds.kgldshdl = hd;
  ds.kgldsnum = n;
  ds.kgldsdmk = 1;
  kgllk* lk = nullptr;
  kglhd* dep = kglget(ctx, &ds, 1, KGLOWN_CALL, &lk);
  if (dep == nullptr) return 3;
  kglob* ob = kglpin(ctx, &ds, lk, dep, 2, KGLOWN_CALL, pn);
  kglrls(ctx, &lk);
  return ob == nullptr ? 3 : 0;
}

}  // namespace

extern "C" {

void kglcrt(kgsmp* ctx, kglhd* hd, const uint8_t* tim) {
  check(ctx, hd, kCreate, 0);
  const bool whole = take(ctx, hd, kCreate);
  // Assigning the whole word also clears KGLOB_NEX and any other flag left from the object's
  // earlier life.
  hd->kglhdobj->kglobflg = KGLOB_EXS | KGLOB_LOC | KGLOB_CRT;
  set_timestamp(hd, tim);
  give(ctx, hd, kCreate, whole);
}

void kglalt(kgsmp* ctx, kglhd* hd, const uint8_t* tim) {
  check(ctx, hd, kAlter, 0);
  const bool whole = take(ctx, hd, kAlter);
  kglob* ob = hd->kglhdobj;
  ob->kglobpfl &= static_cast<uint16_t>(~kSwr);
  ob->kglobflg = KGLOB_EXS | KGLOB_LOC | KGLOB_ALT;
  set_if_changed(hd, tim);
  // This is the same condition under which take chose the whole-cache latch for an alter, so
  // kglobcl runs with that latch held. The two tests must stay in step.
  if (ob->kglobtab != nullptr) kglobcl(ctx, ob, 1, whole ? 1 : 0);
  give(ctx, hd, kAlter, whole);
}

void kgldrp(kgsmp* ctx, kglhd* hd) { drop(ctx, hd, false); }

void kgldrx(kgsmp* ctx, kglhd* hd) { drop(ctx, hd, true); }

void kglupd(kgsmp* ctx, kglhd* hd) { update(ctx, hd, kUpdate, KGLOB_UPD); }

void kgludp(kgsmp* ctx, kglhd* hd) { update(ctx, hd, kUpdate2, KGLOB_UPD | kSecondUpdate); }

void kglkup(kgsmp* ctx, kglhd* hd) { update(ctx, hd, kKeptUpdate, KGLOB_UPD); }

// Gives a pending change its timestamp. It frees no frame heaps and sends no notice, as the call
// that made the change did both.
void kglsts(kgsmp* ctx, kglhd* hd, const uint8_t* tim) {
  check(ctx, hd, kStamp, 0);
  kgllatget(ctx, hd->kglhdlat, &ctx->kgsmsp->kgl2l10);
  set_if_changed(hd, tim);
  kgllatfre(ctx, hd->kglhdlat);
}

void kglpur(kgsmp* ctx, kglhd* hd) {
  // A KGLHD_RON handle is excused from the exclusive lock but not from the exclusive pin.
  if (hd->kglhdpmd != 3 || (!ron(hd) && hd->kglhdlmd != 3) || hd->kglhdobj == nullptr) {
    kgesicu(ctx, ctx->kgefac, KGL_E_PURGEX, 1, KGENUM(hd));
  }
  if ((hd->kglhdflg & KGLHD_PKP) != 0) kgesec0(ctx, ctx->kgefac, static_cast<int32_t>(KGLSF(ctx, kglsfpkp)));
  hd->kglhdobj->kglobflg |= KGLOB_PRG;
  kgllatget(ctx, hd->kglhdlat, &ctx->kgsmsp->kgl2l10);
  hd->kglhdflg |= KGLHD_FUL | KGLHD_FUP;
  kgllatfre(ctx, hd->kglhdlat);
}

void kglprg(kgsmp* ctx, kglhd* hd, uint16_t mask) {
  kglob* ob = hd->kglhdobj;
  // A pending drop is not enough here: one of create, alter or update must be pending, unless the
  // handle is KGLHD_RON.
  if (hd->kglhdpmd != 3 || ob == nullptr ||
      ((ob->kglobflg & (KGLOB_CRT | KGLOB_ALT | KGLOB_UPD)) == 0 && !ron(hd))) {
    kgesicu(ctx, ctx->kgefac, KGL_E_PRGBLOCKS, 1, KGENUM(hd));
  }
  const int32_t l = hd->kglhdlat;
  kgllatget(ctx, l, &ctx->kgsmsp->kgl2l10);
  // The mask 0xfffe leaves out block 0, which the loop below does not free either. The latch is
  // given back before the error is raised, since the code after the raise is not reached.
  if ((hd->kglhdflg & KGLHD_PKP) != 0 && (hd->kglhdkmk & mask & 0xfffe) != 0) {
    kgllatfre(ctx, l);
    kgesec0(ctx, ctx->kgefac, static_cast<int32_t>(KGLSF(ctx, kglsfpkp)));
  }
  // Bit i of the mask stands for block i. A mask of 0x0009 frees block 3 only: bit 0 is ignored
  // and bit 3 matches at i = 3, provided that block is marked in kglhddmk.
  for (int i = 1; i < KGL_DATABLOCKS; i++) {
    const uint16_t b = static_cast<uint16_t>(1u << i);
    kglda* da = ob->kglobdat[i];
    if ((mask & b) == 0 || (hd->kglhddmk & b) == 0 || da == nullptr) continue;
    // The pointer is cleared before the heap is freed, so the block does not point into freed
    // memory in between.
    da->kgldaptr = nullptr;
    if (da->kgldahds != nullptr && (da->kgldahds->kghdsflg & KGHDS_INIT) != 0) kghfrh(ctx, da->kgldahds);
    hd->kglhddmk &= static_cast<uint16_t>(~b);
  }
  kgllatfre(ctx, l);
}

// Reaches the changed objects through the pins of the transaction's owner, so a change whose pin
// belongs to another owner, or was already given up, is not flushed here.
void kglfls(kgsmp* ctx) {
  kgsso* owner = kglown(ctx, KGLOWN_TRANSACTION);
  if (owner == nullptr) kgesicu(ctx, ctx->kgefac, KGL_E_FLSOWNER, 1, KGENUM(0));
  kglsoeach(owner, static_cast<uint8_t>(ctx->kgsmsp->kglpnn), [ctx](kgsso* so) {
    kglpn* pn = reinterpret_cast<kglpn*>(so);
    kglhd* hd = pn->kglpnhdl;
    kglob* ob = hd != nullptr ? hd->kglhdobj : nullptr;
    if (pn->kglpnmod != 3 || ob == nullptr || (ob->kglobflg & kPending) == 0) return;
    const kglsfhdlfn chg = KGLSFI(ctx, kglsfchg, ob->kglobtyp & (KGL_OBJTYPES - 1));
    // The callback runs while the pending bits are still set, so the client can see from them
    // which change was made.
    if (chg != nullptr) chg(ctx, hd);
    for (int i = 0; i < KGL_DATABLOCKS - 1; i++) {
      if (ob->kglobdat[i] != nullptr) ob->kglobdat[i]->kgldachg = 0;
    }
    // KGLOB_EXS, KGLOB_NEX and KGLOB_LOC stay as they are; with the pending bits gone, the next
    // change is accepted.
    ob->kglobflg &= static_cast<uint16_t>(~(kPending | kSecondUpdate));
  });
}

void kglsta(kgsmp* ctx, kglhd* hd, int32_t status, int broadcast) {
  kglob* ob = hd->kglhdobj;
  if (hd->kglhdpmd != 3 || ob == nullptr) kgesicu(ctx, ctx->kgefac, KGL_E_STANOTX, 1, KGENUM(hd));
  // A status of 6 is stored and passed on as 5, so the other functions need to test for one
  // invalid value only.
  if (status == 6) status = kInvalid;
  if ((broadcast != 0 || hd->kglhdiil.kgliimod != 0) && ctx->kgsmsp->kgsfmi != 0 &&
      (kglsgp(ctx)->kglsgflg & KGLSG_INVIL) != 0) {
    const kglna* na = hd->kglhdnam;
    kglhdii(ctx, hd, status, na != nullptr ? na->kglnatim : nullptr, static_cast<uint32_t>(broadcast));
  }
  ob->kglobsta = static_cast<int8_t>(status);
}

// Returns 5 when there is no object, when it is already invalid, or when tim differs from the
// name's timestamp, which also invalidates the object and its dependents. Otherwise the stored
// status is returned. A null tim against a set timestamp counts as a difference.
int32_t kglver(kgsmp* ctx, kglhd* hd, const uint8_t* tim) {
  kglob* ob = hd->kglhdobj;
  if (ob == nullptr || ob->kglobsta == kInvalid) return kInvalid;
  kgllatget(ctx, hd->kglhdlat, &ctx->kgsmsp->kgl2l10);
  if (differs(hd, tim)) {
    kgllatfre(ctx, hd->kglhdlat);
    kglwlget(ctx, &ctx->kgsmsp->kglla06);
    invalidate(ctx, hd, 0);
    kglwlfre(ctx);
    return kInvalid;
  }
  kgllatfre(ctx, hd->kglhdlat);
  return ob->kglobsta;
}

// With the client's invalidation in force, this only builds an 8-byte id and hands it to the
// callback. Otherwise it finds the object, by handle or by name, and invalidates it here. For the
// local search by name nm must not be null.
void kglivl(kgsmp* ctx, kglhd* hd, kglnm* nm, int32_t ns, uint32_t value) {
  kglsg* sg = kglsgp(ctx);
  if (ctx->kgsmsp->kgsfmi != 0 && (sg->kglsgflg & KGLSG_INVIL) != 0) {
    uint8_t id[8] = {};
    if (hd != nullptr) {
      memcpy(id, hd->kglhdiil.kgliilid, sizeof id);
    } else {
      memcpy(id, &value, 4);
      const uint8_t* t = nm != nullptr ? nm->kglnmtim : nullptr;
      // The id takes timestamp bytes 6 down to 3: with t[3] to t[6] being 14, 10, 31, 1, id[4] to
      // id[7] become 1, 31, 10, 14. Without a timestamp these four bytes stay 0.
      if (t != nullptr) {
        id[4] = t[6];
        id[5] = t[5];
        id[6] = t[4];
        id[7] = t[3];
      }
    }
    const kglsfinvfn inv = KGLSF(ctx, kglsfinv);
    if (inv != nullptr) inv(ctx, id);
    // Returns even when no callback is installed, so in this mode nothing is invalidated locally.
    return;
  }
  int32_t l;
  if (hd != nullptr) {
    l = hd->kglhdlat;
    kgllatget(ctx, l, &ctx->kgsmsp->kgl2l10);
  } else {
    // The latch follows from the hash of the name, so it can be taken before the handle is known
    // and covers the search itself.
    l = kglhtlat(sg, kglhths(nm, ns));
    kgllatget(ctx, l, &ctx->kgsmsp->kgl2l10);
    hd = kglhdgn(ctx, nm, ns, 0, 1, 0, 0);
    // The timestamp has to match as well as the name: an object of the same name with another
    // timestamp is not the one meant and is left valid.
    if (hd == nullptr || hd->kglhdnam == nullptr || (hd->kglhdnam->kglnaflg & KGLNA_TIM) == 0 ||
        differs(hd, nm->kglnmtim)) {
      kgllatfre(ctx, l);
      return;
    }
  }
  if (hd->kglhdobj == nullptr || hd->kglhdobj->kglobsta == kInvalid) {
    kgllatfre(ctx, l);
    return;
  }
  kgllatfre(ctx, l);
  kglwlget(ctx, &ctx->kgsmsp->kglla06);
  // A kept-pinned handle must not be invalidated. The whole-cache latch is given back before the
  // error is raised.
  if ((hd->kglhdflg & KGLHD_PKP) != 0) {
    kglwlfre(ctx);
    kgesicu(ctx, ctx->kgefac, KGL_E_IVLKEPT, 1, KGENUM(hd));
  }
  invalidate(ctx, hd, 0);
  kglwlfre(ctx);
}

void kglivr(kgsmp* ctx, kgllk* lk) {
  if ((lk->kgllkflg & 0x1) != 0 || lk->kgllkhdl == nullptr) return;
  kglhd* hd = lk->kgllkhdl;
  kgllatget(ctx, hd->kglhdlat, &ctx->kgsmsp->kgl2l10);
  // The flag is tested again under the latch, because another process may have broken the lock
  // since the first test; without this the invalidation would be counted twice.
  if ((lk->kgllkflg & 0x1) == 0) {
    if (!ron(hd) || hd->kglhdlmd == 0 || hd->kglhdpmd == 0 || hd->kglhdobj == nullptr) {
      kgllatfre(ctx, hd->kglhdlat);
      kgesicu(ctx, ctx->kgefac, KGL_E_IVRNOTRON, 1, KGENUM(hd));
    }
    kglhdbr(ctx, hd, 0, 0);
    hd->kglhdivc++;
    kglsgp(ctx)->kglsgsta[hd->kglhdnsp & 0x0f].kglstinv++;
    hd->kglhdobj->kglobsta = kInvalid;
  }
  kgllatfre(ctx, hd->kglhdlat);
}

void kglidp(kgsmp* ctx, kglhd* hd) {
  if (hd->kglhdlmd != 3 || hd->kglhdpmd != 3) kgesicu(ctx, ctx->kgefac, KGL_E_PINLOCKHDL, 1, KGENUM(hd));
  kglwlget(ctx, &ctx->kgsmsp->kglla06);
  kglhdiv(ctx, hd, 1);
  kglwlfre(ctx);
}

// Returns the client's verdict, 0 when no check callback is installed, or 3 when the dependency
// cannot be pinned. With hd null the access is checked on dep alone, at position 0.
int kglchk2(kgsmp* ctx, kglhd* hd, kglhd* dep, uint16_t n, const uint8_t* columns, const kglax* access) {
  kglpn* pn = nullptr;
  uint32_t position = 0;
  if (hd != nullptr) {
    kglob* ob = hd->kglhdobj;
    if (ob == nullptr || (hd->kglhdpmd == 0 && ob->kglobmod != 3)) {
      kgesicu(ctx, ctx->kgefac, KGL_E_CHKNOTPIN, 3, KGENUM(hd), KGENUM(dep), KGENUM(n));
    }
    const kgldp* dp = reinterpret_cast<const kgldp*>(kgldpent(ob, n, false));
    if (dp != nullptr) position = dp->kgldppos;
    const bool holds = dp != nullptr && dp->kgldpref.kglrfhdl == dep;
    // The access is recorded only when entry n really refers to dep, or when there is neither an
    // entry nor a dep, and only while the object is held exclusive.
    if (holds || (dp == nullptr && dep == nullptr)) {
      if (hd->kglhdpmd == 3 || ob->kglobmod == 3) kglxti(ctx, ob, n, columns, access);
    }
    if (holds && (dp->kgldptyp & 0x2) != 0) {
      if (pin_dependency(ctx, hd, n, &pn) != 0) return 3;
    }
  }
  // Tested after pin_dependency, because the pin taken there may be the one that makes dep count
  // as pinned.
  if (dep != nullptr && dep->kglhdpmd == 0) {
    kgesinw(ctx, "kglchk2_1", 3, KGENUM(hd), KGENUM(dep), KGENUM(n));
  }
  const kglsfchkfn chk = KGLSF(ctx, kglsfchk);
  uint32_t bits = 0;
  memcpy(&bits, access->kglaxbit, sizeof access->kglaxbit);
  const int r = chk != nullptr ? chk(ctx, hd, dep, const_cast<uint8_t*>(columns), bits, position) : 0;
  if (pn != nullptr) kglunp(ctx, &pn);
  return r;
}

int kglchk(kgsmp* ctx, kglhd* hd, kglhd* dep, uint16_t n, const uint8_t* columns, uint16_t types) {
  kglax a{};
  // Type t is bit t % 8 of byte t / 8, as in kglchk1. Types 0x0102 give bytes 0x02 and 0x01, that
  // is types 1 and 8.
  a.kglaxbit[0] = static_cast<uint8_t>(types & 0xff);
  a.kglaxbit[1] = static_cast<uint8_t>(types >> 8);
  return kglchk2(ctx, hd, dep, n, columns, &a);
}

int kglchk1(kgsmp* ctx, kglhd* hd, kglhd* dep, uint16_t n, const uint8_t* columns, int32_t type) {
  if (type < 0 || type > 18) kgesicu(ctx, ctx->kgefac, KGL_E_CHKBIT, 1, KGENUM(type));
  kglax a{};
  // Type 10 becomes bit 2 of byte 1, or 0x04, and the highest type, 18, bit 2 of byte 2. The range
  // check above keeps the index within three bytes.
  a.kglaxbit[type / 8] = static_cast<uint8_t>(1u << (type % 8));
  return kglchk2(ctx, hd, dep, n, columns, &a);
}

void kglswp(kgsmp* ctx, kglhd* h1, kglhd* h2) {
  // The lists must not be empty, because p1 and p2 are read below from their first elements.
  if (h1->kglhdpmd != 3 || h2->kglhdpmd != 3 || kglempty(&h1->kglhdpow) || kglempty(&h2->kglhdpow)) {
    kgesicu(ctx, ctx->kgefac, KGL_E_SWPNOTX, 2, KGENUM(h1), KGENUM(h2));
  }
  auto has_dependencies = [](const kglhd* hd) {
    const kglob* ob = hd->kglhdobj;
    return ob != nullptr && ob->kglobtab != nullptr && ob->kglobtab->kgltadtb.kgltbcnt != 0;
  };
  if (has_dependencies(h1) || has_dependencies(h2)) {
    kgesicu(ctx, ctx->kgefac, KGL_E_SWPDEPS, 2, KGENUM(h1), KGENUM(h2));
  }
  kglpn* p1 = kglpnof(h1->kglhdpow.kgglknxt);
  kglpn* p2 = kglpnof(h2->kglhdpow.kgglknxt);
  if (((p1->kglpnflg | p2->kglpnflg) & 0x3) != 0) {
    kgesicu(ctx, ctx->kgefac, KGL_E_SWPPINS, 2, KGENUM(p1), KGENUM(p2));
  }
  // The lower latch number comes first whichever way the handles are passed: latches 7 and 3 give
  // a = 3 and b = 7. Two swaps of the same pair in opposite order therefore ask for the latches in
  // the same order.
  const int32_t a = h1->kglhdlat < h2->kglhdlat ? h1->kglhdlat : h2->kglhdlat;
  const int32_t b = h1->kglhdlat < h2->kglhdlat ? h2->kglhdlat : h1->kglhdlat;
  kgllatget2(ctx, a, b, &ctx->kgsmsp->kgl2l10);
  kglob* o1 = h1->kglhdobj;
  kglob* o2 = h2->kglhdobj;
  // The record keeps the values h1 had before the exchange. If the process dies halfway,
  // repair_exchange uses them to tell which fields of h1 are still unchanged and completes the
  // swap.
  kgllc* rc = kgllcp(kglsgp(ctx), h1->kglhdlat, 1);
  kgllcset(ctx, rc, KGLLC_EXCHANGE);
  rc->kgllcpt1 = h1;
  rc->kgllcpt2 = h2;
  rc->kgllcpt3 = o1;
  rc->kgllcub4 = o1 != nullptr ? o1->kglobflg : 0;
  rc->kgllcmsk[0] = p1->kglpndmk;
  rc->kgllcmsk[1] = h1->kglhddmk;
  rc->kgllcmsk[2] = h1->kglhdlmk;
  rc->kgllcmsk[3] = h1->kglhdkmk;
  const uint16_t f1 = o1 != nullptr ? o1->kglobflg : 0;
  const uint16_t f2 = o2 != nullptr ? o2->kglobflg : 0;
  std::swap(h1->kglhddmk, h2->kglhddmk);
  std::swap(h1->kglhdlmk, h2->kglhdlmk);
  std::swap(h1->kglhdkmk, h2->kglhdkmk);
  // h1 must change before h2. The repair takes h2's object for h1 when h1 still holds the saved
  // one; were h2 overwritten first, o2 could no longer be found.
  h1->kglhdobj = o2;
  h2->kglhdobj = o1;
  if (o2 != nullptr) {
    o2->kglobhdl = h1;
    // The flags stay with the handle while the objects change places, so a change pending on h1
    // before the swap is still pending on h1 afterwards.
    o2->kglobflg = f1;
  }
  if (o1 != nullptr) {
    o1->kglobhdl = h2;
    o1->kglobflg = f2;
  }
  std::swap(p1->kglpndmk, p2->kglpndmk);
  // Cleared only after the last swapped field and while both latches are still held; clearing it
  // sooner would leave a half-done exchange without repair.
  rc->kgllcopr = 0;
  kglftl(ctx, a, b);
}

int kglaud(kgsmp* ctx, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) {
  const kglsfaudfn aud = KGLSF(ctx, kglsfaud);
  return aud != nullptr ? aud(ctx, a, b, static_cast<uint16_t>(c), d) : 0;
}

}  // extern "C"
