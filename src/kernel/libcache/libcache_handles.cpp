// Handles: found or made by name in the hash table, made as anonymous
// children of an object or privately in the call heap, freed when idle
// (or set aside on the free list of their latch in instance mode), and the
// lists hanging on them kept in order: references from other objects'
// tables, broken null locks, invalidated dependents and keeps. Also the
// growth of an object's tables, 16 entries a block.
#include "kernel/libcache/libcache_callbacks.h"
#include "kernel/libcache/libcache_internal.h"

namespace {

// Handle chunks from the shared heap: cleared recreatable chunks of the
// handle callback, with the operation tag of the journal.
constexpr uint32_t kHeapHandle = KGH_CLEAR | 0x70000u | KGH_RECR | KGSMV_KGLHDD;
constexpr uint32_t kHeapHandleFree = 0x70000u | KGH_RECR;
// Stops the build if a header change shifts one of the combined bits, which would alter how handle
// chunks are allocated.
static_assert(kHeapHandle == (0x1073000u | 12u));
// Name pieces: cleared freeable chunks with the journal's tag.
constexpr uint32_t kPieceFlags = KGH_CLEAR | 0x10000u | KGH_FREEABLE;
static_assert(kPieceFlags == 0x1012000u);
// Table blocks and block-pointer arrays.
constexpr uint32_t kTableFlags = KGH_CLEAR | KGH_FREEABLE;
// Bytes of object name a handle chunk keeps at least.
constexpr size_t kNameKept = KGLNP_MINTEXT;
constexpr int8_t kInvalid = 5;

// Bytes of name text a handle must hold; it picks the pool or chunk size in kglhdal. The kglnmdow
// text is left out because store_name does not keep it.
size_t texts(const kglnm* nm) {
  return static_cast<size_t>(nm->kglnmobl) + nm->kglnmowl + nm->kglnmdll + nm->kglnmo1l;
}

// Full object-name length of a stored name.
uint32_t full_length(kgsmp* ctx, kglna* na) {
  return na->kglnannp != nullptr ? kglnao(ctx, na, nullptr, 0) : na->kglnaobl;
}

// The zero test comes first because an absent name part may have a null pointer.
bool same(const uint8_t* a, const uint8_t* b, size_t n) { return n == 0 || memcmp(a, b, n) == 0; }

// Compares the cheap fields first: hash and namespace, then the lengths, then the bytes. Equal
// lengths must be settled before any text is compared, since the byte counts below are taken from
// one side.
bool matches(kgsmp* ctx, kglhd* hd, const kglnm* nm, int32_t ns, uint32_t v) {
  kglna* na = hd->kglhdnam;
  if (na == nullptr || na->kglnahsh != v || hd->kglhdnsp != ns) return false;
  if (full_length(ctx, na) != nm->kglnmobl) return false;
  if (na->kglnaowl != nm->kglnmowl || na->kglnadll != nm->kglnmdll || na->kglnao1l != nm->kglnmo1l) return false;
  // A name split into pieces is compared by kglnaoc. Otherwise the stored bytes are the whole
  // name, and kglnaobl equals the length just checked.
  if (na->kglnannp != nullptr ? kglnaoc(ctx, na, nm->kglnmobj) != 0 : !same(kglnatxt(na), nm->kglnmobj, na->kglnaobl)) {
    return false;
  }
  // The other parts follow the stored bytes, the layout written by store_name, so the offsets here
  // must change together with that function.
  const uint8_t* own = kglnatxt(na) + na->kglnaobl;
  const uint8_t* lnk = own + na->kglnaowl;
  const uint8_t* fourth = lnk + na->kglnadll;
  return same(own, nm->kglnmown, nm->kglnmowl) && same(lnk, nm->kglnmdlk, nm->kglnmdll) &&
         same(fourth, nm->kglnmo1n, nm->kglnmo1l);
}

// An empty list is a head linked to itself, which the walks ending at the head depend on. A new
// handle needs this before anything is linked to it.
void init_lists(kglhd* hd) {
  kgglkini(&hd->kglhdlnk);
  kgglkini(&hd->kglhdref);
  kgglkini(&hd->kglhdlow);
  kgglkini(&hd->kglhdlwt);
  kgglkini(&hd->kglhdltm);
  kgglkini(&hd->kglhdpow);
  kgglkini(&hd->kglhdpwt);
  kgglkini(&hd->kglhdptm);
  kgglkini(&hd->kglhdfre);
}

// Copies the name into a new handle: as much of the object name as the
// chunk holds, the rest into pieces, then owner, link and fourth part.
void store_name(kgsmp* ctx, kglhd* hd, const kglnm* nm, uint32_t v, size_t stored, void* latch) {
  // The name record sits right behind the handle in the same chunk, so the chunk must have been
  // sized for both.
  kglna* na = reinterpret_cast<kglna*>(reinterpret_cast<char*>(hd) + sizeof(kglhd));
  hd->kglhdnam = na;
  na->kglnahsh = v;
  na->kglnaflg = 0;
  na->kglnaobl = static_cast<uint32_t>(stored);
  uint8_t* t = kglnatxt(na);
  if (stored != 0) memcpy(t, nm->kglnmobj, stored);
  size_t left = nm->kglnmobl - stored;
  const uint8_t* from = nm->kglnmobj + stored;
  kglnp** next = &na->kglnannp;
  while (left != 0) {
    const size_t ask = left + KGLNP_HDR;
    // Asks for all that is left but accepts a piece with kNameKept bytes of text. With 2000 bytes
    // left and a chunk with room for 1200, the piece takes 1200 and the next round asks for 800.
    const size_t least = ask < KGLNP_HDR + kNameKept ? ask : KGLNP_HDR + kNameKept;
    int32_t got = 0;
    // The address goes straight into the chain, so a piece is reachable from the handle as soon as
    // it exists, even if a later allocation fails.
    kghalo(ctx, kgsshp(ctx), ask, least, &got, reinterpret_cast<void**>(next), kPieceFlags, latch,
           kglcom(ctx, "KGL names"));
    // A reported size of 0, or one not below the request, counts as the full request, so the copy
    // cannot run past the text left.
    const size_t room = got > 0 && static_cast<size_t>(got) < ask ? static_cast<size_t>(got) : ask;
    kglnp* p = *next;
    p->kglnplen = static_cast<uint32_t>(room - KGLNP_HDR);
    memcpy(p->kglnpbuf, from, p->kglnplen);
    from += p->kglnplen;
    left -= p->kglnplen;
    next = &p->kglnpnxt;
  }
  uint8_t* at = t + stored;
  na->kglnaowl = nm->kglnmowl;
  if (nm->kglnmowl != 0) memcpy(at, nm->kglnmown, nm->kglnmowl);
  at += nm->kglnmowl;
  na->kglnadll = nm->kglnmdll;
  if (nm->kglnmdll != 0) memcpy(at, nm->kglnmdlk, nm->kglnmdll);
  at += nm->kglnmdll;
  na->kglnao1l = nm->kglnmo1l;
  if (nm->kglnmo1l != 0) memcpy(at, nm->kglnmo1n, nm->kglnmo1l);
  // The timestamp is optional; the flag tells readers that kglnatim was filled in.
  if (nm->kglnmtim != nullptr) {
    memcpy(na->kglnatim, nm->kglnmtim, sizeof na->kglnatim);
    na->kglnaflg |= KGLNA_TIM;
  }
}

// Grows the hash table under the whole-cache latch, all child latches
// dropped first.
void grow_table(kgsmp* ctx) {
  kglfal(ctx);
  kglwlget(ctx, &ctx->kgsmsp->kglla01);
  kglhtgr(ctx);
  kglwlfre(ctx);
}

// Two steps: the block, then the entry in it. With 16 entries a block, entry 37 is number 5 of
// block 2. The index must be below kgltbsiz, or there is no block to read.
kglrf*& table_slot(kgltb* tb, uint32_t n) {
  return reinterpret_cast<kglrf**>(tb->kgltbtab[n / KGLTB_BLOCK])[n % KGLTB_BLOCK];
}

// Made on first use in the heap of data block 0, which must exist. The chunk comes cleared, so the
// tables start with size and count 0 and kgltba adds the first block.
kglta* tables_of(kgsmp* ctx, kglob* ob, void* latch) {
  if (ob->kglobtab == nullptr) {
    int32_t got = 0;
    kghalo(ctx, ob->kglobdat[0]->kgldahds, sizeof(kglta), KGH_MINISSIZE, &got,
           reinterpret_cast<void**>(&ob->kglobtab), kTableFlags, latch, "kglta");
  }
  return ob->kglobtab;
}

// Gives the entry at pos, creating it when the slot is null. The block must exist already, so
// callers run kgltba first.
kglrf* slot_reference(kgsmp* ctx, kglob* ob, kgltb* tb, uint32_t pos, void* latch) {
  kglrf*& slot = table_slot(tb, pos);
  if (slot == nullptr) {
    int32_t got = 0;
    kghalo(ctx, ob->kglobdat[0]->kgldahds, sizeof(kglrf), KGH_MINISSIZE, &got, reinterpret_cast<void**>(&slot),
           kTableFlags, latch, "kglrf");
    kgglkini(&slot->kglrflnk);
  }
  // The count is one past the highest entry used, not the number of entries. Filling position 5 at
  // count 3 makes it 6 and may leave 3 and 4 null, so readers have to test for null.
  if (pos >= tb->kgltbcnt) tb->kgltbcnt = static_cast<uint16_t>(pos + 1);
  return slot;
}

// Handle dump and event request ahead of an internal error about a handle.
// The pool a handle's chunk came from: by its size class, the anonymous
// pool for a handle without a name; null for a chunk of the shared heap.
kghxf* handle_pool(kglsg* sg, const kglhd* hd) {
  const int32_t l = hd->kglhdlat;
  // The size flags were set by kglhdal when the chunk was taken. They must stay unchanged for the
  // handle's life, or the chunk goes back to the wrong pool.
  if ((hd->kglhdflg & KGLHD_SML) != 0) return sg->kglsgsfr[l];
  if ((hd->kglhdflg & KGLHD_MED) != 0) return sg->kglsgmfr[l];
  if ((hd->kglhdflg & KGLHD_LRG) != 0) return sg->kglsgrfr[l];
  if (hd->kglhdnam == nullptr) return sg->kglsgafr[l];
  return nullptr;
}

// Gives a handle's chunk (*slot, cleared) back to its pool, or frees it to
// heap (the shared heap when null): 1 when it went to a heap.
int give_back_handle(kgsmp* ctx, kghds* heap, kghxf* pool, void** slot) {
  if (pool != nullptr) {
    kghxfr(ctx, pool, slot, KGHXF_TAG);
    return 0;
  }
  kghfre(ctx, heap != nullptr ? heap : kgsshp(ctx), slot, kHeapHandleFree, "KGL handles");
  return 1;
}

}  // namespace

extern "C" {

// Finds the named handle or makes it through kglhdal, and returns a handle with its latch held.
// With hashgiven the caller already holds that latch, and null for a kind other than 1 means that
// the table grew and the latch is gone, so the caller must start again. Kind 1 only looks, without
// touching the statistics.
kglhd* kglhdgn(kgsmp* ctx, kglnm* nm, int32_t ns, uint32_t flags, int32_t kind, int hashgiven, uint32_t hash) {
  kglsg* sg = kglsgp(ctx);
  const uint32_t v = hashgiven != 0 ? hash : kglhths(nm, ns);
  const int32_t l = kglhtlat(sg, v);
  if (hashgiven == 0) kgllatget(ctx, l, &ctx->kgsmsp->kgl2l08);
  for (;;) {
    // Table and bucket are worked out again on each round, because growing the table may have
    // moved them.
    kglht* ht = sg->kglsghts;
    kgglk* head = kglhtbp(ht, kglhtbkt(ht, v));
    kglhd* found = nullptr;
    for (kgglk* e = head->kgglknxt; e != head && found == nullptr; e = e->kgglknxt) {
      kglhd* hd = kglhdof(e);
      // All handles of a bucket belong to one latch. A different number means that the chain being
      // walked is not covered by the latch held here.
      if (hd->kglhdlat != l) {
        kgesicu(ctx, ctx->kgefac, KGL_E_BADLATCH, 3, KGENUM(hd), KGENUM(hd->kglhdlat), KGENUM(l));
      }
      // Obsolete handles are passed over, so a new handle of the same name can stand beside one in
      // the same bucket.
      if ((hd->kglhdflg & KGLHD_OBS) == 0 && matches(ctx, hd, nm, ns, v)) found = hd;
    }
    if (kind == 1) return found;
    kglst* st = &sg->kglsgsta[ns & 0x0f];
    st->kglstget++;
    if (found != nullptr) {
      st->kglstght++;
      return found;
    }
    // For namespaces 1 and 2 the client decides whether the name gets KGLHD_FIX; kind 2 skips the
    // question.
    if (kind != 2 && (ns == 1 || ns == 2) && (flags & KGLHD_FIX) == 0) {
      const kglsffixfn fix = KGLSF(ctx, kglsffix);
      if (fix != nullptr && fix(ctx, nm) != 0) flags |= KGLHD_FIX;
    }
    kglhd* hd = kglhdal(ctx, nm, ns, flags, head, v, l);
    if (hd != nullptr || hashgiven != 0) return hd;
    // The latch was lost while the table grew, and another process may have made this handle
    // meanwhile, so the search runs again before anything is created.
    kgllatget(ctx, l, &ctx->kgsmsp->kgl2l08);
  }
}

// Needs the child latch. The handle is linked into its bucket, or into the latch's anonymous list
// when it has no name, and journal record 0 stays open on it. kglrfst closes that record when it
// attaches the first reference.
kglhd* kglhdal(kgsmp* ctx, kglnm* nm, int32_t ns, uint32_t flags, kgglk* bucket, uint32_t hash, int32_t latch) {
  kglsg* sg = kglsgp(ctx);
  kglht* ht = sg->kglsghts;
  kgllatchk(ctx, latch, "kglhdal", bucket);
  // Anonymous handles are not in the table and skip this test. With kglhtfac 1 and kglhtsiz 256 a
  // count of 512 still passes and 513 grows the table. Growing drops the latches, so null tells
  // the caller to look again.
  if (nm != nullptr && (sg->kglsgflg & KGLSG_NOGROW) == 0 &&
      static_cast<uint64_t>(ht->kglhtcnt) > 2ull * ht->kglhtfac * ht->kglhtsiz) {
    grow_table(ctx);
    return nullptr;
  }
  void* lw = kgllatp(ctx, latch);
  kgllc* rc = kgllcp(sg, latch, 0);
  // The operation is journalled before the allocation, and the chunk's address is written straight
  // into the record, so there is no moment when the chunk exists unrecorded.
  kgllcset(ctx, rc, KGLLC_HDALLOC);
  uint32_t pool_flag = 0;
  size_t stored = 0;
  if (nm == nullptr) {
    rc->kgllcpt3 = sg->kglsgafr[latch];
    kghxal(ctx, sg->kglsgafr[latch], &rc->kgllcpt1, KGHXF_TAG);
  } else {
    const size_t text = texts(nm);
    stored = nm->kglnmobl;
    kghxf* pool = nullptr;
    if (text <= KGLHD_STEXT) {
      pool = sg->kglsgsfr[latch];
      pool_flag = KGLHD_SML;
    } else if (text <= KGLHD_MTEXT) {
      pool = sg->kglsgmfr[latch];
      pool_flag = KGLHD_MED;
    } else if (text <= KGLHD_LTEXT) {
      pool = sg->kglsgrfr[latch];
      pool_flag = KGLHD_LRG;
    }
    if (pool != nullptr) {
      rc->kgllcpt3 = pool;
      kghxal(ctx, pool, &rc->kgllcpt1, KGHXF_TAG);
    } else {
      const size_t size = KGLHD_NAMED(text);
      const size_t rest = size - nm->kglnmobl;
      // A long cursor name may come back in a smaller chunk that keeps 512
      // bytes of it; the rest goes into pieces.
      const size_t least = ns == 0 && nm->kglnmobl > kNameKept ? rest + kNameKept : size;
      int32_t got = 0;
      kghalo(ctx, kgsshp(ctx), size, least == size ? KGH_MINISSIZE : least, &got, &rc->kgllcpt1, kHeapHandle, lw,
             "KGL handles");
      const size_t have = got > 0 && static_cast<size_t>(got) < size ? static_cast<size_t>(got) : size;
      if (have < size) stored = have - rest;
    }
  }
  kglhd* hd = static_cast<kglhd*>(rc->kgllcpt1);
  init_lists(hd);
  hd->kglhdnsp = static_cast<int8_t>(ns);
  // The pool flag is kept in the handle because handle_pool has nothing else to tell where the
  // chunk came from.
  hd->kglhdflg = flags | pool_flag;
  hd->kglhdlat = latch;
  if (nm == nullptr) {
    hd->kglhdnam = nullptr;
    kgllstfr(&sg->kglsgano[latch], &hd->kglhdlnk);
    return hd;
  }
  store_name(ctx, hd, nm, hash, stored, lw);
  if ((flags & KGLHD_RON) == 0 && (sg->kglsgflg & (KGLSG_LOCKIL | KGLSG_PINIL)) != 0 && ctx->kgsmsp->kgsfmi != 0) {
    kglhdsi(hd);
  }
  // The new count is journalled before the handle becomes reachable and before the real count
  // rises.
  rc->kgllcub4 = ht->kglhtcnt + 1;
  kgllstfr(bucket, &hd->kglhdlnk);
  ht->kglhtcnt++;
  return hd;
}

// Checks whether a remembered handle address is still good. The address is compared with the
// bucket's entries first and read only after a match, because the chunk may have been freed since.
// Success returns with the latch held, failure with it released.
kglhd* kglhdgh(kgsmp* ctx, kglhd* hd, uint32_t hash) {
  kglsg* sg = kglsgp(ctx);
  const int32_t l = kglhtlat(sg, hash);
  kgllatget(ctx, l, &ctx->kgsmsp->kgl2l08);
  kglht* ht = sg->kglsghts;
  kgglk* head = kglhtbp(ht, kglhtbkt(ht, hash));
  for (kgglk* e = head->kgglknxt; e != head; e = e->kgglknxt) {
    if (kglhdof(e) == hd && hd->kglhdnam != nullptr && hd->kglhdnam->kglnahsh == hash) return hd;
  }
  kgllatfre(ctx, l);
  return nullptr;
}

// Gives the child handle at *pos of an object, making it if the entry is empty, and returns with
// the parent's latch held. With search set, *pos is an output.
kglhd* kglhdgc(kgsmp* ctx, kglob* ob, uint32_t* pos, kglnm* nm, int32_t ns, uint32_t flags, int search) {
  kglsg* sg = kglsgp(ctx);
  const int32_t c = ob->kglobhdl->kglhdlat;
  void* latch = kgllatp(ctx, c);
  kgllatget(ctx, c, &ctx->kgsmsp->kgl2l09);
  kglta* ta = tables_of(ctx, ob, latch);
  kgltb* tb = &ta->kgltactb;
  if (search != 0) {
    uint32_t p = 0;
    for (; p < tb->kgltbcnt; p++) {
      kglrf* rf = table_slot(tb, p);
      kglhd* ch = rf != nullptr ? rf->kglrfhdl : nullptr;
      // Stops at the first empty entry or idle child. If all are busy, p ends at the count and the
      // child is appended.
      if (ch == nullptr) break;
      const bool busy = ch->kglhdlmd != 0 || ch->kglhdpmd != 0 ||
                        (ch->kglhdobj != nullptr && (ch->kglhdobj->kglobflg & (KGLOB_EXS | KGLOB_NEX)) != 0);
      if (!busy) break;
    }
    *pos = p;
  }
  if (*pos >= tb->kgltbsiz) kgltba(ctx, ob, tb, *pos + 1, 1, latch);
  kglrf* rf = slot_reference(ctx, ob, tb, *pos, latch);
  // A child already there is returned as it stands, and ns and flags have no effect on it.
  if (rf->kglrfhdl == nullptr) {
    if (nm != nullptr) kgesicu(ctx, ctx->kgefac, KGL_E_CHILDNAME, 1, KGENUM(ob));
    // With a null name kglhdal skips its growth test, so it cannot drop the latch and return null
    // here. The kglrfst after it closes the journal record it left open.
    kglhd* ch = kglhdal(ctx, nullptr, ns, flags, nullptr, 0, c);
    kglrfst(ctx, rf, ch, KGLRF_CHL, 0);
  }
  (void)sg;
  return rf->kglrfhdl;
}

// Makes a handle private to the call: no latch, no journal, no place in the hash table. Given an
// object, it hangs the handle on the entry at pos, or returns the one already there.
kglhd* kglhdac(kgsmp* ctx, kglnm* nm, int32_t ns, kglob* ob, uint32_t pos) {
  kglrf* rf = nullptr;
  if (ob != nullptr) {
    kglta* ta = tables_of(ctx, ob, nullptr);
    if (pos >= ta->kgltactb.kgltbsiz) kgltba(ctx, ob, &ta->kgltactb, pos + 1, 0, nullptr);
    rf = slot_reference(ctx, ob, &ta->kgltactb, pos, nullptr);
    if (rf->kglrfhdl != nullptr) return rf->kglrfhdl;
  }
  // The chunk is sized for the whole name, so store_name has nothing left over and allocates no
  // pieces; that is why its latch argument can be null.
  const size_t size = nm != nullptr ? KGLHD_ROUND(sizeof(kglhd) + KGLNA_HDR + texts(nm)) : KGLHD_ROUND(sizeof(kglhd));
  kglhd* hd = static_cast<kglhd*>(kghalf(ctx, kglcheap(ctx), size, 1, nullptr, "library cache"));
  init_lists(hd);
  hd->kglhdnsp = static_cast<int8_t>(ns);
  hd->kglhdflg = KGLHD_CGA | KGLHD_RON;
  if (nm != nullptr) store_name(ctx, hd, nm, kglhths(nm, ns), nm->kglnmobl, nullptr);
  if (rf != nullptr) {
    // Set directly rather than through kglrfst, so the reference is not linked into the handle's
    // kglhdref list.
    rf->kglrfflg = KGLRF_CHL;
    rf->kglrfhdl = hd;
  }
  return hd;
}

// Disposes of an idle handle and its object. The result is 1 only when the chunk went back to a
// heap; a pool, the free list or a refusal gives 0.
int kglhdda(kgsmp* ctx, kghds* heap, kglhd* hd, int whole) {
  kglsg* sg = kglsgp(ctx);
  const int32_t l = hd->kglhdlat;
  if (!kglidle(hd)) kglbnerr(ctx, hd, KGL_E_NOTIDLE);
  kgllc* rc = whole != 0 ? &sg->kglsgplc[0] : kgllcp(sg, l, 0);
  // An operation already under way may occupy record 0, so the second record is tried. Two open
  // records are an error, as overwriting one would lose what it describes.
  if (rc->kgllcopr != 0) rc = whole != 0 ? &sg->kglsgplc[1] : kgllcp(sg, l, 1);
  if (rc->kgllcopr != 0) kgesicu(ctx, ctx->kgefac, KGL_E_RECBUSY, 2, KGENUM(hd), KGENUM(rc->kgllcopr));
  kglob* ob = hd->kglhdobj;
  if (ob != nullptr) {
    // Such an object cannot be freed under a child latch alone. If it is merely unpinnable the
    // handle is left as it is.
    if (whole == 0 && (ob->kglobpad[0] & KGLOB_XLATCH) != 0) {
      if (kglunpinnable(hd)) return 0;
      kgldmperr(ctx, hd, 3);
      kgesicu(ctx, ctx->kgefac, KGL_E_XLATCHOBJ, 1, KGENUM(hd));
    }
    kglobf0(ctx, ob, whole);
  }
  if (ctx->kgsmsp->kgsfmi != 0 && (hd->kglhdflg & KGLHD_RON) == 0) {
    // In instance mode a shared handle is set aside rather than freed. The KGLHD_FRE test keeps it
    // from being linked into the free list twice.
    if ((hd->kglhdflg & KGLHD_FRE) == 0 && (hd->kglhdpil.kglpiflg & 1) == 0) {
      kgllcset(ctx, rc, KGLLC_FREELIST);
      rc->kgllcpt1 = hd;
      sg->kglsgnem[l] = 1;
      kgllstbk(&sg->kglsgfre[l], &hd->kglhdfre);
      hd->kglhdflg |= KGLHD_FRE;
      rc->kgllcopr = 0;
    }
    return 0;
  }
  kgllcset(ctx, rc, KGLLC_HDALLOC);
  rc->kgllcpt1 = hd;
  // The pool is worked out while the handle can still be read, and the old count is journalled
  // before it drops.
  kghxf* pool = handle_pool(sg, hd);
  rc->kgllcpt3 = pool;
  rc->kgllcub4 = sg->kglsghts->kglhtcnt;
  if (hd->kglhdnam != nullptr) sg->kglsghts->kglhtcnt--;
  // Unlinked first, so nobody can find a handle being taken apart. The name pieces go next, since
  // their chain starts inside the chunk that is freed last.
  kgllstrm(&hd->kglhdlnk);
  if (hd->kglhdnam != nullptr) kglnpfr(ctx, kgsshp(ctx), &hd->kglhdnam->kglnannp);
  const int freed = give_back_handle(ctx, heap, pool, &rc->kgllcpt1);
  rc->kgllcopr = 0;
  return freed;
}

// Invalidates under the whole-cache latch: dependents first, then the handle's own object, freed
// when freeit is set and otherwise marked invalid. An object under KGLHD_PKP is left alone, but
// its dependents are still treated.
void kglhdi(kgsmp* ctx, kglhd* hd, int freeit) {
  kglsg* sg = kglsgp(ctx);
  kgllatchk(ctx, sg->kglsgnlt, "kglhdi", hd);
  kglhdiv(ctx, hd, freeit);
  kglob* ob = hd->kglhdobj;
  if (ob != nullptr && (hd->kglhdflg & KGLHD_PKP) == 0) {
    if (freeit != 0) {
      kglobfr(ctx, ob, 0, 1);
      ob->kglobflg = 0;
    } else {
      ob->kglobsta = kInvalid;
    }
  }
  // Marks the null locks for a later kglhdbr with onlymarked set, rather than breaking them now.
  if (freeit != 0) kglhdcb(ctx, hd);
}

// Takes a handle out of its bucket, for kglhdf to free afterwards. The count drops without a test,
// so it is meant for named handles, the ones counted in the table.
void kglhdr(kgsmp* ctx, kglhd* hd) {
  kglsg* sg = kglsgp(ctx);
  kgllatchk(ctx, hd->kglhdlat, "kglhdr", hd);
  sg->kglsghts->kglhtcnt--;
  // The neighbours close over the handle; its own link still names them,
  // as kglhdf expects of a handle taken out this way.
  hd->kglhdlnk.kgglkprv->kgglknxt = hd->kglhdlnk.kgglknxt;
  hd->kglhdlnk.kgglknxt->kgglkprv = hd->kglhdlnk.kgglkprv;
}

// Frees the object's heap, the name pieces and the chunk, in that order, because each is reached
// through the next. There is no test for idleness and no journal entry, so the caller must make
// sure that nothing refers to the handle.
void kglhdf(kgsmp* ctx, kglhd* hd) {
  kglsg* sg = kglsgp(ctx);
  kgllatchk(ctx, hd->kglhdlat, "kglhdf", hd);
  kglob* ob = hd->kglhdobj;
  if (ob != nullptr && ob->kglobdat[0] != nullptr) kglhpd(ctx, ob->kglobdat[0]->kgldahds, ob);
  if (hd->kglhdnam != nullptr) kglnpfr(ctx, kgsshp(ctx), &hd->kglhdnam->kglnannp);
  // The address goes through a local because the slot given to give_back_handle is cleared.
  void* chunk = hd;
  give_back_handle(ctx, nullptr, handle_pool(sg, hd), &chunk);
}

// Breaks null locks by moving them from the owners' list to kglhdltm, all of them or just those
// marked by kglhdcb, and then flags the dependency references for invalidation.
void kglhdbr(kgsmp* ctx, kglhd* hd, int onlymarked, int whole) {
  kglsg* sg = kglsgp(ctx);
  const int32_t l = hd->kglhdlat;
  kgllatchk(ctx, whole != 0 ? sg->kglsgnlt : l, "kglhdbr", hd);
  kgllc* rc = whole != 0 ? &sg->kglsgplc[1] : kgllcp(sg, l, 1);
  for (kgglk* e = hd->kglhdlow.kgglkprv; e != &hd->kglhdlow;) {
    kgllk* lk = kgllkof(e);
    // Taken before the lock is moved, since moving it rewrites the link the walk would follow.
    kgglk* prev = e->kgglkprv;
    // Null locks stand at the tail of the owners' list, so walking backwards can stop at the first
    // stronger one.
    if (lk->kgllkmod != 1) break;
    if (onlymarked == 0 || (lk->kgllkflg & 0x2) != 0) {
      kgllcset(ctx, rc, KGLLC_LOCK);
      rc->kgllcpt2 = lk;
      kgllstrm(e);
      kgllstbk(&hd->kglhdltm, e);
      lk->kgllkflg |= 0x1;
      rc->kgllcopr = 0;
    }
    e = prev;
  }
  if (kglempty(&hd->kglhdlow)) hd->kglhdlmd = 0;
  if ((hd->kglhdflg & KGLHD_RON) != 0) return;
  for (kgglk* e = hd->kglhdref.kgglknxt; e != &hd->kglhdref; e = e->kgglknxt) {
    kglrf* rf = kglrfof(e);
    // Dependency references come first, as kglrfst links them at the front, so the first other
    // reference ends the walk.
    if ((rf->kglrfflg & KGLRF_DEP) == 0) break;
    // KGLRF_DRT exempts a reference once: the flag is used up here and the next call treats the
    // reference like the others.
    if ((rf->kglrfflg & KGLRF_DRT) != 0) {
      rf->kglrfflg &= static_cast<uint8_t>(~KGLRF_DRT);
      continue;
    }
    const kgldp* dp = reinterpret_cast<const kgldp*>(rf);
    const kglob* ob = hd->kglhdobj;
    // A type 2 dependency is invalidated only while the object is pinned and being created or
    // dropped.
    const bool spared = dp->kgldptyp == 2 &&
                        (hd->kglhdpmd == 0 || ob == nullptr || (ob->kglobflg & (KGLOB_CRT | KGLOB_DRP)) == 0);
    if (!spared) rf->kglrfflg |= KGLRF_INV;
  }
}

// Only marks the null locks with 0x2 and moves nothing, so the child latch is enough and the lists
// keep their order.
void kglhdcb(kgsmp* ctx, kglhd* hd) {
  kgllatchk(ctx, hd->kglhdlat, "kglhdcb", hd);
  for (kgglk* e = hd->kglhdlow.kgglkprv; e != &hd->kglhdlow; e = e->kgglkprv) {
    kgllk* lk = kgllkof(e);
    if (lk->kgllkmod != 1) break;
    lk->kgllkflg |= 0x2;
  }
}

// Invalidates the objects that depend on this handle, under the whole-cache latch. Dependents
// whose handle lacks KGLHD_RON are skipped.
void kglhdiv(kgsmp* ctx, kglhd* hd, int brk) {
  kglsg* sg = kglsgp(ctx);
  kgllatchk(ctx, sg->kglsgnlt, "kglhdiv", hd);
  kgglk* e = hd->kglhdref.kgglknxt;
  while (e != &hd->kglhdref) {
    kglrf* rf = kglrfof(e);
    if ((rf->kglrfflg & KGLRF_DEP) == 0) break;
    kgglk* next = e->kgglknxt;
    kglob* dob = reinterpret_cast<kgldp*>(rf)->kgldpobj;
    kglhd* p = dob != nullptr ? dob->kglobhdl : nullptr;
    if (p == nullptr || (p->kglhdflg & KGLHD_RON) == 0) {
      e = next;
      continue;
    }
    if (brk != 0 && (dob->kglobflg & (KGLOB_EXS | KGLOB_NEX)) != 0 && dob->kglobsta == 1) kglhdbr(ctx, p, 0, 1);
    // Counted on the change to invalid only, so a dependent met again after a restart from the
    // front is not counted twice.
    if (dob->kglobsta != kInvalid) {
      p->kglhdivc++;
      sg->kglsgsta[p->kglhdnsp & 0x0f].kglstinv++;
    }
    // An unpinned dependent can be purged at once; a pinned one is in use and just gets marked.
    // The restart comes to an end because each purge takes a reference off this list.
    if (p->kglhdpmd == 0) {
      // Purging removes the reference: go on from the list's new front.
      kglobpg(ctx, dob);
      e = hd->kglhdref.kgglknxt;
    } else {
      dob->kglobsta = kInvalid;
      e = next;
    }
  }
}

// Adds blocks to the keep mask, so earlier keeps stay in force, and pins their heaps. Mask 0x14,
// for example, covers blocks 2 and 4; bit 0 has no effect in the loop, and kglobpin0 follows
// whatever the mask.
void kglhdkp(kgsmp* ctx, kglhd* hd, uint16_t mask) {
  kglsg* sg = kglsgp(ctx);
  kgllc* rc = kgllcp(sg, hd->kglhdlat, 0);
  kgllcset(ctx, rc, KGLLC_KEEP);
  rc->kgllcpt1 = hd;
  hd->kglhdkmk |= mask;
  hd->kglhdflg |= KGLHD_KEP;
  kglob* ob = hd->kglhdobj;
  if (ob != nullptr) {
    for (int i = 1; i < KGL_DATABLOCKS; i++) {
      kglda* da = ob->kglobdat[i];
      // A block with a use count is skipped here.
      if ((mask & (1u << i)) == 0 || da == nullptr || da->kgldahds == nullptr || da->kgldacnt != 0) continue;
      if ((da->kgldaflg & (KGLDA_PGAHDS | KGLDA_PGA)) == 0) kglpinheap(ctx, da->kgldahds, 0);
    }
    kglobpin0(ctx, ob);
  }
  rc->kgllcopr = 0;
}

// Undoes the keep as a whole: there is no mask, and blocks still in use are left pinned.
void kglhduk(kgsmp* ctx, kglhd* hd, int whole) {
  kglsg* sg = kglsgp(ctx);
  kgllc* rc = whole != 0 ? &sg->kglsgplc[0] : kgllcp(sg, hd->kglhdlat, 0);
  kgllcset(ctx, rc, KGLLC_KEEP);
  rc->kgllcpt1 = hd;
  hd->kglhdkmk = 0;
  // Cleared before the handle is tested by kglunpinnable and kglidle below, so they see it without
  // the keep.
  hd->kglhdflg &= ~KGLHD_KEP;
  kglob* ob = hd->kglhdobj;
  if (ob != nullptr) {
    for (int i = 1; i < KGL_DATABLOCKS; i++) {
      kglda* da = ob->kglobdat[i];
      if (da == nullptr || da->kgldahds == nullptr || da->kgldacnt != 0) continue;
      if ((da->kgldaflg & (KGLDA_PGAHDS | KGLDA_PGA)) == 0) {
        kglunpheap(ctx, da->kgldahds, ob, kgllatw(ctx, whole != 0 ? sg->kglsgnlt : hd->kglhdlat));
      }
    }
    if (kglunpinnable(hd)) kglobunp0(ctx, ob);
  }
  if (kglidle(hd)) kglhdrecr(ctx, hd);
  rc->kgllcopr = 0;
}

// Sets or drops the handle's invalidation identity through the client: 1 asks for it, 2 gives it
// up. Kind 5 or a zero id means drop, which does nothing if none is held.
void kglhdii(kgsmp* ctx, kglhd* hd, int32_t kind, const uint8_t* tim, uint32_t id) {
  const kglsfiilfn iil = KGLSF(ctx, kglsfiil);
  if (iil == nullptr) kgesinw(ctx, "kglhdii", 0);
  kglii* ii = &hd->kglhdiil;
  if (kind == 5 || id == 0) {
    if (ii->kgliimod != 0) iil(ctx, hd, 2);
    return;
  }
  uint32_t key = 0;
  if (tim != nullptr) {
    // Packs bytes 3 to 6 with the first one highest: 0x0C, 0x1E, 0x2D, 0x01 give 0x0C1E2D01. A
    // null tim leaves the key 0.
    key = static_cast<uint32_t>(tim[3]) << 24 | static_cast<uint32_t>(tim[4]) << 16 |
          static_cast<uint32_t>(tim[5]) << 8 | tim[6];
  }
  // The same identity is already held, so the client is not called again.
  if (ii->kgliimod != 0 && ii->kgliilid[0] == id && ii->kgliilid[1] == key) return;
  ii->kgliilid[0] = id;
  ii->kgliilid[1] = key;
  iil(ctx, hd, 1);
}

// Points a table entry at a handle and links it into the handle's reference list, keeping the
// handle from being reclaimed while the entry stands. The entry must not be linked elsewhere,
// because its old links are overwritten.
void kglrfst(kgsmp* ctx, kglrf* rf, kglhd* hd, uint8_t flags, int whole) {
  kglsg* sg = kglsgp(ctx);
  const int32_t l = hd->kglhdlat;
  kgllatchk(ctx, whole != 0 ? sg->kglsgnlt : l, "kglrfst", hd);
  kgllc* rc = whole != 0 ? &sg->kglsgplc[2] : kgllcp(sg, l, 2);
  kgllcset(ctx, rc, KGLLC_REF);
  rc->kgllcpt1 = rf;
  rf->kglrfflg = flags;
  rf->kglrfhdl = hd;
  kgllc* r0 = whole != 0 ? &sg->kglsgplc[0] : kgllcp(sg, l, 0);
  // The handle comes straight from kglhdal: its chunk must still be pinned and off the free list.
  // Closing record 0 ends the creation, now that the handle has a reference.
  if (r0->kgllcopr == KGLLC_HDALLOC && r0->kgllcpt1 == hd) {
    if (!kglhdpinned(hd)) {
      kgldmperr(ctx, hd, 3);
      kgesicu(ctx, ctx->kgefac, KGL_E_NEWREF, 2, KGENUM(hd), KGENUM(1));
    }
    if ((hd->kglhdflg & KGLHD_FRE) != 0) {
      kgldmperr(ctx, hd, 3);
      kgesicu(ctx, ctx->kgefac, KGL_E_NEWREF, 2, KGENUM(hd), KGENUM(2));
    }
    r0->kgllcopr = 0;
  } else {
    // An older handle may have been idle, so its chunk is pinned again and it leaves the free list
    // before the reference counts on it.
    if (!kglhdpinned(hd)) kglhdpin(ctx, hd, 0);
    if ((hd->kglhdflg & KGLHD_FRE) != 0) {
      kgllstrm(&hd->kglhdfre);
      hd->kglhdflg &= ~KGLHD_FRE;
    }
  }
  // Dependencies go to the front and other references to the back. kglhdbr and kglhdiv stop at the
  // first non-dependency and would miss entries without this order.
  if ((flags & KGLRF_DEP) != 0) {
    kgllstfr(&hd->kglhdref, &rf->kglrflnk);
  } else {
    kgllstbk(&hd->kglhdref, &rf->kglrflnk);
  }
  rc->kgllcopr = 0;
}

// Removes a reference under a child latch, or under the whole-cache latch when the number is
// kglsgnlt or above, which also selects the journal record.
void kglrfcl(kgsmp* ctx, kglrf* rf, int32_t latch) {
  kglsg* sg = kglsgp(ctx);
  kgllatchk(ctx, latch, "kglrfcl", rf);
  kgllc* rc = latch >= sg->kglsgnlt ? &sg->kglsgplc[2] : kgllcp(sg, latch, 2);
  kgllcset(ctx, rc, KGLLC_REF);
  rc->kgllcpt1 = rf;
  kglhd* hd = rf->kglrfhdl;
  // Unlinked before the idle test, so that the last reference going away lets the handle's chunk
  // become recreatable.
  kgllstrm(&rf->kglrflnk);
  if (hd != nullptr && kglidle(hd)) kglhdrecr(ctx, hd);
  rf->kglrfhdl = nullptr;
  rc->kgllcopr = 0;
}

// Adds blocks until the table has at least the needed number of entries. The new entries are null
// and the used count is unchanged. A shared object needs its handle's latch, a private call an
// exclusive pin or object mode.
void kgltba(kgsmp* ctx, kglob* ob, kgltb* tb, uint32_t needed, int shared, void* latch) {
  kglsg* sg = kglsgp(ctx);
  kglhd* hd = ob->kglobhdl;
  kgllc local = {};
  // Private growth writes its journal steps into this local record, so the code below is the same
  // for both cases.
  kgllc* rc = &local;
  if (shared != 0) {
    if (latch != kgllatp(ctx, hd->kglhdlat)) {
      kgesicu(ctx, ctx->kgefac, KGL_E_TABLATCH, 2, KGENUM(latch), KGENUM(ob));
    }
    kgllatchk(ctx, hd->kglhdlat, "kgltba", ob);
    rc = kgllcp(sg, hd->kglhdlat, 0);
  } else if (hd->kglhdpmd != 3 && ob->kglobmod != 3) {
    kgesicu(ctx, ctx->kgefac, KGL_E_PRIVTABLE, 1, KGENUM(ob));
  }
  kghds* heap = ob->kglobdat[0]->kgldahds;
  const uint32_t size = tb->kgltbsiz;
  // With size 16, needing 17 adds one block and needing 40 adds (40 - 16) / 16 + 1 = 2, which
  // makes 48.
  const uint32_t blocks = needed >= size + KGLTB_BLOCK ? (needed - size) / KGLTB_BLOCK + 1 : 1;
  // Tested before anything is changed, so a table at its limit is reported intact.
  if (size >= KGLTB_MAX || size + blocks * KGLTB_BLOCK > KGLTB_MAX) {
    kgldmperr(ctx, hd, 2);
    kgesicu(ctx, ctx->kgefac, KGL_E_BADLATCH, 1, KGENUM(ob));
  }
  const uint32_t have = size / KGLTB_BLOCK;
  // The pointer array doubles from 4, so four blocks, or 64 entries, fit before it has to be
  // replaced by one of 8.
  uint32_t len = tb->kgltbtsz;
  while (len < have + blocks) len = len == 0 ? 4 : len * 2;
  if (len != tb->kgltbtsz) {
    kgllcset(ctx, rc, KGLLC_TBARRAY);
    rc->kgllcpt1 = tb;
    rc->kgllcpt2 = heap;
    // The old array and its length are journalled first; the table switches over only after the
    // pointers are copied.
    rc->kgllcpt3 = tb->kgltbtab;
    rc->kgllcub4 = tb->kgltbtsz;
    void* arr = nullptr;
    int32_t got = 0;
    kghalo(ctx, heap, len * sizeof(void*), KGH_MINISSIZE, &got, &arr, kTableFlags, latch, "kgltbtab2");
    if (have != 0) memcpy(arr, tb->kgltbtab, have * sizeof(void*));
    tb->kgltbtab = static_cast<void**>(arr);
    tb->kgltbtsz = static_cast<uint16_t>(len);
    kgllcset(ctx, rc, 0);
  }
  const bool priv = (hd->kglhdflg & KGLHD_CGA) != 0;
  for (uint32_t b = 0; b < blocks; b++) {
    const uint32_t at = tb->kgltbsiz;
    kgllcset(ctx, rc, KGLLC_TBBLOCK);
    rc->kgllcpt1 = tb;
    rc->kgllcpt3 = heap;
    rc->kgllcub4 = at;
    if (priv) {
      rc->kgllcpt2 = kghalf(ctx, heap, KGLTB_BLOCK * sizeof(void*), 1, latch, "kgltbtab");
    } else {
      int32_t got = 0;
      kghalo(ctx, heap, KGLTB_BLOCK * sizeof(void*), KGH_MINISSIZE, &got, &rc->kgllcpt2, kTableFlags, latch,
             "kgltbtab");
    }
    // The block is hung in before the size grows, so an index below kgltbsiz has a block behind
    // it.
    tb->kgltbtab[at / KGLTB_BLOCK] = rc->kgllcpt2;
    tb->kgltbsiz = static_cast<uint16_t>(at + KGLTB_BLOCK);
    kgllcset(ctx, rc, 0);
  }
}

}  // extern "C"
