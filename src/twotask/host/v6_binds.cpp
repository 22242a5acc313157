// Binds, defines and describes sent at once (v6_binds.h). Each bind or
// define is described twice by the argument conversion: a type descriptor
// (oacdef) and the value descriptor, whose 32-bit image (12 to 32 bytes,
// by its flags) goes to the server as bytes.
#include "twotask/host/v6_binds.h"

#include <string.h>

#include <algorithm>

#include "callif/heaps/heaps.h"
#include "twotask/batches/bind_batches.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/deferred/access_descriptors.h"
#include "twotask/host/deferred_execute.h"
#include "twotask/host/upi_internal.h"
#include "twotask/marshal/function_codes.h"
#include "twotask/records/record_layouts.h"

namespace {

static_assert(sizeof(uacdef) == UAC_SIZE, "a value descriptor is its own wire image");

// A converted bind or define: what goes to the server.
struct v6_item {
  void *value;            // the caller's value, sent with a bind by value
  oacdef oac;
  uint8_t uac[UAC_SIZE];  // the value descriptor's image
  uint32_t uacl;          // its length (0: none is sent)
  uint32_t size;          // the value's length after the conversion
  uacmem mem;             // the memory the image names
};

bool given(const void *p) { return p != nullptr && p != UPI_NONE_ADDRESS; }

template <typename T>
T *or_none(T *p) {
  return given(p) ? p : nullptr;
}

// The arguments of one bind or define, with the kind of upiacp.
struct v6_args {
  int32_t kind;
  void *value;
  int32_t size;
  int32_t type;
  void *ind, *aln, *rcp;
  uint32_t mal;
  void *cal;
  const char *format;
  int32_t formatl;
};

// Describes one value: 0 or the conversion's error.
int32_t convert(const v6_args &a, v6_item *out) {
  uacdef uac;
  memset(&uac, 0, sizeof uac);
  uacmem mem;
  uint32_t len = 0;
  const int32_t e = upiacp(a.kind, a.value, a.size, a.type, a.ind, a.aln, a.rcp, a.cal, a.mal,
                           a.format, a.formatl, &out->oac, &uac, &mem, &len);
  if (e != 0) return e;
  // The image is the record itself (asserted with its layout); the
  // addresses it would name are registered by the call that moves data.
  memcpy(out->uac, &uac, UAC_SIZE);
  out->mem = mem;
  out->uacl = len;
  out->size = uac.uacbfl;
  out->value = (uac.uacflg & UAC_SAME) != 0 ? mem.uacbfp : nullptr;
  return 0;
}

// The item's array fields are not passed on.
int32_t convert_item(int32_t kind, const upibit &it, v6_item *out) {
  const v6_args a{kind,          it.upibitval, it.upibitlen, it.upibittyp, it.upibitind,
                  it.upibitaln,  it.upibitrcp, 0,            nullptr,      it.upibitfmt,
                  it.upibitfml};
  return convert(a, out);
}

// The connection's table of the memory its binds and defines name, made
// at first use; null when the memory cannot be had.
hnbv6 *memory_table(hstdef *hst) {
  hstnb *nb = upi_nb(hst);
  if (nb->hstnbv6 == nullptr) {
    auto *t = static_cast<hnbv6 *>(kpumgs(hst, sizeof(hnbv6), "kp6: memory table"));
    if (t == nullptr) return nullptr;
    memset(t, 0, sizeof *t);
    nb->hstnbv6 = t;
  }
  return nb->hstnbv6;
}

// Grows a block of n elements of T to at least want elements (the new part
// zeroed): false when the memory cannot be had, the block unchanged.
template <typename T>
bool grow(hstdef *hst, T **block, uint32_t *n, uint32_t want, const char *comment) {
  if (want <= *n) return true;
  const uint32_t room = std::max({want, *n * 2u, 8u});
  auto *fresh = static_cast<T *>(kpumgs(hst, sizeof(T) * room, comment));
  if (fresh == nullptr) return false;
  std::fill_n(fresh, room, T{});
  if (*block != nullptr) {
    std::copy_n(*block, *n, fresh);
    kpumfs(hst, *block, comment);
  }
  *block = fresh;
  *n = room;
  return true;
}

void release(hstdef *hst, kp6mem *m) {
  if (m->name != nullptr) kpumfs(hst, m->name, "kp6: bind name");
  memset(m, 0, sizeof *m);
}

// The one place a bind or define names on the server: the cursor, the call
// and its position, number or name.
bool same_place(const kp6mem &m, int32_t cursor, uint32_t code, int32_t key, const char *name,
                int32_t namel) {
  if (m.cursor != cursor || m.code != code) return false;
  if (code != 37) return m.key == key;
  return m.namel == namel && (namel == 0 || memcmp(m.name, name, static_cast<size_t>(namel)) == 0);
}

// Keeps the memory of a bind by reference or a define that is about to be
// sent, in the entry of its place (a place given again takes over its
// entry), and writes the entry's tokens into its image: 0 or 1019.
int32_t remember(hstdef *hst, int32_t cursor, uint32_t code, int32_t key, const char *name,
                 int32_t namel, v6_item *it) {
  // Without the extension there is no connection: the round trip says so.
  if (upi_ext(hst) == nullptr) return 0;
  hnbv6 *t = memory_table(hst);
  if (t == nullptr) return UPI_ERR_NOMEM;
  if (code != 37 || !given(name) || namel < 0) {
    name = nullptr;
    namel = 0;
  }
  kp6mem *slot = nullptr;
  kp6mem *vacant = nullptr;
  for (uint32_t i = 0; i < t->count && slot == nullptr; ++i) {
    kp6mem &m = t->entries[i];
    if (m.used == 0) {
      if (vacant == nullptr) vacant = &m;
    } else if (same_place(m, cursor, code, key, name, namel)) {
      slot = &m;
    }
  }
  if (slot == nullptr) {
    if (vacant == nullptr) {
      if (t->count >= UINT32_MAX / KPU_TOKENS_PER_ENTRY - 1 ||
          !grow(hst, &t->entries, &t->room, t->count + 1, "kp6: memory entries") ||
          !grow(hst, &t->tokens, &t->tokroom, (t->count + 1) * KPU_TOKENS_PER_ENTRY, "kp6: tokens"))
        return UPI_ERR_NOMEM;
      vacant = &t->entries[t->count++];
    }
    slot = vacant;
    char *copy = nullptr;
    if (namel > 0) {
      copy = static_cast<char *>(kpumgs(hst, static_cast<size_t>(namel), "kp6: bind name"));
      if (copy == nullptr) return UPI_ERR_NOMEM;
      memcpy(copy, name, static_cast<size_t>(namel));
    }
    slot->used = 1;
    slot->cursor = cursor;
    slot->code = code;
    slot->key = key;
    slot->name = copy;
    slot->namel = namel;
  }
  memset(&slot->col, 0, sizeof slot->col);
  memcpy(&slot->col.kpuucuac, it->uac, UAC_SIZE);
  slot->col.kpuucmem = it->mem;
  const uint32_t index = static_cast<uint32_t>(slot - t->entries);
  kpuxof(t->tokens, index * KPU_TOKENS_PER_ENTRY, &slot->col, 1);
  memcpy(it->uac, &slot->col.kpuucuac, UAC_SIZE);
  return 0;
}

// The round trip of one record; the status holds its answer.
int32_t send(hstdef *hst, uint32_t code, void *record) { return upirtr(hst, code, record); }

// The round trip of a single bind. A bind by value sends its value with
// the call: the value is offered to the call as the memory of token 1,
// which the descriptor's image names.
int32_t send_bind(hstdef *hst, uint32_t code, void *record, const v6_item &it, uint8_t *uac) {
  hstex1 *ext = upi_ext(hst);
  if (it.value == nullptr || ext == nullptr) return send(hst, code, record);
  const ucatok token = ucatokof(it.value, it.size, uacget16(uac, UAC_OFF_FLG), uacget32(uac, UAC_OFF_BFL));
  uacput32(uac, UAC_OFF_BFP, 1);
  ucadef *uca = &ext->hx1nblk.hstnbuca;
  uca->ucatok = &token;
  uca->ucatokc = 1;
  // Its own access area (none) keeps the round trip from clearing the
  // offer; the call reads no rows.
  const int32_t r = upirtrc(hst, code, record, uca, nullptr, nullptr, nullptr, nullptr, 0,
                            nullptr, nullptr);
  if ((ext = upi_ext(hst)) != nullptr) {
    ext->hx1nblk.hstnbuca.ucatok = nullptr;
    ext->hx1nblk.hstnbuca.ucatokc = 0;
  }
  return r;
}

// One batch of binds (code 34) or defines (code 11) from a position.
int32_t send_batch(hstdef *hst, uint32_t code, int32_t cursor, int32_t position, oacdef *oacs,
                   int32_t count, uint8_t *values, uint32_t valuesl) {
  uint8_t *const acp = valuesl != 0 ? values : nullptr;
  const int32_t acl = static_cast<int32_t>(valuesl);
  if (code == 34) {
    brpdef rec{cursor, position, oacs, count, acp, acl};
    return send(hst, 34, &rec);
  }
  dfndef rec{cursor, position, oacs, count, acp, acl};
  return send(hst, 11, &rec);
}

int32_t send_one(hstdef *hst, uint32_t code, int32_t cursor, int32_t position,
                 const v6_item &it) {
  oacdef oac = it.oac;
  uint8_t uac[UAC_SIZE];
  memcpy(uac, it.uac, sizeof uac);
  return send_batch(hst, code, cursor, position, &oac, 1, uac, it.uacl);
}

// One bind by number (code 38, *name null), by name (37), by position
// (34) or one define (11): converted, then sent; a conversion error is
// stored without a round trip.
int32_t one_bind(hstdef *hst, uint32_t code, int32_t cursor, int32_t number, const char *name,
                 int32_t namel, const v6_args &a) {
  v6_item it;
  int32_t e = convert(a, &it);
  // A value bound by value goes with its call only when it is short: a
  // longer one (a terminated text bound with the length -1 is described as
  // 65535 bytes by value) is asked for with the execute's rows, from its
  // own memory, as one bound by reference is.
  if (e == 0 && it.value != nullptr && !ttcinlinebind(hst, &it.oac)) it.value = nullptr;
  if (e == 0 && it.value == nullptr && it.uacl != 0)
    e = remember(hst, cursor, code, number, name, namel, &it);
  if (e != 0) return upi_store(hst, e);
  if (code == 34 || code == 11) return send_one(hst, code, cursor, number, it);
  oacdef oac = it.oac;
  uint8_t uac[UAC_SIZE];
  memcpy(uac, it.uac, sizeof uac);
  const int32_t acl = static_cast<int32_t>(it.uacl);
  if (code == 38) {
    brndef rec{cursor, number, &oac, uac, acl};
    return send_bind(hst, 38, &rec, it, uac);
  }
  brvdef rec{cursor, const_cast<char *>(name), namel, &oac, uac, acl};
  return send_bind(hst, 37, &rec, it, uac);
}

// The work area of a bulk call: the type descriptors of one batch and
// their value descriptors, which a batch closes before they pass 472 bytes
// by more than one descriptor.
struct batch_area {
  oacdef oacs[KP6_BATCH_ITEMS];
  uint8_t values[KP6_BATCH_BYTES + UAC_SIZE];
};

// The bulk binds (code 34) and defines (code 11): count items from
// position 1, each filled by the callback, in batches.
int32_t bulk(hstdef *hst, uint32_t code, int32_t cursor, int32_t count, upibitf fill,
             void *context) {
  if (count <= 0) return upi_store(hst, 0);
  batch_area *area = static_cast<batch_area *>(kpumgs(nullptr, sizeof(batch_area), "kp6 batch"));
  if (area == nullptr) return upi_store(hst, UPI_ERR_NOMEM);
  const bool binds = code == 34;
  const uint32_t limit = kp6lim(hst);
  int32_t r = 0;
  int32_t position = 1;
  int32_t done = 0;
  while (r == 0 && done < count) {
    int32_t n = 0;
    uint32_t bytes = 0;
    bool alone = false;  // the last item filled goes in a call of its own
    v6_item it;
    while (done < count) {
      upibit item;
      memset(&item, 0, sizeof item);
      fill(&item, context);
      ++done;
      r = convert_item(binds ? UPIACP_BIND : UPIACP_DEFINE, item, &it);
      if (r != 0) break;
      if (binds) {
        // The negotiated routine says what goes on the wire: a value it
        // sends nothing for keeps its (wire) type, with no size and no
        // value descriptor.
        uint8_t wtype = 0;
        int32_t wsize = 0;
        r = ttcwire(hst, it.oac.oacdty, it.size, &wtype, &wsize);
        if (r != 0) break;
        if (wsize == 0) {
          it.oac.oacdty = wtype;
          it.oac.oacmxl = 0;
          it.size = 0;
          it.uacl = 0;
        }
      }
      if (it.uacl != 0 && (r = remember(hst, cursor, code, position + n, nullptr, 0, &it)) != 0) break;
      if (binds && it.size > limit) {
        alone = true;
        break;
      }
      area->oacs[n] = it.oac;
      memcpy(area->values + bytes, it.uac, it.uacl);
      bytes += it.uacl;
      ++n;
      if (binds && n == 1 && it.uacl == 0) break;
      if (!binds && it.size > limit) break;
      if (static_cast<uint32_t>(n) == KP6_BATCH_ITEMS || bytes > KP6_BATCH_BYTES) break;
      if (binds && bytes + KP6_BATCH_ITEM_COST * static_cast<uint32_t>(n) > KP6_BATCH_ROOM) break;
    }
    if (r != 0) break;
    if (n > 0) r = send_batch(hst, code, cursor, position, area->oacs, n, area->values, bytes);
    position += n;
    if (r == 0 && alone) r = send_one(hst, code, cursor, position++, it);
  }
  kpumfs(nullptr, area, "kp6 batch");
  return upi_store(hst, r);
}

void blank(char *buffer, int32_t size) {
  if (given(buffer) && size > 0) memset(buffer, ' ', static_cast<size_t>(size));
}

}  // namespace

// The bulk calls share the batch routines' long-value limit.
extern "C" uint32_t kp6lim(const hstdef *hst) { return bdllim(hst); }

extern "C" int32_t kp6bnn(hstdef *hst, int32_t cursor, int32_t number, void *value, int32_t size,
                          int32_t type, const char *format, int32_t formatl) {
  const v6_args a{UPIACP_BIND_VALUE, value, size, type, nullptr, nullptr, nullptr, 0, nullptr,
                  format, formatl};
  return one_bind(upi_host(hst), 38, cursor, number, nullptr, 0, a);
}

extern "C" int32_t kp6brn(hstdef *hst, int32_t cursor, int32_t number, void *value, int32_t size,
                          int32_t type, void *ind, const char *format, int32_t formatl) {
  const v6_args a{UPIACP_BIND, value, size, type, ind, nullptr, nullptr, 0, nullptr, format,
                  formatl};
  return one_bind(upi_host(hst), 38, cursor, number, nullptr, 0, a);
}

extern "C" int32_t kp6bnv(hstdef *hst, int32_t cursor, const char *name, int32_t namel,
                          void *value, int32_t size, int32_t type, const char *format,
                          int32_t formatl) {
  const v6_args a{UPIACP_BIND_VALUE, value, size, type, nullptr, nullptr, nullptr, 0, nullptr,
                  format, formatl};
  return one_bind(upi_host(hst), 37, cursor, 0, name, namel, a);
}

extern "C" int32_t kp6brv(hstdef *hst, int32_t cursor, const char *name, int32_t namel,
                          void *value, int32_t size, int32_t type, void *ind, void *aln,
                          void *rcp, uint32_t mal, void *cal, const char *format,
                          int32_t formatl) {
  const v6_args a{UPIACP_BIND, value, size, type, ind, aln, rcp, mal, cal, format, formatl};
  return one_bind(upi_host(hst), 37, cursor, 0, name, namel, a);
}

extern "C" int32_t kp6brp(hstdef *hst, int32_t cursor, int32_t position, void *value,
                          int32_t size, int32_t type, void *ind, void *aln, void *rcp,
                          uint32_t mal, void *cal, const char *format, int32_t formatl) {
  const v6_args a{UPIACP_BIND, value, size, type, ind, aln, rcp, mal, cal, format, formatl};
  return one_bind(upi_host(hst), 34, cursor, position, nullptr, 0, a);
}

extern "C" int32_t kp6bri(hstdef *hst, int32_t cursor, int32_t position, void *value,
                          int32_t size, int32_t type, void *ind, const char *format,
                          int32_t formatl) {
  const v6_args a{UPIACP_BIND, value, size, type, ind, nullptr, nullptr, 0, nullptr, format,
                  formatl};
  return one_bind(upi_host(hst), 34, cursor, position, nullptr, 0, a);
}

extern "C" int32_t kp6bnc(hstdef *hst, int32_t cursor, int32_t count, upibitf fill,
                          void *context) {
  return bulk(upi_host(hst), 34, cursor, count, fill, context);
}

extern "C" int32_t kp6dfn(hstdef *hst, int32_t cursor, int32_t position, void *buffer,
                          int32_t size, int32_t type, void *ind, const char *format,
                          int32_t formatl, void *aln, void *rcp) {
  const v6_args a{UPIACP_DEFINE, buffer, size, type, ind, aln, rcp, 0, nullptr, format, formatl};
  return one_bind(upi_host(hst), 11, cursor, position, nullptr, 0, a);
}

extern "C" int32_t kp6dfc(hstdef *hst, int32_t cursor, int32_t count, upibitf fill,
                          void *context) {
  return bulk(upi_host(hst), 11, cursor, count, fill, context);
}

extern "C" int32_t kp6gbv(hstdef *hst, int32_t cursor, int32_t position, char *name,
                          int32_t namesz, uint16_t *namel, char *ind, int32_t indsz,
                          uint16_t *indl, uint8_t *type) {
  hst = upi_host(hst);
  blank(name, namesz);
  blank(ind, indsz);
  // An address of -1 means none: the server's answer is not written there.
  gbvdef rec{cursor, position, or_none(name),  namesz, or_none(namel),
             or_none(ind), indsz,    or_none(indl), or_none(type)};
  return send(hst, 35, &rec);
}

extern "C" int32_t kp6dsc(hstdef *hst, int32_t cursor, int32_t position, uint16_t *maxsize,
                          uint16_t *lastl, int16_t *error, uint8_t *type, char *name,
                          uint16_t *namel, uint16_t *dispsize, uint8_t *precision,
                          int8_t *scale, uint8_t *nullok) {
  hst = upi_host(hst);
  dscdef rec;
  memset(&rec, 0, sizeof rec);
  rec.dsccid = cursor;
  rec.dscpos = position;
  rec.dscmaxbl = or_none(maxsize);
  rec.dsclastl = or_none(lastl);
  rec.dscerr = or_none(error);
  rec.dscdtypp = or_none(type);
  // The name travels only with a buffer and a non-zero size.
  if (given(name) && given(namel) && *namel != 0) {
    memset(name, ' ', *namel);
    rec.dscnmb = name;
    rec.dscnml = *namel;
    rec.dscrnml = namel;
  }
  rec.dscmaxdbl = or_none(dispsize);
  rec.dscpre = or_none(precision);
  rec.dscscl = or_none(scale);
  rec.dscnul = or_none(nullok);
  return send(hst, 10, &rec);
}

extern "C" int32_t kp6dec(hstdef *hst, int32_t cursor, upidcf callback, void *context) {
  hst = upi_host(hst);
  udsdef uds[KP6_DESCRIBE_ITEMS];
  char names[KP6_DESCRIBE_NAMES];
  // A total of one batch is assumed until the server tells its own.
  uint16_t total = KP6_DESCRIBE_ITEMS;
  for (int32_t position = 1; position <= total;
       position += static_cast<int32_t>(KP6_DESCRIBE_ITEMS)) {
    memset(uds, 0, sizeof uds);
    uint16_t returned = 0, namesl = 0;
    dsadef rec{cursor, position, &total, uds, static_cast<int32_t>(KP6_DESCRIBE_ITEMS),
               &returned, names, static_cast<int32_t>(KP6_DESCRIBE_NAMES), &namesl};
    const int32_t r = send(hst, 43, &rec);
    if (r != 0) return r;
    // What came back must lie within the buffers it was read into.
    if (returned > KP6_DESCRIBE_ITEMS || namesl > KP6_DESCRIBE_NAMES)
      return upi_store(hst, TTC_ERR_PROTOCOL);
    uint32_t at = 0;
    for (uint16_t k = 0; k < returned; ++k) {
      const udsdef &u = uds[k];
      if (u.udscnl > namesl - at) return upi_store(hst, TTC_ERR_PROTOCOL);
      upidcr item;
      memset(&item, 0, sizeof item);
      const uint32_t size = u.udsoac.oacmxl > UPIDCR_MAXSIZE ? UPIDCR_MAXSIZE : u.udsoac.oacmxl;
      item.upidcrsiz = static_cast<uint16_t>(size);
      item.upidcrdsz = static_cast<uint16_t>(upigdl(u.udsoac.oacdty, size));
      item.upidcrtyp = u.udsoac.oacdty;
      item.upidcrnul = u.udsnul;
      item.upidcrpre = u.udsoac.oacpre;
      item.upidcrscl = u.udsoac.oacscl;
      item.upidcrnml = u.udscnl;
      item.upidcrnam = names + at;
      at += u.udscnl;
      callback(position + k, &item, context);
    }
  }
  return upi_store(hst, 0);
}

extern "C" int32_t kp6gbp(hstdef *hst, int32_t cursor, int32_t first, int32_t maximum,
                          int32_t *total, upibdr *records) {
  hst = upi_host(hst);
  // From level 3 the server sends names in its own character set, which
  // only the host extension can convert.
  hstex1 *ext = hst->hstpro >= 3 ? upi_ext(hst) : nullptr;
  if (hst->hstpro >= 3 && ext == nullptr) return upi_store(hst, BDL_E_NOEXT);
  udbdef udb[KP6_NAMES_ITEMS];
  char bnm[KP6_NAMES_ROOM];
  char inm[KP6_NAMES_ROOM];
  upibdr *at = records;
  int32_t position = first < 1 ? 1 : first;
  int32_t done = 0;
  uint16_t all = 0;
  while (done < maximum) {
    memset(udb, 0, sizeof udb);
    uint16_t returned = 0, bnl = 0, inl = 0;
    all = static_cast<uint16_t>(position + 1);
    alldef rec;
    memset(&rec, 0, sizeof rec);
    rec.allopt = 4;
    rec.allcsr = cursor;
    rec.allrnbi = &all;
    rec.alludb = udb;
    rec.allnudb = static_cast<int32_t>(KP6_NAMES_ITEMS);
    rec.allrnudb = &returned;
    rec.allbnm = bnm;
    rec.allbnml = static_cast<int32_t>(KP6_NAMES_ROOM);
    rec.allrbnl = &bnl;
    rec.allinm = inm;
    rec.allinl = static_cast<int32_t>(KP6_NAMES_ROOM);
    rec.allrinl = &inl;
    rec.allrsv1 = static_cast<uint32_t>(position);
    const int32_t r = send(hst, 62, &rec);
    if (r != 0) return r;
    // What came back must lie within the buffers it was read into.
    if (returned > KP6_NAMES_ITEMS || bnl > KP6_NAMES_ROOM || inl > KP6_NAMES_ROOM)
      return upi_store(hst, TTC_ERR_PROTOCOL);
    const int32_t use = std::min<int32_t>(returned, maximum - done);
    if (use > 0) {
      const int32_t u = ext != nullptr
                            ? bdldb7(position, use, udb, bnm, bnl, inm, inl, kp6gblc, &at, ext)
                            : bdldbc(position, use, udb, bnm, bnl, inm, inl, kp6gblc, &at);
      if (u != 0) return upi_store(hst, u);
    }
    done += use;
    position += use;
    // A reply that names no bind cannot move the walk on.
    if (use == 0 || position > all) break;
  }
  if (total != nullptr) *total = all > maximum ? -static_cast<int32_t>(all) : all;
  return upi_store(hst, 0);
}

extern "C" void kp6gblc(int32_t position, int32_t flag, const char *name, int32_t namel,
                        const char *ind, int32_t indl, void *records) {
  (void)position;
  (void)flag;
  upibdr **at = static_cast<upibdr **>(records);
  upibdr *rec = *at;
  // Each name is cut to its buffer, which is blank-filled first; the
  // length says how much was copied.
  if (rec->upibdrnam != nullptr && rec->upibdrnms != 0) {
    const uint16_t n = namel < 0 ? 0 : namel > rec->upibdrnms ? rec->upibdrnms
                                                               : static_cast<uint16_t>(namel);
    memset(rec->upibdrnam, ' ', rec->upibdrnms);
    if (n != 0) memcpy(rec->upibdrnam, name, n);
    rec->upibdrnml = n;
  }
  if (given(rec->upibdrinm) && rec->upibdrins != 0) {
    const uint16_t n = indl < 0 ? 0 : indl > rec->upibdrins ? rec->upibdrins
                                                            : static_cast<uint16_t>(indl);
    memset(rec->upibdrinm, ' ', rec->upibdrins);
    if (n != 0) memcpy(rec->upibdrinm, ind, n);
    rec->upibdrinl = n;
  }
  *at = rec + 1;
}

extern "C" int32_t kp6rtr(hstdef *hst, uint32_t code, void *record, uint32_t rows) {
  hst = upi_host(hst);
  hstex1 *ext = upi_ext(hst);
  hnbv6 *t = ext != nullptr ? ext->hx1nblk.hstnbv6 : nullptr;
  uint32_t live = 0;
  for (uint32_t i = 0; t != nullptr && i < t->count; ++i) live += t->entries[i].used;
  if (live == 0) return upirtr(hst, code, record);
  hstnb *nb = &ext->hx1nblk;
  ucadef *uca = &nb->hstnbuca;
  if (nb->hstnbfc == 0) {
    // Each entry's memory for the call's rows; the access list the server
    // hands back holds at most every kept descriptor, and its I/O vector a
    // byte for each.
    uint64_t need = 0;
    for (uint32_t i = 0; i < t->count; ++i) {
      kp6mem &m = t->entries[i];
      const uint32_t base = i * KPU_TOKENS_PER_ENTRY;
      if (m.used == 0) {
        std::fill_n(&t->tokens[base], KPU_TOKENS_PER_ENTRY, ucatok{});
        continue;
      }
      kpuxof(t->tokens, base, &m.col, std::max(rows, 1u));
      need += uacsiz(m.col.kpuucuac.uacflg) + 1u;
    }
    need = std::max<uint64_t>(need, UAC_SIZE);
    if (need > UINT32_MAX ||
        !grow(hst, &t->access, &t->accessl, static_cast<uint32_t>(need), "kp6: access list"))
      return upi_store(hst, UPI_ERR_NOMEM);
  }
  uca->ucatok = t->tokens;
  uca->ucatokc = t->count * KPU_TOKENS_PER_ENTRY;
  uca->ucauacl = t->accessl;
  const int32_t r =
      upirtrc(hst, code, record, uca, t->access, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
  if (r != UPI_ERR_WOULDBLOCK && (ext = upi_ext(hst)) != nullptr) {
    ext->hx1nblk.hstnbuca.ucatok = nullptr;
    ext->hx1nblk.hstnbuca.ucatokc = 0;
  }
  return r;
}

extern "C" void kp6fgt(hstdef *hst, int32_t cursor) {
  hstex1 *ext = upi_ext(upi_host(hst));
  hnbv6 *t = ext != nullptr ? ext->hx1nblk.hstnbv6 : nullptr;
  for (uint32_t i = 0; t != nullptr && i < t->count; ++i)
    if (t->entries[i].used != 0 && t->entries[i].cursor == cursor) release(hst, &t->entries[i]);
}

extern "C" void kp6fre(hstdef *hst) {
  hstex1 *ext = upi_ext(upi_host(hst));
  hnbv6 *t = ext != nullptr ? ext->hx1nblk.hstnbv6 : nullptr;
  if (t == nullptr) return;
  for (uint32_t i = 0; i < t->count; ++i) release(hst, &t->entries[i]);
  if (t->entries != nullptr) kpumfs(hst, t->entries, "kp6: memory entries");
  if (t->tokens != nullptr) kpumfs(hst, t->tokens, "kp6: tokens");
  if (t->access != nullptr) kpumfs(hst, t->access, "kp6: access list");
  kpumfs(hst, t, "kp6: memory table");
  ext->hx1nblk.hstnbv6 = nullptr;
}
