// Describe calls of the user program interface (describe_calls.h).
#include "twotask/host/describe_calls.h"

#include <string.h>

#include <algorithm>

#include "twotask/batches/bind_batches.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/deferred/access_descriptors.h"
#include "twotask/deferred/deferred_cursors.h"
#include "twotask/host/deferred_execute.h"
#include "twotask/host/define_calls.h"
#include "twotask/host/upi_internal.h"
#include "twotask/host/v6_binds.h"

namespace {

// Bit of kpucxlfl: the select list has been described.
constexpr uint8_t L_DESCRIBED = 0x08u;

// No bind record for a position.
constexpr int32_t UPI_E_NOBIND = 1036;

bool given(const void *p) { return p != nullptr && p != UPI_NONE_ADDRESS; }

template <typename T>
T *or_none(T *p) {
  return given(p) ? p : nullptr;
}

bool fresh(hstdef *hst) { return upi_nb(hst)->hstnbfc == 0; }
pisdef *args(hstdef *hst) { return &upi_nb(hst)->hstnbargv; }

// Makes sure the server has the cursor's statement before a describe: the
// deferred parse (or a closed context, which the execute refuses with
// 1003), or bind descriptions changed before any describe, go first with
// the deferred execute; a resumed execute is finished first. Then the
// select list counts as described. 0 or the error.
int32_t send_pending(hstdef *hst, int32_t cursor, kpucx *cx) {
  const uint32_t f = cx->kpucxflg;
  const bool before = (f & (KPUCX_F_PARSE | KPUCX_F_CLOSED)) != 0 ||
                      ((f & KPUCX_F_BINDS) != 0 && (cx->kpucxlfl & L_DESCRIBED) == 0);
  const int32_t pending = upi_nb(hst)->hstnbfc;
  if ((pending == 0 && before) || pending == 71) {
    const int32_t r = kpuexe(hst, cursor, cx);
    if (r != 0) return r;
  }
  cx->kpucxlfl |= L_DESCRIBED;
  return 0;
}

// The cursor's context with its pending work sent, or null with the error
// in *r.
kpucx *described_context(hstdef *hst, int32_t cursor, int32_t *r) {
  kpucx *cx = kpugc(hst, cursor);
  if (cx == nullptr) {
    *r = upi_store(hst, KPUCX_E_NOCONTEXT);
    return nullptr;
  }
  *r = send_pending(hst, cursor, cx);
  return *r == 0 ? cx : nullptr;
}

int32_t describe_one(hstdef *hst, int32_t cursor, int32_t position, uint16_t *dbsize,
                     uint16_t *lastl, int16_t *colrc, uint8_t *type, char *name, uint16_t *namel,
                     uint16_t *dispsize, uint8_t *precision, int8_t *scale, uint8_t *nullok) {
  dbsize = or_none(dbsize);
  lastl = or_none(lastl);
  colrc = or_none(colrc);
  type = or_none(type);
  name = or_none(name);
  namel = or_none(namel);
  dispsize = or_none(dispsize);
  precision = or_none(precision);
  scale = or_none(scale);
  nullok = or_none(nullok);
  int32_t r = 0;
  if (hst->hstpro <= 3 || lastl != nullptr || colrc != nullptr) {
    // Only the server knows the last length and the column's return code.
    if (hst->hstpro >= 4 && described_context(hst, cursor, &r) == nullptr) return r;
    return kp6dsc(hst, cursor, position, dbsize, lastl, colrc, type, name, namel, dispsize,
                  precision, scale, nullok);
  }
  kpucx *cx = kpugc(hst, cursor);
  if (cx == nullptr) return upi_store(hst, KPUCX_E_NOCONTEXT);
  return kpudsc(hst, cx, cursor, position, dbsize, type, name, namel, dispsize, precision,
                reinterpret_cast<uint8_t *>(scale), nullok, KPU_DESCRIBE_ITEMS);
}

// One converted name of a describe batch.
struct one_name {
  char text[4 * 255];
  int32_t length;
};

void take_converted(int32_t, const bdlcol *col, void *ctx) {
  auto *n = static_cast<one_name *>(ctx);
  const int32_t len = std::clamp<int32_t>(col->bdlcolnml, 0, static_cast<int32_t>(sizeof n->text));
  memcpy(n->text, col->bdlcolnam, static_cast<size_t>(len));
  n->length = len;
}

// The items of one describe reply, from position pos, handed to the
// callback in order: the count handed (a name that cannot be converted ends
// the batch before its item), or -1 when the reply passes what was asked.
int32_t hand_items(hstdef *hst, const hnbdec *d, const udsdef *items, int32_t pos,
                   upidcf callback, void *context) {
  if (d->hstnbnit > KPU_DESCRIBE_ITEMS || d->hstnbnml > KPU_DESCRIBE_NAMES) return -1;
  hstex1 *ext = upi_ext(hst);
  uint32_t at = 0;
  int32_t done = 0;
  for (uint32_t k = 0; k < d->hstnbnit; ++k) {
    const udsdef &u = items[k];
    if (u.udscnl > d->hstnbnml - at) return -1;
    one_name n;
    const char *raw = d->hstnbnmb + at;
    if (hst->hstpro > 2) {
      if (ext == nullptr || bdldd7(pos + done, 1, &u, raw, u.udscnl, take_converted, &n, ext) != 0)
        break;
    } else {
      memcpy(n.text, raw, u.udscnl);
      n.length = u.udscnl;
    }
    const bool number = u.udsoac.oacdty == 2;
    upidcr item;
    memset(&item, 0, sizeof item);
    const uint32_t size = std::min<uint32_t>(u.udsoac.oacmxl, UPIDCR_MAXSIZE);
    item.upidcrsiz = static_cast<uint16_t>(size);
    item.upidcrdsz = static_cast<uint16_t>(upigdl(u.udsoac.oacdty, size));
    item.upidcrtyp = u.udsoac.oacdty;
    item.upidcrnul = u.udsnul;
    item.upidcrpre = number ? u.udsoac.oacpre : 0;
    item.upidcrscl = number ? u.udsoac.oacscl : 0;
    item.upidcrnml = static_cast<uint16_t>(n.length);
    item.upidcrnam = n.text;
    callback(pos + done, &item, context);
    at += u.udscnl;
    ++done;
  }
  return done;
}

int32_t describe_all(hstdef *hst, int32_t cursor, upidcf callback, void *context) {
  if (hst->hstpro >= 4) {
    int32_t r = 0;
    if (described_context(hst, cursor, &r) == nullptr) return r;
  }
  hnbdec *d = kpudbf(hst);
  if (d == nullptr) return hst->hstoer.oerrcd;
  // The describe cache's entries take this call's items: the cache no
  // longer holds what it held.
  kpudx *cache = &upi_ext(hst)->hx1dx;
  dsadef *s = &args(hst)->pisdsa;
  if (fresh(hst)) {
    cache->kpudxcx = nullptr;
    memset(s, 0, sizeof *s);
    s->dsacid = cursor;
    s->dsapos = 1;
    s->dsarnit = &d->hstnbtit;
    s->dsauds = cache->kpudxa;
    s->dsanuds = static_cast<int32_t>(KPU_DESCRIBE_ITEMS);
    s->dsarnuds = &d->hstnbnit;
    s->dsanmb = d->hstnbnmb;
    s->dsanml = static_cast<int32_t>(KPU_DESCRIBE_NAMES);
    s->dsarnml = &d->hstnbnml;
    // One batch is assumed until the server tells its own count.
    d->hstnbtit = KPU_DESCRIBE_ITEMS;
  }
  while (s->dsapos <= d->hstnbtit) {
    if (fresh(hst)) {
      memset(cache->kpudxa, 0, sizeof cache->kpudxa);
      d->hstnbnit = 0;
      d->hstnbnml = 0;
    }
    const int32_t r = upirtr(hst, 43, s);
    if (r != 0) return r;
    const int32_t done = hand_items(hst, d, cache->kpudxa, s->dsapos, callback, context);
    if (done < 0) return upi_store(hst, TTC_ERR_PROTOCOL);
    s->dsapos += done;
    // A reply that moves the walk no further would be asked again for ever.
    if (done == 0 && s->dsapos <= d->hstnbtit) return upi_store(hst, TTC_ERR_PROTOCOL);
  }
  return upi_store(hst, 0);
}

// Blank-fills a given name buffer over its size.
void blank(char *buffer, int32_t size) {
  if (given(buffer) && size > 0) memset(buffer, ' ', static_cast<size_t>(size));
}

int32_t into_name(hstdef *hst, int32_t cursor, int32_t position, char *name, int32_t namesz,
                  uint16_t *namel, char *ind, int32_t indsz, uint16_t *indl) {
  if (hst->hstpro >= 4 && fresh(hst)) {
    kpucx *cx = kpugc(hst, cursor);
    if (cx == nullptr) return upi_store(hst, KPUCX_E_NOCONTEXT);
    if ((cx->kpucxflg & (KPUCX_F_PARSE | KPUCX_F_CLOSED)) != 0) {
      const int32_t r = kpuexe(hst, cursor, cx);
      if (r != 0) return r;
    }
  }
  givdef *g = &args(hst)->pisgiv;
  if (fresh(hst)) {
    // A buffer goes only with room: a size of 0 or below asks for no name.
    const bool has_name = given(name) && namesz > 0;
    const bool has_ind = given(ind) && indsz > 0;
    blank(name, namesz);
    blank(ind, indsz);
    *g = givdef{cursor,
                position,
                has_name ? name : nullptr,
                has_name ? namesz : 0,
                has_name ? or_none(namel) : nullptr,
                has_ind ? ind : nullptr,
                has_ind ? indsz : 0,
                has_ind ? or_none(indl) : nullptr};
  }
  return upirtr(hst, 36, g);
}

// Where the names of INTO variable k (from 0) go.
struct into_slot {
  char *name;
  int32_t namesz;
  uint16_t *namel;
  char *ind;
  int32_t indsz;
  uint16_t *indl;
};
typedef into_slot (*into_slotf)(int32_t k, const void *where);

// The INTO variables' count, then their names into the slots.
int32_t into_names(hstdef *hst, int32_t cursor, int32_t arraysize, int32_t *count,
                   into_slotf slot, const void *where) {
  uint16_t select = 0, into2 = 0, intos = 0;
  int32_t r = upihmi(hst, cursor, &select, &into2, &intos);
  if (r != 0) return r;
  const int32_t room = arraysize > 0 ? arraysize : 0;
  int32_t n = intos;
  if (room < n) n = room;
  if (given(count)) *count = room < intos ? -room : intos;
  for (int32_t k = 0; k < n; ++k) {
    const into_slot s = slot(k, where);
    if ((r = into_name(hst, cursor, k + 1, s.name, s.namesz, s.namel, s.ind, s.indsz, s.indl)) != 0)
      return r;
  }
  return upi_store(hst, 0);
}

into_slot record_slot(int32_t k, const void *where) {
  upibdr *rec = static_cast<upibdr *>(const_cast<void *>(where)) + k;
  return into_slot{rec->upibdrnam, rec->upibdrnms, &rec->upibdrnml,
                   rec->upibdrinm, rec->upibdrins, &rec->upibdrinl};
}

// The arrays of upigi2.
struct into_arrays {
  char *const *names;
  const uint16_t *namesizes;
  uint16_t *namels;
  char *const *inds;
  const uint16_t *indsizes;
  uint16_t *indls;
};

into_slot array_slot(int32_t k, const void *where) {
  const auto *a = static_cast<const into_arrays *>(where);
  return into_slot{a->names != nullptr ? a->names[k] : nullptr,
                   a->names != nullptr && a->namesizes != nullptr ? a->namesizes[k] : 0,
                   a->namels != nullptr ? a->namels + k : nullptr,
                   a->inds != nullptr ? a->inds[k] : nullptr,
                   a->inds != nullptr && a->indsizes != nullptr ? a->indsizes[k] : 0,
                   a->indls != nullptr ? a->indls + k : nullptr};
}

// Steps of the describe-procedure call (hstnbstate).
enum { DPR_NONE = 0, DPR_PARSE = 1, DPR_EXECUTE = 2 };

// The arguments of upidpr after the host.
struct dpr_args {
  const char *texts[3];
  int32_t textls[3];
  void *arrays[12];
  uint16_t *argumentl;
  uint32_t *arraysize;
};

// Type and element size of the twelve arrays, in bind order from
// position 4: 2-byte integers, 1-byte integers, 4-byte integers and the
// argument names.
constexpr struct {
  uint8_t type;
  uint8_t size;
} kDprArrays[12] = {{3, 2}, {3, 2}, {3, 2}, {1, UPIDPR_NAME}, {3, 2}, {3, 1},
                    {3, 1}, {3, 4}, {3, 2}, {3, 2},           {3, 1}, {3, 4}};
constexpr int32_t kDprNameArray = 3;  // position 7
constexpr int32_t kDprBinds = 15;

// Binds the block's fifteen placeholders through the cursor context, in
// text order: the three texts as single values, then the caller's arrays.
int32_t dpr_bind(hstdef *hst, int32_t cursor, const dpr_args &a, uint32_t maxrows, int16_t *ind) {
  kpucx *cx = kpugc(hst, cursor);
  if (cx == nullptr) return upi_store(hst, KPUCX_E_NOCONTEXT);
  if (cx->kpucxnbnd < kDprBinds) return upi_store(hst, UPI_E_NOBIND);
  kpuuc *rec = cx->kpucxbnd;
  for (int32_t k = 0; k < 3; ++k, rec = rec->kpuucnxt) {
    int32_t state = 0;
    void *value = const_cast<char *>(a.texts[k]);
    int32_t len = a.textls[k];
    int32_t type = 1;
    int32_t r = upisan(&state, &value, &len, nullptr, &type, nullptr, nullptr, nullptr, nullptr,
                       nullptr);
    if (r != 0) return upi_store(hst, r);
    r = kpusvar(hst, cx, rec, UPIACP_BIND, value, len, type, ind, nullptr, nullptr, len, 0, 2, 2,
                nullptr, 0, nullptr, 0);
    if (r != 0) return r;
  }
  for (int32_t k = 0; k < 12 && rec != nullptr; ++k, rec = rec->kpuucnxt) {
    const int32_t size = kDprArrays[k].size;
    void *aln = k == kDprNameArray ? a.argumentl : nullptr;
    const int32_t r = kpusvar(hst, cx, rec, UPIACP_BIND, a.arrays[k], size, kDprArrays[k].type,
                              ind, aln, nullptr, size, 0, 2, 2, a.arraysize, maxrows, nullptr, 0);
    if (r != 0) return r;
  }
  return 0;
}

// Steps 3 to 7 of upidpr: 0, 3123 with the step kept, or the error.
int32_t dpr_run(hstdef *hst, const dpr_args &a) {
  hstnb *nb = upi_nb(hst);
  const bool pending = nb->hstnbfc != 0 && nb->hstnbcurno != 0;
  if (!pending) nb->hstnbstate = DPR_NONE;
  int32_t r = 0;
  if (nb->hstnbstate != DPR_EXECUTE) {
    bool parse = nb->hstnbstate == DPR_PARSE;
    if (nb->hstnbcurno == 0) {
      int32_t cursor = 0;
      if ((r = upiopn(hst, &cursor, -1)) != 0) return r;
      nb = upi_nb(hst);
      nb->hstnbcurno = cursor;
      nb->hstnbstate = DPR_PARSE;
      parse = true;
    }
    if (parse) {
      const int32_t cursor = nb->hstnbcurno;
      r = upiosd(hst, cursor, UPIDPR_BLOCK, -1, 1, 1);
      if (r == UPI_ERR_WOULDBLOCK) return r;
      if (r != 0) {
        // The parse's error outlives the cursor's close.
        const uint32_t textl = hst->hstebfl;
        if (upicls(hst, cursor) == 0) {
          hst->hstoer.oerrcd = static_cast<uint16_t>(r);
          hst->hstebfl = textl;
        }
        if (upi_ext(hst) != nullptr) {
          upi_nb(hst)->hstnbcurno = 0;
          upi_nb(hst)->hstnbstate = DPR_NONE;
        }
        return r;
      }
    }
    hnbdec *d = kpudbf(hst);
    if (d == nullptr) return hst->hstoer.oerrcd;
    d->hstnbdpi = 0;
    const uint32_t maxrows = *a.arraysize;
    *a.arraysize = 0;
    if ((r = dpr_bind(hst, upi_nb(hst)->hstnbcurno, a, maxrows, &d->hstnbdpi)) != 0) {
      upi_nb(hst)->hstnbstate = DPR_NONE;
      return r;
    }
  }
  nb = upi_nb(hst);
  nb->hstnbstate = DPR_EXECUTE;
  r = upiexe(hst, nb->hstnbcurno);
  if (r != UPI_ERR_WOULDBLOCK && upi_ext(hst) != nullptr) upi_nb(hst)->hstnbstate = DPR_NONE;
  return r;
}

}  // namespace

extern "C" int32_t upidpr(hstdef *hst, const char *object, int32_t objectl, const char *res1,
                          int32_t res1l, const char *res2, int32_t res2l, int16_t *overload,
                          int16_t *position, int16_t *level, char *argument, uint16_t *argumentl,
                          int16_t *datatype, uint8_t *defaults, uint8_t *inout, int32_t *length,
                          int16_t *precision, int16_t *scale, uint8_t *radix, int32_t *spare,
                          uint32_t *arraysize) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = upi_call_enter(hst, &taken);
  if (r != 0) return r;
  if (hst->hstpro <= 3) {
    upiunguard(hst, taken);
    return upi_store(hst, UPI_ERR_NEEDS_LEVEL4);
  }
  if (!given(arraysize)) {
    upiunguard(hst, taken);
    return upi_store(hst, UPIACP_E_ADDRESS);
  }
  const dpr_args a{{object, res1, res2},
                   {objectl, res1l, res2l},
                   {overload, position, level, argument, datatype, defaults, inout, length,
                    precision, scale, radix, spare},
                   argumentl,
                   arraysize};
  r = dpr_run(hst, a);
  if (r != UPI_ERR_WOULDBLOCK && upi_ext(hst) != nullptr && upi_nb(hst)->hstnbcurno != 0) {
    // The call's own cursor goes; the status stays the call's.
    const oerdef status = hst->hstoer;
    const uint32_t textl = hst->hstebfl;
    upisfc(hst, upi_nb(hst)->hstnbcurno, 0);
    hst->hstoer = status;
    hst->hstebfl = textl;
    if (upi_ext(hst) != nullptr) upi_nb(hst)->hstnbcurno = 0;
  }
  // A status that holds the call's error already keeps its text.
  if (r != UPI_ERR_WOULDBLOCK && hst->hstoer.oerrcd != r) upi_store(hst, r);
  upiunguard(hst, taken);
  return r;
}

extern "C" uint32_t upigdl(uint32_t type, uint32_t length) {
  switch (type) {
    case 2:
    case 14:
      return 40;
    case 11:
      return 18;
    case 12:
    case 13:
      return 75;
    case 23:
      // Each byte shows as two hexadecimal digits, up to the widest column.
      return length >= 128 ? 255 : 2 * length;
    case 106:
      return 255;
    default:
      return length;
  }
}

extern "C" int32_t upidsc(hstdef *hst, int32_t cursor, int32_t position, uint16_t *dbsize,
                          uint16_t *lastl, int16_t *colrc, uint8_t *type, char *name,
                          uint16_t *namel, uint16_t *dispsize, uint8_t *precision, int8_t *scale,
                          uint8_t *nullok) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = upi_call_enter(hst, &taken);
  if (r != 0) return r;
  r = describe_one(hst, cursor, position, dbsize, lastl, colrc, type, name, namel, dispsize,
                   precision, scale, nullok);
  upiunguard(hst, taken);
  return r;
}

extern "C" int32_t upidec(hstdef *hst, int32_t cursor, upidcf callback, void *context) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = upi_call_enter(hst, &taken);
  if (r != 0) return r;
  r = callback != nullptr ? describe_all(hst, cursor, callback, context)
                          : upi_store(hst, UPIACP_E_ADDRESS);
  upiunguard(hst, taken);
  return r;
}

extern "C" int32_t upigiv(hstdef *hst, int32_t cursor, int32_t position, char *name,
                          int32_t namesz, uint16_t *namel, char *ind, int32_t indsz,
                          uint16_t *indl) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = upi_call_enter(hst, &taken);
  if (r != 0) return r;
  r = into_name(hst, cursor, position, name, namesz, namel, ind, indsz, indl);
  upiunguard(hst, taken);
  return r;
}

extern "C" int32_t upigi1(hstdef *hst, int32_t cursor, int32_t arraysize, int32_t *count,
                          upibdr *records) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = upi_call_enter(hst, &taken);
  if (r != 0) return r;
  r = records != nullptr || arraysize <= 0
          ? into_names(hst, cursor, arraysize, count, record_slot, records)
          : upi_store(hst, UPIACP_E_ADDRESS);
  upiunguard(hst, taken);
  return r;
}

extern "C" int32_t upigi2(hstdef *hst, int32_t cursor, int32_t arraysize, int32_t *count,
                          char *const *names, const uint16_t *namesizes, uint16_t *namels,
                          char *const *inds, const uint16_t *indsizes, uint16_t *indls) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = upi_call_enter(hst, &taken);
  if (r != 0) return r;
  const into_arrays a{or_none(names), or_none(namesizes), or_none(namels),
                      or_none(inds),  or_none(indsizes),  or_none(indls)};
  r = into_names(hst, cursor, arraysize, count, array_slot, &a);
  upiunguard(hst, taken);
  return r;
}
