// The tables of an object under construction: what it depends on (by
// name or by handle, with the timestamps it was built against), its
// read-only dependencies, the authorizations and schema entries it was
// built under, the accesses it makes through each dependency, and the
// name translations it resolved.
//
// Tables grow in blocks of 16 entries in block 0's heap. A slot keeps its
// entry record once allocated, so that refilling a slot after a cut costs
// no memory. A dependency links the dependent into the referenced
// handle's references, which is what invalidation walks.
//
// The builder holds the object exclusive, so the tables need no latch of
// their own; the referenced handle's timestamp and references change
// under its latch. A dependency recorded against a timestamp other than
// the referenced handle's either marks the entry invalid (the referenced
// object is in use, or the dependent is invalid anyway) or purges the
// stale referenced object so that it is loaded again in its new form.
#include "kernel/libcache/libcache_internal.h"

namespace {

constexpr uint32_t kClearFree = KGH_CLEAR | KGH_FREEABLE;
constexpr int8_t kValid = 1;
constexpr int8_t kInvalid = 5;
constexpr uint8_t kTimestampBytes = 7;

bool exclusive(const kglob* ob) { return ob->kglobhdl->kglhdpmd == 3 || ob->kglobmod == 3; }
bool ron(const kglhd* hd) { return (hd->kglhdflg & KGLHD_RON) != 0; }
kghds* heap0(const kglob* ob) { return ob->kglobdat[0]->kgldahds; }

kglta* header(kgsmp* ctx, kglob* ob, void* latch) {
  if (ob->kglobtab == nullptr) {
    int32_t got = 0;
    kghalo(ctx, heap0(ob), sizeof(kglta), KGH_MINISSIZE, &got, reinterpret_cast<void**>(&ob->kglobtab), kClearFree,
           latch, "kglta");
  }
  return ob->kglobtab;
}

// The slot of the next entry, the table grown first when full. latch is
// the dependent handle's latch when it is held (reference-only builders),
// else null.
void** next_slot(kgsmp* ctx, kglob* ob, kgltb* tb, void* latch) {
  if (tb->kgltbcnt == tb->kgltbsiz) kgltba(ctx, ob, tb, tb->kgltbcnt + 1u, latch != nullptr ? 1 : 0, latch);
  void** block = static_cast<void**>(tb->kgltbtab[tb->kgltbcnt / KGLTB_BLOCK]);
  return &block[tb->kgltbcnt % KGLTB_BLOCK];
}

// The entry record of the next slot: the slot's own when it has one and
// reuse is allowed (cleared), else a new one.
void* next_entry(kgsmp* ctx, kglob* ob, kgltb* tb, size_t size, const char* comment, void* tblatch,
                 void* alloclatch, bool reuse) {
  void** cell = next_slot(ctx, ob, tb, tblatch);
  if (*cell != nullptr && reuse) {
    memset(*cell, 0, size);
    return *cell;
  }
  int32_t got = 0;
  kghalo(ctx, heap0(ob), size, KGH_MINISSIZE, &got, cell, kClearFree, alloclatch, comment);
  return *cell;
}

bool same_time(const uint8_t* a, const uint8_t* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return memcmp(a, b, kTimestampBytes) == 0;
}

void set_time(kglna* na, const uint8_t* tim) {
  if (tim == nullptr) {
    na->kglnaflg &= static_cast<uint8_t>(~KGLNA_TIM);
    return;
  }
  memcpy(na->kglnatim, tim, kTimestampBytes);
  na->kglnaflg |= KGLNA_TIM;
}
const uint8_t* time_of(const kglna* na) { return (na->kglnaflg & KGLNA_TIM) != 0 ? na->kglnatim : nullptr; }

// A referenced handle whose object was built against another timestamp:
// the stale object is purged (under the whole-cache latch, taken on the
// first pass), the locks that ask for it broken, and the request's
// timestamp taken. Returns false when the caller must look again under
// the whole-cache latch.
bool refresh(kgsmp* ctx, kglhd* ref, const uint8_t* tim, bool& whole) {
  kglob* rob = ref->kglhdobj;
  if (rob != nullptr && ref->kglhddmk != 0) {
    if (!whole) {
      kgllc* rc = kgllcp(kglsgp(ctx), ref->kglhdlat, 0);
      if (rc->kgllcopr == KGLLC_HDALLOC) rc->kgllcopr = 0;
      kgllatfre(ctx, ref->kglhdlat);
      kglwlget(ctx, &ctx->kgsmsp->kglla06);
      whole = true;
      return false;
    }
    kglobpg(ctx, rob);
  }
  kglhdbr(ctx, ref, 1, whole ? 1 : 0);
  set_time(ref->kglhdnam, tim);
  return true;
}

// Links a counted dependency and notes a reference across latches.
void link_dependency(kgsmp* ctx, kglob* ob, kglrf* rf, kglhd* ref, uint8_t flags, bool whole) {
  kglrfst(ctx, rf, ref, flags, whole ? 1 : 0);
  if (ref->kglhdlat != ob->kglobhdl->kglhdlat) ob->kglobpad[0] |= KGLOB_XLATCH;
}

void release_ref_latch(kgsmp* ctx, const kglhd* ref, bool whole) {
  if (whole) {
    kglwlfre(ctx);
  } else {
    kgllatfre(ctx, ref->kglhdlat);
  }
}

bool bit(const kglax* a, int i) { return (a->kglaxbit[i / 8] & (1u << (i % 8))) != 0; }

// Adds a byte-string entry unless an equal one exists from index first on.
void add_bytes(kgsmp* ctx, kglob* ob, kgltb* tb, const void* bytes, uint16_t len, uint32_t first, bool reuse,
               const char* comment) {
  kglhd* hd = ob->kglobhdl;
  void* latch = nullptr;
  if (ron(hd)) {
    kgllatget(ctx, hd->kglhdlat, &ctx->kgsmsp->kgl2l01);
    latch = kgllatp(ctx, hd->kglhdlat);
  }
  for (uint32_t i = first; i < tb->kgltbcnt; i++) {
    const void* e = kgltbent(tb, i);
    if (e != nullptr && tb->kgltbesz == len && memcmp(e, bytes, len) == 0) {
      if (latch != nullptr) kgllatfre(ctx, hd->kglhdlat);
      return;
    }
  }
  if (tb->kgltbcnt == 0 && tb->kgltbesz == 0) tb->kgltbesz = len;
  if (len != tb->kgltbesz) {
    if (latch != nullptr) kgllatfre(ctx, hd->kglhdlat);
    kgesicu(ctx, ctx->kgefac, KGL_E_AUTHLEN, 2, KGENUM(len), KGENUM(tb->kgltbesz));
  }
  void* e = next_entry(ctx, ob, tb, len, comment, latch, latch, reuse);
  memcpy(e, bytes, len);
  tb->kgltbcnt++;
  if (latch != nullptr) kgllatfre(ctx, hd->kglhdlat);
}

void walk(kgltb* tb, kgltbwfn cb, void* arg) {
  for (uint32_t i = 0; i < tb->kgltbcnt; i++) {
    if (cb(arg, kgltbent(tb, i)) != 0) return;
  }
}

}  // namespace

extern "C" {

uint16_t kgldtl(kgsmp* ctx, kglob* ob, kglnm* nm, int32_t ns, uint32_t flags) {
  kgldpd req{};
  req.kgldpdnm = nm;
  req.kgldpdns = ns;
  req.kgldpdty = 1;
  return kgldtld(ctx, ob, &req, flags);
}

uint16_t kgldtld(kgsmp* ctx, kglob* ob, kgldpd* req, uint32_t flags) {
  kglhd* hd = ob->kglobhdl;
  if ((hd->kglhdflg & KGLHD_CGA) != 0 || !exclusive(ob)) kgesicu(ctx, ctx->kgefac, KGL_E_DEPPRIV, 1, KGENUM(ob));
  kgltb* tb = &header(ctx, ob, nullptr)->kgltadtb;
  auto* dp = static_cast<kgldp*>(next_entry(ctx, ob, tb, sizeof(kgldp), "kgldp", nullptr, nullptr, true));
  const uint16_t n = tb->kgltbcnt;
  dp->kgldpobj = ob;
  dp->kgldptyp = req->kgldpdty;
  dp->kgldppos = req->kgldpdpo;
  kgglkini(&dp->kgldpref.kglrflnk);
  if (req->kgldpdnm == nullptr) {
    dp->kgldpref.kglrfflg = KGLRF_DEP | KGLRF_INV;
    tb->kgltbcnt++;
    return n;
  }
  const uint8_t* tim = req->kgldpdtm;
  bool whole = false;
  kglhd* ref = nullptr;
  uint8_t rflags = KGLRF_DEP;
  for (;;) {
    ref = kglhdgn(ctx, req->kgldpdnm, req->kgldpdns, flags, 3, 0, 0);
    kglna* na = ref->kglhdnam;
    if ((na->kglnaflg & KGLNA_PTM) != 0 && req->kgldpdty != 2) {
      rflags = same_time(tim, na->kglnaptm) ? KGLRF_DEP : KGLRF_DEP | KGLRF_INV;
      break;
    }
    if ((na->kglnaflg & KGLNA_TIM) == 0) {
      set_time(na, tim);
      break;
    }
    if (req->kgldpdty == 2 || same_time(tim, time_of(na))) break;
    if (ob->kglobsta == kInvalid || ref->kglhdpmd != 0) {
      rflags = KGLRF_DEP | KGLRF_INV;
      break;
    }
    if (refresh(ctx, ref, tim, whole)) break;
  }
  tb->kgltbcnt++;
  link_dependency(ctx, ob, &dp->kgldpref, ref, rflags, whole);
  release_ref_latch(ctx, ref, whole);
  return n;
}

void kgldte(kgsmp* ctx, kglob* ob, kglhd* hd, const uint8_t* tim, int32_t mode) {
  kgldpd req{};
  req.kgldpdhd = hd;
  req.kgldpdtm = tim;
  req.kgldpdty = 1;
  kgldten(ctx, ob, &req, mode);
}

void kgldten(kgsmp* ctx, kglob* ob, kgldpd* req, int32_t mode) {
  kglhd* hd = ob->kglobhdl;
  kglhd* ref = req->kgldpdhd;
  if ((hd->kglhdflg & KGLHD_CGA) != 0 || !exclusive(ob)) kgesicu(ctx, ctx->kgefac, KGL_E_DEPBUILD, 1, KGENUM(ob));
  if ((hd->kglhdflg & KGLHD_PKP) != 0) kgesicu(ctx, ctx->kgefac, KGL_E_KEPTDEP, 1, KGENUM(ref));
  kgltb* tb = &header(ctx, ob, nullptr)->kgltadtb;
  auto* dp = static_cast<kgldp*>(next_entry(ctx, ob, tb, sizeof(kgldp), "kgldp", nullptr, nullptr, true));
  dp->kgldpobj = ob;
  dp->kgldptyp = req->kgldpdty;
  dp->kgldppos = req->kgldpdpo;
  kgglkini(&dp->kgldpref.kglrflnk);
  const uint8_t* tim = req->kgldpdtm;
  kgllatget(ctx, ref->kglhdlat, &ctx->kgsmsp->kgl2l01);
  uint8_t rflags = KGLRF_DEP;
  if (mode == 3) rflags |= KGLRF_ITM;
  bool whole = false;
  kglna* na = ref->kglhdnam;
  // An anonymous handle carries no timestamp to check against.
  while (na != nullptr) {
    if ((na->kglnaflg & KGLNA_TIM) == 0) {
      set_time(na, tim);
      break;
    }
    if (same_time(tim, time_of(na)) || (mode == 3 && tim == nullptr)) break;
    if (mode != 2 && (mode == 1 || ob->kglobsta == kInvalid || ref->kglhdpmd != 0)) {
      rflags |= KGLRF_INV;
      break;
    }
    if (refresh(ctx, ref, tim, whole)) break;
  }
  tb->kgltbcnt++;
  link_dependency(ctx, ob, &dp->kgldpref, ref, rflags, whole);
  release_ref_latch(ctx, ref, whole);
}

uint16_t kgldti(kgsmp* ctx, kglob* ob, kglhd* hd, int merge, uint32_t pos) {
  kgldpd req{};
  req.kgldpdhd = hd;
  req.kgldpdty = 1;
  req.kgldpdpo = pos;
  req.kgldpdfl = merge != 0 ? 1 : 0;
  return kgldtin(ctx, ob, &req);
}

uint16_t kgldtin(kgsmp* ctx, kglob* ob, kgldpd* req) {
  kgsms* sh = ctx->kgsmsp;
  kglsg* sg = kglsgp(ctx);
  kglhd* hd = ob->kglobhdl;
  kglhd* ref = req->kgldpdhd;
  if ((hd->kglhdflg & KGLHD_PKP) != 0) kgesicu(ctx, ctx->kgefac, KGL_E_KEPTDEP, 1, KGENUM(ref));
  const int32_t dl = hd->kglhdlat;
  const int32_t rl = ref->kglhdlat;
  const bool shared = !exclusive(ob);
  if (shared && !ron(hd)) kgesicu(ctx, ctx->kgefac, KGL_E_DEPNOTX, 1, KGENUM(hd));
  // Both latches in ascending order, or together; a process that dies
  // holding both leaves the higher one's record pointing at the lower's.
  kgllc* nested = nullptr;
  if (!shared) {
    kgllatget(ctx, rl, &sh->kgl2l01);
  } else if (dl <= rl) {
    kgllatget(ctx, dl, &sh->kgl2l01);
    kgllatget(ctx, rl, &sh->kgl2l01);
  } else {
    kgllatget2(ctx, rl, dl, &sh->kgl2l01);
    nested = kgllcp(sg, dl, 2);
    kgllcset(ctx, nested, KGLLC_NESTED);
    nested->kgllcpt1 = kgllcp(sg, rl, 2);
  }
  auto release_both = [&] {
    if (nested != nullptr) nested->kgllcopr = 0;
    if (shared) {
      kglftl(ctx, dl, rl);
    } else {
      kgllatfre(ctx, rl);
    }
  };
  void* latch = shared ? kgllatp(ctx, dl) : nullptr;
  kgltb* tb = &header(ctx, ob, latch)->kgltadtb;
  if ((req->kgldpdfl & 0x1) != 0) {
    for (uint16_t i = 0; i < tb->kgltbcnt; i++) {
      auto* dp = static_cast<kgldp*>(kgltbent(tb, i));
      if (dp == nullptr || dp->kgldpref.kglrfhdl != ref) continue;
      const uint32_t p = req->kgldpdpo;
      if (dp->kgldppos == 0 || (p != 0 && p < dp->kgldppos)) dp->kgldppos = p;
      dp->kgldptyp |= req->kgldpdty;
      release_both();
      return i;
    }
  }
  auto* dp = static_cast<kgldp*>(next_entry(ctx, ob, tb, sizeof(kgldp), "kgldp", latch, latch, true));
  const uint16_t n = tb->kgltbcnt;
  dp->kgldpobj = ob;
  dp->kgldppos = req->kgldpdpo;
  dp->kgldptyp = req->kgldpdty;
  kgglkini(&dp->kgldpref.kglrflnk);
  const kglob* rob = ref->kglhdobj;
  const bool refused = rob != nullptr && (ref->kglhddmk & 1) != 0 && (rob->kglobflg & KGLOB_BOW) != 0;
  if (refused) {
    release_both();
    return 0xffff;
  }
  if ((hd->kglhdflg & KGLHD_CGA) != 0) {
    dp->kgldpref.kglrfhdl = ref;
    dp->kgldpref.kglrfflg = KGLRF_DEP;
    tb->kgltbcnt++;
    release_both();
    return n;
  }
  tb->kgltbcnt++;
  const bool ptm = ref->kglhdnam != nullptr && (ref->kglhdnam->kglnaflg & KGLNA_PTM) != 0;
  link_dependency(ctx, ob, &dp->kgldpref, ref, ptm ? KGLRF_DEP | KGLRF_DRT : KGLRF_DEP, false);
  if (ron(hd) && ob->kglobsta == kValid &&
      ((ref->kglhdflg & KGLHD_OBS) != 0 || (rob != nullptr && rob->kglobsta == kInvalid))) {
    // Built on something that is already gone: the dependent is invalid.
    kgllatget(ctx, dl, &sh->kgl2l01);
    kglhdbr(ctx, hd, 0, 0);
    hd->kglhdivc++;
    sg->kglsgsta[hd->kglhdnsp & 0x0f].kglstinv++;
    ob->kglobsta = kInvalid;
    if (!shared) kgllatfre(ctx, dl);
  }
  release_both();
  return n;
}

int kgldtt(kgsmp*, kglob* ob, uint16_t n, int clear) {
  kgldp* dp = reinterpret_cast<kgldp*>(kgldpent(ob, n, false));
  if (dp == nullptr || (dp->kgldpref.kglrfflg & KGLRF_ITM) == 0) return 0;
  if (clear != 0) dp->kgldpref.kglrfflg &= static_cast<uint8_t>(~KGLRF_ITM);
  return 1;
}

void kgldtn(kgsmp* ctx, kglob* ob, kglhd* hd) {
  if (ob->kglobhdl->kglhdpmd == 0 || ob->kglobtab == nullptr) {
    kgesicu(ctx, ctx->kgefac, KGL_E_DEPASSERT, 2, KGENUM(ob), KGENUM(hd));
  }
  const kgltb* tb = &ob->kglobtab->kgltadtb;
  for (uint32_t i = 0; i < tb->kgltbcnt; i++) {
    const kgldp* dp = static_cast<const kgldp*>(kgltbent(tb, i));
    if (dp != nullptr && dp->kgldpref.kglrfhdl == hd) return;
  }
  kgesicu(ctx, ctx->kgefac, KGL_E_DEPASSERT, 3, KGENUM(ob), KGENUM(hd), KGENUM(1));
}

uint16_t kglrtl(kgsmp* ctx, kglob* ob, kglnm* nm, int32_t ns, uint32_t flags) {
  kglhd* hd = ob->kglobhdl;
  const bool shared = !exclusive(ob);
  kglhd* ref = kglhdgn(ctx, nm, ns, flags, 3, 0, 0);
  const int32_t rl = ref->kglhdlat;
  void* latch = kgllatp(ctx, rl);
  if (shared) kgllatget(ctx, hd->kglhdlat, &ctx->kgsmsp->kgl2l01);
  void* tblatch = shared ? kgllatp(ctx, hd->kglhdlat) : nullptr;
  kgltb* tb = &header(ctx, ob, tblatch)->kgltartb;
  for (uint16_t i = 0; i < tb->kgltbcnt; i++) {
    const kglrd* rd = static_cast<const kglrd*>(kgltbent(tb, i));
    if (rd != nullptr && rd->kglrdref.kglrfhdl == ref) {
      kglftl(ctx, shared ? hd->kglhdlat : rl, rl);
      return i;
    }
  }
  auto* rd = static_cast<kglrd*>(next_entry(ctx, ob, tb, sizeof(kglrd), "kglrd", tblatch, latch, true));
  const uint16_t n = tb->kgltbcnt;
  kgglkini(&rd->kglrdref.kglrflnk);
  tb->kgltbcnt++;
  link_dependency(ctx, ob, &rd->kglrdref, ref, KGLRF_ROD, false);
  kglftl(ctx, shared ? hd->kglhdlat : rl, rl);
  return n;
}

void kglati(kgsmp* ctx, kglob* ob, const void* bytes, uint16_t len, uint16_t start) {
  kgltb* tb = &header(ctx, ob, nullptr)->kgltaatb;
  add_bytes(ctx, ob, tb, bytes, len, start > 0 ? start - 1u : tb->kgltbcnt, false, "kglau");
}

void kglnti(kgsmp* ctx, kglob* ob, const void* bytes, uint16_t len, uint16_t start) {
  kgltb* tb = &header(ctx, ob, nullptr)->kgltantb;
  add_bytes(ctx, ob, tb, bytes, len, start, true, "kglnt");
}

void kglats(kgsmp*, kglob* ob, kgltbwfn cb, void* arg) {
  if (ob->kglobtab != nullptr) walk(&ob->kglobtab->kgltaatb, cb, arg);
}

void kglnts(kgsmp*, kglob* ob, kgltbwfn cb, void* arg) {
  if (ob->kglobtab != nullptr) walk(&ob->kglobtab->kgltantb, cb, arg);
}

void kglxti(kgsmp* ctx, kglob* ob, uint16_t n, const uint8_t* columns, const kglax* access) {
  if (!exclusive(ob)) kgesicu(ctx, ctx->kgefac, KGL_E_XSNOTX, 1, KGENUM(ob));
  if (columns != nullptr && !(bit(access, 6) || bit(access, 10) || bit(access, 11) || bit(access, 13))) {
    uint32_t bits = 0;
    memcpy(&bits, access->kglaxbit, sizeof access->kglaxbit);
    kgesicu(ctx, ctx->kgefac, KGL_E_XSCOLS, 3, KGENUM(ob), KGENUM(bits), KGENUM(columns));
  }
  kgltb* tb = &header(ctx, ob, nullptr)->kgltaxtb;
  for (uint32_t i = 0; i < tb->kgltbcnt; i++) {
    kglxs* xs = static_cast<kglxs*>(kgltbent(tb, i));
    if (xs == nullptr || xs->kglxsdep != n) continue;
    if (columns != nullptr && xs->kglxscla == 1 && memcmp(&xs->kglxstyp, access, sizeof *access) == 0) {
      for (size_t b = 0; b < KGLXS_COLBYTES; b++) xs->kglxscol[b] |= columns[b];
      return;
    }
    if (columns == nullptr && xs->kglxscla == 0) {
      for (size_t b = 0; b < sizeof access->kglaxbit; b++) xs->kglxstyp.kglaxbit[b] |= access->kglaxbit[b];
      return;
    }
  }
  void** cell = next_slot(ctx, ob, tb, nullptr);
  if (*cell == nullptr) {
    int32_t got = 0;
    kghalo(ctx, heap0(ob), sizeof(kglxs), KGH_MINISSIZE, &got, cell, kClearFree, nullptr, "kglxs");
  }
  kglxs* xs = static_cast<kglxs*>(*cell);
  xs->kglxsdep = n;
  xs->kglxstyp = *access;
  xs->kglxscla = columns != nullptr ? 1 : 0;
  if (columns != nullptr) {
    if (xs->kglxscol == nullptr) {
      int32_t got = 0;
      kghalo(ctx, heap0(ob), KGLXS_COLBYTES, KGH_MINISSIZE, &got, reinterpret_cast<void**>(&xs->kglxscol),
             KGH_FREEABLE, nullptr, "kglxscol");
    }
    memcpy(xs->kglxscol, columns, KGLXS_COLBYTES);
  }
  tb->kgltbcnt++;
}

void kglxtr(kgsmp* ctx, kglob* ob, uint16_t count) {
  if (!exclusive(ob)) kgesicu(ctx, ctx->kgefac, KGL_E_XSCUT, 1, KGENUM(ob));
  if (ob->kglobtab == nullptr) return;
  kgltb* tb = &ob->kglobtab->kgltaxtb;
  if (tb->kgltbcnt <= count) return;
  for (uint32_t i = count; i < tb->kgltbcnt; i++) {
    kglxs* xs = static_cast<kglxs*>(kgltbent(tb, i));
    if (xs == nullptr) continue;
    // The column set stays with the slot for its next entry.
    xs->kglxscla = 0;
    xs->kglxsdep = 0;
    xs->kglxstyp = kglax{};
  }
  tb->kgltbcnt = count;
}

void kgltti(kgsmp* ctx, kglob* ob, kglhd* original, kglhd* final_handle) {
  if (!exclusive(ob)) kgesicu(ctx, ctx->kgefac, KGL_E_TRNOTX, 1, KGENUM(ob));
  kgltb* tb = &header(ctx, ob, nullptr)->kgltattb;
  for (uint32_t i = 0; i < tb->kgltbcnt; i++) {
    const kgltr* tr = static_cast<const kgltr*>(kgltbent(tb, i));
    if (tr != nullptr && tr->kgltrorg == original) return;
  }
  auto* tr = static_cast<kgltr*>(next_entry(ctx, ob, tb, sizeof(kgltr), "kgltr", nullptr, nullptr, true));
  tr->kgltrorg = original;
  tr->kgltrfnl = final_handle;
  tb->kgltbcnt++;
}

}  // extern "C"
