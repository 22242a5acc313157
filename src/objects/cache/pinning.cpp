// Pinning objects by REF, by name and in arrays; loading what the cache
// cannot serve through the data manager under a load context; new
// objects; pin counting and unpinning; the REF records handed back.
//
// An operation marks the descriptors it works on busy and clears the marks
// on every way out, errors included: the marks are kept by handle and
// incarnation so that a descriptor freed meanwhile is not touched.
#include <string.h>

#include "objects/cache/cache_internal.h"
#include "objects/datamgr/data_manager.h"
#include "objects/datamgr/object_unpickling.h"
#include "objects/images/image_streams.h"
#include "objects/pickler/image/image_construction.h"
#include "objects/types/type_records.h"
#include "objects/instances/object_instances.h"

namespace {

// A descriptor with any of these bits carries local changes or was kept on request, so neither a
// LATEST nor a RECENT pin sends it back to the server for a reload.
constexpr uint32_t kDirtyOrKept = KOCDS_DIRTY | KOCDS_KEEP;                   // 0x5C0
// Adds objects loaded in the running transaction, which is enough for RECENT but not for LATEST.
constexpr uint32_t kRecentEnough = kDirtyOrKept | KOCDS_INTXN;                // 0x105C0
// Decides only whether a RECENT pin looks for an image copy to use in place of the descriptor it
// found; the load test itself uses kRecentEnough.
constexpr uint32_t kRecentOrImage = kRecentEnough | KOCDS_IMAGE;              // 0x125C0
constexpr int32_t kNoData = 1403;
constexpr int32_t kNoObject = 22881;
// Byte 2 is zero, so KORFP_SET is clear. A buffer started from this reads as "not found" until a
// look-up by name fills it.
const uint8_t kEmptyRef[KORFP_NULL_SIZE] = {0, 2, 0, 0};

// The busy marks an operation set.
struct Busy {
  // Four entries cover one pin: the descriptor first found, the image taken instead of it, the
  // loaded one and the unpickled one. When the object turns out missing, the loaded one is marked
  // twice, but the pin then raises before unpickling.
  kochd* hdl[4];
  uint32_t inc[4];
  uint32_t n;
};

// The flag is set before the early return, so a descriptor without a handle is marked busy but not
// recorded, and clear will not reach it.
void mark(Busy* b, kocds* d) {
  d->kocdsflg |= KOCDS_BUSY;
  if (d->kocdshdl == nullptr || b->n == 4) return;
  b->hdl[b->n] = d->kocdshdl;
  b->inc[b->n] = d->kocdshdl->kochdinc;
  b->n++;
}

// Entries for the same descriptor may repeat without harm. Setting the count to zero turns a
// second call into a no-op.
void clear(Busy* b) {
  for (uint32_t i = 0; i < b->n; i++) {
    kocds* d = b->hdl[i]->kochdinc == b->inc[i] ? b->hdl[i]->kochd_dsc : nullptr;
    if (d != nullptr) d->kocdsflg &= ~KOCDS_BUSY;
  }
  b->n = 0;
}

kocds* of_handle(kochd* h) { return h != nullptr ? h->kochd_dsc : nullptr; }

// Runs a load (or a look-up by name) in a frame of its own; 0, or the
// number of the error left on the stack for the caller to handle.
int32_t run_load(kgsmp* ctx, uint8_t con, kocls* entries, uint16_t count, bool by_name) {
  kgefr fr;
  // A raised error comes back through slgset with a nonzero value. It is left on the stack so that
  // the caller can first unlink its load context, then either drop the error with kgeres or raise
  // it again with kgerse.
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    if (by_name) {
      kodin2p(ctx, con, entries, count);
    } else {
      kodclod(ctx, con, entries, count);
    }
    kgefrpop(ctx, &fr);
    return 0;
  }
  return kgegec(ctx, 1);
}

// Looks at the top error and, only when that is KOD_E_SERVER, at the one beneath it. KOD_E_SERVER
// over 1403 counts as missing; KOD_E_SERVER over any other number, or another error on top, does
// not.
bool missing_object(kgsmp* ctx, int32_t err) {
  if (err == kNoData || err == kNoObject) return true;
  if (err != KOD_E_SERVER) return false;
  const int32_t below = kgegec(ctx, 2);
  return below == kNoData || below == kNoObject;
}

// A load context over load requests, with its template, pushed as the
// newest; the caller pops it on every way out.
void push(kocca* a, koclc* lc, kocls* entries, uint32_t count, uint8_t con, uint16_t alloc, uint32_t pinopt) {
  memset(lc, 0, sizeof *lc);
  lc->koclcflg = KOCLC_TEMPLATE;
  // The template never asks for a lock, even when the entries ask for KOC_LOCK_X: objects that
  // arrive unasked must not end up locked by the request for another.
  lc->koclctpl.koclscon = con;
  lc->koclctpl.koclscur = 1;
  lc->koclctpl.koclsadr = alloc;
  lc->koclctpl.koclslck = KOC_LOCK_NONE;
  lc->koclctpl.koclspno = pinopt;
  lc->koclcarr = entries;
  lc->koclccnt = count;
  // From here the anchor's list points into the caller's stack frame, which is why the caller has
  // to unlink the context before it returns or raises.
  koc::link_tail(&a->koccalcx, &lc->koclclnk);
}

// A load request for one object.
kocls request(uint8_t con, korfp* ref, uint8_t current, uint16_t alloc, uint32_t lock, uint32_t pinopt) {
  // Fields not set here stay null, the two result handles among them, so kocobld can tell
  // afterwards which of them the load filled.
  kocls s = {};
  s.koclscon = con;
  s.koclsprf = ref;
  s.koclscur = current;
  s.koclsadr = alloc;
  s.koclslck = lock;
  s.koclspno = pinopt;
  return s;
}

void pop(koclc* lc) { koc::unlink(&lc->koclclnk); }

// A transient object is known only by its handle, a persistent one by a REF with KORFP_SET. A
// surrogate record counts as null too, so an array pin refuses it.
bool null_record(const korfc* rec) {
  if (rec == nullptr) return true;
  if ((rec->korfcflg & KORFC_TRANSIENT) != 0) return rec->korfchdl == nullptr;
  return rec->korfcrfp == nullptr || (rec->korfcrfp[2] & KORFP_SET) == 0 ||
         (rec->korfcflg & KORFC_SURROGATE) != 0;
}

[[noreturn]] void pin_duration_error(kgsmp* ctx, uint16_t pin, uint16_t alloc) {
  kgesec2(ctx, ctx->kgefac, KOC_E_PINDURATION, KGENUM(pin), KGENUM(alloc));
}

void* pin_body(kgsmp* ctx, korfc* rec, void* cor, const uint8_t* snapshot, uint32_t opt, uint16_t alloc,
               uint16_t pin, uint32_t lock, uint16_t flags, Busy* b) {
  // The order is find, load, lock, unpickle, pin. Up to the unpickling a step may put another
  // descriptor into d, so later steps must test the one at hand and not the one first found.
  // Errors are raised from any point; the frame around this function clears the marks.
  kocca* a = koccagt(ctx);
  kocst* st = &kocugp(ctx)->kocugst;
  st->kocstpin++;
  if (opt == KOC_PIN_DEFAULT) opt = a->koccadpo;
  if ((flags & KOCGPN_CALL) != 0) alloc = pin = KOHD_CALL;
  // Set last, so a snapshot overrides even the resolved default. The option then matches neither
  // LATEST nor RECENT below, and a copy found for that snapshot is used without a reload.
  if (snapshot != nullptr) opt = KOC_PIN_SNAPSHOT;
  // The test is for equality: flags of 0x1 ask for the image copy, while 0x3 or 0x2001 count as
  // ordinary pins here and in the unpickling step.
  const uint32_t kind = flags == KOCGPN_IMAGE ? KOC_COPY_IMAGE : KOC_COPY_ANY;
  const bool transient = (rec->korfcflg & KORFC_TRANSIENT) != 0;

  kocds* d = kocrfhd(rec);
  // The record's cached handle is only a shortcut. A descriptor that is invalid, has no instance
  // or is not the image copy asked for is dropped, and the look-up by REF decides. A transient
  // record has no such second way, so losing its handle's descriptor means the object is gone.
  if (d != nullptr && ((d->kocdsflg & KOCDS_INV) != 0 || d->kocdsobj == nullptr ||
                       (kind == KOC_COPY_IMAGE && (d->kocdsflg & KOCDS_IMAGE) == 0))) {
    d = nullptr;
  }
  if (d == nullptr && !transient) d = kocdsgt(ctx, rec, snapshot, 0, 0, 1, 0, kind);
  if (d == nullptr && transient) kgesec0(ctx, ctx->kgefac, KOC_E_TRANSIENT);
  if (d != nullptr) {
    // SOC objects are handed back without a busy mark, a hit or a pin count, which is why kocunp
    // does not lower a count on them either.
    if ((d->kocdsflg & KOCDS_SOC) != 0) {
      if ((d->kocdsflg & KOCDS_EXS) == 0) kgesec0(ctx, ctx->kgefac, KOC_E_NOTFOUND);
      return d->kocdsobj;
    }
    st->kocsthit++;
    mark(b, d);
  }
  // Noted before a load can replace d. It later prevents a second lock request and a second lock
  // event for an object that was locked already.
  bool locked_before = d != nullptr && (d->kocdsflg & KOCDS_LCK) != 0;
  // An image loaded in this transaction saves a round trip. With d at 0x10 (exists only), 0x10 &
  // 0x125C0 is 0, so an image is sought; one with flags 0x12010 then passes the load test, since
  // 0x12010 & 0x105C0 is 0x10000.
  if (d != nullptr && opt == KOC_PIN_RECENT && (d->kocdsflg & kRecentOrImage) == 0) {
    // The search goes by REF alone, on a copy, so the caller's record keeps its handle.
    korfc r = *rec;
    r.korfchdl = nullptr;
    kocds* image = kocdsgt(ctx, &r, snapshot, 0, 0, 1, 0, KOC_COPY_IMAGE);
    if (image != nullptr && image->kocdsobj != nullptr && (image->kocdsflg & KOCDS_INTXN) != 0) {
      d->kocdsflg &= ~KOCDS_BUSY;
      d = image;
      mark(b, d);
    }
  }
  // A negative result is kept: a descriptor without its object answers
  // without another round trip.
  const bool load = d == nullptr || (d->kocdsobj == nullptr && (d->kocdsflg & KOCDS_NEX) == 0) ||
                    (opt == KOC_PIN_LATEST && (d->kocdsflg & kDirtyOrKept) == 0) ||
                    (opt == KOC_PIN_RECENT && (d->kocdsflg & kRecentEnough) == 0);
  kocds* old = nullptr;
  if (load) {
    // Remembers an ordinary copy that is being reloaded. The unpickling step passes its handle on
    // so that its descriptor is reused, and its lock bit still counts at the lock step.
    if (d != nullptr && (d->kocdsflg & KOCDS_IMAGE) == 0) old = d;
    kocds* got = kocobld(ctx, rec, cor, snapshot, alloc, lock, opt, flags, KOCOBLD_LOAD | KOCOBLD_MISSINGOK);
    // No descriptor means the object is missing. The result is recorded as KOCDS_NEX on the
    // descriptor at hand or a newly created one, and the existence test below raises. A later ANY
    // pin then fails from the cache, while a LATEST pin asks the server again.
    if (got == nullptr) {
      got = d != nullptr ? d
                         : kocdsgt(ctx, rec, snapshot, 1, 0, 1, 0,
                                   flags == KOCGPN_IMAGE ? KOC_COPY_IMAGE : KOC_COPY_ORDINARY);
      mark(b, got);
      if (flags == KOCGPN_IMAGE) got->kocdsflg |= KOCDS_IMAGE;
      got->kocdsflg = (got->kocdsflg & ~KOCDS_EXS) | KOCDS_NEX;
      // Without a snapshot the answer holds for the current version and is registered with the
      // transaction; for a snapshot it is only flagged on that copy.
      if (snapshot == nullptr) {
        koctxin(ctx, got, KOCDS_INTXN | KOCDS_CURRENT);
      } else {
        got->kocdsflg |= KOCDS_SNAPSHOT | KOCDS_NEX;
      }
    }
    if (d != nullptr && d != got && d != old) d->kocdsflg &= ~KOCDS_BUSY;
    d = got;
    mark(b, d);
  } else {
    st->kocsttht++;
  }
  if (d == nullptr || (d->kocdsflg & KOCDS_EXS) == 0) kgesec0(ctx, ctx->kgefac, KOC_E_NOTFOUND);
  // A transient object goes straight to the pin; locking, unpickling and the handle update below
  // do not apply to it.
  if ((d->kocdsflg & KOCDS_TRN) != 0) {
    if (kocdspn(ctx, d, pin) == 0) pin_duration_error(ctx, pin, alloc);
    return d->kocdsobj;
  }
  if (old != nullptr && (old->kocdsflg & KOCDS_LCK) != 0) locked_before = true;
  // Reached when the cache served the object or the load left it unlocked. This load is made for
  // its lock and its result is dropped. KOCOBLD_MISSINGOK is left out, so an object that has
  // vanished raises here instead of being pinned.
  if (!locked_before && (d->kocdsflg & KOCDS_LCK) == 0 && lock == KOC_LOCK_X) {
    (void)kocobld(ctx, rec, nullptr, nullptr, alloc, KOC_LOCK_X, KOC_PIN_ANY, 0, KOCOBLD_LOAD);
    koc::fire(ctx, KOC_EVENT_WHEN_LOCK, d->kocdsobj);
    koctxin(ctx, d, KOCDS_LCK);
  }
  // An image copy becomes an object by unpickling.
  if ((d->kocdsflg & KOCDS_IMAGE) != 0 && flags != KOCGPN_IMAGE) {
    kocls spec = request(rec->korfccon, rec->korfcrfp, snapshot == nullptr ? 1 : 0, alloc, KOC_LOCK_NONE, KOC_PIN_ANY);
    // With an old descriptor the request asks for a refresh and names its handle, so the new value
    // goes under the descriptor already there and not under a second ordinary one.
    spec.koclsrfs = old != nullptr ? 1 : 0;
    spec.koclssnp = d->kocdssnp;
    spec.koclsobj = old != nullptr ? old->kocdshdl : nullptr;
    d = kocdsun(ctx, d, a, rec, &spec, flags);
    mark(b, d);
  }
  // The caller gets an instance without a pin of its own to hold it, and the record's handle is
  // left as it was.
  if ((flags & KOCGPN_NOPIN) != 0) return d->kocdsobj;
  if (kocdspn(ctx, d, pin) == 0) pin_duration_error(ctx, pin, alloc);
  // Storing handle and incarnation lets the next pin through this record find the descriptor by
  // kocrfhd, without the hash table. Surrogate records are left alone.
  if ((d->kocdsflg & KOCDS_SUR) == 0 && d->kocdshdl != nullptr) {
    rec->korfchdl = d->kocdshdl;
    rec->korfcinc = d->kocdshdl->kochdinc;
  }
  return d->kocdsobj;
}

// The pin in a frame of its own: the busy marks go on every way out.
void* pin_framed(kgsmp* ctx, korfc* rec, void* cor, const uint8_t* snapshot, uint32_t opt, uint16_t alloc,
                 uint16_t pin, uint32_t lock, uint16_t flags, Busy* b) {
  kgefr fr;
  // The marks live in the frame of kocgpn, so they are still readable when an error comes back
  // here. On success they are left for kocgpn to clear.
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    void* inst = pin_body(ctx, rec, cor, snapshot, opt, alloc, pin, lock, flags, b);
    kgefrpop(ctx, &fr);
    return inst;
  }
  clear(b);
  kgerse(ctx);
}

// Loads and pins the entries of an array pin; 0, or the number of the
// error left on the stack.
int32_t pin_array(kgsmp* ctx, uint8_t con, kocls* specs, uint32_t count, korfc** recs, uint16_t pin, void** out) {
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    // One call loads the whole array. The pins that follow use ANY, whatever option the caller
    // chose, because that option already went out with the load requests and the objects can now
    // be served from the cache.
    kodclod(ctx, con, specs, static_cast<uint16_t>(count));
    for (uint32_t i = 0; i < count; i++) {
      out[i] = kocgpn(ctx, recs[i], nullptr, nullptr, KOC_PIN_ANY, 0, KOHD_SESSION, pin, KOC_LOCK_NONE, 0);
    }
    kgefrpop(ctx, &fr);
    return 0;
  }
  return kgegec(ctx, 1);
}

// Turns names into REFs in one look-up and pins each one found; 0, or
// the number of the error left on the stack.
int32_t pin_names(kgsmp* ctx, uint8_t con, kocls* specs, uint32_t count, korfc* recs, uint16_t alloc, uint16_t pin,
                  void** out) {
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    kodin2p(ctx, con, specs, static_cast<uint16_t>(count));
    for (uint32_t i = 0; i < count; i++) {
      const uint8_t* id = nullptr;
      // A name the look-up did not resolve gives a null entry and the rest go on, whereas kocpnm
      // raises KOC_E_NOTFOUND for its single name.
      const bool found = (recs[i].korfcrfp[2] & KORFP_SET) != 0 && korfpoid(recs[i].korfcrfp, &id) != 0;
      out[i] = found ? kocgpn(ctx, &recs[i], nullptr, nullptr, KOC_PIN_ANY, 0, alloc, pin, KOC_LOCK_NONE, 0) : nullptr;
    }
    kgefrpop(ctx, &fr);
    return 0;
  }
  return kgegec(ctx, 1);
}

// Finds the cached descriptor of an instance's type, for the LRU ordering in kocdsup. It neither
// creates nor loads one: an instance whose type is not held by REF, or whose type is not cached,
// gives none.
kocds* type_descriptor(kgsmp* ctx, const void* instance) {
  if (instance == nullptr || (kohmtof(instance)->kohmttyp & KOHMT_KOBJECT) == 0) return nullptr;
  const kohty* ty = &kohohof(instance)->kohohtyp;
  if ((ty->kohtyflg & KOHTY_BYREF) == 0 || ty->kohty_ref == nullptr) return nullptr;
  korfc r = {};
  // For a type held by REF this field carries the REF's connection number as an integer. For a
  // type held by descriptors, kocdsun reads the same field as a koptds pointer.
  r.korfccon = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(ty->kohty_nul));
  r.korfcrfp = static_cast<korfp*>(ty->kohty_ref);
  return kocdsgt(ctx, &r, nullptr, 0, 0, 1, 1, KOC_COPY_ORDINARY);
}

}  // namespace

extern "C" {

// Takes the type descriptors from the image's header, or from the type object its REF names, lets
// kodpunp build and file the instance, and then finds the new descriptor through that instance.
// The result is not pinned yet; pin_body does that.
kocds* kocdsun(kgsmp* ctx, kocds* image, kocca*, korfc* rec, kocls* spec, uint16_t flags) {
  void* copy = image->kocdsobj;
  const korfp* tref = nullptr;
  const koptds* tds = nullptr;
  const koptds* ntds = nullptr;
  const koplds* olds = nullptr;
  const koplds* slds = nullptr;
  void* type = nullptr;
  // The image's type, from its header: an image holder is no object
  // instance of its own kind, so the header is read directly.
  const kohty* ty = &kohohof(copy)->kohohtyp;
  const int32_t how = (ty->kohtyflg & KOHTY_BYREF) != 0   ? KOHGTY_BYREF
                      : (ty->kohtyflg & KOHTY_BYTDS) != 0 ? KOHGTY_BYTDS
                                                           : KOHGTY_NONE;
  if (how == KOHGTY_BYREF) tref = static_cast<const korfp*>(ty->kohty_ref);
  if (how == KOHGTY_BYTDS) {
    tds = static_cast<const koptds*>(ty->kohty_ref);
    ntds = static_cast<const koptds*>(ty->kohty_nul);
  }
  if (how == KOHGTY_BYREF) {
    // The type of types has no descriptor to pin and no segments of its
    // own in this library.
    const uint8_t* id = nullptr;
    if (tref == nullptr || (korfpoid(tref, &id) == KOIDF_SIZE && memcmp(id, koctyoid, KOIDF_SIZE) == 0)) {
      kgesec0(ctx, ctx->kgefac, KOD_E_PICKLE);
    }
    korfc trec;
    memset(&trec, 0, sizeof trec);
    trec.korfccon = rec->korfccon;
    trec.korfcrfp = const_cast<korfp*>(tref);
    // This re-enters the pin with busy marks of its own. The pin keeps the type's descriptors and
    // layouts in place while kodpunp reads them, and is given back below on success and on error
    // alike.
    type = kocgpn(ctx, &trec, nullptr, nullptr, KOC_PIN_ANY, 0, KOHD_SESSION, KOHD_NULL, KOC_LOCK_NONE, 0);
    const auto* td = static_cast<const kottd*>(type);
    tds = td->kottdtds;
    ntds = td->kottdnts;
    // The pair of layouts may be absent; both pointers then stay null.
    const auto* pair = static_cast<koplds* const*>(kohohof(type)->kohohtyp.kohtylds);
    if (pair != nullptr) {
      olds = pair[0];
      slds = pair[1];
    }
  } else if (how != KOHGTY_BYTDS) {
    kgesec0(ctx, ctx->kgefac, KOD_E_PICKLE);
  }
  void* inst = nullptr;
  uint32_t end = 0;
  void* nulls = nullptr;
  uint32_t nullsize = 0;
  int32_t rc = 0;
  // An image instance is a segmented stream that holds the image, not the
  // image's bytes: it is read through a stream handle.
  koxsihdl stream = {ctx, 0, static_cast<kghsstream*>(copy), nullptr};
  const int32_t raised = kgeframed(ctx, [&] {
    rc = kodpunp(ctx, rec->korfccon, rec->korfcrfp, tref, spec, tds, ntds, olds, slds, &stream, nullptr, &inst, &end,
                 &nulls, &nullsize);
  });
  // An error caught above is still pending here, so the unpin is bracketed with kgebapsh and
  // kgebapop in that case, and the error is raised again only after the type has been released.
  if (type != nullptr) {
    kgeba ba;
    if (raised != 0) kgebapsh(ctx, &ba);
    kocunp(ctx, type, 0);
    if (raised != 0) kgebapop(ctx, &ba);
  }
  if (raised != 0) kgerse(ctx);
  // kodpunp can also fail by return code without raising; that code becomes the error number.
  if (rc != 0) kgesec0(ctx, ctx->kgefac, rc);
  kocds* d = inst != nullptr ? kocdsof(inst) : nullptr;
  if (d == nullptr || d->kocdsmag != KOCDS_MAGIC) kgesec0(ctx, ctx->kgefac, KOC_E_NOTCACHED);
  if ((flags & KOCGPN_NOPIN) != 0) {
    image->kocdsflg &= ~KOCDS_BUSY;
    return d;
  }
  d->kocdsflg |= image->kocdsflg & KOCDS_LCK;
  // The image copy has served. One nobody pins is left to the cache's
  // own reclaiming of unpinned copies rather than freed here: a forced
  // free at this point, with the operation's marks still on it, broke
  // the heap.
  image->kocdsflg &= ~KOCDS_BUSY;
  return d;
}


void* kocgpn(kgsmp* ctx, korfc* rec, void* cor, const uint8_t* snapshot, uint32_t pinopt, uintptr_t,
             uint16_t alloc, uint16_t pin, uint32_t lock, uint16_t flags) {
  if (rec == nullptr || (rec->korfcflg & (KORFC_TRANSIENT | KORFC_SURROGATE)) ==
                            (KORFC_TRANSIENT | KORFC_SURROGATE)) {
    koc::bad_argument(ctx, 2);
  }
  if ((rec->korfcflg & KORFC_TRANSIENT) != 0 ? rec->korfchdl == nullptr
                                             : rec->korfcrfp == nullptr || (rec->korfcrfp[2] & KORFP_SET) == 0) {
    koc::bad_argument(ctx, 2);
  }
  // KOC_PIN_SNAPSHOT is 6 and lies past the limit of 5, so it cannot be passed in: only a snapshot
  // argument selects it.
  if (pinopt == 0 || pinopt > KOC_PIN_LATEST) koc::bad_argument(ctx, 3);
  if (alloc != KOHD_SESSION) koc::bad_argument(ctx, 5);
  if (pin < KOHD_DEFAULT) koc::bad_argument(ctx, 6);
  if (lock != KOC_LOCK_NONE && lock != KOC_LOCK_X) koc::bad_argument(ctx, 7);
  Busy b = {};
  void* inst = pin_framed(ctx, rec, cor, snapshot, pinopt, alloc, pin, lock, flags, &b);
  clear(&b);
  return inst;
}

void* kocpin(kgsmp* ctx, korfc* rec, uint32_t pinopt, uintptr_t ignored, uint16_t alloc, uint16_t pin,
             uint32_t lock, uintptr_t) {
  return kocgpn(ctx, rec, nullptr, nullptr, pinopt, ignored, alloc, pin, lock, 0);
}

// Loads one object and returns its image copy if one arrived, else its object descriptor, else
// whatever image copy a look-up finds. None is returned for a missing object under
// KOCOBLD_MISSINGOK, or when that last look-up finds nothing.
kocds* kocobld(kgsmp* ctx, korfc* rec, void* cor, const uint8_t* snapshot, uint16_t alloc, uint32_t lock,
               uint32_t pinopt, uint16_t flags, uint32_t mode) {
  // Surrogates are resolved by a service this library leaves empty: it
  // gives no outcome.
  if ((rec->korfcflg & KORFC_SURROGATE) != 0) kgesicu(ctx, ctx->kgefac, KOC_E_SURROGATE, 0);
  kocca* a = koccagt(ctx);
  kocls load_req = request(rec->korfccon, rec->korfcrfp, snapshot == nullptr ? 1 : 0, alloc, lock, pinopt);
  load_req.koclspni = flags == KOCGPN_IMAGE ? 1 : 0;
  load_req.koclscor = cor;
  load_req.koclssnp = snapshot;
  koclc lc;
  push(a, &lc, &load_req, 1, rec->korfccon, KOHD_SESSION, KOC_PIN_RECENT);
  const int32_t err = run_load(ctx, rec->korfccon, &load_req, 1, false);
  // The context is on this stack frame, so it is unlinked before the error is examined or raised
  // again.
  pop(&lc);
  if (err != 0) {
    kocds* image = of_handle(load_req.koclsimg);
    // An image copy may have arrived before the load failed. No caller will receive it, so all its
    // pins are dropped here.
    if (image != nullptr) kocdsup(ctx, image, 1);
    if ((mode & KOCOBLD_MISSINGOK) != 0 && missing_object(ctx, err)) {
      // The error has been turned into a null result, so it is taken off the stack.
      kgeres(ctx);
      return nullptr;
    }
    kgerse(ctx);
  }
  if (kocds* image = of_handle(load_req.koclsimg)) return image;
  if (kocds* d = of_handle(load_req.koclsobj)) return d;
  korfc r = *rec;
  r.korfchdl = nullptr;
  return kocdsgt(ctx, &r, snapshot, 0, 0, 1, 0, KOC_COPY_IMAGE);
}

void* kocpnm(kgsmp* ctx, const konam* name, uint32_t pinopt, uint16_t alloc, uint16_t pin, korfc* rec) {
  if (name == nullptr) koc::bad_argument(ctx, 2);
  if (rec == nullptr) koc::bad_argument(ctx, 6);
  if (pinopt == 0 || pinopt > KOC_PIN_LATEST) koc::bad_argument(ctx, 3);
  if (alloc < KOHD_DEFAULT) koc::bad_argument(ctx, 4);
  if (pin < KOHD_DEFAULT) koc::bad_argument(ctx, 5);
  kocca* a = koccagt(ctx);
  if (pinopt == KOC_PIN_DEFAULT) pinopt = a->koccadpo;
  if ((rec->korfcflg & KORFC_SURROGATE) != 0) kgesicu(ctx, ctx->kgefac, KOC_E_SOCSUR, 0);
  if (rec->korfcrfp == nullptr) {
    // A record without a REF buffer gets one in the session duration, and the record keeps it
    // after the call.
    rec->korfcrfp = static_cast<korfp*>(kohalc(ctx, KORFP_BUFFER, KOHD_SESSION, 1, "koc pref", nullptr, nullptr));
  }
  // Wipes a REF left from an earlier use, which would otherwise pass for the answer if the look-up
  // filled in nothing.
  memcpy(rec->korfcrfp, kEmptyRef, sizeof kEmptyRef);
  kocls load_req = request(rec->korfccon, rec->korfcrfp, 1, alloc, KOC_LOCK_NONE, pinopt);
  load_req.koclsnam = name;
  koclc lc;
  push(a, &lc, &load_req, 1, rec->korfccon, alloc, pinopt);
  const int32_t err = run_load(ctx, rec->korfccon, &load_req, 1, true);
  pop(&lc);
  if (err != 0) kgerse(ctx);
  const uint8_t* id = nullptr;
  // A look-up can end without an error and still find nothing; the untouched empty REF shows it.
  if ((rec->korfcrfp[2] & KORFP_SET) == 0 || korfpoid(rec->korfcrfp, &id) == 0) {
    kgesec0(ctx, ctx->kgefac, KOC_E_NOTFOUND);
  }
  return kocgpn(ctx, rec, nullptr, nullptr, pinopt, 0, alloc, pin, KOC_LOCK_NONE, 0);
}

void kocapn(kgsmp* ctx, korfc** recs, uint32_t count, void** cors, uint32_t ncors, uint32_t pinopt, uint16_t pin,
            uintptr_t, void** out, uint32_t* failed) {
  if (count == 0) return;
  kocca* a = koccagt(ctx);
  if (pinopt == KOC_PIN_DEFAULT) pinopt = a->koccadpo;
  // Every REF must name an object of the first one's connection before
  // anything is loaded.
  for (uint32_t i = 0; i < count; i++) {
    // The null test comes first, so at i = 0 a missing first record raises before recs[0] is read
    // for its connection.
    if (null_record(recs[i]) || recs[i]->korfccon != recs[0]->korfccon) {
      kgesec1(ctx, ctx->kgefac, KOC_E_CONNECTIONS, KGENUM(2));
    }
  }
  const uint8_t con = recs[0]->korfccon;
  auto* specs =
      static_cast<kocls*>(kohalc(ctx, count * sizeof(kocls), KOHD_CALL, 1, "kocapn kocls", nullptr, nullptr));
  for (uint32_t i = 0; i < count; i++) {
    specs[i] = request(con, recs[i]->korfcrfp, 1, KOHD_SESSION, KOC_LOCK_NONE, pinopt);
    // The retrieval descriptors may be fewer than the REFs: with ncors 1 and count 3, the first
    // request gets one and the other two get none.
    specs[i].koclscor = cors != nullptr && i < ncors ? cors[i] : nullptr;
  }
  koclc lc;
  push(a, &lc, specs, count, con, KOHD_SESSION, KOC_PIN_ANY);
  const int32_t err = pin_array(ctx, con, specs, count, recs, pin, out);
  pop(&lc);
  if (err != 0) {
    // The failing position is reported for server errors only; for others *failed keeps its old
    // value.
    if (err == KOD_E_SERVER && failed != nullptr) {
      const char* text = nullptr;
      uint32_t len = 0, pos = 0;
      kodoepn(ctx, con, &text, &len, &pos);
      *failed = pos;
    }
    // Freed before kgerse, which does not come back.
    kohfrm(ctx, specs, "kocapn kocls", nullptr, nullptr);
    kgerse(ctx);
  }
  kohfrm(ctx, specs, "kocapn kocls", nullptr, nullptr);
}

void kocapm(kgsmp* ctx, const konam* names, uint32_t count, uint8_t con, uint32_t pinopt, uint16_t alloc,
            uint16_t pin, uint32_t gto, void** out) {
  if (names == nullptr) koc::bad_argument(ctx, 2);
  if (count == 0 || pinopt == 0 || pinopt > KOC_PIN_LATEST) koc::bad_argument(ctx, 3);
  if (out == nullptr) koc::bad_argument(ctx, 8);
  if (alloc < KOHD_DEFAULT) koc::bad_argument(ctx, 4);
  if (pin < KOHD_DEFAULT) koc::bad_argument(ctx, 5);
  kocca* a = koccagt(ctx);
  if (pinopt == KOC_PIN_DEFAULT) pinopt = a->koccadpo;
  auto* recs = static_cast<korfc*>(kohalc(ctx, count * sizeof(korfc), KOHD_CALL, 1, "kocapm korfc", nullptr, nullptr));
  auto* refs = static_cast<korfp*>(kohalc(ctx, count * KORFP_BUFFER, KOHD_CALL, 1, "kocapm korfp", nullptr, nullptr));
  auto* specs =
      static_cast<kocls*>(kohalc(ctx, count * sizeof(kocls), KOHD_CALL, 1, "kocapm kocls", nullptr, nullptr));
  for (uint32_t i = 0; i < count; i++) {
    // Entry i starts i * KORFP_BUFFER into the block. recs[i] and specs[i] share that buffer,
    // which is how a REF written by the look-up through the request reaches the pin through the
    // record.
    korfp* ref = refs + i * KORFP_BUFFER;
    memcpy(ref, kEmptyRef, sizeof kEmptyRef);
    recs[i].korfccon = con;
    recs[i].korfcrfp = ref;
    specs[i] = request(con, ref, 1, alloc, KOC_LOCK_NONE, pinopt);
    specs[i].koclsnam = &names[i];
    specs[i].koclsgto = gto;
  }
  koclc lc;
  push(a, &lc, specs, count, con, alloc, KOC_PIN_ANY);
  const int32_t err = pin_names(ctx, con, specs, count, recs, alloc, pin, out);
  pop(&lc);
  // The arrays are freed on both ways out, before a caught error is raised again.
  kohfrm(ctx, specs, "kocapm kocls", nullptr, nullptr);
  kohfrm(ctx, refs, "kocapm korfp", nullptr, nullptr);
  kohfrm(ctx, recs, "kocapm korfc", nullptr, nullptr);
  if (err != 0) kgerse(ctx);
}

// Returns 0, with the descriptor unchanged, when the pin duration does not suit the object's
// allocation duration; callers turn that into KOC_E_PINDURATION.
int32_t kocdspn(kgsmp* ctx, kocds* d, uint16_t pin) {
  kocca* a = koccagt(ctx);
  if (pin == KOHD_DEFAULT) pin = a->koccadpd;
  uint16_t p = pin;
  if (pin != KOHD_NULL) {
    if (kohcdr(ctx, d->kocdsald, pin) > 1) return 0;
    if (d->kocdspin != 0 && d->kocdspnd != pin) {
      p = kohcpd(ctx, d->kocdsald, pin);
      if (p == 0) return 0;
    }
  } else {
    // KOHD_NULL asks for no duration in particular. A descriptor pinned twice in duration 12 stays
    // there with a count of 3; an unpinned one takes the anchor's default.
    p = d->kocdspin == 0 ? a->koccadpd : d->kocdspnd;
  }
  const uint32_t both = KOCDS_SOC | KOCDS_SUR;
  if ((d->kocdsflg & both) == both && p != KOHD_TRANSACTION && p != KOHD_CALL) {
    kgesicu(ctx, ctx->kgefac, KOC_E_SOCPIN, 1, KGENUM(p));
  }
  koccn* c = d->kocdscon;
  // A first pin moves the descriptor from the LRU list to a duration record, and a changed
  // duration moves it between records. Both lists use kocdslst, so it must leave one before it
  // joins the other. The connection's count rises with the first pin only.
  if (c != nullptr && (d->kocdspin == 0 || p != d->kocdspnd)) {
    kocdr* r = kocdrmk(ctx, c, p);
    if (koc::linked(&d->kocdslst)) koc::unlink(&d->kocdslst);
    koc::link_tail(&r->kocdrdsc, &d->kocdslst);
    if (d->kocdspin == 0 && (d->kocdsflg & (KOCDS_TRN | KOCDS_SUR)) == 0) c->koccnpin++;
  }
  d->kocdspnd = p;
  // The count stops at 0xFFFE. A descriptor at 0xFFFD that is pinned once more becomes permanently
  // pinned, and from then on only an unpin with all set releases it.
  if (d->kocdspin != KOCDS_PERMPIN) d->kocdspin++;
  return 1;
}

// Lowers the count, or zeroes it with all set, and does the rest only at zero. A call on an
// unpinned descriptor is allowed and just moves it to the recent end of the LRU list.
void kocdsup(kgsmp* ctx, kocds* d, int32_t all) {
  if (d->kocdspin == KOCDS_PERMPIN && all == 0) return;
  const uint16_t was = d->kocdspin;
  if (was != 0) {
    d->kocdspin = all != 0 ? 0 : static_cast<uint16_t>(was - 1);
    if (d->kocdspin > 0) return;
    // A surrogate is freed with its last pin and never joins the LRU list. The return matters, as
    // d must not be used after the free.
    if ((d->kocdsflg & KOCDS_SUR) != 0) {
      kocdsfr(ctx, d, 1);
      return;
    }
  }
  kocca* a = koccagt(ctx);
  d->kocdspnd = 0;
  if (koc::linked(&d->kocdslst)) koc::unlink(&d->kocdslst);
  koc::link_tail(&a->koccalru, &d->kocdslst);
  // Mirrors the count made by kocdspn for the first pin; an earlier count of zero added nothing,
  // so nothing is taken off.
  if (was != 0 && (d->kocdsflg & KOCDS_TRN) == 0 && d->kocdscon != nullptr && d->kocdscon->koccnpin > 0) {
    d->kocdscon->koccnpin--;
  }
  // A type is never older in the LRU order than its last unpinned instance.
  if ((a->koccaflg & KOCCA_WALKING) != 0 || (d->kocdsflg & KOCDS_IMAGE) != 0) return;
  kocds* type = type_descriptor(ctx, d->kocdsobj);
  // Only an unpinned type may be moved: the link of a pinned one sits in a duration record's list,
  // and moving it would take it out of there. An object that is its own type was placed just
  // above.
  if (type != nullptr && type != d && type->kocdspin == 0) {
    koc::unlink(&type->kocdslst);
    koc::link_tail(&a->koccalru, &type->kocdslst);
  }
}

void kocunp(kgsmp* ctx, void* instance, int32_t all) {
  if (instance == nullptr) koc::bad_argument(ctx, 2);
  kocds* d = kocdsci(ctx, instance);
  // The SOC object has no pin count of its own, so the unpin goes to the descriptor its REF finds
  // as a surrogate; if there is none, nothing happens.
  if ((d->kocdsflg & KOCDS_SOC) != 0) {
    korfc r = {};
    r.korfcflg = KORFC_SURROGATE;
    r.korfcrfp = d->kocdsrfp;
    d = d->kocdsrfp != nullptr ? kocdsgt(ctx, &r, nullptr, 0, 0, 1, 0, KOC_COPY_ORDINARY) : nullptr;
    if (d == nullptr) return;
  }
  kocdsup(ctx, d, all);
}

void kocrup(kgsmp* ctx, korfc* rec) {
  if (rec == nullptr) koc::bad_argument(ctx, 2);
  kocds* d = kocrfhd(rec);
  if (d == nullptr && (rec->korfcflg & KORFC_TRANSIENT) == 0 && rec->korfcrfp != nullptr) {
    // Invalid descriptors are accepted here, unlike in a pin, so that an object invalidated while
    // pinned can still be unpinned. An object no longer cached is passed over without an error.
    d = kocdsgt(ctx, rec, nullptr, 0, 1, 1, 0, KOC_COPY_ORDINARY);
  }
  if (d != nullptr && (d->kocdsflg & KOCDS_SOC) == 0) kocdsup(ctx, d, 0);
}

void* kocnew(kgsmp* ctx, const korfp* ref, uint8_t con, const kopfdo* fdo, const korfp* tref, const koplds* olds,
             const koplds* nlds, size_t size, uint16_t alloc, uint16_t pin, const char* comment, void** nullout,
             uint32_t iflags, uint32_t dflags) {
  kocls load_req = request(con, const_cast<korfp*>(ref), 1, alloc, KOC_LOCK_NONE, KOC_PIN_ANY);
  // A nonzero result means the REF is cached already, and a second object must not be filed under
  // it.
  if (koccin(ctx, ref, con, nullptr, &load_req) != 0) kgesicu(ctx, ctx->kgefac, KOC_E_CACHED, 0);
  void* inst = kociih(ctx, KOH_TC_OBJECT, ref, con, fdo, tref, nullptr, nullptr, olds, nlds, size, 1, comment,
                      iflags, nullout, &load_req);
  // Filed as existing and to be inserted, so the object is dirty from the start and later LATEST
  // or RECENT pins do not try to load it.
  kocioc(ctx, ref, con, nullptr, &load_req, dflags | KOCDS_EXS | KOCDS_NEW, inst, nullptr, nullptr);
  kocds* d = kocdsci(ctx, inst);
  if (kocdspn(ctx, d, pin) == 0) {
    // Without this free, an object marked for insertion that the caller never received would stay
    // in the cache.
    kocdsfr(ctx, d, 1);
    pin_duration_error(ctx, pin, alloc);
  }
  return inst;
}

void kocgor(kgsmp* ctx, const void* instance, korfc* out, int32_t copy) {
  if (instance == nullptr || out == nullptr) koc::bad_argument(ctx, 2);
  const kocds* d = kocdsci(ctx, instance);
  out->korfccon = d->kocdscon != nullptr ? d->kocdscon->koccncon : 0;
  // A transient object is identified by handle and incarnation alone; any other gets its REF with
  // the handle cleared, and a later pin fills the handle in.
  if ((d->kocdsflg & KOCDS_TRN) != 0) {
    out->korfchdl = d->kocdshdl;
    out->korfcinc = d->kocdshdl != nullptr ? d->kocdshdl->kochdinc : 0;
    out->korfcflg = KORFC_TRANSIENT;
    out->korfcrfp = nullptr;
    return;
  }
  out->korfchdl = nullptr;
  out->korfcinc = 0;
  out->korfcflg = (d->kocdsflg & (KOCDS_SOC | KOCDS_SUR)) != 0 ? KORFC_SURROGATE : 0;
  koc::give_ref(ctx, out, d->kocdsrfp, copy);
}

void kocrpl(kgsmp* ctx, void* cached, void* instance) {
  kocds* d = kocdsci(ctx, cached);
  if ((d->kocdsflg & (KOCDS_SOC | KOCDS_SUR)) != 0) kgesicu(ctx, ctx->kgefac, KOC_E_SOCSUR, 1, KGENUM(d->kocdsflg));
  // The old instance is freed while the descriptor keeps its flags, pins and handle, so pointers
  // to the old instance are dead after this call.
  kohfri(ctx, cached, 0, "object instance", nullptr, nullptr);
  d->kocdsobj = instance;
  // The new instance's header must point back at the descriptor's instance field, so the instance
  // passed in needs an object header.
  kohohof(instance)->kohohsta = &d->kocdsobj;
}

}  // extern "C"
