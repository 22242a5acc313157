// What the framework's own files share: where its areas are, the checks of
// its records, the list steps on its link words, and the steps that several
// operations take (looking up registered files, closing an open file,
// reporting a wait).
#ifndef MORVEX_KERNEL_FILEIO_FILE_FRAMEWORK_INTERNAL_H
#define MORVEX_KERNEL_FILEIO_FILE_FRAMEWORK_INTERNAL_H

#include "kernel/fileio/file_framework.h"

// Word n of the per-process area lies n pointer-sized words in: the layout
// is the word table's, only the word is wider.
#define KGFF_PGA_WORD(field, n) \
  static_assert(offsetof(kgffpga, field) == (n) * sizeof(void*), "per-process area word " #n)
KGFF_PGA_WORD(kgffpgvec, 0);
KGFF_PGA_WORD(kgffpgrc, 5);
KGFF_PGA_WORD(kgffpgqw, 8);
KGFF_PGA_WORD(kgffpgpoll, 9);
KGFF_PGA_WORD(kgffpggen, 15);
KGFF_PGA_WORD(kgffpgopen, 16);
KGFF_PGA_WORD(kgffpgnopen, 18);
KGFF_PGA_WORD(kgffpgntf, 22);
KGFF_PGA_WORD(kgffpgnarg, 23);
static_assert(sizeof(kgffpga) == 26 * sizeof(void*), "the per-process area is 26 words");
#undef KGFF_PGA_WORD

// An object with an embedded part ends with the pointer to it, so that the
// part follows straight after the object's last word.
#define KGFF_PART_LAST(type, field) \
  static_assert(offsetof(type, field) + sizeof(void*) == sizeof(type), #type "'s part pointer is its last word")
KGFF_PART_LAST(kgfffib, kgfffibid);
KGFF_PART_LAST(kgffmss, kgffmssos);
KGFF_PART_LAST(kgffiov, kgffiovos);
KGFF_PART_LAST(kgffrsb, kgffrsbos);
KGFF_PART_LAST(kgfffil, kgfffilos);
KGFF_PART_LAST(kgffdev, kgffdevos);
KGFF_PART_LAST(kgffqsb, kgffqsbos);
#undef KGFF_PART_LAST

// Every object starts with its link words.
static_assert(offsetof(kgfffib, kgfffiblnk) == 0 && offsetof(kgffiov, kgffiovlnk) == 0 &&
                  offsetof(kgffrsb, kgffrsblnk) == 0 && offsetof(kgffqsb, kgffqsblnk) == 0 &&
                  offsetof(kgffdev, kgffdevlnk) == 0 && offsetof(kgfffil, kgfffillnk) == 0 &&
                  offsetof(kgffmss, kgffmsslnk) == 0 && offsetof(kgffvrq, kgffvrqlnk) == 0 &&
                  offsetof(skgfrrq, skgfrrqlnk) == 0,
              "framework objects start with their link words");
// The heap's free-list bucket must sit straight after its descriptor.
static_assert(offsetof(kgffcx, kgffcxhpb) == offsetof(kgffcx, kgffcxhp) + sizeof(kghds),
              "a context's heap bucket follows its descriptor");
static_assert(offsetof(kgffhhp, kgffhhpb) == sizeof(kghds), "a handle's heap bucket follows its descriptor");
// A block request's link is the layer's own link type over the same two words.
static_assert(sizeof(skgfrlnk) == sizeof(kgglk), "the layers' links are two words");

// The per-process area.
static inline kgffpga* kgffpgap(kgsmp* ctx) { return static_cast<kgffpga*>(ctx->kgffpg); }

// The shared area, or null before kgffsgi.
static inline kgffsga* kgffsgap(kgsmp* ctx) {
  return ctx->kgsmsp != nullptr ? static_cast<kgffsga*>(ctx->kgsmsp->kgffsg) : nullptr;
}

// The host's callback record (slot 35), or null.
static inline const skgcb* kgffcbp(kgsmp* ctx) {
  return static_cast<const skgcb*>(kgsfslot(ctx, KGSF_FFOS)->kgsfvptr);
}

// This process's owner word: what the first kgsupg_ word points to.
static inline void* kgffownw(kgsmp* ctx) { return ctx->kgsupg[0]; }

static inline bool kgffcxlive(const kgffcx* cx) { return cx != nullptr && cx->kgffcxchk == KGFF_CX_CHECK; }
static inline bool kgffhdlive(const kgffhd* hd) { return hd != nullptr && hd->kgffhdchk == KGFF_HD_CHECK; }

// Lists of link words; an empty list's head points to itself.
static inline bool kgfflempty(const kgglk* head) { return head->kgglknxt == head; }
static inline void kgfflrm(kgglk* l) {
  l->kgglkprv->kgglknxt = l->kgglknxt;
  l->kgglknxt->kgglkprv = l->kgglkprv;
  kgglkini(l);
}
static inline void kgffladd(kgglk* head, kgglk* l) {  // at the tail
  l->kgglknxt = head;
  l->kgglkprv = head->kgglkprv;
  head->kgglkprv->kgglknxt = l;
  head->kgglkprv = l;
}
static inline void kgfflpush(kgglk* head, kgglk* l) {  // at the head
  l->kgglknxt = head->kgglknxt;
  l->kgglkprv = head;
  head->kgglknxt->kgglkprv = l;
  head->kgglknxt = l;
}
// 1 when the link is on some list (it does not point to itself).
static inline bool kgfflinked(const kgglk* l) { return l->kgglknxt != l; }

// The generic context that kgffpini was last given in this process: the
// state-object operations of shared contexts are called without one.
kgsmp* kgffpctx();

// Looks a key up in the handle's own table (its slot): the IOV or DEV
// stored there, or null.
void* kgffown(kgsmp* ctx, kgffhd* hd, uint32_t key);

// Closes an open IOV in the block-file layer; on success the process's
// open-file count drops and 1 is returned. The IOV stays where it is on
// the open-file list; the caller unlinks it.
int kgffiovcls(kgsmp* ctx, kgffiov* iov, slerc* err);

// Reports the beginning and the end of a wait to the host, when the shared
// part exists and the host gave the callbacks. The event is the shared
// part's kgffif_ word for identifications, kgffof_ for opens.
enum { KGFF_EV_IDENTIFY = 0, KGFF_EV_OPEN = 1 };
void kgffbwait(kgsmp* ctx, int which, void* object, const char* name, uint32_t kind);
void kgffewait(kgsmp* ctx, int which);

// Parameter words as what they hold.
template <typename T>
static inline T* kgffpp(const kgffprm* p, int i) {
  return reinterpret_cast<T*>(p->kgffprmw[i]);
}
static inline uint32_t kgffpn(const kgffprm* p, int i) { return static_cast<uint32_t>(p->kgffprmw[i]); }
template <typename T>
static inline void kgffrset(kgffres* r, int i, T* value) {
  r->kgffresw[i] = reinterpret_cast<uintptr_t>(value);
}
static inline void kgffrset(kgffres* r, int i, uintptr_t value) { r->kgffresw[i] = value; }
// A signed layer number (-1: unknown) as a result word.
static inline uintptr_t kgffsword(int32_t v) { return static_cast<uintptr_t>(static_cast<intptr_t>(v)); }

// The caller's error record in parameter word i, cleared; a caller that
// gave none gets the scratch record, so that no operation writes through
// a null pointer.
static inline slerc* kgfferr(const kgffprm* p, int i, slerc* scratch) {
  slerc* err = kgffpp<slerc>(p, i);
  if (err == nullptr) err = scratch;
  slseti(err);
  return err;
}

// Forgets the handle's cached open file.
static inline void kgffuncache(kgffhd* hd) {
  hd->kgffhdlkey = 0;
  hd->kgffhdliov = nullptr;
}

// The operations of kgffsubmit's table, one per row or group of rows.
#define KGFF_OPERATION(name) \
  void name(kgsmp* ctx, kgffhd* hd, uint32_t op, const kgffprm* p, kgffres* r, uint32_t mode, kgffcbk cb, void* arg)
KGFF_OPERATION(kgffop_create);      // 1
KGFF_OPERATION(kgffop_register);    // 2
KGFF_OPERATION(kgffop_release);     // 3
KGFF_OPERATION(kgffop_setmode);     // 4
KGFF_OPERATION(kgffop_getmode);     // 5
KGFF_OPERATION(kgffop_open);        // 6
KGFF_OPERATION(kgffop_close);       // 7
KGFF_OPERATION(kgffop_forcerw);     // 8
KGFF_OPERATION(kgffop_blksize);     // 9
KGFF_OPERATION(kgffop_name);        // 10
KGFF_OPERATION(kgffop_size);        // 11
KGFF_OPERATION(kgffop_sync);        // 12
KGFF_OPERATION(kgffop_delete);      // 13
KGFF_OPERATION(kgffop_resize);      // 18
KGFF_OPERATION(kgffop_refresh);     // 19
KGFF_OPERATION(kgffop_unit);        // 20
KGFF_OPERATION(kgffop_inject);      // 21
KGFF_OPERATION(kgffop_mirror);      // 22 to 26 and 43: the open file's volume calls
KGFF_OPERATION(kgffop_scanstart);   // 27
KGFF_OPERATION(kgffop_scannext);    // 28
KGFF_OPERATION(kgffop_scanname);    // 29
KGFF_OPERATION(kgffop_unsupported); // 30 to 33
KGFF_OPERATION(kgffop_asynccap);    // 34
KGFF_OPERATION(kgffop_noop);        // 35, 37, 39, 41
KGFF_OPERATION(kgffop_notavail);    // 36
KGFF_OPERATION(kgffop_changed);     // 38
KGFF_OPERATION(kgffop_checkkeys);   // 40
KGFF_OPERATION(kgffop_keeporder);   // 42
KGFF_OPERATION(kgffop_devalloc);    // 101
KGFF_OPERATION(kgffop_devcmd);      // 102
KGFF_OPERATION(kgffop_devrelease);  // 103
KGFF_OPERATION(kgffop_pcreate);     // 104
KGFF_OPERATION(kgffop_pretrieve);   // 105
KGFF_OPERATION(kgffop_pdelete);     // 108
KGFF_OPERATION(kgffop_pclose);      // 109
KGFF_OPERATION(kgffop_devcap);      // 110
KGFF_OPERATION(kgffop_devinfo);     // 111
KGFF_OPERATION(kgffop_devparams);   // 112
KGFF_OPERATION(kgffop_devtype);     // 113

#endif  // MORVEX_KERNEL_FILEIO_FILE_FRAMEWORK_INTERNAL_H
