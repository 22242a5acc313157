// The deferred execute (kpuexe), the describe cache (kpuddb) and the
// describe of one select-list item from it (kpudsc).
//
// Binds and defines keep their memory as addresses (kpuucmem) and their
// descriptor images carry 4-byte tokens: before each call the execute
// offers the entries' memory to the call as a token table and writes the
// tokens into the images, so the column transfer finds each value through
// the call's own registry and never past the room offered.
#include "twotask/host/deferred_execute.h"

#include <string.h>

#include <algorithm>

#include "callif/handles/handle_records.h"
#include "callif/heaps/heaps.h"
#include "twotask/batches/bind_batches.h"
#include "twotask/column/column_transfer.h"
#include "twotask/host/describe_calls.h"
#include "twotask/host/upi_internal.h"
#include "twotask/host/v6_binds.h"

namespace {

// Bits of kpucxflg read here beyond those deferred_cursors.h names.
constexpr uint32_t F_EXECUTE = 0x20u;
constexpr uint32_t F_FETCH = 0x40u;
constexpr uint32_t F_FIRST_ALONE = 0x400u;
constexpr uint32_t F_NOT_SENT = KPUCX_F_CLOSED | 0x10000u;
// Bits of kpucxlfl.
constexpr uint8_t L_PER_ITERATION = KPUCX_L_SEND | KPUCX_L_RECEIVE;
constexpr uint8_t L_DESCRIBED = 0x08u;
constexpr uint8_t L_SNAPSHOT = 0x20u;

constexpr uint32_t TEXT_FOR_62 = 65534u;

bool logged_on(const hstdef *hst) { return (hst->hstflg & UPI_HST_LOGGED_ON) != 0; }

// Bytes of `count` elements `skip` apart whose last one takes `size`.
uint64_t span(uint64_t skip, uint64_t size, uint64_t count) {
  return count == 0 ? size : skip * (count - 1) + size;
}

// The bytes one value of an entry takes in its value memory: the receive
// length, except where the memory holds something else. A column collected
// into the prefetch buffer keeps one pointer per row in its value memory;
// a define of the handle layer receives into the statement's receive
// buffer (its receive length is the server's) and converts into its own
// buffer of the define's size.
uint64_t value_size(const kpuuc *e) {
  if ((e->kpuucuac.uacflg & UAC_PREFETCH) != 0) return sizeof(void *);
  const auto *h = static_cast<const kpdGH *>(e->kpuuchdl);
  if (h != nullptr && h->Type_kpdGH == KPU_HTYPE_DEFINE && (e->kpuuctyp & KPUUC_DEFINE) != 0 &&
      (e->kpuucuac.uacflg & (UAC_OBJECT | UAC_POINTER)) == 0) {
    const int32_t sz = static_cast<const kpdDfn *>(e->kpuuchdl)->value_sz_kpdDfn;
    return sz > 0 ? static_cast<uint64_t>(sz) : 0;
  }
  return e->kpuucuac.uacbfl;
}

// Registers one entry's memory at tokens base .. base+4. The prefetch
// arrays of a column hold `prefetch` rows, not the call's. The value memory
// is registered as what the entry's flags say it holds (addresses, an
// object record, prefetch addresses); the slots are plain bytes.
void offer(ucatok *tab, uint32_t base, kpuuc *e, uint32_t rows, uint32_t prefetch) {
  uacdef &u = e->kpuucuac;
  const uacmem &m = e->kpuucmem;
  const bool collected = (u.uacflg & UAC_PREFETCH) != 0;
  const uint32_t n = (u.uacflg & UAC_SAME) != 0 ? 1 : collected ? std::max(prefetch, 1u) : rows;
  // A row of an array bind reaches up to its maximum of elements, each
  // with its own value, indicator, length and return code; the element
  // count has one slot a row.
  const uint64_t per_row = (u.uacflg & UAC_ARRAY) != 0 && u.uacmal > 1 ? u.uacmal : 1;
  const uint64_t elements = n * per_row;
  auto skip = [](int32_t s, uint64_t dflt) { return s != 0 ? static_cast<uint64_t>(static_cast<uint32_t>(s)) : dflt; };
  const uint64_t vsz = value_size(e);
  const struct {
    void *addr;
    uint64_t room;
    uint32_t *field;
    uint16_t flags;
  } parts[KPU_TOKENS_PER_ENTRY] = {
      {m.uacbfp, span(skip(e->kpuucpvs, vsz), vsz, elements), &u.uacbfp, u.uacflg},
      {m.uacind, span(skip(e->kpuucinds, 2), 2, elements), &u.uacind, 0},
      {m.uacaln, span(skip(e->kpuuclens, 2), 2, elements), &u.uacaln, 0},
      {m.uacrcp, span(skip(e->kpuucrcs, 2), 2, elements), &u.uacrcp, 0},
      {m.uaccal, span(4, 4, n), &u.uaccal, 0},
  };
  for (uint32_t k = 0; k < KPU_TOKENS_PER_ENTRY; ++k) {
    const bool given = parts[k].addr != nullptr && parts[k].room <= UINT32_MAX;
    tab[base + k] = given ? ucatokof(parts[k].addr, static_cast<uint32_t>(parts[k].room), parts[k].flags, u.uacbfl)
                          : ucatok{nullptr, 0};
    *parts[k].field = given ? base + k + 1 : 0;
  }
}

// The record of an all-in-one call with only the cursor, the in-options
// (cleared) and the out-options.
void bare_record(al7def *a, int32_t cursor, kpucx *cx, hnbexe *x) {
  memset(a, 0, sizeof *a);
  a->al7csr = cursor;
  memset(x->hstnbinopt, 0, sizeof x->hstnbinopt);
  a->al7i4 = x->hstnbinopt;
  a->al7i4l = KPU_INOPTS_SENT;
  cx->kpucxosnap[0] = cx->kpucxosnap[1] = 0;
  a->al7o4 = cx->kpucxosnap;
  a->al7o4l = 2;
}

// One code-71 round trip of the execute state; the tokens are offered for
// it and withdrawn once it ends.
int32_t send71(hstdef *hst, kpucx *cx, hnbexe *x) {
  hstnb *nb = upi_nb(hst);
  ucadef *uca = &nb->hstnbuca;
  if (const int32_t t = kpuxtkc(hst, cx, x, uca); t != 0) return t;
  const int32_t r = upirtrc(hst, 71, &nb->hstnbargv.pisal7, uca, nullptr, ttckpu, &x->hstnbcrc,
                            cx, TTC_CTX_HANDLE, nullptr, nullptr);
  if (r != UPI_ERR_WOULDBLOCK && upi_ext(hst) != nullptr) {
    uca->ucatok = nullptr;
    uca->ucatokc = 0;
  }
  return r;
}

// A round trip of the execute failed (step 8 of the execute).
int32_t failed(hstdef *hst, kpucx *cx, hnbexe *x, int32_t r) {
  if (r == UPI_ERR_WOULDBLOCK || r == 3129) return r;
  if (r == 1403) cx->kpucxflg = 0;
  cx->kpucxflg &= ~(KPUCX_F_PARSE | F_EXECUTE | F_FETCH);
  hst->hstoer.oercnt += x->hstnbsave;
  return r;
}

// Cached names: the walk's state for the converted-name callback.
struct name_walk {
  kpudx *cache;
  hnbdec *dec;
  uint32_t used;
};

void take_name(int32_t pos, const bdlcol *col, void *ctx) {
  auto *w = static_cast<name_walk *>(ctx);
  udsdef &u = w->cache->kpudxa[pos];
  const uint32_t room = sizeof w->dec->kpudxnm - w->used;
  uint32_t n = col->bdlcolnml < 0 ? 0 : static_cast<uint32_t>(col->bdlcolnml);
  n = std::min({n, room, 255u});
  memcpy(w->dec->kpudxnm + w->used, col->bdlcolnam, n);
  u.udscolnm = w->dec->kpudxnm + w->used;
  u.udscolnl = static_cast<ttcbyte>(n);
  w->used += n;
}

}  // namespace

extern "C" hnbexe *kpuxst(hstdef *hst) {
  hstnb *nb = upi_nb(hst);
  if (nb->hstnblexe == nullptr) {
    nb->hstnblexe = static_cast<hnbexe *>(kpumgs(hst, sizeof(hnbexe), "kpuexe: execute state"));
    if (nb->hstnblexe == nullptr) {
      upi_store(hst, KPUCX_E_NOMEM);
      return nullptr;
    }
    *nb->hstnblexe = hnbexe{};
  }
  return nb->hstnblexe;
}

extern "C" hnbdec *kpudbf(hstdef *hst) {
  hstnb *nb = upi_nb(hst);
  if (nb->hstnbdec == nullptr) {
    nb->hstnbdec = static_cast<hnbdec *>(kpumgs(hst, sizeof(hnbdec), "kpuddb: describe buffers"));
    if (nb->hstnbdec == nullptr) {
      upi_store(hst, KPUCX_E_NOMEM);
      return nullptr;
    }
    memset(nb->hstnbdec, 0, sizeof(hnbdec));
  }
  return nb->hstnbdec;
}

extern "C" void kpuxfr(hstdef *hst) {
  hstex1 *ext = upi_ext(hst);
  if (ext == nullptr) return;
  hstnb *nb = &ext->hx1nblk;
  if (nb->hstnblexe != nullptr) {
    if (nb->hstnblexe->hstnbtok != nullptr) kpumfs(hst, nb->hstnblexe->hstnbtok, "kpuexe: tokens");
    kpumfs(hst, nb->hstnblexe, "kpuexe: execute state");
    nb->hstnblexe = nullptr;
  }
  if (nb->hstnbdec != nullptr) {
    // The cache's names lie in these buffers.
    memset(&ext->hx1dx, 0, sizeof ext->hx1dx);
    kpumfs(hst, nb->hstnbdec, "kpuddb: describe buffers");
    nb->hstnbdec = nullptr;
  }
  if (nb->hstnbk2 != nullptr) {
    kpumfs(hst, nb->hstnbk2, "upi2: request area");
    nb->hstnbk2 = nullptr;
  }
  kp6fre(hst);
  nb->hstnbuca.ucatok = nullptr;
  nb->hstnbuca.ucatokc = 0;
}

extern "C" int32_t kpuxtk(hstdef *hst, kpucx *cx, uint32_t rows) {
  hnbexe *x = kpuxst(hst);
  if (x == nullptr) return hst->hstoer.oerrcd;
  uint32_t entries = 0;
  for (kpuuc *e = cx->kpucxbnd; e != nullptr; e = e->kpuucnxt) ++entries;
  for (kpuuc *e = cx->kpucxdfn; e != nullptr; e = e->kpuucnxt) ++entries;
  if (entries > UINT32_MAX / KPU_TOKENS_PER_ENTRY) return upi_store(hst, KPUCX_E_NOMEM);
  const uint32_t need = entries * KPU_TOKENS_PER_ENTRY;
  if (need > x->hstnbtokn) {
    auto *t = static_cast<ucatok *>(kpumgs(hst, sizeof(ucatok) * need, "kpuexe: tokens"));
    if (t == nullptr) return upi_store(hst, KPUCX_E_NOMEM);
    if (x->hstnbtok != nullptr) kpumfs(hst, x->hstnbtok, "kpuexe: tokens");
    x->hstnbtok = t;
    x->hstnbtokn = need;
  }
  const auto *stm = static_cast<const kpdStm *>(cx->kpucxsth);
  const uint32_t prefetch = stm != nullptr ? stm->prefRows_kpdStm : 0;
  uint32_t base = 0;
  for (kpuuc *e = cx->kpucxbnd; e != nullptr; e = e->kpuucnxt, base += KPU_TOKENS_PER_ENTRY)
    offer(x->hstnbtok, base, e, rows, prefetch);
  for (kpuuc *e = cx->kpucxdfn; e != nullptr; e = e->kpuucnxt, base += KPU_TOKENS_PER_ENTRY)
    offer(x->hstnbtok, base, e, rows, prefetch);
  x->hstnbtokc = need;
  return 0;
}

extern "C" void kpuxof(ucatok *tab, uint32_t base, kpuuc *e, uint32_t rows) { offer(tab, base, e, rows, 0); }

extern "C" int32_t kpuxtkc(hstdef *hst, kpucx *cx, hnbexe *x, ucadef *uca) {
  if (upi_nb(hst)->hstnbfc == 0) {
    const int32_t t = kpuxtk(hst, cx, std::max(x->hstnbcrc.kputxnit, 1u));
    if (t != 0) return t;
  }
  uca->ucatok = x->hstnbtok;
  uca->ucatokc = x->hstnbtokc;
  return 0;
}

extern "C" int32_t kpuxtkr(hstdef *hst, kpucx *cx, ucadef *uca) {
  hnbexe *x = kpuxst(hst);
  if (x == nullptr) return hst->hstoer.oerrcd;
  const int32_t t = kpuxtk(hst, cx, std::max(x->hstnbcrc.kputxnit, 1u));
  if (t != 0) return t;
  uca->ucatok = x->hstnbtok;
  uca->ucatokc = x->hstnbtokc;
  hst->hsttok = uca->ucatok;
  hst->hsttokc = uca->ucatokc;
  return 0;
}

extern "C" int32_t kpuexe(hstdef *hst, int32_t cursor, kpucx *cx) {
  hst = upi_host(hst);
  const int32_t refused = upi_before_call(hst, nullptr);
  if (refused != 0) return refused;
  if (upi_ext(hst) == nullptr) return upi_store(hst, UPI_ERR_NOEXT);
  if ((cx->kpucxflg & KPUCX_F_CLOSED) != 0) return upi_store(hst, KPU_E_CLOSED);
  if (cx->kpucxflg == 0) return 0;
  hnbexe *x = kpuxst(hst);
  if (x == nullptr) return hst->hstoer.oerrcd;
  hstnb *nb = upi_nb(hst);
  x->hstnbcrc.kputxuca = &nb->hstnbuca;
  x->hstnbcrc.kputxctx = cx;
  al7def *a = &nb->hstnbargv.pisal7;
  const bool resuming = nb->hstnbfc != 0;
  if (!resuming) {
    bare_record(a, cursor, cx, x);
    // A block (or other statement) with binds runs its first iteration by
    // itself, so that the server learns the binds' directions from it; a
    // statement that also fetches is sent whole instead.
    const uint8_t typ = cx->kpucxtyp;
    if ((typ == KPUCX_T_BLOCK || typ == KPUCX_T_OTHER) && (cx->kpucxlfl & KPUCX_L_VECTOR) == 0 &&
        (cx->kpucxflg & F_EXECUTE) != 0 && cx->kpucxbnd != nullptr) {
      if ((cx->kpucxflg & F_FETCH) != 0 && typ == KPUCX_T_OTHER) cx->kpucxtyp = KPUCX_T_QUERY;
      else cx->kpucxflg |= F_FIRST_ALONE;
    }
    a->al7opt = cx->kpucxflg & ~F_NOT_SENT;
    if ((cx->kpucxflg & KPUCX_F_PARSE) != 0) {
      a->al7sqlp = const_cast<char *>(cx->kpucxstm);
      a->al7sqll = static_cast<uint32_t>(cx->kpucxstl);
      x->hstnbinopt[0] = cx->kpucxsty;
    }
    if ((cx->kpucxflg & KPUCX_F_BINDS) != 0 && cx->kpucxbnd != nullptr) {
      a->al7bno = &cx->kpucxbnd->kpuucoac;
      a->al7nbnd = cx->kpucxnbnd;
    }
    if ((cx->kpucxflg & KPUCX_F_DEFINES) != 0 && cx->kpucxdfn != nullptr) {
      a->al7dfo = &cx->kpucxdfn->kpuucoac;
      a->al7ndfn = cx->kpucxndfn;
    }
    x->hstnbsave = 0;
    if ((cx->kpucxlfl & L_SNAPSHOT) != 0) {
      x->hstnbinopt[5] = cx->kpucxisnap[0];
      x->hstnbinopt[6] = cx->kpucxisnap[1];
    }
  }
  int32_t r = 0;
  if ((cx->kpucxflg & F_FIRST_ALONE) != 0) {
    if (!resuming) {
      x->hstnbinopt[2] = cx->kpucxitn;
      x->hstnbcrc.kputxitn = cx->kpucxitn;
      ++cx->kpucxitn;
      x->hstnbinopt[1] = cx->kpucxitn;
      x->hstnbcrc.kputxnit = cx->kpucxitn;
    } else {
      x->hstnbsave = 0;
    }
    if ((r = send71(hst, cx, x)) != 0) return failed(hst, cx, x, r);
    x->hstnbsave += hst->hstoer.oercnt;
    if (cx->kpucxnit == cx->kpucxitn) {
      cx->kpucxflg = 0;
      return 0;
    }
    // The other iterations go as an execute only.
    cx->kpucxflg = F_EXECUTE;
    const uint32_t save = x->hstnbsave;
    bare_record(a, cursor, cx, x);
    x->hstnbsave = save;
    a->al7opt = cx->kpucxflg;
  }
  if (cx->kpucxtyp == KPUCX_T_SQL || cx->kpucxtyp == KPUCX_T_QUERY) a->al7opt |= 0x8000u;
  if ((cx->kpucxlfl & L_PER_ITERATION) == L_PER_ITERATION) {
    // One call per iteration; a resumed call goes on with the iteration it
    // stopped at.
    while (cx->kpucxitn < cx->kpucxnit) {
      if (upi_nb(hst)->hstnbfc == 0) {
        const uint32_t i = cx->kpucxitn;
        a->al7opt = cx->kpucxflg & ~F_NOT_SENT;
        x->hstnbinopt[2] = i;
        x->hstnbcrc.kputxitn = i;
        x->hstnbinopt[1] = i + 1;
        x->hstnbcrc.kputxnit = i + 1;
      }
      if ((r = send71(hst, cx, x)) != 0) return failed(hst, cx, x, r);
      x->hstnbsave += hst->hstoer.oercnt;
      ++cx->kpucxitn;
    }
    cx->kpucxflg = 0;
    hst->hstoer.oercnt = x->hstnbsave;
    return 0;
  }
  const bool rows = (cx->kpucxflg & (F_EXECUTE | F_FETCH)) != 0;
  if (rows && upi_nb(hst)->hstnbfc == 0) {
    x->hstnbinopt[2] = cx->kpucxitn;
    x->hstnbcrc.kputxitn = cx->kpucxitn;
    x->hstnbinopt[1] = cx->kpucxnit;
    x->hstnbcrc.kputxnit = cx->kpucxnit;
  }
  // Without an execute or fetch the call carries the parse and the
  // descriptions alone (a describe needs them at the server).
  if ((r = send71(hst, cx, x)) != 0) return failed(hst, cx, x, r);
  if (rows) hst->hstoer.oercnt += x->hstnbsave;
  cx->kpucxflg = 0;
  return 0;
}

extern "C" int32_t kpuddb(hstdef *hst, kpucx *cx, kpudx *cache, uint32_t first, uint32_t count) {
  hst = upi_host(hst);
  if (!logged_on(hst))
    return upi_store(hst, upi_connected(hst) ? UPI_ERR_NOT_LOGGED_ON : UPI_ERR_NOTCONN);
  if (upi_ext(hst) == nullptr) return upi_store(hst, UPI_ERR_NOEXT);
  const int32_t refused = upi_before_call(hst, nullptr);
  if (refused != 0) return refused;
  if ((cx->kpucxflg & KPUCX_F_CLOSED) != 0) return upi_store(hst, KPU_E_CLOSED);
  hnbdec *d = kpudbf(hst);
  if (d == nullptr) return hst->hstoer.oerrcd;
  count = std::min(count, KPU_DESCRIBE_ITEMS);
  hstnb *nb = upi_nb(hst);
  const bool resuming = nb->hstnbfc != 0;
  int32_t r = 0;
  if ((cx->kpucxflg & (KPUCX_F_PARSE | KPUCX_F_BINDS)) == KPUCX_F_PARSE &&
      static_cast<uint32_t>(cx->kpucxstl) <= TEXT_FOR_62 && first == 1) {
    // The parse and the first batch in one round trip.
    alldef *a = &nb->hstnbargv.pisall;
    if (!resuming) {
      memset(a, 0, sizeof *a);
      memset(cache->kpudxa, 0, sizeof cache->kpudxa);
      a->allopt = 3;
      a->allcsr = cx->kpucxcno;
      a->allsqlp = const_cast<char *>(cx->kpucxstm);
      a->allsqll = cx->kpucxstl;
      a->allrndi = &d->hstnbtit;
      a->alluds = cache->kpudxa;
      a->allnuds = static_cast<int32_t>(count);
      a->allrnuds = &d->hstnbnit;
      a->alldnm = d->hstnbnmb;
      a->alldnml = static_cast<int32_t>(sizeof d->hstnbnmb);
      a->allrdnl = &d->hstnbnml;
      a->allrsv2 = cx->kpucxsty;
    }
    if ((r = upirtr(hst, 62, a)) != 0) return r;
    cx->kpucxflg &= ~KPUCX_F_PARSE;
    cx->kpucxlfl |= L_DESCRIBED;
  } else {
    // The execute goes first when binds changed before any describe or the
    // parse is still pending; a resumed one is finished first.
    const bool before = ((cx->kpucxflg & KPUCX_F_BINDS) != 0 && (cx->kpucxlfl & L_DESCRIBED) == 0) ||
                        (cx->kpucxflg & KPUCX_F_PARSE) != 0;
    if ((!resuming && before) || nb->hstnbfc == 71) {
      if ((r = kpuexe(hst, cx->kpucxcno, cx)) != 0) return r;
    }
    dsadef *s = &nb->hstnbargv.pisdsa;
    if (upi_nb(hst)->hstnbfc == 0) {
      memset(cache->kpudxa, 0, sizeof cache->kpudxa);
      memset(s, 0, sizeof *s);
      s->dsacid = cx->kpucxcno;
      s->dsapos = static_cast<int32_t>(first);
      s->dsarnit = &d->hstnbtit;
      s->dsauds = cache->kpudxa;
      s->dsanuds = static_cast<int32_t>(count);
      s->dsarnuds = &d->hstnbnit;
      s->dsanmb = d->hstnbnmb;
      s->dsanml = static_cast<int32_t>(sizeof d->hstnbnmb);
      s->dsarnml = &d->hstnbnml;
    }
    if ((r = upirtr(hst, 43, s)) != 0) return r;
  }
  // The reply is the peer's: the walk keeps to the items asked for, the
  // items returned and the name bytes that came.
  cache->kpudxcx = cx;
  cache->kpudxsp = first;
  cache->kpudxmp = d->hstnbtit;
  cache->kpudxnp = d->kpudxnm;
  const uint32_t items = std::min<uint32_t>({d->hstnbnit, count, KPU_DESCRIBE_ITEMS});
  uint32_t left = std::min<uint32_t>(d->hstnbnml, sizeof d->hstnbnmb);
  uint32_t walked = 0;
  while (walked < items && cache->kpudxa[walked].udscnl <= left) {
    left -= cache->kpudxa[walked].udscnl;
    ++walked;
  }
  for (uint32_t k = walked; k < KPU_DESCRIBE_ITEMS; ++k) memset(&cache->kpudxa[k], 0, sizeof(udsdef));
  name_walk w{cache, d, 0};
  const uint32_t namesl = std::min<uint32_t>(d->hstnbnml, sizeof d->hstnbnmb) - left;
  // Names go by index from 0; bdldd7 counts positions from its first.
  r = bdldd7(0, static_cast<int32_t>(walked), cache->kpudxa, d->hstnbnmb, namesl, take_name, &w,
             upi_ext(hst));
  if (r != 0) {
    cache->kpudxcx = nullptr;
    return upi_store(hst, r);
  }
  cache->kpudxep = first + walked - 1;
  return upi_store(hst, 0);
}

extern "C" int32_t kpudsc(hstdef *hst, kpucx *cx, int32_t, int32_t position, uint16_t *dbsize,
                          uint8_t *type, char *name, uint16_t *namel, uint16_t *dispsize,
                          uint8_t *precision, uint8_t *scale, uint8_t *nullok, uint32_t count) {
  hst = upi_host(hst);
  if ((hst->hstflg & UPI_HST_EXTENSION) == 0 || upi_ext(hst) == nullptr)
    return upi_store(hst, KPUCX_E_NOEXT);
  kpudx *cache = &upi_ext(hst)->hx1dx;
  const int64_t pos = position;
  const bool outside = pos < cache->kpudxsp || pos > cache->kpudxep;
  if (cache->kpudxcx != cx || (outside && pos <= cache->kpudxmp)) {
    const int32_t r = kpuddb(hst, cx, cache, static_cast<uint32_t>(position < 0 ? 0 : position), count);
    if (r != 0) return r;
  }
  if (pos < 1 || pos > cache->kpudxmp || pos < cache->kpudxsp || pos > cache->kpudxep)
    return upi_store(hst, KPU_E_POSITION);
  const udsdef &u = cache->kpudxa[pos - cache->kpudxsp];
  const uint8_t t = u.udsoac.oacdty;
  if (dbsize != nullptr) *dbsize = static_cast<uint16_t>(u.udsoac.oacmxl);
  if (type != nullptr) *type = t >= 121 && t <= 123 ? 108 : t;
  if (name != nullptr && namel != nullptr) {
    memset(name, ' ', *namel);
    const uint16_t n = std::min<uint16_t>(*namel, u.udscolnm != nullptr ? u.udscolnl : 0);
    if (n > 0) memcpy(name, u.udscolnm, n);
    *namel = n;
  }
  if (precision != nullptr) *precision = t == 2 ? u.udsoac.oacpre : 0;
  if (scale != nullptr) *scale = t == 2 ? static_cast<uint8_t>(u.udsoac.oacscl) : 0;
  if (nullok != nullptr) *nullok = u.udsnul;
  if (dispsize != nullptr) *dispsize = static_cast<uint16_t>(upigdl(t, u.udsoac.oacmxl));
  return upi_store(hst, 0);
}
