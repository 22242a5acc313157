// Latch cleanup: when a process dies, or an error unwinds, while it holds
// a latch of the cache, the lists it was changing may be half done. Every
// multi-step change first writes its operation and operands into a
// recovery record of the latch; the cleanup reads the records of the latch
// and repairs each: it finishes or undoes the step, puts locks and pins
// back on the list their state names, recomputes modes and pin counts, and
// clears the record.
//
// Records 2, 1 and 0 are repaired in that order, since an operation using
// record 2 or 1 may have started inside one using record 0. The repair
// raises nothing; damage beyond what a record names is not repaired. With
// reason 3 the cleanup works for a dead process and leaves that process's
// private memory alone.
#include <initializer_list>

#include "kernel/libcache/frame_heaps.h"
#include "kernel/libcache/libcache_internal.h"

namespace {

constexpr uint8_t kLockBroken = 0x1;   // lock flags
constexpr uint8_t kLockPnc = 0x4;
constexpr uint8_t kLockPns = 0x8;
constexpr int32_t kDeadProcess = 3;
// Allocation flags of table blocks.
constexpr uint32_t kTableFlags = KGH_FREEABLE;

bool registered(const kgsso* so) { return (so->kgssoflg & KGSSO_INIT) != 0; }

// The first of the lists in which link is an element, or null.
kgglk* holding(kgsmp* ctx, kgglk* link, std::initializer_list<kgglk*> lists) {
  for (kgglk* head : lists) {
    if (kggchk(ctx, head, link) != 0 && link != head) return head;
  }
  return nullptr;
}

// Puts link on the list at place (front or back) when it is elsewhere.
void move_to(kgglk* link, kgglk* from, kgglk* place, bool front) {
  if (from == place) return;
  if (from != nullptr) {
    kgllstrm(link);
  } else {
    kgglkini(link);
  }
  if (front) {
    kgllstfr(place, link);
  } else {
    kgllstbk(place, link);
  }
}

// The handle's chunk pinned and the handle off its latch's free list.
void hold_handle(kgsmp* ctx, kglhd* hd) {
  kglsg* sg = kglsgp(ctx);
  if (!kglhdpinned(hd)) kglhdpin(ctx, hd, 0);
  if ((hd->kglhdflg & KGLHD_FRE) != 0) {
    if (kggchk(ctx, &sg->kglsgfre[hd->kglhdlat], &hd->kglhdfre) != 0) kgllstrm(&hd->kglhdfre);
    kgglkini(&hd->kglhdfre);
    hd->kglhdflg &= ~KGLHD_FRE;
  }
}

// An idle handle handed to the heap manager, any other held.
void settle_handle(kgsmp* ctx, kglhd* hd) {
  if (kglidle(hd)) {
    kglhdrecr(ctx, hd);
  } else {
    hold_handle(ctx, hd);
  }
}

bool shared_block(const kglda* da) {
  return da != nullptr && da->kgldahds != nullptr && (da->kgldaflg & (KGLDA_PGAHDS | KGLDA_PGA)) == 0;
}

// Pins the heap of every shared block 1 to 15 that has pins or a keep
// bit, and unpins the others.
void settle_blocks(kgsmp* ctx, kglhd* hd, kglob* ob) {
  void* latch = kgllatw(ctx, hd->kglhdlat);
  for (int i = 1; i < KGL_DATABLOCKS; i++) {
    kglda* da = ob->kglobdat[i];
    if (!shared_block(da)) continue;
    if (da->kgldacnt != 0 || (hd->kglhdkmk & (1u << i)) != 0) {
      kglpinheap(ctx, da->kgldahds, 0);
    } else {
      kglunpheap(ctx, da->kgldahds, ob, latch);
    }
  }
}

// Code 4: a handle being allocated or freed is freed.
void repair_handle_alloc(kgsmp* ctx, kgllc* rc) {
  kglsg* sg = kglsgp(ctx);
  kglhd* hd = static_cast<kglhd*>(rc->kgllcpt1);
  if (hd == nullptr) return;
  const int32_t l = hd->kglhdlat;
  if (hd->kglhdnam == nullptr) {
    if (l >= 0 && l < sg->kglsgnlt && kggchk(ctx, &sg->kglsgano[l], &hd->kglhdlnk) != 0) kgllstrm(&hd->kglhdlnk);
  } else {
    if (rc->kgllcub4 != 0) {
      kglht* ht = sg->kglsghts;
      kgglk* bucket = kglhtbp(ht, kglhtbkt(ht, hd->kglhdnam->kglnahsh));
      if (kggchk(ctx, bucket, &hd->kglhdlnk) != 0 && &hd->kglhdlnk != bucket) kgllstrm(&hd->kglhdlnk);
      ht->kglhtcnt = rc->kgllcub4 - 1;
    }
    kglnpfr(ctx, kgsshp(ctx), &hd->kglhdnam->kglnannp);
  }
  kghxf* pool = static_cast<kghxf*>(rc->kgllcpt3);
  if (pool != nullptr) {
    kghxfr(ctx, pool, &rc->kgllcpt1, KGHXF_TAG);
  } else {
    kghfre(ctx, kgsshp(ctx), &rc->kgllcpt1, KGH_RECR | 0x73000u, kglcom(ctx, "KGL handles"));
  }
}

// Code 5: an object heap descriptor being taken or given back goes back.
void repair_object_heap(kgsmp* ctx, kgllc* rc) {
  kglsg* sg = kglsgp(ctx);
  kghds* heap = static_cast<kghds*>(rc->kgllcpt2);
  if (heap == nullptr) return;
  kglob* ob = static_cast<kglob*>(rc->kgllcpt1);
  if (ob != nullptr) {
    if (ob->kglobhdl != nullptr) ob->kglobhdl->kglhdobj = nullptr;
    rc->kgllcpt1 = nullptr;
  }
  if ((heap->kghdsflg & KGHDS_INIT) != 0) kghfrh(ctx, heap);
  const uint32_t l = rc->kgllcub4;
  if (l < static_cast<uint32_t>(sg->kglsgnlt)) kghxfr(ctx, sg->kglsgdfr[l], &rc->kgllcpt2, KGHXF_TAG);
}

// Code 6: a lock being allocated, granted or broken.
void repair_lock(kgsmp* ctx, kgllc* rc) {
  kglsg* sg = kglsgp(ctx);
  kgllk* lk = static_cast<kgllk*>(rc->kgllcpt2);
  if (lk != nullptr && registered(&lk->kgllksob) && lk->kgllkhdl != nullptr) {
    kglhd* hd = lk->kgllkhdl;
    hold_handle(ctx, hd);
    hd->kglhdflg &= ~KGLHD_USE;
    kgglk* from = holding(ctx, &lk->kgllklnk, {&hd->kglhdlow, &hd->kglhdlwt, &hd->kglhdltm});
    kgglk* place;
    if (lk->kgllkmod != 0 && (lk->kgllkflg & kLockBroken) == 0) {
      place = &hd->kglhdlow;
      lk->kgllkreq = 0;
    } else if (lk->kgllkreq != 0) {
      place = &hd->kglhdlwt;
    } else {
      place = &hd->kglhdltm;
    }
    move_to(&lk->kgllklnk, from, place, place == &hd->kglhdlow && lk->kgllkmod > 1);
    hd->kglhdlmd = kglempty(&hd->kglhdlow) ? 0 : kgllkof(hd->kglhdlow.kgglknxt)->kgllkmod;
    if (hd->kglhdobj != nullptr && !kglunpinnable(hd)) kglobpin0(ctx, hd->kglhdobj);
    return;
  }
  if (lk != nullptr && !registered(&lk->kgllksob)) {
    if (lk->kgllksob.kgssoown != nullptr) kgssrm(ctx, &lk->kgllksob);
    const uint32_t l = rc->kgllcub4;
    if (l < static_cast<uint32_t>(sg->kglsgnlt)) kghxfr(ctx, sg->kglsglfr[l], &rc->kgllcpt2, KGHXF_TAG);
  }
  kglhd* hd = static_cast<kglhd*>(rc->kgllcpt1);
  if (hd == nullptr) return;
  hd->kglhdflg &= ~KGLHD_USE;
  settle_handle(ctx, hd);
}

// Takes the handle off the pending chain of latch l when it is there.
void off_pending_chain(kglsg* sg, kglhd* hd, uint32_t l) {
  if (sg->kglsgprc == nullptr || l >= static_cast<uint32_t>(sg->kglsgnlt)) return;
  for (kglhd** at = &sg->kglsgprc[l]; *at != nullptr; at = &(*at)->kglhdpil.kglpiprc) {
    if (*at == hd) {
      *at = hd->kglhdpil.kglpiprc;
      hd->kglhdpil.kglpiprc = nullptr;
      return;
    }
  }
}

// Code 7: a pin being allocated, granted or freed.
void repair_pin(kgsmp* ctx, kgllc* rc) {
  kglsg* sg = kglsgp(ctx);
  kglpn* pn = static_cast<kglpn*>(rc->kgllcpt1);
  if (pn == nullptr) return;
  kgsso* so = &pn->kglpnpar.kgsspobj;
  if (registered(so)) {
    kglhd* hd = pn->kglpnhdl;
    if (hd == nullptr) return;
    if (!kglhdpinned(hd)) kglhdpin(ctx, hd, 0);
    if ((hd->kglhdpil.kglpiflg & 1) == 0) off_pending_chain(sg, hd, rc->kgllcub4);
    kgglk* from = holding(ctx, &pn->kglpnlnk, {&hd->kglhdpow, &hd->kglhdpwt, &hd->kglhdptm});
    kgglk* place;
    if (pn->kglpnmod != 0) {
      place = &hd->kglhdpow;
      pn->kglpnreq = 0;
    } else if (pn->kglpnreq != 0) {
      place = &hd->kglhdpwt;
    } else {
      place = &hd->kglhdptm;
    }
    move_to(&pn->kglpnlnk, from, place, place == &hd->kglhdpow && pn->kglpnmod > 1);
    hd->kglhdpmd = kglempty(&hd->kglhdpow) ? 0 : kglpnof(hd->kglhdpow.kgglknxt)->kglpnmod;
    if (kgllk* lk = pn->kglpnlck; lk != nullptr) {
      const uint8_t bit = lk->kgllkpnc == pn ? kLockPnc : kLockPns;
      if (pn->kglpnmod != 0) {
        lk->kgllkflg |= bit;
      } else {
        lk->kgllkflg &= static_cast<uint8_t>(~bit);
      }
    }
    return;
  }
  if (so->kgssoown != nullptr) kgssrm(ctx, so);
  const kgllk* lk = pn->kglpnlck;
  const bool cached = lk != nullptr && (lk->kgllkpnc == pn || lk->kgllkpns == pn);
  const uint32_t l = rc->kgllcub4;
  if (!cached && l < static_cast<uint32_t>(sg->kglsgnlt)) kghxfr(ctx, sg->kglsgpfr[l], &rc->kgllcpt1, KGHXF_TAG);
}

// Code 9: a reference being set or cleared.
void repair_reference(kgsmp* ctx, kgllc* rc) {
  kglrf* rf = static_cast<kglrf*>(rc->kgllcpt1);
  if (rf == nullptr || rf->kglrfhdl == nullptr) return;
  kglhd* hd = rf->kglrfhdl;
  if (kggchk(ctx, &hd->kglhdref, &rf->kglrflnk) == 0 || &rf->kglrflnk == &hd->kglhdref) {
    kgglkini(&rf->kglrflnk);
    rf->kglrfhdl = nullptr;
  }
  hd->kglhdflg &= ~KGLHD_USE;
  settle_handle(ctx, hd);
}

// Code 10: the pin counts of blocks 1 to 15, recounted from the pins.
void repair_block_pins(kgsmp* ctx, kgllc* rc) {
  kglob* ob = static_cast<kglob*>(rc->kgllcpt1);
  if (ob == nullptr || ob->kglobhdl == nullptr) return;
  kglhd* hd = ob->kglobhdl;
  for (int i = 1; i < KGL_DATABLOCKS; i++) {
    if (ob->kglobdat[i] != nullptr) ob->kglobdat[i]->kgldacnt = 0;
  }
  for (kgglk* l = hd->kglhdpow.kgglknxt; l != &hd->kglhdpow; l = l->kgglknxt) {
    const uint16_t mask = kglpnof(l)->kglpndmk;
    for (int i = 1; i < KGL_DATABLOCKS; i++) {
      if ((mask & (1u << i)) != 0 && ob->kglobdat[i] != nullptr) ob->kglobdat[i]->kgldacnt++;
    }
  }
  settle_blocks(ctx, hd, ob);
}

// Code 11: an object, or one data block of it, being freed.
void repair_object_free(kgsmp* ctx, kgllc* rc, int32_t reason) {
  kglob* ob = static_cast<kglob*>(rc->kgllcpt1);
  if (ob == nullptr || ob->kglobhdl == nullptr) return;
  kglhd* hd = ob->kglobhdl;
  const int freepriv = reason != kDeadProcess ? 1 : 0;
  const uint32_t i = rc->kgllcub4;
  const kglpg* pg = kglpgp(ctx);
  const bool whole = pg->kglpglat[pg->kglpgnlt].kgllthld != 0;
  if (i != 0) {
    if (i >= KGL_DATABLOCKS || ob->kglobdat[i] == nullptr) return;
    kgldafr(ctx, ob->kglobdat[i], freepriv, whole ? kglsgp(ctx)->kglsgnlt : hd->kglhdlat);
    if (kglunpinnable(hd)) {
      kglobunp0(ctx, ob);
      if (kglidle(hd)) kglhdrecr(ctx, hd);
    }
    hd->kglhddmk &= static_cast<uint16_t>(~(1u << i));
    return;
  }
  kglobfr(ctx, ob, freepriv, whole ? 1 : 0);
  ob->kglobflg = 0;
}

// Code 12: the exchange of the objects of two handles is completed.
void repair_exchange(kgllc* rc) {
  kglhd* a = static_cast<kglhd*>(rc->kgllcpt1);
  kglhd* b = static_cast<kglhd*>(rc->kgllcpt2);
  if (a == nullptr || b == nullptr) return;
  kglob* saved = static_cast<kglob*>(rc->kgllcpt3);
  const uint16_t saved_flags = static_cast<uint16_t>(rc->kgllcub4);
  const uint16_t sd = rc->kgllcmsk[1], sl = rc->kgllcmsk[2], sk = rc->kgllcmsk[3];
  if (a->kglhddmk == sd) a->kglhddmk = b->kglhddmk;
  if (a->kglhdlmk == sl) a->kglhdlmk = b->kglhdlmk;
  if (a->kglhdkmk == sk) a->kglhdkmk = b->kglhdkmk;
  if (a->kglhdobj == saved) a->kglhdobj = b->kglhdobj;
  if (a->kglhdobj != nullptr) a->kglhdobj->kglobhdl = a;
  b->kglhddmk = sd;
  b->kglhdlmk = sl;
  b->kglhdkmk = sk;
  b->kglhdobj = saved;
  if (saved != nullptr) saved->kglobhdl = b;
  if (!kglempty(&a->kglhdpow) && !kglempty(&b->kglhdpow)) {
    kglpn* pa = kglpnof(a->kglhdpow.kgglknxt);
    kglpn* pb = kglpnof(b->kglhdpow.kgglknxt);
    if (pa->kglpndmk == rc->kgllcmsk[0]) pa->kglpndmk = pb->kglpndmk;
    pb->kglpndmk = rc->kgllcmsk[0];
  }
  kglob* oa = a->kglhdobj;
  kglob* ob = b->kglhdobj;
  if (oa != nullptr && oa->kglobflg != saved_flags) {
    if (ob != nullptr) ob->kglobflg = oa->kglobflg;
    oa->kglobflg = saved_flags;
  }
}

// Code 14: a keep or unkeep of a handle.
void repair_keep(kgsmp* ctx, kgllc* rc) {
  kglhd* hd = static_cast<kglhd*>(rc->kgllcpt1);
  if (hd == nullptr) return;
  if (kglob* ob = hd->kglhdobj; ob != nullptr) {
    settle_blocks(ctx, hd, ob);
    if (kglunpinnable(hd)) {
      kglobunp0(ctx, ob);
    } else {
      kglobpin0(ctx, ob);
    }
  }
  settle_handle(ctx, hd);
}

// Code 16: a partial unkeep.
void repair_unkeep(kgsmp* ctx, kgllc* rc) {
  kglhd* hd = static_cast<kglhd*>(rc->kgllcpt1);
  if (hd == nullptr) return;
  const uint16_t mask = rc->kgllcmsk[0];
  hd->kglhdkmk &= static_cast<uint16_t>(~mask);
  kglob* ob = hd->kglhdobj;
  for (int i = 1; i < KGL_DATABLOCKS && ob != nullptr; i++) {
    kglda* da = ob->kglobdat[i];
    if ((mask & (1u << i)) != 0 && shared_block(da) && da->kgldacnt == 0) {
      kglunpheap(ctx, da->kgldahds, ob, kgllatw(ctx, hd->kglhdlat));
    }
  }
}

// Code 20: a handle being put on its latch's free list.
void repair_free_list(kgsmp* ctx, kgllc* rc) {
  kglsg* sg = kglsgp(ctx);
  kglhd* hd = static_cast<kglhd*>(rc->kgllcpt1);
  if (hd == nullptr) return;
  const int32_t l = hd->kglhdlat;
  if (kggchk(ctx, &sg->kglsgfre[l], &hd->kglhdfre) != 0 && &hd->kglhdfre != &sg->kglsgfre[l]) {
    sg->kglsgnem[l] = 1;
    hd->kglhdflg |= KGLHD_FRE;
  } else {
    kgglkini(&hd->kglhdfre);
    hd->kglhdflg &= ~KGLHD_FRE;
  }
}

// Code 1: growth of the hash table.
void repair_hash_growth(kgsmp* ctx, kgllc* rc) {
  kglsg* sg = kglsgp(ctx);
  kglht* ht = sg->kglsghts;
  if (rc->kgllcpt2 != nullptr) {
    kglhd* hd = static_cast<kglhd*>(rc->kgllcpt1);
    if (hd != nullptr && hd->kglhdnam != nullptr) {
      kgglk* scanned = static_cast<kgglk*>(rc->kgllcpt2);
      kgglk* proper = kglhtbp(ht, kglhtbkt(ht, hd->kglhdnam->kglnahsh));
      if (kggchk(ctx, scanned, &hd->kglhdlnk) == 0 && kggchk(ctx, proper, &hd->kglhdlnk) == 0) {
        kgglkini(&hd->kglhdlnk);
        kgllstfr(proper, &hd->kglhdlnk);
      }
    }
    rc->kgllcpt1 = nullptr;
    kglhtrh(ctx);
    kglhtvf(ctx);
    return;
  }
  kgglk** page = static_cast<kgglk**>(rc->kgllcpt3);
  if (page != nullptr && *page != nullptr) {
    for (uint32_t b = 0; b < KGLHT_PERPAGE; b++) kgglkini(&(*page)[b]);
  }
  // No factor recorded yet: the growth stopped before it changed the
  // table, whose factor stands (a factor of 0 would leave no bucket).
  if (rc->kgllcub4 != 0) ht->kglhtfac = static_cast<uint8_t>(rc->kgllcub4);
}

// Code 2: a new block of an object's table is taken back.
void repair_table_block(kgsmp* ctx, kgllc* rc) {
  kgltb* tb = static_cast<kgltb*>(rc->kgllcpt1);
  kghds* heap = static_cast<kghds*>(rc->kgllcpt3);
  if (tb == nullptr) return;
  const uint32_t at = rc->kgllcub4;
  if (tb->kgltbtab != nullptr && at / KGLTB_BLOCK < tb->kgltbtsz) tb->kgltbtab[at / KGLTB_BLOCK] = nullptr;
  tb->kgltbsiz = static_cast<uint16_t>(at);
  if (rc->kgllcpt2 != nullptr && heap != nullptr) kghfre(ctx, heap, &rc->kgllcpt2, kTableFlags, "kgltbtab");
}

// Code 3: the old block-pointer array of a table is put back.
void repair_table_array(kgllc* rc) {
  kgltb* tb = static_cast<kgltb*>(rc->kgllcpt1);
  if (tb == nullptr) return;
  tb->kgltbtab = static_cast<void**>(rc->kgllcpt3);
  tb->kgltbtsz = static_cast<uint16_t>(rc->kgllcub4);
}

// The records of one latch, 2, 1 and 0 in that order, under its mark;
// the mark is put back as it was (a pin that repairs its own latch still
// holds it afterwards).
void repair_latch(kgsmp* ctx, int32_t reason, int32_t entry, kgllc* records) {
  kgllt* e = &kglpgp(ctx)->kglpglat[entry];
  const int8_t was = e->kgllthld;
  e->kgllthld = 1;
  kglflcu(ctx, entry, 1);
  kglflcu(ctx, entry, 0);
  for (int r = KGLLC_PERLATCH - 1; r >= 0; r--) kgllccl(ctx, &records[r], reason);
  e->kgllthld = was;
}

}  // namespace

extern "C" {

void kgllccl(kgsmp* ctx, kgllc* rc, int32_t reason) {
  switch (rc->kgllcopr) {
    case KGLLC_HTGROW:
      repair_hash_growth(ctx, rc);
      break;
    case KGLLC_TBBLOCK:
      repair_table_block(ctx, rc);
      break;
    case KGLLC_TBARRAY:
      repair_table_array(rc);
      break;
    case KGLLC_HDALLOC:
      repair_handle_alloc(ctx, rc);
      break;
    case KGLLC_OBHEAP:
      repair_object_heap(ctx, rc);
      break;
    case KGLLC_LOCK:
      repair_lock(ctx, rc);
      break;
    case KGLLC_PIN:
      repair_pin(ctx, rc);
      break;
    case KGLLC_REF:
      repair_reference(ctx, rc);
      break;
    case KGLLC_DBPIN:
      repair_block_pins(ctx, rc);
      break;
    case KGLLC_OBFREE:
      repair_object_free(ctx, rc, reason);
      break;
    case KGLLC_EXCHANGE:
      repair_exchange(rc);
      break;
    case KGLLC_KEEP:
      repair_keep(ctx, rc);
      break;
    case KGLLC_NESTED:
      if (rc->kgllcpt1 != nullptr && rc->kgllcpt1 != rc) kgllccl(ctx, static_cast<kgllc*>(rc->kgllcpt1), reason);
      break;
    case KGLLC_UNKEEP:
      repair_unkeep(ctx, rc);
      break;
    case KGLLC_FREELIST:
      repair_free_list(ctx, rc);
      break;
    default:
      break;
  }
  rc->kgllcopr = 0;
}

void kgllcu(kgsmp* ctx, int32_t reason, void* latch) {
  kglsg* sg = kglsgp(ctx);
  kglpg* pg = kglpgp(ctx);
  if (latch == ctx->kgsmsp->kgllat) {
    repair_latch(ctx, reason, pg->kglpgnlt, sg->kglsgplc);
    return;
  }
  kghxcu(ctx, nullptr, latch);
  int32_t i = 0;
  while (i < pg->kglpgnlt && pg->kglpglat[i].kglltlat != latch) i++;
  if (i == pg->kglpgnlt) kgesicu(ctx, ctx->kgefac, KGL_E_NOCHILD, 1, KGENUM(latch));
  repair_latch(ctx, reason, i, kgllcp(sg, i, 0));
}

void kgllcl(kgsmp* ctx, int32_t, void* latch) {
  kghxcu(ctx, nullptr, latch);
  kglsg* sg = kglsgp(ctx);
  kgllc* rc = sg->kglsgllc;
  kglll* ll = static_cast<kglll*>(rc->kgllcllk);
  if (ll == nullptr) return;
  if (!registered(&ll->kglllsob)) {
    if (ll->kglllsob.kgssoown != nullptr) kgssrm(ctx, &ll->kglllsob);
    kghxfr(ctx, sg->kglsgofr, &rc->kgllcllk, KGHXF_TAG);
    rc->kgllcllk = nullptr;
    return;
  }
  kglob* ob = ll->kglllobj;
  if (ob != nullptr) {
    kgglk* from = holding(ctx, &ll->kgllllnk, {&ob->kglobown, &ob->kglobwat});
    kgglk* place = nullptr;
    if (ll->kglllmod != 0) {
      place = &ob->kglobown;
      ll->kglllreq = 0;
    } else if (ll->kglllreq != 0) {
      place = &ob->kglobwat;
    }
    if (place != nullptr) {
      move_to(&ll->kgllllnk, from, place, false);
    } else if (from != nullptr) {
      kgllstrm(&ll->kgllllnk);
    }
    ob->kglobmod = kglempty(&ob->kglobown) ? 0 : kglllof(ob->kglobown.kgglknxt)->kglllmod;
  }
  rc->kgllcllk = nullptr;
}

}  // extern "C"
