// Recreatable chunks: their pin state, the LRU list of unpinned ones (a
// transient part, oldest first, then behind the separator a recurrent part
// for chunks pinned again and again), and discarding them through their
// callbacks when an allocation finds nothing else.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "kernel/heap/heap_internal.h"

namespace {

// Transient chunks beyond which a chunk pinned again goes to the recurrent part.
constexpr uint32_t kRecurrentFrom = 32;
// Arrivals at the list head that end a discarding walk (a whole flush: 2).
constexpr int kRounds = 7;
// Successful discards between two searches of the free lists.
constexpr int kSearchEvery = 8;
// The least flush limit.
constexpr uint32_t kLeastLimit = 2048;
// A minimum that no free chunk satisfies.
constexpr size_t kNever = 0x3fffffd;

kghrc* checked_rc(kgsmp* ctx, kghds* h, void* area) {
  kghhd* c = kghhdof(area, sizeof(kghrc));
  if (!kghisrc(c->kghhdszf)) kgherror(ctx, h, KGHE_NOTRECR, area);
  return reinterpret_cast<kghrc*>(c);
}

void pin(kghrc* rc, int mode) {
  switch (mode) {
    case KGHPIR_PIN:
      rc->kghrcflg |= (rc->kghrcflg & KGHRC_PINONCE) != 0 ? KGHRC_PINAGAIN : KGHRC_PINONCE;
      break;
    case KGHPIR_PINAGAIN:
      rc->kghrcflg |= KGHRC_PINAGAIN;
      break;
    case KGHPIR_UNPINSTATE:
      rc->kghrcflg &= static_cast<uint8_t>(~(KGHRC_PINONCE | KGHRC_PINAGAIN));
      break;
    default:
      break;
  }
  rc->kghrcflg |= KGHRC_PINNED;
}

// Moves the oldest recurrent chunks to the transient part until the
// recurrent part holds at most 3/16 of the list.
void adjust(kghlu* lu) {
  const uint32_t target = (lu->kghlurcr + lu->kghlutrn) / 16 * 3;
  if (lu->kghlurcr <= target) return;
  uint32_t moved = 0;
  while (lu->kghlurcr - moved > target) {
    kghlk* l = lu->kghlusep.kghlknxt;
    if (l == &lu->kghlulru) break;
    kghrcof(l)->kghrcabv &= ~1u;
    // The separator moves behind the chunk.
    kghlkrem(&lu->kghlusep);
    lu->kghlusep.kghlkprv = l;
    lu->kghlusep.kghlknxt = l->kghlknxt;
    l->kghlknxt->kghlkprv = &lu->kghlusep;
    l->kghlknxt = &lu->kghlusep;
    moved++;
  }
  lu->kghlurcr -= moved;
  lu->kghlutrn += moved;
}

// Puts an unpinned chunk at the most recently used end of its part.
void lru_insert(kgsmp* ctx, kghds* h, kghrc* rc) {
  kghlu* lu = h->kghdslru;
  if (lu == nullptr) return;
  kghlvlchk(ctx, h, nullptr);
  if (lu->kghlutrn < lu->kghlurcr) adjust(lu);
  kghctrinc(&lu->kghluops);
  kghlurem(h, rc);
  kghlk* before;
  if ((rc->kghrcflg & KGHRC_PINAGAIN) != 0 && lu->kghlutrn > kRecurrentFrom) {
    rc->kghrcabv |= 1u;
    lu->kghlurcr++;
    before = &lu->kghlulru;
  } else {
    rc->kghrcabv &= ~1u;
    lu->kghlutrn++;
    before = &lu->kghlusep;
  }
  kghlk* l = &rc->kghrclru;
  l->kghlknxt = before;
  l->kghlkprv = before->kghlkprv;
  before->kghlkprv->kghlknxt = l;
  before->kghlkprv = l;
}

// Unpins a chunk: it keeps its place when it already sits on the
// recurrent part and is pinned repeatedly.
void unpin(kgsmp* ctx, kghds* h, kghrc* rc) {
  if (rc->kghrclru.kghlknxt != nullptr && (rc->kghrcabv & 1u) != 0 &&
      (rc->kghrcflg & KGHRC_PINAGAIN) != 0) {
    rc->kghrcflg &= static_cast<uint8_t>(~KGHRC_PINNED);
    return;
  }
  rc->kghrcflg &= static_cast<uint8_t>(~KGHRC_PINNED);
  lru_insert(ctx, h, rc);
}

// The recreatable chunk in the parent that holds a sub-heap's oldest
// extent, or null for a heap without extents.
kghrc* heap_chunk(kgsmp* ctx, kghds* h) {
  kghex* e = h->kghdsfst;
  if (e == nullptr) return nullptr;
  while (e->kghexnxt != nullptr) e = e->kghexnxt;
  kghhd* c = kghhdof(e, sizeof(kghrc));
  if (!kghisrc(c->kghhdszf)) kgherror(ctx, h, KGHE_NOTRECR, c);
  return reinterpret_cast<kghrc*>(c);
}

// A free chunk of at least minsz on the lists from its bucket up, or on
// the reserved list when the request may use it.
kghhd* search(kghds* h, size_t minsz) {
  const int from = h->kghdsfrn != 0 ? kghbkt(h, std::min(minsz, kNever)) : 0;
  kghhd* c = h->kghdsfrn != 0 ? kghscan(h, from, h->kghdsfrn - 1, minsz) : nullptr;
  kghlu* lu = h->kghdslru;
  if (c == nullptr && lu->kghlumrsz != 0 && lu->kghlumrsz < minsz) {
    kghlk* head = &lu->kghlursv.kghbkfre;
    for (kghlk* l = head->kghlknxt; l != head; l = l->kghlknxt) {
      if (kghsize(&kghfrof(l)->kghfrhdr) >= minsz) return &kghfrof(l)->kghfrhdr;
    }
  }
  return c;
}

// Records a failed request in the statistics (ascending by size).
void record_failure(kgsmp* ctx, kghlu* lu, size_t minsz, uint32_t discarded) {
  if (lu->kghlusta[0].kghlrsiz >= minsz) return;
  int i = KGHLU_STATS - 1;
  for (int j = 0; j + 1 < KGHLU_STATS; j++) {
    if (lu->kghlusta[j + 1].kghlrsiz > minsz) {
      i = j;
      break;
    }
  }
  kghlr* r = &lu->kghlusta[i];
  const char* com = ctx->kghpga.kghpgcom != nullptr ? ctx->kghpga.kghpgcom : "NO COMMENT";
  char text[sizeof r->kghlrcom];
  snprintf(text, sizeof text - 1, "%.18s", com);
  if (strncmp(text, r->kghlrcom, sizeof r->kghlrcom) == 0) {
    r->kghlrnum = std::max(r->kghlrnum, discarded);
  } else {
    memcpy(r->kghlrcom, text, sizeof text);
    r->kghlrnum = discarded;
  }
  r->kghlrsiz = static_cast<uint32_t>(std::min<size_t>(minsz, UINT32_MAX));
  kghobjname(ctx, r->kghlrhon, sizeof r->kghlrhon, "");
  r->kghlrohv = ctx->kghpga.kghpghhv;
  r->kghlrses = ctx->kgsmup;
}

}  // namespace

void kghlureset(kghlu* lu) {
  memset(lu, 0, sizeof *lu);
  lu->kghlulru.kghlknxt = lu->kghlulru.kghlkprv = &lu->kghlusep;
  lu->kghlusep.kghlknxt = lu->kghlusep.kghlkprv = &lu->kghlulru;
  kghlkinit(&lu->kghlursv.kghbkfre);
  lu->kghlumaxal = 0x7fffffff;
}

void kghforget(kghds* h) {
  h->kghdsmrk = nullptr;
  h->kghdsprm = nullptr;
  if (h->kghdslru != nullptr) kghlureset(h->kghdslru);
  kghbk* bk = kghbkts(h);
  for (int b = 0; b < h->kghdsfrn; b++) kghlkinit(&bk[b].kghbkfre);
}

void kghlurem(kghds* h, kghrc* rc) {
  if (rc->kghrclru.kghlknxt == nullptr) return;
  kghlkrem(&rc->kghrclru);
  kghlu* lu = h->kghdslru;
  if (lu == nullptr) return;
  kghctrinc(&lu->kghluops);
  if ((rc->kghrcabv & 1u) != 0) {
    lu->kghlurcr--;
  } else {
    lu->kghlutrn--;
  }
}

kghhd* kghlufnd(kgsmp* ctx, kghds* h, size_t minsz, void* data) {
  kghlu* lu = h->kghdslru;
  if (lu->kghlumrsz != 0 && lu->kghlumrsz < minsz) {
    kghctrinc(&lu->kghlursvcnt);
    kghlk* head = &lu->kghlursv.kghbkfre;
    for (kghlk* l = head->kghlknxt; l != head; l = l->kghlknxt) {
      if (kghsize(&kghfrof(l)->kghfrhdr) >= minsz) return &kghfrof(l)->kghfrhdr;
    }
    kghctrinc(&lu->kghlursvmis);
    lu->kghlursvmsz = static_cast<uint32_t>(minsz);
    lu->kghlurmxsz = std::max(lu->kghlurmxsz, static_cast<uint32_t>(minsz));
  }
  if (minsz >= lu->kghlumaxal) {
    kghctrinc(&lu->kghlumaxerr);
    lu->kghlumersz = static_cast<uint32_t>(minsz);
    return nullptr;
  }
  const uint8_t opc = h->kghdsopc;
  h->kghdsopc = KGHOP_FREEUNP;
  kghhd* c = kghfrunp(ctx, h, minsz, false, data);
  h->kghdsopc = opc;
  if (c == nullptr) {
    kghctrinc(&lu->kghlunofrun);
    lu->kghlunfrsz = static_cast<uint32_t>(minsz);
  }
  return c;
}

kghhd* kghfrunp(kgsmp* ctx, kghds* h, size_t minsz, bool whole, void*) {
  kghlu* lu = h->kghdslru;
  if (lu == nullptr) return nullptr;
  kghlk* head = &lu->kghlulru;
  if (lu->kghlurcr + lu->kghlutrn == 0) return nullptr;
  const int rounds = whole ? 2 : kRounds;
  int arrivals = 0;
  uint32_t discarded = 0;
  kghhd* found = nullptr;
  kghlk* l = head;
  for (;;) {
    if (l == head) {
      if (++arrivals == rounds) {
        if (!whole && (kghlevel(ctx) & KGHCHK_DUMPWALK) != 0) kghdmp(ctx, h, 0);
        break;
      }
      found = search(h, minsz);
      if (found != nullptr) break;
      l = head->kghlknxt;
      continue;
    }
    if (l == &lu->kghlusep) {
      l = l->kghlknxt;
      continue;
    }
    kghrc* rc = kghrcof(l);
    if (!kghisrc(rc->kghrchdr.kghhdszf)) {
      kgsfslot(ctx, KGSF_WRF)->kgsfvwrf(ctx, "LRU ERROR: LINK = %lx\n", reinterpret_cast<unsigned long>(l));
      kgherror(ctx, h, KGHE_LRU, l);
      return nullptr;
    }
    if ((rc->kghrcflg & KGHRC_PINNED) != 0) {
      // Pinned again since it was unpinned: it leaves the list now.
      kghlk* next = l->kghlknxt;
      kghlurem(h, rc);
      l = next;
      continue;
    }
    // A callback that keeps its chunk only moves it (a recreatable heap
    // goes to the most recently used end): the walk goes on from the link
    // it had. One that frees its chunk may free the rest of its object
    // with it, the chunk that link names among them: the walk then starts
    // again from the least recently used end. Every restart follows a
    // chunk leaving the list, so the walk still ends.
    kghlk* next = l->kghlknxt;
    void* area = kghat(rc, sizeof(kghrc));
    int freed = 0;
    if (rc->kghrctyp == KGH_TYPE_EXTENT) {
      freed = kghfrx(ctx, h, area);
    } else {
      const kgsmve* e = kgsmvent(ctx, rc->kghrctyp);
      if (e != nullptr && e->kgsmvrcf != nullptr) freed = e->kgsmvrcf(ctx, h, area);
    }
    if (freed != 0) {
      discarded++;
      if (discarded % kSearchEvery == 0) {
        found = search(h, minsz);
        if (found != nullptr) break;
      }
      l = head->kghlknxt;
      continue;
    }
    l = next;
  }
  kghctrinc(&lu->kghlufsh, discarded);
  if (!whole) record_failure(ctx, lu, minsz, discarded);
  return found;
}

extern "C" void kghpir(kgsmp* ctx, kghds* h, void* area, int mode) {
  pin(checked_rc(ctx, h, area), mode);
}

extern "C" void kghupr(kgsmp* ctx, kghds* h, void* area, void* latch) {
  kghrc* rc = checked_rc(ctx, h, area);
  if (rc->kghrctyp == 0) kgherror(ctx, h, KGHE_UPRTYPE, area);
  rc->kghrclat = kgsfslot(ctx, KGSF_LATGET)->kgsfvlgt != nullptr ? latch : nullptr;
  unpin(ctx, h, rc);
}

extern "C" int kghpih(kgsmp* ctx, kghds* h, int mode) {
  if (h->kghdsalt != KGSMV_NONE) {
    if (h->kghdsalt == 0 && h->kghdsprt == nullptr) return 0;
    kgherror(ctx, h, KGHE_PIHALT, h);
    return 0;
  }
  kghrc* rc = heap_chunk(ctx, h);
  if (rc != nullptr) pin(rc, mode);
  return 0;
}

extern "C" void kghuph(kgsmp* ctx, kghds* h, void* owner, void* latch) {
  if (h->kghdsalt == 0 && h->kghdshet == 0 && h->kghdsprt == nullptr) return;
  if (h->kghdsfst == nullptr) return;
  if (h->kghdsalt != KGSMV_NONE) kgherror(ctx, h, KGHE_UPHALT, h);
  if (h->kghdshet == KGSMV_NONE) kgherror(ctx, h, KGHE_UPHHET, h);
  h->kghdsown = owner;
  kghrc* rc = heap_chunk(ctx, h);
  rc->kghrclat = latch;
  unpin(ctx, h->kghdsprt, rc);
}

extern "C" int kghispih(kgsmp* ctx, kghds* h) {
  if (h->kghdsalt != KGSMV_NONE || h->kghdsfst == nullptr) return 1;
  return heap_chunk(ctx, h)->kghrcflg & KGHRC_PINNED;
}

extern "C" void kghlru(kgsmp*, kghds* h, kghlu* lu) {
  kghlureset(lu);
  h->kghdslru = lu;
}

extern "C" void kghsmf(kgsmp*, kghds* h, uint32_t limit) {
  if (h->kghdslru != nullptr) h->kghdslru->kghlumaxal = std::max(limit, kLeastLimit);
}

extern "C" void kghfsh(kgsmp* ctx, kghds* h) {
  if (h->kghdslru == nullptr) return;
  h->kghdsopc = KGHOP_FLUSH;
  kghfrunp(ctx, h, kNever, true, nullptr);
  h->kghdsopc = KGHOP_NONE;
}

// A recreatable heap chosen for discarding gives back its free tail space
// and goes to the most recently used end; its chunk stays.
extern "C" int kghfex(kgsmp* ctx, kghds* heap, void*) {
  kghfru(ctx, heap);
  kghpih(ctx, heap, KGHPIR_PIN);
  kghuph(ctx, heap, nullptr, nullptr);
  return 0;
}

extern "C" int kghfrx(kgsmp* ctx, kghds*, void* area) {
  kghds* sub = static_cast<kghex*>(area)->kghexdsc;
  if (sub == nullptr || sub->kghdshet == KGSMV_NONE) return 0;
  const kgsmve* e = kgsmvent(ctx, sub->kghdshet);
  if (e == nullptr || e->kgsmvhet == nullptr) return 0;
  return e->kgsmvhet(ctx, sub, sub->kghdsown);
}

extern "C" void kghsfx(kgsmp* ctx, kghds* heap, void** cell, uint32_t cls, const char* comment) {
  kghfre(ctx, heap, cell, cls | KGH_EXTTAG, comment);
}
