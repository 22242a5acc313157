// Objects and their data blocks: allocating an object in a heap of its
// own, pinning the data blocks a pin asks for, loading the missing ones
// through the client's load callback under a load lock, and freeing blocks,
// tables, contents and whole objects. Private handles get private objects
// in the call heap, without latches, load locks or pools.
#include "kernel/libcache/frame_heaps.h"
#include "kernel/libcache/libcache_internal.h"

namespace {

// Allocation flags of object records, descriptors and their heaps.
constexpr uint32_t kClearFree = KGH_CLEAR | KGH_FREEABLE;
// Type 10: an object dropped for good.
constexpr int8_t kNexs = 10;
// Status 5: invalid.
constexpr int8_t kInvalid = 5;
// Namespace whose block 0 is made by the cache itself.
constexpr int8_t kSelfMade = 127;

// The object record with block 0's descriptor behind it.
constexpr size_t kObjectBytes = (sizeof(kglob) + alignof(kglda) - 1) / alignof(kglda) * alignof(kglda);
// One allocation covers both records, so the object and block 0's descriptor are created and freed
// together.
constexpr size_t kObjectAlloc = kObjectBytes + sizeof(kglda);
constexpr size_t kHeapBytes = KGHDS_SIZE(1);

// True when the host supplies a latch-get callback. Without one, kglobal and kglobld leave a
// heap's kghdsrec untouched.
bool host_latches(kgsmp* ctx) { return kgsfslot(ctx, KGSF_LATGET)->kgsfvlgt != nullptr; }

// Answers from the object's flags alone: either non-existence is recorded, or the object exists
// with type 10. kglobld and kglobpc then mark the requested blocks as loaded without running the
// client's callback.
bool nothing_to_load(const kglob* ob) {
  return (ob->kglobflg & KGLOB_NEX) != 0 || ((ob->kglobflg & KGLOB_EXS) != 0 && ob->kglobtyp == kNexs);
}

// Starts a heap of one bucket; recreatable (the object-heap callback) when
// it hangs under the shared heap.
void start_heap(kgsmp* ctx, kghds* heap, kghds* parent, bool recreatable, const char* name) {
  kghini(ctx, heap, KGLOB_EXTSIZE, parent, KGSMV_NONE, recreatable ? KGSMV_KGLHPD : KGSMV_NONE, KGSMV_NONE, 1,
         nullptr, nullptr, 0, name);
}

// Lays out a new object in its block-0 heap.
kglob* place_object(kgsmp* ctx, kglhd* hd, kghds* heap, void* latch) {
  int32_t got = 0;
  // The address goes straight into the handle's object field. The chunk is asked for cleared, so
  // the fields not set below start at zero. Private handles pass a null latch.
  kghalo(ctx, heap, kObjectAlloc, KGH_MINISSIZE, &got, reinterpret_cast<void**>(&hd->kglhdobj), kClearFree,
         latch, "kglob");
  kglob* ob = hd->kglhdobj;
  kglda* d0 = reinterpret_cast<kglda*>(reinterpret_cast<char*>(ob) + kObjectBytes);
  // The descriptor names the heap it lives in itself. Freeing that heap therefore destroys the
  // object record and this descriptor, which kglobf0 has to allow for.
  d0->kgldahds = heap;
  ob->kglobdat[0] = d0;
  kgglkini(&ob->kglobown);
  kgglkini(&ob->kglobwat);
  ob->kglobhdl = hd;
  return ob;
}

// A data block's descriptor from block 0's heap.
kglda* new_descriptor(kgsmp* ctx, kglob* ob, int i, void* latch) {
  int32_t got = 0;
  kghalo(ctx, ob->kglobdat[0]->kgldahds, sizeof(kglda), KGH_MINISSIZE, &got,
         reinterpret_cast<void**>(&ob->kglobdat[i]), kClearFree, latch, "kglda");
  return ob->kglobdat[i];
}

// A data block's heap: in process memory for a block the request keeps
// there, else from block 0's heap under the shared heap.
void new_block_heap(kgsmp* ctx, kglob* ob, kglda* da, bool process, bool priv, void* latch) {
  int32_t got = 0;
  if (process) {
    kghalo(ctx, ctx->kgsmpg, kHeapBytes, KGH_MINISSIZE, &got, reinterpret_cast<void**>(&da->kgldahds), kClearFree,
           nullptr, "library cache");
    // Records that the heap header itself is process memory. kgldafr reads this to give the header
    // back to the process heap, and kglobpn to restart the heap under the right parent.
    da->kgldaflg |= KGLDA_PGAHDS;
    start_heap(ctx, da->kgldahds, ctx->kgsmpg, false, "library cache");
    return;
  }
  kghds* heap0 = ob->kglobdat[0]->kgldahds;
  kghalo(ctx, heap0, kHeapBytes, KGH_MINISSIZE, &got, reinterpret_cast<void**>(&da->kgldahds), kClearFree, latch,
         "kgldahds");
  // The header of a private block's heap comes from block 0's heap, but its extents come from that
  // heap's parent, the call heap, so the two heaps are siblings for their extents.
  if (priv) {
    start_heap(ctx, da->kgldahds, heap0->kghdsprt, false, kglcom(ctx, "KGL data block"));
    return;
  }
  // A shared block's heap takes page-aligned extents while heap protection
  // is on, so that its pages can be made read-only once it is unpinned.
  kglhin(ctx, da, KGLOB_EXTSIZE, kglcom(ctx, "KGL data block"));
}

// The names of the object being loaded, in the words the heap manager
// reports when it runs out of memory.
struct name_words {
  const char* text;
  int32_t len;
  uint32_t hash;
};

// Uses the handle's own name, or the name of the descriptor's handle when the first has none. With
// neither, the words already in place stay. The text pointer is borrowed from the name, not
// copied.
void set_name_words(kgsmp* ctx, const kglhd* hd, const kglds* ds) {
  const kglna* na = hd->kglhdnam;
  if (na == nullptr && ds->kgldshdl != nullptr) na = ds->kgldshdl->kglhdnam;
  if (na == nullptr) return;
  ctx->kghpga.kghpghon = reinterpret_cast<const char*>(kglnatxt(const_cast<kglna*>(na)));
  ctx->kghpga.kghpghol = static_cast<int32_t>(na->kglnaobl);
  ctx->kghpga.kghpghhv = na->kglnahsh;
}

void restore_name_words(kgsmp* ctx, const name_words& w) {
  ctx->kghpga.kghpghon = w.text;
  ctx->kghpga.kghpghol = w.len;
  ctx->kghpga.kghpghhv = w.hash;
}

// Steps 4.1 to 4.4 of a load: count it and run the client's callback, or
// make the object here.
void run_load(kgsmp* ctx, kglhd* hd, kglds* ds, uint16_t wanted) {
  kglsg* sg = kglsgp(ctx);
  // The low four bits of the namespace pick the statistics slot, so namespace 127 counts in slot
  // 15.
  kglst* st = &sg->kglsgsta[hd->kglhdnsp & 0x0f];
  // A load counts when no block was loaded since the contents were last freed, or when a wanted
  // block was loaded before. With kglhdlmk 0x05, wanting 0x04 counts and wanting 0x02 does not.
  // From the handle's second counted load on, the reload statistic rises too.
  if (hd->kglhdlmk == 0 || (hd->kglhdlmk & wanted) != 0) {
    if (hd->kglhdldc >= 1) st->kglstrld++;
    hd->kglhdldc++;
  }
  if (hd->kglhdnsp == kSelfMade && (wanted & 1) != 0) {
    kglini(ctx, hd, KGLOB_EXS, 1, kSelfMade, nullptr, 0);
    return;
  }
  // The range test comes before the table access; a namespace outside the table is treated like
  // one without a callback.
  const kglsflodfn load = hd->kglhdnsp >= 0 && hd->kglhdnsp < KGL_NAMESPACES ? KGLSFI(ctx, kglsflod, hd->kglhdnsp)
                                                                              : nullptr;
  if (load != nullptr) {
    set_name_words(ctx, hd, ds);
    load(ctx, hd, ds);
  } else if ((wanted & 1) != 0) {
    // With no callback, a request for block 0 records the object as non-existent, so that
    // nothing_to_load can answer later requests.
    kglini(ctx, hd, KGLOB_NEX, 1, 0, nullptr, 0);
  }
}

// The out-of-shared-memory warning, with the object's name.
void oom_warning(kgsmp* ctx, kglhd* hd, const kglds* ds) {
  kgltrc(ctx, "\nWarning: out of shared memory loading library");
  kgltrc(ctx, " cache object [handle=%lx] ", reinterpret_cast<unsigned long>(hd));
  const kglhd* named = hd->kglhdnam != nullptr ? hd : ds->kgldshdl;
  kglna* na = named != nullptr ? named->kglhdnam : nullptr;
  if (na != nullptr) {
    uint8_t* t = kglnatxt(na);
    if (hd->kglhdnsp == 0) {
      // In namespace 0 the last byte of the text is left off and the output is capped at 512
      // bytes: length 0 prints nothing, 41 prints 40 bytes, 601 prints 512.
      const size_t n = na->kglnaobl == 0 ? 0 : na->kglnaobl - 1 < 512 ? na->kglnaobl - 1 : 512;
      const kgsfoutfn out = kgsfslot(ctx, KGSF_OUT)->kgsfvout;
      if (out != nullptr) out(ctx, t, n);
    } else {
      // The name's pieces lie end to end without separators: object, owner, link, then a fourth
      // piece. For "TABUSRLNK" with lengths 3, 3 and 3 the output starts "USR.TAB@LNK". The
      // explicit lengths are needed because no piece has its own terminator.
      const uint8_t* own = t + na->kglnaobl;
      const uint8_t* lnk = own + na->kglnaowl;
      const uint8_t* fourth = lnk + na->kglnadll;
      kgltrc(ctx, "%.*s%s%.*s%s%.*s %.*s\n", static_cast<int>(na->kglnaowl), own, na->kglnaowl != 0 ? "." : "",
             static_cast<int>(na->kglnaobl), t, na->kglnadll != 0 ? "@" : "", static_cast<int>(na->kglnadll), lnk,
             static_cast<int>(na->kglnao1l), fourth);
    }
  }
  kgltrc(ctx, "\n");
}

// The load inside an error frame: 0 when it completed, else the error.
int protected_load(kgsmp* ctx, kglhd* hd, kglds* ds, uint16_t wanted) {
  kgefr fr;
  // slgset gives 0 on the direct pass. A non-zero result is the arrival after an error inside
  // run_load, and the error number goes to the caller, which must still drop its load lock.
  if (slgset(&fr.kgefrjbf) != 0) return kgegec(ctx, 1);
  kgefrpsh(ctx, &fr);
  run_load(ctx, hd, ds, wanted);
  // fr lives in this call's stack frame, so on normal completion it must leave the error chain
  // before the function returns.
  kgefrpop(ctx, &fr);
  return 0;
}

// Gives back the free extents of the loaded blocks' heaps.
void trim_blocks(kgsmp* ctx, kglob* ob, uint16_t loaded) {
  for (int i = 0; i < KGL_DATABLOCKS; i++) {
    kglda* da = ob->kglobdat[i];
    // Bit i stands for block i: a mask of 0x05 trims blocks 0 and 2. Blocks without a descriptor
    // or a heap are passed over.
    if ((loaded & (1u << i)) == 0 || da == nullptr || da->kgldahds == nullptr) continue;
    if ((da->kgldahds->kghdsflg & KGHDS_INIT) != 0 && da->kgldahds->kghdsprt != nullptr) kghfru(ctx, da->kgldahds);
  }
}

// Walks a two-level table and clears the references in it. Each entry must begin with a kglrf,
// since the slot is cast to one. Block pointers and slots stay in the table; with count false the
// entry count stays as well, so positions remain valid.
void clear_refs(kgsmp* ctx, kgltb* tb, int32_t latch, bool count) {
  for (uint32_t n = 0; n < tb->kgltbcnt && tb->kgltbtab != nullptr; n++) {
    // Entry 35 is slot 3 of block 2, as 35 / 16 = 2 and 35 % 16 = 3.
    void** block = static_cast<void**>(tb->kgltbtab[n / KGLTB_BLOCK]);
    if (block == nullptr) continue;
    kglrf* rf = static_cast<kglrf*>(block[n % KGLTB_BLOCK]);
    if (rf != nullptr && rf->kglrfhdl != nullptr) kglrfcl(ctx, rf, latch);
  }
  if (count) tb->kgltbcnt = 0;
}

}  // namespace

// The descriptor must start aligned and behind the whole record. With a record of 100 bytes and an
// alignment of 8, the rounding gives (100 + 7) / 8 * 8 = 104.
static_assert(kObjectBytes % alignof(kglda) == 0 && kObjectBytes >= sizeof(kglob));

extern "C" {

// Creates the object of a handle whose latch the caller holds. The latch's recovery record 0 stays
// open from before the heap is obtained until the handle points to the finished object.
kglob* kglobal(kgsmp* ctx, kglhd* hd) {
  kglsg* sg = kglsgp(ctx);
  const int32_t l = hd->kglhdlat;
  kgllatchk(ctx, l, "kglobal", hd);
  void* latch = kgllatp(ctx, l);
  kgllc* rc = kgllcp(sg, l, 0);
  kgllcset(ctx, rc, KGLLC_OBHEAP);
  rc->kgllcub4 = static_cast<uint32_t>(l);
  // The heap's address is written into the recovery record itself, so the record names the heap
  // before any object hangs on the handle.
  kghxal(ctx, sg->kglsgdfr[l], &rc->kgllcpt2, KGHXF_TAG);
  kghds* heap = static_cast<kghds*>(rc->kgllcpt2);
  // A heap that arrives already initialised keeps its set-up and is not started a second time.
  if ((heap->kghdsflg & KGHDS_INIT) == 0) start_heap(ctx, heap, kgsshp(ctx), true, kglcom(ctx, "KGL objects"));
  // Under an exclusive pin (mode 3) the heap begins without the shared setting; kglobld puts it on
  // once the load has finished.
  if (host_latches(ctx)) heap->kghdsrec = hd->kglhdpmd == 3 ? 0 : KGHDS_SHARED;
  kglob* ob = place_object(ctx, hd, heap, latch);
  rc->kgllcopr = 0;
  return ob;
}

// Pins the wanted blocks for pn, creating the object if needed, and then loads what is absent
// unless load is 0. Takes the handle's latch itself; with load 0, and when the blocks are already
// present, it returns with that latch still held.
void kglobpn(kgsmp* ctx, kglpn* pn, kglds* ds, int load) {
  kglsg* sg = kglsgp(ctx);
  kglhd* hd = pn->kglpnhdl;
  const int32_t l = hd->kglhdlat;
  void* latch = kgllatp(ctx, l);
  kgllatget(ctx, l, &ctx->kgsmsp->kgl2l11);
  kglob* ob = hd->kglhdobj;
  if ((pn->kglpndmk & 1) != 0) {
    // A pin that already claims block 0 must find the object there and its heap pinned; otherwise
    // the cache state is inconsistent and an internal error is raised.
    if (ob == nullptr || kghispih(ctx, ob->kglobdat[0]->kgldahds) == 0) {
      kgesicu(ctx, ctx->kgefac, KGL_E_BLOCK0, 1, KGENUM(hd));
    }
  } else {
    if (ob == nullptr) ob = kglobal(ctx, hd);
    kglpinheap(ctx, ob->kglobdat[0]->kgldahds, (ds->kgldsflg & 0x2000) != 0 ? 1 : 0);
    pn->kglpndmk |= 1;
  }
  const uint16_t wanted = ds->kgldsdmk;
  // Blocks this pin already holds are left out, so they are not counted twice: wanted 0x0d with
  // 0x01 held leaves 0x0c, blocks 2 and 3.
  const uint16_t missing = static_cast<uint16_t>(wanted & ~pn->kglpndmk);
  if (missing != 0) {
    kgllc* rc = kgllcp(sg, l, 0);
    kgllcset(ctx, rc, KGLLC_DBPIN);
    rc->kgllcpt1 = ob;
    if ((ob->kglobflg & (KGLOB_REA | KGLOB_NOA)) != 0 || ds->kgldspmk != 0) {
      uint32_t flag = 1;
      kglownkeep(ctx, pn->kglpnpar.kgsspobj.kgssoown, &flag);
    }
    // Starts at 1 because block 0 was pinned above.
    for (int i = 1; i < KGL_DATABLOCKS; i++) {
      const uint16_t bit = static_cast<uint16_t>(1u << i);
      if ((missing & bit) == 0) continue;
      kglda* da = ob->kglobdat[i];
      // A block with a pin count already has a usable heap, so one more pin just raises the count.
      // The heap work below is for the first pin.
      if (da != nullptr && da->kgldacnt != 0) {
        da->kgldacnt++;
        continue;
      }
      const bool process = (ds->kgldspmk & bit) != 0;
      if (da == nullptr) da = new_descriptor(ctx, ob, i, latch);
      da->kgldacnt = 1;
      if (da->kgldahds == nullptr) {
        new_block_heap(ctx, ob, da, process, false, latch);
      } else if ((da->kgldahds->kghdsflg & KGHDS_INIT) == 0) {
        if ((da->kgldaflg & KGLDA_PGAHDS) != 0) {
          start_heap(ctx, da->kgldahds, ctx->kgsmpg, false, "library cache");
        } else {
          kglhin(ctx, da, KGLOB_EXTSIZE, "library cache");
        }
      } else if ((da->kgldahds->kghdsflg & KGHDS_PAGEEXT) != 0 && (ob->kglobflg & KGLOB_NOA) != 0) {
        // The pages may be read-only since the last unpin and must be writable before the block is
        // changed.
        kghprh(ctx, da->kgldahds, KGSF_PROT_RW, latch);
      }
      // A block that is already loaded stays where it is, even when the request asks for process
      // memory. Blocks marked here are not pinned as shared heaps below.
      if (process && (hd->kglhddmk & bit) == 0) {
        da->kgldaflg |= KGLDA_PGA;
        pn->kglpnflg |= 0x2;
      }
      if ((da->kgldaflg & KGLDA_PGA) == 0) kglpinheap(ctx, da->kgldahds, 0);
    }
    // The pin claims the blocks after their heaps are ready, and the recovery record closes after
    // that.
    pn->kglpndmk |= wanted;
    rc->kgllcopr = 0;
  }
  if (load == 0) {
    // Without loading, the descriptor collects the pinned blocks in kgldssmk and keeps in kgldsdmk
    // those still to be loaded: wanted 0x0d with 0x05 loaded leaves 0x08.
    ds->kgldssmk |= wanted;
    ds->kgldsdmk = static_cast<uint16_t>(wanted & ~hd->kglhddmk);
    return;
  }
  kglst* st = &sg->kglsgsta[hd->kglhdnsp & 0x0f];
  st->kglstpin++;
  if ((wanted & ~(hd->kglhddmk | ds->kgldssmk)) == 0) {
    // A forced reload needs an uncounted pin and an object that is not invalid. It is counted as a
    // pin but not as a hit.
    if ((ds->kgldspfl & 0x1) != 0 && pn->kglpncnt == 0 && ob->kglobsta != kInvalid) {
      kglobld(ctx, ob, ds, pn, 1);
      return;
    }
    st->kglstpht++;
    return;
  }
  kglobld(ctx, ob, ds, pn, 0);
}

// Entered with the handle's latch held, which is given up before the client's callback runs.
// Unless the handle is pinned exclusively, a load lock covers the load. The block masks of the
// handle are updated after success, so a failed load does not mark its blocks as present.
void kglobld(kgsmp* ctx, kglob* ob, kglds* ds, kglpn* pn, int reload) {
  kglhd* hd = ob->kglobhdl;
  const int32_t l = hd->kglhdlat;
  if (reload == 1 && ob->kglobsta == kInvalid) return;
  if (reload == 0) {
    // Tested before nothing_to_load, so a forced reload also asks the client again about an object
    // recorded as non-existent.
    if ((ds->kgldspfl & 0x1) != 0 && pn != nullptr && pn->kglpncnt == 0 && ob->kglobsta != kInvalid) {
      reload = 1;
    } else if (nothing_to_load(ob)) {
      hd->kglhddmk |= ds->kgldsdmk;
      return;
    }
  }
  kgllatfre(ctx, l);
  const bool xpin = hd->kglhdpmd == 3;
  kglll* ll = nullptr;
  if (!xpin) {
    kgsso* owner = pn != nullptr ? &pn->kglpnpar.kgsspobj : nullptr;
    ll = kglllal(ctx, ob, ds->kgldsdmk, owner, reload);
    if (ll == nullptr) return;
  }
  // Keeps the full request while kgldsdmk is narrowed for the callback. With 0x07 requested and
  // 0x01 loaded, the callback sees 0x06, and 0x07 is put back afterwards. A reload passes 0x07
  // unchanged.
  ds->kgldssmk = ds->kgldsdmk;
  ds->kgldspin = pn;
  // A reload loads the blocks again even though they are present.
  if (reload == 0) ds->kgldsdmk = static_cast<uint16_t>(ds->kgldsdmk & ~hd->kglhddmk);
  // The callback may itself cause another load; saving the words lets the outer load's name come
  // back afterwards.
  const name_words saved = {ctx->kghpga.kghpghon, ctx->kghpga.kghpghol, ctx->kghpga.kghpghhv};
  const int err = protected_load(ctx, hd, ds, ds->kgldsdmk);
  restore_name_words(ctx, saved);
  if (err != 0) {
    // The load lock goes first, with kind 2 for a failed load, before the error is passed on. The
    // warning is written just for the out-of-shared-memory error with the event set to 10100.
    if (!xpin) kgllldl(ctx, ll, 2);
    const int32_t event = static_cast<int32_t>(KGLSF(ctx, kglsfprt));
    if (err == kgsfslot(ctx, KGSF_NOSGA)->kgsfvnum && event != 0 && kgsevlvl(ctx, event) == 10100) {
      oom_warning(ctx, hd, ds);
    }
    kgerse(ctx);
  }
  if ((ob->kglobflg & KGLOB_NEX) != 0 || ob->kglobtyp != 0) trim_blocks(ctx, ob, ds->kgldssmk);
  if (pn != nullptr && pn->kglpndmk != 0) kgllatget(ctx, l, &ctx->kgsmsp->kgl2l12);
  if (host_latches(ctx)) ob->kglobdat[0]->kgldahds->kghdsrec = KGHDS_SHARED;
  hd->kglhddmk |= ds->kgldssmk;
  // kglhdlmk gathers the blocks ever loaded since the contents were last freed; run_load uses it
  // to recognise reloads.
  hd->kglhdlmk |= hd->kglhddmk;
  ds->kgldsdmk = ds->kgldssmk;
  ds->kgldspin = nullptr;
  ds->kgldssmk = 0;
  if (!xpin) {
    kgllatfre(ctx, l);
    kgllldl(ctx, ll, 1);
  }
}

// The counterpart of kglobpn and kglobld for private handles. The object and its blocks live in
// the call heap and the load runs without a load lock or an error frame, so an error goes directly
// to the caller's frame.
void kglobpc(kgsmp* ctx, kglpn* pn, kglds* ds, int load) {
  kglhd* hd = pn->kglpnhdl;
  const uint16_t wanted = ds->kgldsdmk;
  const uint16_t missing = static_cast<uint16_t>(wanted & ~pn->kglpndmk);
  if (missing != 0) {
    kglob* ob = hd->kglhdobj;
    if (ob == nullptr) {
      kghds* call = kglcheap(ctx);
      kghds* heap = nullptr;
      int32_t got = 0;
      kghalo(ctx, call, kHeapBytes, KGH_MINISSIZE, &got, reinterpret_cast<void**>(&heap), kClearFree, nullptr,
             "library cache");
      start_heap(ctx, heap, call, false, "library cache");
      ob = place_object(ctx, hd, heap, nullptr);
      // kglobf0 reads this flag to return the heap header to its parent heap instead of the
      // latch's free list.
      ob->kglobdat[0]->kgldaflg = KGLDA_PRIVATE;
    }
    for (int i = 1; i < KGL_DATABLOCKS; i++) {
      if ((missing & (1u << i)) == 0) continue;
      kglda* da = ob->kglobdat[i] != nullptr ? ob->kglobdat[i] : new_descriptor(ctx, ob, i, nullptr);
      if (da->kgldahds == nullptr) new_block_heap(ctx, ob, da, false, true, nullptr);
      // Set rather than raised, unlike in kglobpn.
      da->kgldacnt = 1;
      da->kgldaflg = KGLDA_PRIVATE;
    }
    pn->kglpndmk |= wanted;
  }
  if (load == 0) {
    ds->kgldssmk |= wanted;
    ds->kgldsdmk = static_cast<uint16_t>(wanted & ~hd->kglhddmk);
    return;
  }
  if ((wanted & ~(hd->kglhddmk | ds->kgldssmk)) == 0) return;
  kglob* ob = hd->kglhdobj;
  if (nothing_to_load(ob)) {
    hd->kglhddmk |= wanted;
    return;
  }
  ds->kgldssmk = wanted;
  ds->kgldspin = pn;
  ds->kgldsdmk = static_cast<uint16_t>(wanted & ~hd->kglhddmk);
  run_load(ctx, hd, ds, ds->kgldsdmk);
  if (ob->kglobtyp != 0) trim_blocks(ctx, ob, ds->kgldssmk);
  hd->kglhddmk |= ds->kgldssmk;
  hd->kglhdlmk |= hd->kglhddmk;
  ds->kgldsdmk = ds->kgldssmk;
  ds->kgldspin = nullptr;
  ds->kgldssmk = 0;
}

// Empties one data block but keeps its descriptor. Heaps involving process memory have their
// extents freed only when freepriv is set; otherwise those extents are left alone.
void kgldafr(kgsmp* ctx, kglda* da, int freepriv, int32_t latch) {
  da->kgldaptr = nullptr;
  da->kgldachg = 0;
  kghds* heap = da->kgldahds;
  if (heap == nullptr) return;
  if ((da->kgldaflg & (KGLDA_PGAHDS | KGLDA_PGA)) == 0 || freepriv != 0) {
    // Freeing writes into the heap, so page-aligned extents are made writable first.
    if ((heap->kghdsflg & KGHDS_PAGEEXT) != 0) kghprh(ctx, heap, KGSF_PROT_RW, kgllatw(ctx, latch));
    kghfrh(ctx, heap);
  }
  if ((da->kgldaflg & KGLDA_PGAHDS) != 0) {
    if (freepriv != 0) {
      kghfre(ctx, ctx->kgsmpg, reinterpret_cast<void**>(&da->kgldahds), KGH_FREEABLE, "library cache");
      da->kgldaflg &= static_cast<uint8_t>(~KGLDA_PGAHDS);
    }
  } else if ((da->kgldaflg & KGLDA_PGA) != 0) {
    // The header is not process memory here although the block's contents are. Zeroing it clears
    // KGHDS_INIT, so the next first pin starts the heap afresh.
    memset(heap, 0, kHeapBytes);
  }
}

// Frees an object's contents but leaves its record and block 0's heap. With whole set, the
// whole-cache latch must be held, otherwise the handle's own.
void kglobfr(kgsmp* ctx, kglob* ob, int freepriv, int whole) {
  kglhd* hd = ob->kglobhdl;
  const int32_t latch = whole != 0 ? kglsgp(ctx)->kglsgnlt : hd->kglhdlat;
  kgllatchk(ctx, latch, "kglobfr", ob);
  if ((ob->kglobflg & (KGLOB_EXS | KGLOB_NEX)) != 0) {
    // The client's free callback runs first, while the data blocks are still in place. The mask
    // keeps the type within the callback table.
    const kglsfhdlfn fre = KGLSFI(ctx, kglsffre, ob->kglobtyp & (KGL_OBJTYPES - 1));
    if (fre != nullptr) fre(ctx, hd);
  }
  ob->kglobdat[0]->kgldachg = 0;
  hd->kglhdlmk = 0;
  if ((ob->kglobflg & KGLOB_FRAMES) != 0) {
    kglfall(ctx, ob);
    ob->kglobflg &= static_cast<uint16_t>(~KGLOB_FRAMES);
  }
  kglobcl(ctx, ob, 1, whole);
  // Block 0 is skipped because its heap holds the object record still in use here.
  for (int i = 1; i < KGL_DATABLOCKS; i++) {
    if (ob->kglobdat[i] != nullptr) kgldafr(ctx, ob->kglobdat[i], freepriv, latch);
  }
  hd->kglhddmk = 0;
  if (kglunpinnable(hd)) {
    kglobunp0(ctx, ob);
    if (kglidle(hd)) kglhdrecr(ctx, hd);
  }
}

// Frees the object together with its heap. The recovery record first names the object while the
// contents go, then the heap, since the object record disappears with it.
void kglobf0(kgsmp* ctx, kglob* ob, int whole) {
  kglsg* sg = kglsgp(ctx);
  kglhd* hd = ob->kglobhdl;
  const int32_t l = hd->kglhdlat;
  kgllatchk(ctx, whole != 0 ? sg->kglsgnlt : l, "kglobf0", ob);
  kgllc* rc = whole != 0 ? &sg->kglsgplc[1] : kgllcp(sg, l, 1);
  kgllcset(ctx, rc, KGLLC_OBFREE);
  rc->kgllcpt1 = ob;
  kglobfr(ctx, ob, 1, whole);
  ob->kglobflg = 0;
  kglda* d0 = ob->kglobdat[0];
  // Read now because the descriptor lies inside the heap freed below. For the same reason the
  // heap's address is kept in the recovery record and both links between handle and object are cut
  // beforehand.
  const bool priv = (d0->kgldaflg & KGLDA_PRIVATE) != 0;
  kgllcset(ctx, rc, KGLLC_OBHEAP);
  rc->kgllcpt2 = d0->kgldahds;
  rc->kgllcub4 = static_cast<uint32_t>(l);
  hd->kglhdobj = nullptr;
  ob->kglobhdl = nullptr;
  kghds* heap = static_cast<kghds*>(rc->kgllcpt2);
  kghfrh(ctx, heap);
  if (priv) {
    kghfre(ctx, heap->kghdsprt, &rc->kgllcpt2, KGH_FREEABLE, "library cache");
  } else {
    // A shared heap goes back to the same per-latch list from which kglobal takes heaps.
    kghxfr(ctx, sg->kglsgdfr[l], &rc->kgllcpt2, KGHXF_TAG);
  }
  rc->kgllcopr = 0;
}

// Empties an object under the whole-cache latch but leaves its record attached to the handle, with
// the flags reset. An object being created is refused. Unlike kglobf0 it passes freepriv as 0, so
// process-memory blocks are not freed.
void kglobpg(kgsmp* ctx, kglob* ob) {
  kglsg* sg = kglsgp(ctx);
  kgllatchk(ctx, sg->kglsgnlt, "kglobpg", ob);
  if ((ob->kglobflg & KGLOB_CRT) != 0) kgesicu(ctx, ctx->kgefac, KGL_E_PURGECRT, 1, KGENUM(ob));
  kgllc* rc = &sg->kglsgplc[1];
  kgllcset(ctx, rc, KGLLC_OBFREE);
  rc->kgllcpt1 = ob;
  kglobfr(ctx, ob, 0, 1);
  ob->kglobflg = 0;
  rc->kgllcopr = 0;
}

// Clears the references in an object's tables and resets the entry counts. Without whole, the
// latch is found through the object's handle, so the call must come before kglobf0 cuts that link.
void kglobcl(kgsmp* ctx, kglob* ob, int all, int whole) {
  kglsg* sg = kglsgp(ctx);
  const int32_t latch = whole != 0 ? sg->kglsgnlt : ob->kglobhdl->kglhdlat;
  kgllatchk(ctx, latch, "kglobcl", ob);
  ob->kglobpad[0] &= static_cast<uint8_t>(~KGLOB_XLATCH);
  kglta* ta = ob->kglobtab;
  if (ta == nullptr) return;
  clear_refs(ctx, &ta->kgltadtb, latch, true);
  clear_refs(ctx, &ta->kgltartb, latch, true);
  // This table keeps its count, so its entries hold their positions while their references are
  // cleared.
  clear_refs(ctx, &ta->kgltactb, latch, false);
  ta->kgltaxtb.kgltbcnt = 0;
  ta->kgltattb.kgltbcnt = 0;
  if (all != 0) {
    // Zeroed entirely, block array pointer included, whereas the other tables reset here lose just
    // their count.
    memset(&ta->kgltaatb, 0, sizeof ta->kgltaatb);
    ta->kgltantb.kgltbcnt = 0;
  }
}

}  // extern "C"
