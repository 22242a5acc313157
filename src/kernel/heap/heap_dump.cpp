// Heap dumps and raw memory dumps, written through slot 0 of the service
// vector. A dump never raises: a bad chunk is marked in the text and ends
// the walk of its extent or list, and memory is only read where the access
// probe says it can be.
#include <ctype.h>
#include <string.h>

#include "core/signals/signal_registry.h"
#include "kernel/heap/heap_internal.h"

namespace {

// The write slot is called directly, so it must hold a function before any dump starts.
#define KGH_OUT(ctx, ...) kgsfslot((ctx), KGSF_WRF)->kgsfvwrf((ctx), __VA_ARGS__)

unsigned long ul(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

// The sub-heap a chunk of the dumped heap holds an extent of, or null.
kghds* held_heap(kghds* h, kghhd* c) {
  if (kghclass(c) == KGHCL_RECR && reinterpret_cast<kghrc*>(c)->kghrctyp == KGH_TYPE_EXTENT) {
    return reinterpret_cast<kghex*>(kghat(c, sizeof(kghrc)))->kghexdsc;
  }
  // kghgex stores the parent heap in kghfcds when the chunk holds a later extent, so a match with
  // the dumped heap identifies such a chunk.
  if (kghclass(c) == KGHCL_FREEABLE && h != nullptr && reinterpret_cast<kghfc*>(c)->kghfcds == h) {
    return reinterpret_cast<kghex*>(kghat(c, sizeof(kghfc)))->kghexdsc;
  }
  return nullptr;
}

// The description text of a recreatable type (the vector entry behind it).
const char* type_text(kgsmp* ctx, uint32_t type) {
  const kgsmve* e = kgsmvent(ctx, static_cast<int32_t>(type + KGSMV_UNIT));
  return e != nullptr && e->kgsmvtxt != nullptr ? kghprcom(e->kgsmvtxt, 15) : "";
}

// Whether the page holding an address can be read; the last answer is kept.
struct probe {
  size_t page;
  // No page starts at this address, so the first query always runs the probe.
  uintptr_t last = UINTPTR_MAX;
  bool ok = false;
  // Rounds the address down to its page and probes only when the page changes, so the neighbouring
  // words of a dump line share one probe. Page zero counts as unreadable.
  bool readable(uintptr_t a) {
    const uintptr_t p = a / page * page;
    if (p != last) {
      last = p;
      ok = p != 0 && slrac(reinterpret_cast<const void*>(p), 1) == 0;
    }
    return ok;
  }
};

// A raw dump reads whatever lies around an address, red zones of the
// sanitizer's included; the page probe alone decides what may be read.
__attribute__((no_sanitize("address"))) uint32_t read_word(uintptr_t a) {
  uint32_t v;
  __builtin_memcpy(&v, reinterpret_cast<const void*>(a), sizeof v);
  return v;
}

void chunk_lines(kgsmp* ctx, kghds* h, kghhd* c, int withmem, int listing, const char* indent) {
  if (indent != nullptr) KGH_OUT(ctx, "%s", indent);
  const int bad = kghdmpch(ctx, h, c, listing);
  // The length comes from the chunk's own header, so the contents are dumped only when kghdmpch
  // found no error in it.
  if (withmem != 0 && bad == 0) kghmemdmp(ctx, kgsfslot(ctx, KGSF_WRF)->kgsfvwrf, c, kghsize(c));
}

}  // namespace

// Gives an empty string unless len + 1 bytes are readable and the first is a letter. Termination
// is not checked, so the callers here print at most 15 characters.
extern "C" const char* kghprcom(const char* text, size_t len) {
  if (text == nullptr || slrac(text, static_cast<uint32_t>(len + 1)) != 0) return "";
  return isalpha(static_cast<unsigned char>(text[0])) ? text : "";
}

// Returns 0 for a plausible chunk and 1 for a bad one, which tells the caller to stop following
// its links. Magic, size and class are tested in that order before any field behind the common
// header is used. A nonzero listing adds the extents of a sub-heap held in a recreatable chunk.
extern "C" int kghdmpch(kgsmp* ctx, kghds* h, kghhd* c, int listing) {
  KGH_OUT(ctx, "  Chunk %8lx sz=%9ld  ", ul(c), static_cast<long>(kghsize(c)));
  if (!kghvalid(c->kghhdszf)) {
    KGH_OUT(ctx, "ERROR, BAD MAGIC NUMBER (%lx)\n", static_cast<unsigned long>(c->kghhdszf));
    return 1;
  }
  if (kghsize(c) < KGH_MINCHUNK) {
    KGH_OUT(ctx, "ERROR, BAD SIZE (%lx)\n", static_cast<unsigned long>(kghsize(c)));
    return 1;
  }
  KGH_OUT(ctx, "%s", (c->kghhdszf & KGHHD_RESERVED) != 0 ? "R-" : "  ");
  switch (kghclass(c)) {
    case KGHCL_FREE:
      KGH_OUT(ctx, "free      \"               \"\n");
      return 0;
    case KGHCL_RECR: {
      auto* rc = reinterpret_cast<kghrc*>(c);
      kghds* sub = held_heap(h, c);
      if (rc->kghrctyp != KGH_TYPE_EXTENT || sub == nullptr) {
        KGH_OUT(ctx, "recreate  \"%-15.15s\"  latch=%lx\n", type_text(ctx, rc->kghrctyp), ul(rc->kghrclat));
        return 0;
      }
      KGH_OUT(ctx, "recreate  \"%-15.15s\"  latch=%lx\n", sub->kghdscom, ul(rc->kghrclat));
      if (listing != 0) {
        long total = 0;
        for (kghex* e = sub->kghdsfst; e != nullptr; e = e->kghexnxt) total += kghsize(kghxchunk(e));
        KGH_OUT(ctx, "     ds %8lx sz=%9ld\n", ul(sub), total);
        // Leaves out the last list entry. kghxadd puts new extents in front, so the last one is
        // the first extent, which the recreatable chunk's own line already covers.
        for (kghex* e = sub->kghdsfst; e != nullptr && e->kghexnxt != nullptr; e = e->kghexnxt) {
          KGH_OUT(ctx, "        %8lx sz=%9d\n", ul(e), static_cast<int>(kghsize(kghxchunk(e))));
        }
      }
      return 0;
    }
    case KGHCL_PERM:
      KGH_OUT(ctx, "perm      \"perm           \"  alo=%ld\n",
              static_cast<long>(reinterpret_cast<kghpm*>(c)->kghpmalo));
      return 0;
    case KGHCL_MARK: {
      auto* m = reinterpret_cast<kghfm*>(c);
      KGH_OUT(ctx, "freeable assoc with mark prv=%lx nxt=%lx\n", ul(m->kghfmlnk.kghlkprv),
              ul(m->kghfmlnk.kghlknxt));
      return 0;
    }
    case KGHCL_FREEABLE: {
      kghds* sub = held_heap(h, c);
      if (sub != nullptr) {
        KGH_OUT(ctx, "freeable  \"%-15.*s\"  ds=%lx\n", 15, sub->kghdscom, ul(sub));
      } else {
        KGH_OUT(ctx, "freeable  \"%-15.*s\"\n", 15, kghprcom(reinterpret_cast<kghfc*>(c)->kghfccom, 15));
      }
      return 0;
    }
    default:
      KGH_OUT(ctx, "ERROR, BAD TYPE %lx\n", static_cast<unsigned long>(kghclass(c)));
      return 1;
  }
}

// Writes lines of eight 32-bit words, each line starting at a multiple of 32. Words outside the
// range are blank, words on unreadable pages are stars, and runs of equal lines shrink to a repeat
// count.
extern "C" void kghmemdmp(kgsmp* ctx, kghoutfn out, const void* start, size_t len) {
  if (len == 0) return;
  const uintptr_t s = reinterpret_cast<uintptr_t>(start);
  const uintptr_t e = s + len < s ? UINTPTR_MAX : s + len;
  // For start 0x1006 and length 0x20, the end is 0x1026, from is 0x1000, to is 0x1028 and first is
  // 0x1004. The word at 0x1000 stays blank, and those at 0x1004 to 0x1024 are printed whole.
  const uintptr_t from = s & ~static_cast<uintptr_t>(31);
  const uintptr_t to = (e + 3) & ~static_cast<uintptr_t>(3);
  const uintptr_t first = s & ~static_cast<uintptr_t>(3);
  int width = 1;
  // Counts the hex digits of the end address, so all line addresses are equally wide: 0x1026 gives
  // 4. The cap of 8 matches the low 32 bits printed below.
  for (uintptr_t v = e; v >= 16; v >>= 4) width++;
  if (width > 8) width = 8;
  probe pr{ctx->kghpga.kghpgpsz != 0 ? ctx->kghpga.kghpgpsz : 4096};
  // Eight words of a space and eight characters each, plus the terminator.
  char prev[8 * 9 + 1] = "";
  bool have_prev = false;
  int repeat = 0;
  for (uintptr_t line = from; line < to; line += 32) {
    char words[8 * 9 + 1];
    char* w = words;
    for (int i = 0; i < 8; i++) {
      const uintptr_t a = line + 4 * static_cast<uintptr_t>(i);
      *w++ = ' ';
      if (a < first || a >= e) {
        memcpy(w, "        ", 8);
      } else if (!pr.readable(a)) {
        memcpy(w, "********", 8);
      } else {
        const uint32_t v = read_word(a);
        static const char hex[] = "0123456789ABCDEF";
        // The highest four bits come first, so the word reads as a number, not as bytes in memory
        // order.
        for (int d = 0; d < 8; d++) w[d] = hex[(v >> (28 - 4 * d)) & 0xf];
      }
      w += 8;
    }
    *w = '\0';
    // The comparison is on the text, so lines of unreadable words also collapse. The count is
    // written before the next differing line, or after the loop if the range ends in a run.
    if (have_prev && strcmp(words, prev) == 0) {
      repeat++;
      continue;
    }
    if (repeat != 0) {
      out(ctx, "        Repeat %d times\n", repeat);
      repeat = 0;
    }
    out(ctx, "%0*lX%s\n", width, static_cast<unsigned long>(line & 0xffffffffu), words);
    memcpy(prev, words, sizeof words);
    have_prev = true;
  }
  if (repeat != 0) out(ctx, "%.*s Repeat %d times\n", width, " ", repeat);
}

// Takes no latch itself; kghdmp wraps it in kghlget and kghlfre. Extents are walked by chunk size,
// the other sections by their links, so each section stops at its own damage and the next one
// still runs.
extern "C" void kghidmp(kgsmp* ctx, kghds* h, int withmem) {
  KGH_OUT(ctx, "\n******************************************************\n");
  KGH_OUT(ctx, "HEAP DUMP heap name=\"%.*s\"  desc=0x%lx\n", 16, h->kghdscom, ul(h));
  KGH_OUT(ctx, " extent sz=0x%lx alt=%d het=%d rec=%d flg=%d opc=%d\n",
          static_cast<unsigned long>(h->kghdsesz), h->kghdsalt, h->kghdshet, h->kghdsrec, h->kghdsflg,
          h->kghdsopc);
  KGH_OUT(ctx, " parent=%lx owner=%lx nex=%lx xsz=0x%lx\n", ul(h->kghdsprt), ul(h->kghdsown),
          ul(h->kghdsnex), static_cast<unsigned long>(h->kghdsxsz));
  if (h->kghdsfst == nullptr) return;

  long total = 0;
  int n = 0;
  for (kghex* e = h->kghdsfst; e != nullptr; e = e->kghexnxt, n++) {
    KGH_OUT(ctx, "EXTENT %d\n", n);
    // A wrong owner is only reported; the chunks of the extent are still walked.
    if (e->kghexdsc != h) KGH_OUT(ctx, "ERROR extent contains wrong ds %lx\n", ul(e->kghexdsc));
    for (kghhd* c = kghfirst(e);; c = kghnext(c)) {
      chunk_lines(ctx, h, c, withmem, 1, nullptr);
      // kghnext steps by the size in this header, so a bad word or a tiny size must end the walk;
      // a size of zero would stay on the same chunk forever. The outer loop goes on with the next
      // extent.
      if (!kghvalid(c->kghhdszf) || kghsize(c) < KGH_MINCHUNK) break;
      total += kghsize(c);
      if (kghislast(c) || kghclass(c) == 3 || kghclass(c) == 5 || kghclass(c) == 7) break;
    }
  }
  KGH_OUT(ctx, "Total heap size    =%9ld\n", total);

  // A list is walked while its chunk lines report no error.
  auto list = [&](kghlk* head, const char* indent) {
    long sum = 0;
    for (kghlk* l = head->kghlknxt; l != head; l = l->kghlknxt) {
      kghhd* c = &kghfrof(l)->kghfrhdr;
      if (indent != nullptr) KGH_OUT(ctx, "%s", indent);
      // The links lie inside the chunk, so those of a bad chunk are not followed. The sum then
      // covers only the chunks before it.
      if (kghdmpch(ctx, h, c, 0) != 0) break;
      sum += kghsize(c);
    }
    return sum;
  };
  KGH_OUT(ctx, "FREE LISTS:\n");
  long free_total = 0;
  kghbk* bk = kghbkts(h);
  for (int b = 0; b < h->kghdsfrn; b++) {
    KGH_OUT(ctx, " Bucket %d size=%u\n", b, static_cast<unsigned>(bk[b].kghbksiz));
    free_total += list(&bk[b].kghbkfre, nullptr);
  }
  KGH_OUT(ctx, "Total free space   =%9ld\n", free_total);

  kghlu* lu = h->kghdslru;
  if (lu != nullptr && lu->kghlustphd != nullptr) {
    KGH_OUT(ctx, "RESERVED FREE LIST:\n");
    // kghfile keeps reserved chunks off the buckets when the heap has a kghdslru, so this total
    // comes on top of the free space above.
    const long rsv = list(&lu->kghlursv.kghbkfre, nullptr);
    KGH_OUT(ctx, "Total reserved free space   =%9ld\n", rsv);
  }

  KGH_OUT(ctx, "UNPINNED RECREATABLE CHUNKS (lru first):\n");
  if (lu != nullptr) {
    long sum = 0;
    for (kghlk* l = lu->kghlulru.kghlknxt; l != &lu->kghlulru; l = l->kghlknxt) {
      // The separator is a bare link inside the kghlu record, not part of a chunk, so it must be
      // caught before kghrcof computes a chunk address from it.
      if (l == &lu->kghlusep) {
        KGH_OUT(ctx, "SEPARATOR\n");
        continue;
      }
      kghhd* c = &kghrcof(l)->kghrchdr;
      if (kghdmpch(ctx, h, c, 0) != 0) break;
      sum += kghsize(c);
    }
    KGH_OUT(ctx, "Unpinned space     =%9ld  rcr=%ld trn=%ld\n", sum, static_cast<long>(lu->kghlurcr),
            static_cast<long>(lu->kghlutrn));
  }

  KGH_OUT(ctx, "PERMANENT CHUNKS:\n");
  long perm = 0;
  for (kghhd* p = h->kghdsprm; p != nullptr; p = reinterpret_cast<kghpm*>(p)->kghpmprv) {
    chunk_lines(ctx, h, p, withmem, 0, nullptr);
    // The link to the previous permanent chunk sits behind this header and is not trusted once the
    // header is bad.
    if (!kghvalid(p->kghhdszf)) break;
    perm += kghsize(p);
  }
  KGH_OUT(ctx, "Permanent space    =%9ld\n", perm);

  if (h->kghdsmrk != nullptr) {
    KGH_OUT(ctx, "MARKS:\n");
    for (kghhd* m = h->kghdsmrk; m != nullptr; m = m->kghhdprv) {
      KGH_OUT(ctx, "  Mark %lx\n", ul(m));
      // The mark's list head is used only after its magic value matches; a mismatch ends the whole
      // section.
      if (m->kghhdszf != KGHMK_MAGIC) break;
      kghlk* head = &reinterpret_cast<kghmk*>(m)->kghmklnk;
      for (kghlk* l = head->kghlknxt; l != head; l = l->kghlknxt) {
        // The link sits inside the kghfm record, so its offset is taken off to reach the chunk
        // header.
        kghhd* c = reinterpret_cast<kghhd*>(reinterpret_cast<char*>(l) - offsetof(kghfm, kghfmlnk));
        KGH_OUT(ctx, "  ");
        // Leaves only this mark's list; the next mark is still dumped.
        if (kghdmpch(ctx, h, c, 0) != 0) break;
      }
    }
  }
  KGH_OUT(ctx, "******************************************************\n");
  const kgsfflsfn fls = kgsfslot(ctx, KGSF_FLS)->kgsfvfls;
  if (fls != nullptr) fls(ctx);
}

// Entry point that holds the latch of a shared heap for the whole dump, so the lists are walked
// under it. kghevt runs after this call's kghlfre.
extern "C" void kghdmp(kgsmp* ctx, kghds* h, int withmem) {
  ctx->kghpga.kghpghch = 0;
  kghlget(ctx, h, ctx->kgsmsp != nullptr ? &ctx->kgsmsp->kghla07 : nullptr);
  kghidmp(ctx, h, withmem);
  kghlfre(ctx, h);
  kghevt(ctx);
}
