// Keyed token tables: creation, handles, slots, insertion of generated
// and chosen keys, lookup, deletion and slot clearing. A shared table is
// changed only by its owner, each change holding the table's latch while
// it links or unlinks; other processes read it under that latch.
#include <string.h>

#include "kernel/keytable/keyed_tokens_internal.h"

// The heap's free-list bucket must sit where the heap manager looks for it:
// straight after the descriptor.
static_assert(offsetof(kgkcx, kgkcxhpb) == offsetof(kgkcx, kgkcxhp) + sizeof(kghds),
              "a table's heap bucket follows its descriptor");

namespace {

const char* const kCtxName = "KGK context";
const char* const kBucketName = "KGK bucket array";
const char* const kEntryName = "KGK token entry";
const char* const kHandleName = "KGK handle";
const char* const kHeapName = "KGK heap";

bool live(const kgkcx* cx) { return cx != nullptr && cx->kgkcxchk == KGK_CHECK; }
bool live(const kgkhd* hd) { return hd != nullptr && hd->kgkhdchk == KGK_HDL_CHECK && live(hd->kgkhdcx); }
bool valid_slot(const kgkcx* cx, uint32_t slot) { return slot != 0 && slot < cx->kgkcxnxt; }

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

kgkent* entry_of(kgglk* l) { return reinterpret_cast<kgkent*>(reinterpret_cast<char*>(l) - offsetof(kgkent, kgkentlnk)); }

void unlink(kgglk* l) {
  l->kgglkprv->kgglknxt = l->kgglknxt;
  l->kgglknxt->kgglkprv = l->kgglkprv;
  kgglkini(l);
}

void push_head(kgglk* head, kgglk* l) {
  l->kgglknxt = head->kgglknxt;
  l->kgglkprv = head;
  head->kgglknxt->kgglkprv = l;
  head->kgglknxt = l;
}

kgkent* find(kgkcx* cx, uint32_t key) {
  kgglk* head = &cx->kgkcxbkt[key % cx->kgkcxnbk];
  for (kgglk* l = head->kgglknxt; l != head; l = l->kgglknxt) {
    kgkent* e = entry_of(l);
    if (e->kgkentkey == key) return e;
  }
  return nullptr;
}

// Holds a shared table's latch for one change or read; a private table
// has none.
void latch(kgsmp* ctx, kgkcx* cx, uintptr_t kgsms::*loc) {
  if (kgkshared(cx)) kgklget(ctx, cx->kgkcxlat, &(ctx->kgsmsp->*loc));
}
void unlatch(kgsmp* ctx, kgkcx* cx) {
  if (kgkshared(cx)) kgklfre(ctx, cx->kgkcxlat);
}

// The fields of a new table, inside an error frame: a failure frees the
// table's heap and gives the context back (the chunk of a private table,
// the pool item of a shared one) before passing the error on. A shared
// table's heap hangs under the top-level shared heap.
void build(kgsmp* ctx, kgkcx* cx, uint32_t nbuckets, uint32_t nslots, uint32_t options) {
  volatile bool heap_ready = false;
  const bool shared = (options & KGK_OPT_SHARED) != 0;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    const size_t sizes[1] = {0};
    const uint32_t classes[1] = {0};
    kghds* parent = shared && ctx->kgsmsp->kgsmsg != nullptr ? ctx->kgsmsp->kgsmsg : ctx->kgsmpg;
    kghini(ctx, &cx->kgkcxhp, KGK_EXTSIZE, parent, KGSMV_NONE, KGSMV_NONE, KGSMV_NONE, 1, sizes, classes, 0,
           kHeapName);
    heap_ready = true;
    if (shared) cx->kgkcxown = kgkproc(ctx);
    cx->kgkcxopt = options;
    cx->kgkcxnbk = nbuckets;
    cx->kgkcxnsl = nslots;
    cx->kgkcxnxt = 1;
    for (int c = 0; c < KGK_CLASSES; c++) cx->kgkcxcls[c] = -1;
    cx->kgkcxbkt = static_cast<kgglk*>(kghalp(ctx, &cx->kgkcxhp, sizeof(kgglk) * nbuckets, 1, nullptr, kBucketName));
    for (uint32_t b = 0; b < nbuckets; b++) kgglkini(&cx->kgkcxbkt[b]);
    cx->kgkcxesz = sizeof(kgkent) + sizeof(void*) * static_cast<size_t>(nslots);
    kgglkini(&cx->kgkcxfre);
    cx->kgkcxchk = KGK_CHECK;
    kgefrpop(ctx, &fr);
    return;
  }
  kgeba ba;
  kgebapsh(ctx, &ba);
  if (heap_ready) kghfrh(ctx, &cx->kgkcxhp);
  if (shared) {
    kgkplgive(ctx, kgksgap(ctx), cx, &ctx->kgsmsp->kgkla3);
  } else {
    kghfrf(ctx, ctx->kgsmpg, cx, kCtxName);
  }
  kgebapop(ctx, &ba);
  kgerse(ctx);
}

}  // namespace

extern "C" void kgkcre(kgsmp* ctx, kgkcx** out, uint32_t nbuckets, uint32_t nslots, uint32_t options,
                       kgsso* parent, kgsso** outso) {
  const bool shared = (options & KGK_OPT_SHARED) != 0;
  // A shared table comes from the pool of the shared area: without the
  // area the option is as wrong as a missing count.
  if (out == nullptr || nbuckets == 0 || nslots == 0 || (shared && kgksgap(ctx) == nullptr)) {
    kgesic3(ctx, ctx->kgefac, KGK_E_CREATE, KGENUM(addr(out)), KGENUM(nbuckets), KGENUM(nslots));
  }
  kgkcx* cx;
  if (shared) {
    cx = kgkpltake(ctx, kgksgap(ctx), parent);
  } else {
    cx = static_cast<kgkcx*>(kghalf(ctx, ctx->kgsmpg, sizeof(kgkcx), 1, nullptr, kCtxName));
  }
  build(ctx, cx, nbuckets, nslots, options);
  *out = cx;
  if (shared && parent != nullptr && outso != nullptr) *outso = &cx->kgkcxso;
}

extern "C" void kgkdes(kgsmp* ctx, kgkcx* cx) {
  if (!live(cx)) kgesic1(ctx, ctx->kgefac, KGK_E_DESTROY, KGENUM(addr(cx)));
  cx->kgkcxchk = 0;
  if (!kgkshared(cx)) {
    kghfrh(ctx, &cx->kgkcxhp);
    kghfrf(ctx, ctx->kgsmpg, cx, kCtxName);
  } else if (cx->kgkcxso.kgssoown == nullptr) {
    kgkidel(ctx, cx);
  } else {
    // Deleted as the state object it is, by its type's operations.
    kgssdo(ctx, &cx->kgkcxso, nullptr);
  }
}

extern "C" uint32_t kgkgnb(kgsmp* ctx, kgkcx* cx) {
  if (!live(cx)) kgesic1(ctx, ctx->kgefac, KGK_E_NBUCKETS, KGENUM(addr(cx)));
  return cx->kgkcxnbk;
}

extern "C" kgkhd* kgkcon(kgsmp* ctx, kgkcx* cx) {
  if (!live(cx)) kgesic1(ctx, ctx->kgefac, KGK_E_CONNECT, KGENUM(addr(cx)));
  kgkhd* hd = static_cast<kgkhd*>(kghalf(ctx, ctx->kgsmpg, sizeof(kgkhd), 1, nullptr, kHandleName));
  hd->kgkhdchk = KGK_HDL_CHECK;
  hd->kgkhdcx = cx;
  return hd;
}

extern "C" void kgkdcn(kgsmp* ctx, kgkhd* hd) {
  if (hd == nullptr || hd->kgkhdchk != KGK_HDL_CHECK) kgesic1(ctx, ctx->kgefac, KGK_E_DISCONNECT, KGENUM(addr(hd)));
  hd->kgkhdchk = 0;
  kghfrf(ctx, ctx->kgsmpg, hd, kHandleName);
}

extern "C" uint32_t kgkrsvslot(kgsmp* ctx, kgkcx* cx) {
  if (!live(cx)) kgesic1(ctx, ctx->kgefac, KGK_E_RSV_CTX, KGENUM(addr(cx)));
  if (kgkforeign(ctx, cx)) kgesic1(ctx, ctx->kgefac, KGK_E_RSV_PROC, KGENUM(addr(cx)));
  if (cx->kgkcxnxt > cx->kgkcxnsl) kgesic2(ctx, ctx->kgefac, KGK_E_RSV_FULL, KGENUM(cx->kgkcxnxt), KGENUM(cx->kgkcxnsl));
  return cx->kgkcxnxt++;
}

extern "C" uint32_t kgkatke(kgsmp* ctx, kgkhd* hd, int generate, uint32_t classorkey, uint32_t slot,
                            void* const* value) {
  if (!live(hd) || !valid_slot(hd->kgkhdcx, slot)) {
    kgesic3(ctx, ctx->kgefac, KGK_E_INS_ARGS, KGENUM(addr(hd)), KGENUM(slot),
            KGENUM(hd != nullptr ? addr(hd->kgkhdcx) : 0));
  }
  kgkcx* cx = hd->kgkhdcx;
  if (kgkforeign(ctx, cx)) kgesic2(ctx, ctx->kgefac, KGK_E_INS_PROC, KGENUM(addr(hd)), KGENUM(addr(cx)));
  uint32_t key;
  int32_t* counter;
  if (generate != 0) {
    const uint32_t cls = classorkey & 0xffu;
    counter = &cx->kgkcxcls[cls];
    if (*counter == -1) *counter = 1;
    if (*counter == 0) kgesic1(ctx, ctx->kgefac, KGK_E_GEN_CHOSEN, KGENUM(cls));
    // A number past 24 bits would run into the class byte and repeat
    // another class's keys: a used-up class generates no more.
    if (static_cast<uint32_t>(*counter) > KGK_NUMBER_MAX) {
      kgesic2(ctx, ctx->kgefac, KGK_E_GEN_CHOSEN, KGENUM(cls), KGENUM(static_cast<uint32_t>(*counter)));
    }
    key = (cls << KGK_CLASS_SHIFT) + static_cast<uint32_t>(*counter);
  } else {
    key = classorkey;
    counter = &cx->kgkcxcls[key >> KGK_CLASS_SHIFT];
    if (*counter == -1) *counter = 0;
    if (*counter > 0) kgesic1(ctx, ctx->kgefac, KGK_E_CHOOSE_GEN, KGENUM(key));
    if (find(cx, key) != nullptr) kgesic1(ctx, ctx->kgefac, KGK_E_DUPLICATE, KGENUM(key));
  }

  kgkent* e;
  if (cx->kgkcxfre.kgglknxt != &cx->kgkcxfre) {
    kgglk* l = cx->kgkcxfre.kgglknxt;
    unlink(l);
    e = entry_of(l);
    memset(e->kgkentval, 0, sizeof(void*) * cx->kgkcxnsl);
  } else {
    e = static_cast<kgkent*>(kghalp(ctx, &cx->kgkcxhp, cx->kgkcxesz, 1, nullptr, kEntryName));
    e->kgkentval = reinterpret_cast<void**>(e + 1);
    kgglkini(&e->kgkentlnk);
  }
  e->kgkentkey = key;
  if (generate != 0) (*counter)++;
  if (value != nullptr) e->kgkentval[slot - 1] = *value;
  latch(ctx, cx, &kgsms::kgkla4);
  push_head(&cx->kgkcxbkt[key % cx->kgkcxnbk], &e->kgkentlnk);
  unlatch(ctx, cx);
  return key;
}

extern "C" uint32_t kgkalo(kgsmp* ctx, kgkhd* hd, uint32_t cls, uint32_t slot, void* const* value) {
  return kgkatke(ctx, hd, 1, cls, slot, value);
}

extern "C" uint32_t kgkins(kgsmp* ctx, kgkhd* hd, uint32_t key, uint32_t slot, void* const* value) {
  return kgkatke(ctx, hd, 0, key, slot, value);
}

extern "C" int kgklookup(kgsmp* ctx, kgkhd* hd, uint32_t key, uint32_t slot, void** value, uint32_t op) {
  if (!live(hd) || !valid_slot(hd->kgkhdcx, slot) || value == nullptr) {
    kgesic4(ctx, ctx->kgefac, KGK_E_LOOKUP, KGENUM(addr(hd)), KGENUM(slot), KGENUM(addr(value)),
            KGENUM(hd != nullptr ? addr(hd->kgkhdcx) : 0));
  }
  kgkcx* cx = hd->kgkhdcx;
  // The owner is the only writer: it reads without the latch unless asked.
  const bool latched = kgkshared(cx) && (kgkforeign(ctx, cx) || (op & KGK_LOOKUP_LATCH) != 0);
  if (latched) kgklget(ctx, cx->kgkcxlat, &ctx->kgsmsp->kgkla2);
  kgkent* e = find(cx, key);
  if (e != nullptr) {
    if ((op & KGK_LOOKUP_READ) != 0) {
      *value = e->kgkentval[slot - 1];
    } else {
      e->kgkentval[slot - 1] = *value;
    }
  }
  if (latched) kgklfre(ctx, cx->kgkcxlat);
  return e != nullptr ? 1 : 0;
}

extern "C" void kgkdel(kgsmp* ctx, kgkhd* hd, uint32_t key) {
  if (!live(hd)) kgesic1(ctx, ctx->kgefac, KGK_E_DEL_HDL, KGENUM(addr(hd)));
  kgkcx* cx = hd->kgkhdcx;
  if (kgkforeign(ctx, cx)) kgesic2(ctx, ctx->kgefac, KGK_E_DEL_PROC, KGENUM(addr(hd)), KGENUM(key));
  kgkent* e = find(cx, key);
  if (e == nullptr) return;
  latch(ctx, cx, &kgsms::kgkla5);
  unlink(&e->kgkentlnk);
  push_head(&cx->kgkcxfre, &e->kgkentlnk);
  unlatch(ctx, cx);
}

extern "C" void kgkclrslot(kgsmp* ctx, kgkhd* hd, uint32_t slot) {
  if (!live(hd) || !valid_slot(hd->kgkhdcx, slot)) {
    kgesic2(ctx, ctx->kgefac, KGK_E_CLRSLOT, KGENUM(addr(hd)), KGENUM(slot));
  }
  kgkcx* cx = hd->kgkhdcx;
  latch(ctx, cx, &kgsms::kgkla6);
  for (uint32_t b = 0; b < cx->kgkcxnbk; b++) {
    kgglk* head = &cx->kgkcxbkt[b];
    for (kgglk* l = head->kgglknxt; l != head; l = l->kgglknxt) entry_of(l)->kgkentval[slot - 1] = nullptr;
  }
  unlatch(ctx, cx);
}
