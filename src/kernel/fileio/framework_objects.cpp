// The framework's pooled objects: taken from the owner's free list or made
// as permanent chunks, returned to the tail of that list, never freed
// singly. FIBs belong to the context (its heap and free list), every other
// type to the handle. Also the lookups of registered files and devices and
// the steps that several operations share.
#include <string.h>

#include "kernel/fileio/file_framework_internal.h"

namespace {

size_t fib_part() { return skgfrgsz(2); }
size_t mss_part() { return sizeof(skgfrmss); }
size_t iov_part() { return skgfrgsz(1); }
size_t riosb_part() { return skgfrgsz(3); }
size_t fil_part() { return skgfqgsz(2); }
size_t dev_part() { return skgfqgsz(1); }
size_t qiosb_part() { return skgfqgsz(3); }

// One object type: its comment, the record's size and the size of the
// operating-system part that follows it (none for the requests).
struct object_type {
  const char* comment;
  size_t size;
  size_t (*part)();
};

const object_type kTypes[KGFF_TYPES] = {
    {"KGFF FIB", sizeof(kgfffib), fib_part},
    {"KGFF MSS", sizeof(kgffmss), mss_part},
    {"KGFF IOV", sizeof(kgffiov), iov_part},
    {"KGFF RIOSB", sizeof(kgffrsb), riosb_part},
    {"KGFF FIL", sizeof(kgfffil), fil_part},
    {"KGFF DEV", sizeof(kgffdev), dev_part},
    {"KGFF QIOSB", sizeof(kgffqsb), qiosb_part},
    {"SKGFRRQ", sizeof(skgfrrq), nullptr},
    {"KGFFVRQ", sizeof(kgffvrq), nullptr},
};

// The parts follow the records without padding: every record is a whole
// number of pointer words and no part needs more alignment than a pointer.
static_assert(alignof(skgfrfib) <= alignof(void*) && alignof(skgfriov) <= alignof(void*) &&
                  alignof(skgfrsb) <= alignof(void*) && alignof(skgfrmss) <= alignof(void*) &&
                  alignof(skgfqfil) <= alignof(void*) && alignof(skgfqdev) <= alignof(void*) &&
                  alignof(skgfqsb) <= alignof(void*),
              "operating-system parts follow their records unpadded");

size_t part_size(uint32_t type) { return kTypes[type].part != nullptr ? kTypes[type].part() : 0; }

// The word just before the part: the record's last word.
void** part_word(void* obj, uint32_t type) {
  return reinterpret_cast<void**>(static_cast<char*>(obj) + kTypes[type].size - sizeof(void*));
}

kgglk* free_list(kgffhd* hd, uint32_t type) {
  return type == KGFF_T_FIB ? &hd->kgffhdcx->kgffcxfre : &hd->kgffhdfre[type];
}

// Clears record and part, keeping what ties them together: the link (made
// empty), the part pointer and a FIB's incarnation.
void clear(void* obj, uint32_t type) {
  const size_t part = part_size(type);
  uint32_t incarnation = 0;
  if (type == KGFF_T_FIB) incarnation = static_cast<kgfffib*>(obj)->kgfffibinc;
  memset(obj, 0, kTypes[type].size + part);
  if (part != 0) *part_word(obj, type) = static_cast<char*>(obj) + kTypes[type].size;
  if (type == KGFF_T_FIB) static_cast<kgfffib*>(obj)->kgfffibinc = incarnation;
  kgglkini(static_cast<kgglk*>(obj));
}

}  // namespace

extern "C" void* kgffalo(kgsmp* ctx, kgffhd* hd, uint32_t type, uint32_t clearit) {
  if (type > KGFF_T_LAST) kgesicu(ctx, ctx->kgefac, KGFF_E_ALO_TYPE, 1, KGENUM(type));
  kgglk* list = free_list(hd, type);
  if (!kgfflempty(list)) {
    kgglk* l = list->kgglknxt;
    kgfflrm(l);
    if (clearit != 0) clear(l, type);
    return l;
  }
  kghds* heap = type == KGFF_T_FIB ? &hd->kgffhdcx->kgffcxhp : &hd->kgffhdhp->kgffhhpds;
  // A new object is always cleared: its words are never left to chance.
  void* obj = kghalp(ctx, heap, kTypes[type].size + part_size(type), 1, nullptr, kTypes[type].comment);
  clear(obj, type);
  if (type == KGFF_T_FIB) static_cast<kgfffib*>(obj)->kgfffibinc = 1;
  return obj;
}

extern "C" void kgfffre(kgsmp* ctx, kgffhd* hd, uint32_t type, void* obj) {
  if (type > KGFF_T_LAST) kgesicu(ctx, ctx->kgefac, KGFF_E_FRE_TYPE, 1, KGENUM(type));
  if (obj == nullptr) return;
  switch (type) {
    case KGFF_T_FIB:
      static_cast<kgfffib*>(obj)->kgfffibinc++;
      break;
    case KGFF_T_IOV: {
      kgffiov* iov = static_cast<kgffiov*>(obj);
      if (iov->kgffiovmss != nullptr) {
        kgfffre(ctx, hd, KGFF_T_MSS, iov->kgffiovmss);
        iov->kgffiovmss = nullptr;
      }
      break;
    }
    case KGFF_T_DEV: {
      kgffdev* dev = static_cast<kgffdev*>(obj);
      if (dev->kgffdevfil != nullptr) {
        kgfffre(ctx, hd, KGFF_T_FIL, dev->kgffdevfil);
        dev->kgffdevfil = nullptr;
      }
      break;
    }
    default:
      break;
  }
  // Off whatever list holds it (an IOV: the open-file list), then onto the
  // free list's tail.
  kgglk* l = static_cast<kgglk*>(obj);
  if (kgfflinked(l)) kgfflrm(l);
  kgffladd(free_list(hd, type), l);
}

extern "C" kgfffib* kgffgfib(kgsmp* ctx, kgffhd* hd, uint32_t key) {
  void* value = nullptr;
  if (kgklookup(ctx, hd->kgffhdfth, key, static_cast<uint32_t>(hd->kgffhdfsl), &value, KGK_LOOKUP_READ) == 0 ||
      value == nullptr) {
    kgesicu(ctx, ctx->kgefac, KGFF_E_NO_FIB, 1, KGENUM(key));
  }
  return static_cast<kgfffib*>(value);
}

extern "C" kgffdev* kgffgdev(kgsmp* ctx, kgffhd* hd, uint32_t key) {
  void* value = kgffown(ctx, hd, key);
  if (value == nullptr) kgesicu(ctx, ctx->kgefac, KGFF_E_NO_DEV, 1, KGENUM(key));
  return static_cast<kgffdev*>(value);
}

void* kgffown(kgsmp* ctx, kgffhd* hd, uint32_t key) {
  void* value = nullptr;
  if (kgklookup(ctx, hd->kgffhdoth, key, static_cast<uint32_t>(hd->kgffhdosl), &value, KGK_LOOKUP_READ) == 0) {
    return nullptr;
  }
  return value;
}

int kgffiovcls(kgsmp* ctx, kgffiov* iov, slerc* err) {
  kgffpga* pga = kgffpgap(ctx);
  skgfcfi(err, pga->kgffpgrc, iov->kgffiovos);
  if (err->slercoer != 0) return 0;
  if (pga->kgffpgnopen > 0) pga->kgffpgnopen--;
  return 1;
}

namespace {
uint32_t wait_event(kgsmp* ctx, int which) {
  return static_cast<uint32_t>(which == KGFF_EV_OPEN ? ctx->kgsmsp->kgffof : ctx->kgsmsp->kgffif);
}
}  // namespace

void kgffbwait(kgsmp* ctx, int which, void* object, const char* name, uint32_t kind) {
  const skgcb* cb = kgffcbp(ctx);
  if (ctx->kgsmsp == nullptr || cb == nullptr || cb->beginwait_skgcb == nullptr) return;
  cb->beginwait_skgcb(ctx, wait_event(ctx, which), object, name, kind);
}

void kgffewait(kgsmp* ctx, int which) {
  const skgcb* cb = kgffcbp(ctx);
  if (ctx->kgsmsp == nullptr || cb == nullptr || cb->endwait_skgcb == nullptr) return;
  cb->endwait_skgcb(ctx, wait_event(ctx, which), nullptr, nullptr, 0);
}
