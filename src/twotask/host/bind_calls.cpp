// Bind calls of the user program interface (bind_calls.h). From protocol
// level 4 a bind finds its record in the cursor context of the deferred
// parse and stores the caller's description there (kpusvar); below that
// level it is its immediate variant, sent at once.
#include "twotask/host/bind_calls.h"

#include <stdarg.h>
#include <string.h>

#include "twotask/deferred/access_descriptors.h"
#include "twotask/deferred/deferred_cursors.h"
#include "twotask/host/define_calls.h"
#include "twotask/host/deferred_execute.h"
#include "twotask/host/upi_internal.h"
#include "twotask/host/v6_binds.h"

namespace {

// Skip of the indicators, returned lengths and return codes of a bind
// without arrays: one 16-bit element.
constexpr int32_t SKIP2 = 2;

// Work the server must have before it can name a cursor's bind variables:
// the deferred parse, or a context parsed again after its close.
constexpr uint32_t F_SEND_FIRST = KPUCX_F_PARSE | KPUCX_F_CLOSED;

bool given(const void *p) { return p != nullptr && p != UPI_NONE_ADDRESS; }

// Binds stay in the cursor context from protocol level 4 on.
bool deferred(const hstdef *hst) { return hst->hstpro > 3 && kpugml() == 1; }

int32_t fail(hstdef *hst, int32_t code) { return upi_store(hst, code); }

// The cursor's context, or null with 1023 stored.
kpucx *context_of(hstdef *hst, int32_t cursor) {
  kpucx *cx = kpugc(hst, cursor);
  if (cx == nullptr) fail(hst, KPUCX_E_NOCONTEXT);
  return cx;
}

// The bind record at a position in text order (from 1), or null.
kpuuc *at_position(kpucx *cx, int32_t position) {
  if (position < 1 || position > cx->kpucxnbnd) return nullptr;
  kpuuc *r = cx->kpucxbnd;
  for (int32_t i = 1; i < position && r != nullptr; ++i) r = r->kpuucnxt;
  return r;
}

// The bind record at a position counting each placeholder name once (a
// later occurrence in a SQL statement is skipped), or null.
kpuuc *at_name_position(kpucx *cx, int32_t position) {
  if (position < 1 || position > cx->kpucxnbnd) return nullptr;
  int32_t seen = 0;
  for (kpuuc *r = cx->kpucxbnd; r != nullptr; r = r->kpuucnxt)
    if ((r->kpuuctyp & KPUUC_REPEAT) == 0 && ++seen == position) return r;
  return nullptr;
}

int32_t distinct_binds(const kpucx *cx) {
  int32_t n = 0;
  for (const kpuuc *r = cx->kpucxbnd; r != nullptr; r = r->kpuucnxt)
    if ((r->kpuuctyp & KPUUC_REPEAT) == 0) ++n;
  return n;
}

// The length of a name given with -1; a missing name has none.
int32_t name_length(const char *name, int32_t namel) {
  if (name == nullptr) return 0;
  return namel == -1 ? static_cast<int32_t>(strlen(name)) : namel;
}

// One description as kpusvar takes it.
struct description {
  int32_t kind;
  void *value;
  int32_t length;
  int32_t type;
  void *ind, *aln, *rcp;
  int32_t pvs, inds, lens, rcs;
  void *cal;
  uint32_t mal;
  const char *format;
  int32_t formatl;
};

// Stores a description in a bind record. A record bound piecewise before
// holds the caller's piece buffer, which is not its own: another kind of
// bind drops that mark and that buffer first, so that a value copy it
// makes is freed with the record and the execute no longer asks for
// pieces. A piecewise bind is marked once its description is stored (the
// record's own value copy is freed by then). A refused description leaves
// the record as it was.
int32_t store(hstdef *hst, kpucx *cx, kpuuc *rec, const description &d) {
  const uint16_t typ = rec->kpuuctyp;
  void *const bvp = rec->kpuucbvp;
  const uint8_t pce = rec->kpuucpce;
  if ((typ & KPUUC_DYNAMIC) != 0) {
    rec->kpuuctyp = static_cast<uint16_t>(typ & ~KPUUC_DYNAMIC);
    rec->kpuucbvp = nullptr;
    rec->kpuucpce = 0;
  }
  const int32_t r = kpusvar(hst, cx, rec, d.kind, d.value, d.length, d.type, d.ind, d.aln, d.rcp,
                            d.pvs, d.inds, d.lens, d.rcs, d.cal, d.mal, d.format, d.formatl);
  if (r != 0) {
    rec->kpuuctyp = typ;
    rec->kpuucbvp = bvp;
    rec->kpuucpce = pce;
    return r;
  }
  if (d.kind == UPIACP_BIND_PIECE) {
    rec->kpuuctyp |= KPUUC_DYNAMIC;
    rec->kpuucpce = UPI_PIECE_FIRST;
  }
  return 0;
}

// A single value bound by reference or by value, its skips those of one
// element.
description single(int32_t kind, void *value, int32_t length, int32_t type, void *ind,
                   void *aln, const char *format, int32_t formatl) {
  return description{kind, value, length, type, ind, aln, nullptr, length, SKIP2, SKIP2, SKIP2,
                     nullptr, 0, format, formatl};
}

// Stores a bind of upibpps or upibrps in its record by its mode (the
// description as given, of kind 1).
int32_t bind_by_mode(hstdef *hst, kpucx *cx, kpuuc *rec, uint8_t mode, const description &d) {
  if (mode == UPIB_MODE_NORMAL) return store(hst, cx, rec, d);
  if (mode != UPIB_MODE_PIECEWISE) return fail(hst, UPIB_E_MODE);
  switch (d.type) {
    case 1: case 5: case 8: case 24: break;
    default: return fail(hst, UPIB_E_PIECETYPE);
  }
  // The value is the caller's context for the piece calls and the length
  // the most the pieces add up to; each piece brings its own length.
  return store(hst, cx, rec,
               description{UPIACP_BIND_PIECE, d.value, d.length, d.type, d.ind, nullptr, d.rcp,
                           0, d.inds, 0, d.rcs, d.cal, d.mal, nullptr, 0});
}

// The argument conventions of one bulk item, then its description.
int32_t bind_item(hstdef *hst, kpucx *cx, kpuuc *rec, const upibit &item) {
  void *value = item.upibitval, *ind = item.upibitind, *aln = item.upibitaln;
  void *rcp = item.upibitrcp;
  int32_t length = item.upibitlen, type = item.upibittyp, formatl = item.upibitfml;
  const char *format = item.upibitfmt;
  const int32_t e = upisan(nullptr, &value, &length, item.upibitcal, &type, &ind, &aln, &rcp,
                           &format, &formatl);
  if (e != 0) return fail(hst, e);
  return store(hst, cx, rec,
               description{UPIACP_BIND, value, length, type, ind, aln, rcp, length, SKIP2, SKIP2,
                           SKIP2, item.upibitcal, item.upibitmal, format, formatl});
}

// A name answered from the client's record: the name blank-filled to its
// buffer and cut to it; an indicator's name is not known here, so its
// buffer is blanks and its length 0.
void names_from_record(const kpuuc *rec, char *name, int32_t namesz, uint16_t *namel, char *ind,
                       int32_t indsz, uint16_t *indl) {
  const int32_t room = namesz > 0 ? namesz : 0;
  const uint16_t n = static_cast<uint16_t>(rec->kpuuclen < room ? rec->kpuuclen : room);
  if (given(name) && room > 0) {
    memset(name, ' ', static_cast<size_t>(room));
    memcpy(name, rec->kpuucnam, n);
  }
  if (given(namel)) *namel = n;
  if (given(ind) && indsz > 0) memset(ind, ' ', static_cast<size_t>(indsz));
  if (given(indl)) *indl = 0;
}

// Sends what the server needs before it can name the cursor's binds.
int32_t send_pending(hstdef *hst, int32_t cursor, kpucx *cx) {
  return (cx->kpucxflg & F_SEND_FIRST) != 0 ? kpuexe(hst, cursor, cx) : 0;
}

// upiab3 and upiab1: the records in the variable arguments, one a call.
struct record_args {
  va_list ap;
  bool lengths;  // the records' returned-length addresses are used
};

void from_records(upibit *item, void *context) {
  record_args *a = static_cast<record_args *>(context);
  const upibdr d = va_arg(a->ap, upibdr);
  item->upibitval = d.upibdrval;
  item->upibitlen = d.upibdrlen;
  item->upibittyp = static_cast<uint8_t>(d.upibdrtyp & 0xFFu);
  item->upibitind = d.upibdrind;
  item->upibitaln = a->lengths ? d.upibdraln : nullptr;
  item->upibitfmt = d.upibdrfmt;
  item->upibitfml = d.upibdrfml;
}

// upiab2: the next element of each array given.
struct array_args {
  void **values;
  const char **formats;
  const int32_t *lengths;
  const uint16_t *formatls;
  const uint16_t *types;
  void **inds;
  int32_t next;
};

void from_arrays(upibit *item, void *context) {
  array_args *a = static_cast<array_args *>(context);
  const int32_t i = a->next++;
  item->upibitval = a->values != nullptr ? a->values[i] : nullptr;
  item->upibitlen = a->lengths != nullptr ? a->lengths[i] : 0;
  item->upibittyp = a->types != nullptr ? static_cast<uint8_t>(a->types[i] & 0xFFu) : 0;
  if (a->formats != nullptr) item->upibitfmt = a->formats[i];
  if (a->formatls != nullptr) item->upibitfml = a->formatls[i];
  if (a->inds != nullptr) item->upibitind = a->inds[i];
}

// upibnc over the records that follow n in a variadic call.
int32_t bulk_records(hstdef *hst, int32_t cursor, int32_t n, bool lengths, va_list ap) {
  record_args a;
  a.lengths = lengths;
  va_copy(a.ap, ap);
  const int32_t r = upibnc(hst, cursor, n, from_records, &a);
  va_end(a.ap);
  return r;
}


// A single value scrubbed by the binds' conventions and stored in the
// record of the cursor's context that find picks (nullptr: no such bind).
template <typename Find>
int32_t bind_single(hstdef *h, int32_t cursor, int32_t kind, void *value, int32_t length,
                    int32_t type, void *ind, const char *format, int32_t formatl, Find find) {
  int32_t e = upiscrub(h, &value, &length, nullptr, &type, kind == UPIACP_BIND ? &ind : nullptr,
                       nullptr, nullptr, &format, &formatl);
  if (e != 0) return e;
  kpucx *cx = context_of(h, cursor);
  if (cx == nullptr) return KPUCX_E_NOCONTEXT;
  kpuuc *rec = find(cx);
  if (rec == nullptr) return fail(h, UPIB_E_NOBIND);
  return store(h, cx, rec, single(kind, value, length, type, ind, nullptr, format, formatl));
}

}  // namespace

int32_t upibenter(hstdef **hst, int *taken) {
  *hst = upi_host(*hst);
  return upi_call_enter(*hst, taken);
}

void upibleave(hstdef *hst, int taken) { upiunguard(hst, taken); }

extern "C" int32_t upiscrub(hstdef *hst, void **value, int32_t *length, void *cal, int32_t *type,
                            void **ind, void **aln, void **rcp, const char **format,
                            int32_t *formatl) {
  return upibguarded(hst, [&](hstdef *h) -> int32_t {
    if (!deferred(h)) return upi_store(h, 0);
    return upi_store(h, upisan(nullptr, value, length, cal, type, ind, aln, rcp, format, formatl));
  });
}

extern "C" int32_t upibnl(hstdef *hst, int32_t cursor, int32_t number) {
  return upibnn(hst, cursor, number, nullptr, 0, 1, nullptr, 0, 0);
}

extern "C" int32_t upibnn(hstdef *hst, int32_t cursor, int32_t number, void *value,
                          int32_t length, int32_t type, const char *format, int32_t formatl,
                          int32_t) {
  return upibguarded(hst, [&](hstdef *h) -> int32_t {
    if (!deferred(h)) return kp6bnn(h, cursor, number, value, length, type, format, formatl);
    return bind_single(h, cursor, UPIACP_BIND_VALUE, value, length, type, nullptr, format, formatl,
                       [&](kpucx *cx) { return kpugbncx(cx, number); });
  });
}

extern "C" int32_t upibrn(hstdef *hst, int32_t cursor, int32_t number, void *value,
                          int32_t length, int32_t type, void *ind, const char *format,
                          int32_t formatl, int32_t) {
  return upibguarded(hst, [&](hstdef *h) -> int32_t {
    if (!deferred(h)) return kp6brn(h, cursor, number, value, length, type, ind, format, formatl);
    return bind_single(h, cursor, UPIACP_BIND, value, length, type, ind, format, formatl,
                       [&](kpucx *cx) { return kpugbncx(cx, number); });
  });
}

extern "C" int32_t upibnv(hstdef *hst, int32_t cursor, const char *name, int32_t namel,
                          void *value, int32_t length, int32_t type, const char *format,
                          int32_t formatl, int32_t) {
  namel = name_length(name, namel);
  return upibguarded(hst, [&](hstdef *h) -> int32_t {
    if (!deferred(h))
      return kp6bnv(h, cursor, name, namel, value, length, type, format, formatl);
    // As a bind by number by value: the same conventions for its value.
    return bind_single(h, cursor, UPIACP_BIND_VALUE, value, length, type, nullptr, format, formatl,
                       [&](kpucx *cx) { return kpugbccx(cx, name, namel, upi_ext(h)); });
  });
}

extern "C" int32_t upibrv(hstdef *hst, int32_t cursor, const char *name, int32_t namel,
                          void *value, int32_t length, int32_t type, void *ind,
                          const char *format, int32_t formatl, int32_t formattype) {
  return upibra(hst, cursor, name, namel, value, length, type, ind, nullptr, nullptr, 0, nullptr,
                format, formatl, formattype);
}

extern "C" int32_t upibra(hstdef *hst, int32_t cursor, const char *name, int32_t namel,
                          void *value, int32_t length, int32_t type, void *ind, void *aln,
                          void *rcp, uint32_t mal, uint32_t *cal, const char *format,
                          int32_t formatl, int32_t formattype) {
  namel = name_length(name, namel);
  return upibguarded(hst, [&](hstdef *h) -> int32_t {
    if (!deferred(h))
      return kp6brv(h, cursor, name, namel, value, length, type, ind, aln, rcp, mal, cal, format,
                    formatl);
    int32_t e = upiscrub(h, &value, &length, cal, &type, &ind, &aln, &rcp, &format, &formatl);
    if (e != 0) return e;
    return upibrps(h, cursor, UPIB_MODE_NORMAL, name, namel, value, length, type, ind, aln, rcp,
                   length, SKIP2, SKIP2, SKIP2, mal, cal, format, formatl, formattype);
  });
}

extern "C" int32_t upibrp(hstdef *hst, int32_t cursor, int32_t position, void *value,
                          int32_t length, int32_t type, void *ind, const char *format,
                          int32_t formatl, int32_t) {
  return upibap(hst, cursor, position, value, length, type, ind, nullptr, nullptr, 0, nullptr,
                format, formatl);
}

extern "C" int32_t upibap(hstdef *hst, int32_t cursor, int32_t position, void *value,
                          int32_t length, int32_t type, void *ind, void *aln, void *rcp,
                          uint32_t mal, uint32_t *cal, const char *format, int32_t formatl) {
  return upibguarded(hst, [&](hstdef *h) -> int32_t {
    if (!deferred(h))
      return kp6brp(h, cursor, position, value, length, type, ind, aln, rcp, mal, cal, format,
                    formatl);
    int32_t e = upiscrub(h, &value, &length, cal, &type, &ind, &aln, &rcp, &format, &formatl);
    if (e != 0) return e;
    return upibpps(h, cursor, UPIB_MODE_NORMAL, position, value, length, type, ind, aln, rcp,
                   length, SKIP2, SKIP2, SKIP2, mal, cal, format, formatl);
  });
}

extern "C" int32_t upibri(hstdef *hst, int32_t cursor, int32_t position, void *value,
                          int32_t length, int32_t type, void *aln, const char *format,
                          int32_t formatl) {
  // The address is a returned length, not an indicator, on either path.
  return upibap(hst, cursor, position, value, length, type, nullptr, aln, nullptr, 0, nullptr,
                format, formatl);
}

extern "C" int32_t upibpps(hstdef *hst, int32_t cursor, uint8_t mode, int32_t position,
                           void *value, int32_t length, int32_t type, void *ind, void *aln,
                           void *rcp, int32_t pvs, int32_t inds, int32_t lens, int32_t rcs,
                           uint32_t mal, uint32_t *cal, const char *format, int32_t formatl) {
  return upibguarded(hst, [&](hstdef *h) -> int32_t {
    if (h->hstpro <= 3) return fail(h, UPI_ERR_NEEDS_LEVEL4);
    kpucx *cx = context_of(h, cursor);
    if (cx == nullptr) return KPUCX_E_NOCONTEXT;
    kpuuc *rec = at_position(cx, position);
    if (rec == nullptr) return fail(h, UPIB_E_NOBIND);
    return bind_by_mode(h, cx, rec, mode,
                        description{UPIACP_BIND, value, length, type, ind, aln, rcp, pvs, inds,
                                    lens, rcs, cal, mal, format, formatl});
  });
}

extern "C" int32_t upibrps(hstdef *hst, int32_t cursor, uint8_t mode, const char *name,
                           int32_t namel, void *value, int32_t length, int32_t type, void *ind,
                           void *aln, void *rcp, int32_t pvs, int32_t inds, int32_t lens,
                           int32_t rcs, uint32_t mal, uint32_t *cal, const char *format,
                           int32_t formatl, int32_t) {
  namel = name_length(name, namel);
  return upibguarded(hst, [&](hstdef *h) -> int32_t {
    if (h->hstpro <= 3) return fail(h, UPI_ERR_NEEDS_LEVEL4);
    kpucx *cx = context_of(h, cursor);
    if (cx == nullptr) return KPUCX_E_NOCONTEXT;
    kpuuc *rec = kpugbccx(cx, name, namel, upi_ext(h));
    if (rec == nullptr) return fail(h, UPIB_E_NOBIND);
    return bind_by_mode(h, cx, rec, mode,
                        description{UPIACP_BIND, value, length, type, ind, aln, rcp, pvs, inds,
                                    lens, rcs, cal, mal, format, formatl});
  });
}

extern "C" int32_t upibnc(hstdef *hst, int32_t cursor, int32_t n, upibitf fill, void *state) {
  return upibguarded(hst, [&](hstdef *h) -> int32_t {
    if (n <= 0) return upi_store(h, 0);
    if (!deferred(h)) return kp6bnc(h, cursor, n, fill, state);
    kpucx *cx = context_of(h, cursor);
    if (cx == nullptr) return KPUCX_E_NOCONTEXT;
    upibit item;
    memset(&item, 0, sizeof item);
    int32_t left = n;
    // A list shorter than n ends the call with the records it has bound.
    for (kpuuc *rec = cx->kpucxbnd; rec != nullptr && left > 0; rec = rec->kpuucnxt, --left) {
      fill(&item, state);
      const int32_t e = bind_item(h, cx, rec, item);
      if (e != 0) return e;
    }
    return upi_store(h, 0);
  });
}

extern "C" int32_t upiab3(hstdef *hst, int32_t cursor, int32_t n, ...) {
  va_list ap;
  va_start(ap, n);
  const int32_t r = bulk_records(hst, cursor, n, true, ap);
  va_end(ap);
  return r;
}

extern "C" int32_t upiab1(hstdef *hst, int32_t cursor, int32_t n, ...) {
  va_list ap;
  va_start(ap, n);
  const int32_t r = bulk_records(hst, cursor, n, false, ap);
  va_end(ap);
  return r;
}

extern "C" int32_t upiab2(hstdef *hst, int32_t cursor, int32_t n, void **values,
                          const char **formats, const int32_t *lengths, const uint16_t *formatls,
                          const uint16_t *types, void **inds) {
  array_args a{values, formats, lengths, formatls, types, inds, 0};
  return upibnc(hst, cursor, n, from_arrays, &a);
}

extern "C" int32_t upibadt(hstdef *hst, int32_t cursor, int32_t recno, void *tdo, void **objects,
                           uint32_t *sizes, void **inds, uint32_t *indsizes) {
  return upibguarded(hst, [&](hstdef *h) -> int32_t {
    return kpuasav(h, cursor, recno, KPU_KIND_BIND, tdo, objects, sizes, inds, indsizes);
  });
}

extern "C" int32_t upibnchr(hstdef *hst, int32_t cursor, int32_t recno, uint16_t csid,
                            uint8_t csfrm, uint32_t maxchars, int32_t chars) {
  return upibguarded(hst, [&](hstdef *h) -> int32_t {
    return kpusnchr(h, cursor, recno, KPU_KIND_BIND, csid, csfrm, maxchars, chars);
  });
}

extern "C" int32_t upigbv(hstdef *hst, int32_t cursor, int32_t position, char *name,
                          int32_t namesz, uint16_t *namel, char *ind, int32_t indsz,
                          uint16_t *indl, uint8_t *type) {
  return upibguarded(hst, [&](hstdef *h) -> int32_t {
    if (!deferred(h))
      return kp6gbv(h, cursor, position, name, namesz, namel, ind, indsz, indl, type);
    kpucx *cx = context_of(h, cursor);
    if (cx == nullptr) return KPUCX_E_NOCONTEXT;
    kpuuc *rec = at_name_position(cx, position);
    if (rec == nullptr) return fail(h, UPIB_E_NAMEPOS);
    if (given(ind) && (rec->kpuuctyp & KPUUC_INDICATOR) != 0) {
      // Only the server knows the indicator's name.
      const int32_t e = send_pending(h, cursor, cx);
      if (e != 0) return e;
      return kp6gbv(h, cursor, position, name, namesz, namel, ind, indsz, indl, type);
    }
    names_from_record(rec, name, namesz, namel, ind, indsz, indl);
    return upi_store(h, 0);
  });
}

namespace {

// The number of bind variables upigb1 and upigb2 list: the client's count
// of distinct names, or on an older connection the server's.
int32_t listed_binds(hstdef *hst, int32_t cursor, int32_t *total) {
  if (deferred(hst)) {
    kpucx *cx = context_of(hst, cursor);
    if (cx == nullptr) return KPUCX_E_NOCONTEXT;
    *total = distinct_binds(cx);
    return 0;
  }
  uint16_t select = 0, into2 = 0, vars = 0;
  const int32_t e = upihmi(hst, cursor, &select, &into2, &vars);
  *total = vars;
  return e;
}

// How many entries of an array of size to serve, with *count set: the
// negated total when the array is smaller.
int32_t served(int32_t total, int32_t size, int32_t *count) {
  const bool short_array = size < total;
  if (given(count)) *count = short_array ? -total : total;
  if (!short_array) return total;
  return size > 0 ? size : 0;
}

}  // namespace

extern "C" int32_t upigb1(hstdef *hst, int32_t cursor, int32_t size, int32_t *count,
                          upibdr *records) {
  return upibguarded(hst, [&](hstdef *h) -> int32_t {
    int32_t total = 0;
    int32_t e = listed_binds(h, cursor, &total);
    if (e != 0) return e;
    const int32_t use = served(total, size, count);
    for (int32_t i = 0; i < use; ++i) {
      upibdr &d = records[i];
      // Names answered by the client carry no type: the field gets 0.
      uint8_t type = 0;
      e = upigbv(h, cursor, i + 1, d.upibdrnam, d.upibdrnms, &d.upibdrnml, d.upibdrinm,
                 d.upibdrins, &d.upibdrinl, &type);
      if (e != 0) return e;
      d.upibdrtyp = type;
    }
    return upi_store(h, 0);
  });
}

extern "C" int32_t upigb2(hstdef *hst, int32_t cursor, int32_t size, int32_t *count,
                          char **names, const uint16_t *namesz, uint16_t *namel, char **inds,
                          const uint16_t *indsz, uint16_t *indl, uint8_t *types) {
  return upibguarded(hst, [&](hstdef *h) -> int32_t {
    int32_t total = 0;
    int32_t e = listed_binds(h, cursor, &total);
    if (e != 0) return e;
    const int32_t use = served(total, size, count);
    for (int32_t i = 0; i < use; ++i) {
      uint8_t type = 0;
      e = upigbv(h, cursor, i + 1, names[i], namesz[i], &namel[i],
                 inds != nullptr ? inds[i] : nullptr, indsz != nullptr ? indsz[i] : 0,
                 indl != nullptr ? &indl[i] : nullptr, &type);
      if (e != 0) return e;
      if (types != nullptr) types[i] = type;
    }
    return upi_store(h, 0);
  });
}

extern "C" int32_t upigbp(hstdef *hst, int32_t cursor, int32_t first, int32_t n, int32_t *count,
                          upibdr *records) {
  return upibguarded(hst, [&](hstdef *h) -> int32_t {
    if (!deferred(h)) return kp6gbp(h, cursor, first, n, count, records);
    kpucx *cx = context_of(h, cursor);
    if (cx == nullptr) return KPUCX_E_NOCONTEXT;
    const int32_t total = cx->kpucxnbnd;
    if (given(count)) *count = n < total ? -total : total;
    if (first < 1) first = 1;
    if (total < first || n <= 0) return upi_store(h, 0);
    kpuuc *const from = at_position(cx, first);
    // Any indicator name asked for sends the whole request to the server.
    int32_t i = 0;
    for (kpuuc *rec = from; rec != nullptr && i < n; rec = rec->kpuucnxt, ++i) {
      const upibdr &d = records[i];
      if ((rec->kpuuctyp & KPUUC_INDICATOR) != 0 && given(d.upibdrinm) && d.upibdrins != 0) {
        const int32_t e = send_pending(h, cursor, cx);
        if (e != 0) return e;
        return kp6gbp(h, cursor, first, n, count, records);
      }
    }
    i = 0;
    for (kpuuc *rec = from; rec != nullptr && i < n; rec = rec->kpuucnxt, ++i) {
      upibdr &d = records[i];
      if (given(d.upibdrnam) && d.upibdrnms != 0)
        names_from_record(rec, d.upibdrnam, d.upibdrnms, &d.upibdrnml, nullptr, 0, nullptr);
      if (given(d.upibdrinm)) names_from_record(rec, nullptr, 0, nullptr, d.upibdrinm,
                                                d.upibdrins, &d.upibdrinl);
    }
    return upi_store(h, 0);
  });
}
