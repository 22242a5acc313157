// Object, image and scalar instances in the object heap: creating them
// with their header, type and null structure, copying, freeing, and the
// null structure on demand. Nothing here holds an object with a
// destructor: every step may raise through the kernel error area.
#include <string.h>

#include "objects/instances/object_instances.h"

#include "objects/cache/object_cache.h"
#include "objects/datamgr/local_format.h"
#include "objects/types/type_accessors.h"

namespace {

// Puts a kohoh header before an object's or image's data and works from that header afterwards.
// kohaii checks the arguments, builds the kohty that tells how the type is known (by REF or by
// descriptor segments) and passes it to kohatd, which allocates, tags, constructs and links.
// Scalars go straight to the construct callback. kohfri, kohans and kohgty read the tag first and
// the kohty second; a type known by REF stays pinned while its segments are in use. Values are
// built, copied and destroyed by callbacks in the heap's user part, which must be installed before
// they are needed.
constexpr uint16_t kTagObject = KOHMT_KOBJECT;
constexpr uint16_t kTagScalar = KOHMT_KSCALAR;
constexpr uint16_t kTagOpaque = 0x20E4;

// The result, not the caller's value, goes into the header and selects the duration's instance
// list.
uint16_t normal_duration(uint16_t d) { return d == KOHD_DEFAULT ? KOHD_SESSION : d; }

// kohaii folds these codes before its checks, so a request for 122 is tagged, constructed and
// later destroyed under the one collection code.
uint16_t normal_code(uint16_t tc) {
  return tc == 122 || tc == 247 || tc == 248 ? static_cast<uint16_t>(KOH_TC_COLLECTION) : tc;
}

// Does not return, so callers go on as if the tested pointer were set. The number passed (a type
// code, a tag, a kind or 0) only goes into the error.
[[noreturn]] void missing(kgsmp* ctx, uintptr_t what) { kgesicu(ctx, ctx->kgefac, KOH_E_NULL, 1, KGENUM(what)); }

// A slot may be empty, so each caller tests it for null and raises with a text of its own before
// calling through it.
const kohcb* callbacks(kgsmp* ctx) { return &kohugp(ctx)->kohugcbk; }

// A type known by REF, pinned for reading through the object cache for
// the length of one operation, with the descriptor segments it lends.
struct PinnedType {
  // Whoever gets this from pin_type owes one kocunp, normally paid by holding; null means nothing
  // was pinned.
  void* tdo;
  // Both segments are borrowed from the pinned type and must not be used after the unpin.
  const koptds* tds;
  const koptds* ntds;
};

// The pin the cache expects for reading a type: any version, allocated in
// the session, held for the call, unlocked.
constexpr uint32_t kPinAny = 3;
constexpr uint32_t kLockNone = 1;

PinnedType pin_type(kgsmp* ctx, const korfp* tref, uint8_t con) {
  korfc rec = {};
  rec.korfccon = con;
  rec.korfcrfp = const_cast<korfp*>(tref);
  PinnedType t = {kocpin(ctx, &rec, kPinAny, 0, KOHD_SESSION, KOHD_CALL, kLockNone, 0), nullptr, nullptr};
  // A type that lends no segments is unpinned before its error goes on.
  if (kgeframed(ctx, [&] {
        t.tds = kotgttds(ctx, t.tdo);
        t.ntds = kotgtntds(ctx, t.tdo);
      }) != 0) {
    // The pending error is set aside around the unpin, so that kgerse raises the original one
    // again.
    kgeba ba;
    kgebapsh(ctx, &ba);
    kocunp(ctx, t.tdo, 0);
    kgebapop(ctx, &ba);
    kgerse(ctx);
  }
  return t;
}

// The type of an instance known by REF, pinned as above.
PinnedType pin_type(kgsmp* ctx, const kohty* ty) {
  // With a type known by REF, kohty_nul holds no pointer but the connection number that kohaii
  // stored there as an integer.
  return pin_type(ctx, static_cast<const korfp*>(ty->kohty_ref),
                  static_cast<uint8_t>(reinterpret_cast<uintptr_t>(ty->kohty_nul)));
}

// Runs fn while the type stays pinned and unpins it afterwards, also when
// fn raises (the error then goes on). No type pinned: fn alone.
template <typename F>
void holding(kgsmp* ctx, void* tdo, F fn) {
  // An instance whose type came as descriptor segments has nothing to unpin, and an error from fn
  // passes straight through.
  if (tdo == nullptr) {
    fn();
    return;
  }
  if (kgeframed(ctx, fn) != 0) {
    kgeba ba;
    kgebapsh(ctx, &ba);
    kocunp(ctx, tdo, 0);
    kgebapop(ctx, &ba);
    kgerse(ctx);
  }
  kocunp(ctx, tdo, 0);
}

// A layout of the descriptor segment in duration 12, for one operation.
koplds* temporary_layout(kgsmp* ctx, const koptds* tds, const kopfdo* fdo) {
  if (fdo == nullptr) fdo = kodpgof(ctx);
  koplds* lds = static_cast<koplds*>(kohalc(ctx, koplsize(tds), KOHD_CALL, 1, "koh koplds", nullptr, nullptr));
  kopldsinit(tds, fdo, lds);
  return lds;
}

// Accepts a null layout and clears the pointer, so callers can drop unconditionally whether or not
// they had to make a temporary one.
void drop_layout(kgsmp* ctx, koplds** lds) {
  if (*lds != nullptr) kohfrm(ctx, *lds, "koh koplds", nullptr, nullptr);
  *lds = nullptr;
}

// An image's data is the stream structure itself; the bytes lie in the segmented array its data
// pointer leads to.
kghsstream* image_stream(void* instance) { return static_cast<kghsstream*>(instance); }

// The list is a ring closed by the duration's head: inserting after the head puts the instance
// first, inserting after the head's predecessor puts it last.
void link_instance(kgsmp* ctx, kohoh* oh, uint16_t dur, bool at_head) {
  kgglk* head = &kohgdr(ctx, dur, 1)->kohdrins;
  kgglk* l = &oh->kohihlnk;
  kgglk* before = at_head ? head : head->kgglkprv;
  l->kgglkprv = before;
  l->kgglknxt = before->kgglknxt;
  // This must come before the next line, which overwrites the only remaining path to the old
  // successor.
  before->kgglknxt->kgglkprv = l;
  before->kgglknxt = l;
}

void unlink_instance(kohoh* oh) {
  kgglk* l = &oh->kohihlnk;
  l->kgglkprv->kgglknxt = l->kgglknxt;
  l->kgglknxt->kgglkprv = l->kgglkprv;
  // Pointing the link back at itself makes a second unlink harmless to the neighbours.
  kgglkini(l);
}

// The rest of freeing an object or image instance once its type is known:
// off its list, its parts freed, then the image's segmented array or the
// destroy callback.
int32_t take_apart(kgsmp* ctx, void* instance, const koptds* tds, uint16_t tag, bool keeping, const char* comment,
                   kohfrefn free, void* actx) {
  kohoh* oh = kohohof(instance);
  kohmt* mt = kohmtof(instance);
  const bool image = (tag & KOHMT_IMAGE) != 0;
  const uint16_t tc = tag & KOHMT_CODEMASK;
  // When keeping, only the contents go: the list entry, REF copy, null structure, layout and tag
  // stay, so the instance can be used again.
  if (!keeping) {
    // Mirrors kohatd, which links only instances made without a caller's allocator. Memory from
    // such an allocator must therefore be freed with the matching free function.
    if (free == nullptr) unlink_instance(oh);
    // Only the REF copy belongs to the instance. Descriptor segments stored in the same field are
    // borrowed and are left alone.
    if ((oh->kohohtyp.kohtyflg & KOHTY_BYREF) != 0 && oh->kohohtyp.kohty_ref != nullptr) {
      kohfrm(ctx, oh->kohohtyp.kohty_ref, "koh korfp", nullptr, nullptr);
      oh->kohohtyp.kohty_ref = nullptr;
    }
    if (oh->kohohnul != nullptr) kohfrm(ctx, oh->kohohnul, comment, free, actx);
    oh->kohohnul = nullptr;
    if (oh->kohohtyp.kohtylds != nullptr) kohfrm(ctx, oh->kohohtyp.kohtylds, comment, free, actx);
    oh->kohohtyp.kohtylds = nullptr;
    // From here the header no longer has the type code; the callback gets the copy taken above.
    mt->kohmttyp = static_cast<uint16_t>(tag & ~KOHMT_CODEMASK);
  }
  if (image) {
    kghsstream* s = image_stream(instance);
    kghsseg* desc = static_cast<kghsseg*>(s->data_kghsstream);
    if (desc != nullptr) {
      // The array's segments go before the descriptor that leads to them, and the cleared pointer
      // keeps a kept image from freeing them twice.
      kghssgfr(ctx, desc, nullptr, "koh image");
      kohfrm(ctx, desc, "koh seg array desc", nullptr, nullptr);
      s->data_kghsstream = nullptr;
    }
    if (!keeping) kohfrm(ctx, instance, "koh seg array stream", free, actx);
    return 0;
  }
  const kohcbdesfn destroy = callbacks(ctx)->kohcbdes;
  if (destroy == nullptr) kgesin(ctx, ctx->kgefac, "kohfri2", 1, KGENUM(tc));
  return destroy(ctx, tc, tds, nullptr, nullptr, instance, keeping ? 0 : 1);
}

}  // namespace

extern "C" {

// Expects a normalised type code and a filled kohty, which is copied into the header; a REF copy
// in it then belongs to the instance.
void* kohatd(kgsmp* ctx, uint16_t tc, uint8_t con, const kohty* ty, const kopfdo* fdo, const koptds* tds,
             const koptds* ntds, const koplds* olds, const koplds* nlds, int64_t size, uint16_t dur,
             const char* comment, void** nullout, void* loadspec, kohrlcfn alloc, void* actx, int32_t construct,
             int32_t image) {
  const uint16_t d = normal_duration(dur);
  if (fdo == nullptr) fdo = kodpgof(ctx);
  koplds* temp = nullptr;
  if (image != 0) size = static_cast<int64_t>(KOH_IMAGE_SIZE);
  const koplds* lds = olds;
  // A positive size from the caller wins. Otherwise the layout gives it, made here from the
  // segments if none was passed; with neither, one byte is taken.
  if (size <= 0) {
    if (lds == nullptr && tds != nullptr) lds = temp = temporary_layout(ctx, tds, fdo);
    size = lds != nullptr ? kopesiz(lds) : 0;
    if (size < 1) size = 1;
  }
  // The chunk holds the whole header and then the data.
  void* p = kohrsc(ctx, size + static_cast<int64_t>(KOHOH_SIZE - KOHMT_SIZE), nullptr, d, 1, comment, alloc, actx);
  // The heap's pointer lies just past a kohmt, which is why the request added only the rest of the
  // kohoh. Stepping back over it lets the full header begin there, and the data follows it.
  kohoh* oh = reinterpret_cast<kohoh*>(static_cast<char*>(p) - KOHMT_SIZE);
  void* instance = oh + 1;
  oh->kohohsta = nullptr;
  oh->kohohnul = nullptr;
  // Code 108 (0x6C) as an image gives 0xC000 + 0x6C = 0xC06C; kohfri later takes the kind and the
  // code apart again with masks.
  oh->kohohmt.kohmttyp = static_cast<uint16_t>(image != 0 ? tc + 0xC000 : kTagObject + tc);
  oh->kohohmt.kohmtdur = alloc != nullptr ? 0 : d;
  oh->kohohtyp = *ty;
  kgglkini(&oh->kohihlnk);

  if (tds != nullptr && construct != 0 && image == 0) {
    const kohcbconfn make = callbacks(ctx)->kohcbcon;
    if (make == nullptr) kgesin(ctx, ctx->kgefac, "kohatd1", 1, KGENUM(tc));
    // The place already holds the address of the memory, so the callback builds in it instead of
    // allocating.
    void* place = instance;
    void* made = make(ctx, tc, con, d, tds, fdo, lds, static_cast<size_t>(size), &place, comment, construct,
                      loadspec, reinterpret_cast<void*>(alloc), actx);
    if (made == nullptr) {
      // An error the callback left in the error area goes on unchanged; only a null without one
      // becomes KOH_E_CALLBACK.
      if (kgegec(ctx, 1) != 0) kgerse(ctx);
      kgesicu(ctx, ctx->kgefac, KOH_E_CALLBACK, 1, KGENUM(tc));
    }
    instance = made;
  }
  if (image != 0) {
    kghsseg* desc = static_cast<kghsseg*>(kohalc(ctx, sizeof(kghsseg), d, 1, "koh seg array desc", nullptr, nullptr));
    kohdr* r = kohgdr(ctx, d, 1);
    kghssgai(ctx, desc, r->kohdrhp, 0, 0, 0x4000000, 1, 1024, 0, 6, "koh image", nullptr);
    kghsstream* s = image_stream(instance);
    s->mthds_kghsstream = &kghssaproc;
    s->data_kghsstream = desc;
  }
  // Linked only after construction, so a constructor that raises leaves no half-built instance on
  // the list. Collections go first, objects last.
  if (alloc == nullptr) link_instance(ctx, oh, d, tc == KOH_TC_COLLECTION);
  // An image gets no null structure and leaves *nullout as it was. For an object of a type without
  // a null description *nullout becomes null.
  if (nullout != nullptr && image == 0) {
    void* ns = nullptr;
    if (ntds != nullptr) {
      koplds* ntemp = nullptr;
      const koplds* use = nlds != nullptr ? nlds : (ntemp = temporary_layout(ctx, ntds, fdo));
      const uint32_t n = kopesiz(use);
      drop_layout(ctx, &ntemp);
      ns = kohrsc(ctx, n > 0 ? n : 1, nullptr, d, 1, comment, alloc, actx);
      oh->kohohnul = ns;
    }
    *nullout = ns;
  }
  drop_layout(ctx, &temp);
  return instance;
}

// Chooses among plain memory, a headed object or image, opaque memory and a scalar, by duration
// first and type code second.
void* kohaii(kgsmp* ctx, uint16_t tc, uint8_t con, const korfp* tref, const koptds* tds, const koptds* ntds,
             const koplds* olds, const koplds* nlds, size_t size, uint16_t dur, const char* comment, uint32_t flags,
             void** nullout, void* loadspec, kohrlcfn alloc, void* actx) {
  const uint16_t d = normal_duration(dur);
  // Such durations give bare memory: no type check, no constructor, no instance tag set here, and
  // *nullout untouched.
  if (d <= KOHD_NULL) return kohrsc(ctx, static_cast<int64_t>(size), nullptr, d, 1, comment, alloc, actx);
  tc = normal_code(tc);
  const bool image = (flags & KOHAII_IMAGE) != 0;
  // An object without REF or segments passes if it has a size, say 40 bytes, but a collection
  // always needs a type.
  if (tc == 0 || ((tc == KOH_TC_OPAQUE || (tc == KOH_TC_OBJECT && tref == nullptr && tds == nullptr)) && size == 0) ||
      (tc == KOH_TC_COLLECTION && tref == nullptr && tds == nullptr)) {
    missing(ctx, tc);
  }
  // The size is only required to be non-zero; kohatd allocates KOH_IMAGE_SIZE whatever it says.
  if (image && (size == 0 || (tc != KOH_TC_OBJECT && tc != KOH_TC_COLLECTION))) {
    kgesicu(ctx, ctx->kgefac, KOH_E_IMAGE, 2, KGENUM(tc), KGENUM(size));
  }
  const int32_t construct = (flags & KOHAII_NOCONSTRUCT) != 0 ? 0 : 1;
  if (tc == KOH_TC_OBJECT || tc == KOH_TC_COLLECTION) {
    kohty ty = {};
    // The REF wins over segments passed with it, but it needs a connection, since the type is
    // later pinned through the cache.
    if (tref != nullptr && con != KOH_NOCONNECTION) {
      ty.kohtyflg = KOHTY_BYREF;
    } else if (tds != nullptr) {
      ty.kohtyflg = KOHTY_BYTDS;
    }
    if (image) ty.kohtyflg |= KOHTY_IMAGE;
    if ((ty.kohtyflg & KOHTY_BYREF) != 0) {
      // Without a size the type's segments give the layout, and the
      // construct callback its description.
      PinnedType t = {};
      // With a size given nothing is pinned, so kohatd sees no segments: it runs no constructor
      // and gives out no null structure. kohans can make that one later.
      if (size == 0 && !image) t = pin_type(ctx, tref, con);
      // The REF buffers of the layer hold any REF the data manager makes;
      // a longer one gets a buffer of its own size.
      const uint32_t n = korfplen(tref);
      korfp* copy = static_cast<korfp*>(
          kohalc(ctx, n > KORFP_BUFFER ? n : KORFP_BUFFER, d, 1, "koh korfp", nullptr, nullptr));
      memcpy(copy, tref, n);
      ty.kohty_ref = copy;
      ty.kohty_nul = reinterpret_cast<void*>(static_cast<uintptr_t>(con));
      void* made = nullptr;
      holding(ctx, t.tdo, [&] {
        made = kohatd(ctx, tc, con, &ty, nullptr, t.tds, t.ntds, olds, nlds, static_cast<int64_t>(size), d, comment,
                      nullout, loadspec, alloc, actx, construct, image ? 1 : 0);
      });
      return made;
    }
    if ((ty.kohtyflg & KOHTY_BYTDS) != 0) {
      // The segments are stored, not copied, so they must outlive the instance.
      ty.kohty_ref = const_cast<koptds*>(tds);
      ty.kohty_nul = const_cast<koptds*>(ntds);
    }
    return kohatd(ctx, tc, con, &ty, nullptr, tds, ntds, olds, nlds, static_cast<int64_t>(size), d, comment, nullout,
                  loadspec, alloc, actx, construct, image ? 1 : 0);
  }
  const size_t n = size != 0 ? size : 1;
  if (nullout != nullptr) *nullout = nullptr;
  if (tc == KOH_TC_OPAQUE) {
    void* p = kohrsc(ctx, static_cast<int64_t>(n), nullptr, d, 1, comment, alloc, actx);
    kohmtof(p)->kohmttyp = kTagOpaque;
    return p;
  }
  const kohcbconfn make = callbacks(ctx)->kohcbcon;
  if (make == nullptr) kgesin(ctx, ctx->kgefac, "kohaii1", 1, KGENUM(tc));
  // No place is passed, unlike in kohatd, so the callback allocates the scalar itself and the tag
  // is set on what it returns.
  void* made = make(ctx, tc, con, d, nullptr, nullptr, nullptr, n, nullptr, comment, 1, loadspec,
                    reinterpret_cast<void*>(alloc), actx);
  if (made == nullptr) {
    if (kgegec(ctx, 1) != 0) kgerse(ctx);
    kgesicu(ctx, ctx->kgefac, KOH_E_CALLBACK, 1, KGENUM(tc));
  }
  kohmtof(made)->kohmttyp = static_cast<uint16_t>(kTagScalar + (tc & 0xFF));
  return made;
}

// Length 0 is raised to 1. No type goes along, so kohaii refuses a collection code here.
void* kohasi(kgsmp* ctx, uint16_t tc, uint8_t con, size_t len, uint16_t dur, const char* comment) {
  return kohaii(ctx, tc, con, nullptr, nullptr, nullptr, nullptr, nullptr, len != 0 ? len : 1, dur, comment, 0,
                nullptr, nullptr, nullptr, nullptr);
}

// Dispatches on the tag's kind: plain memory, scalar, then object or image. With KOHFRI_KEEP an
// object or scalar is destroyed but its memory stays.
int32_t kohfri(kgsmp* ctx, void* instance, int32_t keep, const char* comment, kohfrefn free, void* actx) {
  if (instance == nullptr) missing(ctx, 0);
  kohmt* mt = kohmtof(instance);
  const uint16_t tag = mt->kohmttyp;
  const bool keeping = (keep & KOHFRI_KEEP) != 0;
  if ((tag & KOHMT_KINDMASK) == KOHMT_KPLAIN) return kohfrm(ctx, instance, comment, free, actx);
  // Image tags cannot match a scalar here: 0xC06C & 0xA000 is 0x8000.
  if ((tag & 0xA000) == KOHMT_KSCALAR) {
    const uint16_t code = tag & 0xFF;
    if (tag == kTagOpaque) {
      mt->kohmttyp = static_cast<uint16_t>(tag & ~KOHMT_CODEMASK);
      return kohfrm(ctx, instance, comment, free, actx);
    }
    const kohcbdesfn destroy = callbacks(ctx)->kohcbdes;
    if (destroy == nullptr) kgesin(ctx, ctx->kgefac, "kohfri1", 1, KGENUM(code));
    // As for objects, a scalar being freed loses its type code first, so
    // that the callback's own kohfrm frees the memory instead of coming
    // back here.
    if (!keeping) mt->kohmttyp = static_cast<uint16_t>(tag & ~KOHMT_CODEMASK);
    return destroy(ctx, code, nullptr, nullptr, nullptr, instance, keeping ? 0 : 1);
  }
  if ((tag & (KOHMT_KOBJECT | KOHMT_IMAGE)) == 0) kgesicu(ctx, ctx->kgefac, KOH_E_TAG, 1, KGENUM(tag));
  kohoh* oh = kohohof(instance);
  const bool image = (tag & KOHMT_IMAGE) != 0;
  // The header may hold the address of a pointer kept elsewhere; clearing that pointer keeps it
  // from dangling after the free.
  if (!keeping && oh->kohohsta != nullptr) *static_cast<void**>(oh->kohohsta) = nullptr;
  const koptds* tds = nullptr;
  PinnedType t = {};
  if ((oh->kohohtyp.kohtyflg & KOHTY_BYREF) != 0) {
    if (!image) {
      t = pin_type(ctx, &oh->kohohtyp);
      tds = t.tds;
    }
  } else if ((oh->kohohtyp.kohtyflg & KOHTY_BYTDS) != 0) {
    tds = static_cast<const koptds*>(oh->kohohtyp.kohty_ref);
  }
  // An image needs no type, as its array is freed directly. Anything else cannot be destroyed
  // without one, and the pin is given back before the error.
  if (!image && tds == nullptr) {
    if (t.tdo != nullptr) kocunp(ctx, t.tdo, 0);
    missing(ctx, tag);
  }
  int32_t rc = 0;
  holding(ctx, t.tdo, [&] { rc = take_apart(ctx, instance, tds, tag, keeping, comment, free, actx); });
  return rc;
}

// The destination must already exist. Code 0 copies len raw bytes, an object is copied together
// with its null structure, and other codes go by a single indicator.
int32_t kohcpi(kgsmp* ctx, uint16_t tc, uint8_t con, const void* src, const void* srcnull, void* dst, void* dstnull,
               const kopfdo* fdo, const void* tdo, const koptds* tds, const koptds* ntds, const koplds* olds,
               const koplds* nlds, size_t len, uint16_t dur) {
  if (src == nullptr || dst == nullptr) missing(ctx, tc);
  if (src == dst) return 0;
  const uint16_t d = normal_duration(dur);
  if (tc == 0) {
    if (len == 0) missing(ctx, 0);
    memcpy(dst, src, len);
    return 0;
  }
  const kohcbcpyfn copy = callbacks(ctx)->kohcbcpy;
  if (tc != KOH_TC_OBJECT) {
    if (srcnull != nullptr) {
      int16_t ind = 0;
      memcpy(&ind, srcnull, sizeof ind);
      if (dstnull != nullptr) memcpy(dstnull, &ind, sizeof ind);
      // With indicator -1 the destination gets the indicator and keeps its old value; -3 is copied
      // like 0.
      if (ind != 0 && ind != -3) return 0;
    }
    if (copy == nullptr) kgesin(ctx, ctx->kgefac, "kohcpi1", 1, KGENUM(tc));
    void* target = dst;
    return copy(ctx, tc, con, d, tds, fdo, olds, src, &target);
  }
  // A pinned type descriptor lends its segments in place of the arguments.
  if (tdo != nullptr) {
    // Only a cached type descriptor is one (21710).
    kocdsci(ctx, tdo);
    // Nothing here pins the type, so the caller's pin on tdo must last through the call.
    tds = kotgttds(ctx, tdo);
    ntds = kotgtntds(ctx, tdo);
  }
  if (fdo == nullptr) fdo = kodpgof(ctx);
  int16_t atomic = 0;
  if (srcnull != nullptr) memcpy(&atomic, srcnull, sizeof atomic);
  int32_t rc = 0;
  // The first two bytes of the null structure speak for the whole object. If they are -1, the
  // attributes are skipped but the null structure below is still copied in full.
  if (atomic == 0 || atomic == -3) {
    if (copy == nullptr) kgesin(ctx, ctx->kgefac, "kohcpi2", 1, KGENUM(tc));
    void* target = dst;
    rc = copy(ctx, tc, con, d, tds, fdo, olds, src, &target);
  }
  if (ntds != nullptr && dstnull != nullptr) {
    koplds* temp = nullptr;
    const koplds* use = nlds != nullptr ? nlds : (temp = temporary_layout(ctx, ntds, fdo));
    const uint32_t n = kopesiz(use);
    drop_layout(ctx, &temp);
    if (srcnull != nullptr) {
      memcpy(dstnull, srcnull, n);
    } else {
      // A source without a null structure counts as not null, so every indicator becomes 0.
      memset(dstnull, 0, n);
    }
  }
  return rc;
}

// Makes the null structure on the first call and returns the same one afterwards; the result is
// null when the type has no null description.
void* kohans(kgsmp* ctx, void* instance) {
  if (instance == nullptr) missing(ctx, 0);
  // The comparison is signed: an image's tag such as 0xC06C reads as -16276 and so sorts below any
  // positive tag.
  if (static_cast<int16_t>(kohmtof(instance)->kohmttyp) < static_cast<int16_t>(KOHMT_KOBJECT)) return nullptr;
  kohoh* oh = kohohof(instance);
  if (oh->kohohnul != nullptr) return oh->kohohnul;
  const koptds* ntds = nullptr;
  PinnedType t = {};
  if ((oh->kohohtyp.kohtyflg & KOHTY_BYREF) != 0) {
    t = pin_type(ctx, &oh->kohohtyp);
    ntds = t.ntds;
  } else if ((oh->kohohtyp.kohtyflg & KOHTY_BYTDS) != 0) {
    ntds = static_cast<const koptds*>(oh->kohohtyp.kohty_nul);
  }
  void* ns = nullptr;
  holding(ctx, t.tdo, [&] {
    if (ntds == nullptr) return;
    koplds* lds = temporary_layout(ctx, ntds, nullptr);
    const uint32_t n = kopesiz(lds);
    drop_layout(ctx, &lds);
    // Taken in the instance's own duration, and recorded in the header so that kohfri frees it
    // with the instance.
    ns = kohalc(ctx, n > 0 ? n : 1, oh->kohohmt.kohmtdur, 1, "kohans null", nullptr, nullptr);
    oh->kohohnul = ns;
  });
  return ns;
}

// Gives out the header's own pointers, not copies, and pins nothing, so they are good only while
// the instance exists.
int32_t kohgty(kgsmp* ctx, const void* instance, const korfp** tref, const koptds** tds, const koptds** ntds) {
  if (instance == nullptr) missing(ctx, 0);
  if (static_cast<int16_t>(kohmtof(instance)->kohmttyp) < static_cast<int16_t>(KOHMT_KOBJECT)) return KOHGTY_NONE;
  const kohty* ty = &kohohof(instance)->kohohtyp;
  if ((ty->kohtyflg & KOHTY_BYREF) != 0) {
    if (tref == nullptr) missing(ctx, KOHGTY_BYREF);
    *tref = static_cast<const korfp*>(ty->kohty_ref);
    return KOHGTY_BYREF;
  }
  if ((ty->kohtyflg & KOHTY_BYTDS) != 0) {
    if (tds == nullptr || ntds == nullptr) missing(ctx, KOHGTY_BYTDS);
    *tds = static_cast<const koptds*>(ty->kohty_ref);
    *ntds = static_cast<const koptds*>(ty->kohty_nul);
    return KOHGTY_BYTDS;
  }
  return KOHGTY_NONE;
}

// Only forgets the null structure without freeing it; a later kohans makes a new one. The instance
// must have a kohoh header, as the tag is not checked.
void kohdns(kgsmp* ctx, void* instance) {
  (void)ctx;
  if (instance != nullptr) kohohof(instance)->kohohnul = nullptr;
}

}  // extern "C"
