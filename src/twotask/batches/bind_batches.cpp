// Batches of binds and defines, and the unpacking of batched describe
// replies.
#include "twotask/batches/bind_batches.h"

#include <string.h>

#include <algorithm>

#include "nls/boot/nls_objects.h"
#include "nls/charsets/charset_conversion.h"
#include "twotask/host/describe_calls.h"
#include "twotask/host/upi.h"

namespace {

// At most this many items in any batch.
constexpr int32_t kBatchMax = 2000;
// Binds in one code-34 batch: at protocol level 2 and above, and below.
constexpr int32_t kBindsPerBatch = 51;
constexpr int32_t kBindsPerBatchV1 = 9;
// Room a define batch reserves per item (the largest descriptor image and
// then some, as the 32-bit layout measured it).
constexpr uint32_t kRoomPerItem = 40;
// Name rooms of a bind-name walk are cut to this.
constexpr int32_t kNameRoom = 30;
// The largest name a describe can give (a length byte) after conversion to
// a character set up to four times as wide.
constexpr size_t kNameMax = 255 * 4;

// Any code other than BDL_FC_BIND counts as a define here, so a caller that accepts further codes
// must reject them itself, as bdlabo does.
int32_t kind_of(uint32_t fcode) { return fcode == BDL_FC_BIND ? 1 : 2; }

// Fills and converts the next item.
int32_t next_item(bdlfilf fill, void *ctx, bdlcnvf conv, int32_t kind, oacdef *oac, uacdef *uac,
                  uint32_t *size) {
  // The item starts zeroed, so a field the fill callback leaves alone reaches the conversion as
  // null or 0.
  bdlitm item;
  memset(&item, 0, sizeof item);
  fill(&item, ctx);
  uacmem mem;
  // Callers read uacbfl after the conversion, so the descriptor is cleared in case the routine
  // sets only part of it. The memory descriptor it fills is local and dropped on return.
  memset(uac, 0, sizeof *uac);
  return conv(kind, item.upibitval, item.upibitlen, item.upibittyp, item.upibitind,
              item.upibitaln, item.upibitrcp, item.upibitcal, item.upibitmal, item.upibitfmt,
              item.upibitfml, oac, uac, &mem, size);
}

// Gives the last filled item back to a bdlfbc context.
void give_back(void *ctx) {
  // This undoes the one step bdlfbc made, so ctx must be the address of a bdlbnd pointer that has
  // moved at least once. The entry itself is unchanged, and the next fill reads it again.
  bdlbnd **at = static_cast<bdlbnd **>(ctx);
  --*at;
}

// Converts a name from the server's character set into the client's, into
// out (kNameMax bytes); the converted length, or -1 when it cannot be.
int32_t convert_name(hstex1 *ext, const char *name, uint32_t len, char *out) {
  ttclx *lx = &ext->hx1osi.hxoclx;
  lxglo *glo = &lx->ttclxglo;
  const uint8_t *scs = nullptr, *dcs = nullptr;
  // The sets are looked up only when the two ids differ. If they are equal both pointers stay
  // null, which selects the plain copy below.
  if (lx->ttcricst != lx->ttclcst) {
    scs = lxhci2h(static_cast<uint16_t>(lx->ttcricst), glo);
    dcs = lxhci2h(static_cast<uint16_t>(lx->ttclcst), glo);
  }
  if (scs == nullptr || dcs == nullptr) {
    // One character set on both sides (or none known): the bytes as sent.
    memcpy(out, name, len);
    return static_cast<int32_t>(len);
  }
  // The error word is shared state in the globals, so it is cleared first. Otherwise a code left
  // by an earlier conversion would be taken for a failure of this one.
  glo->lxgloerr = 0;
  const size_t n = lxgcnv(reinterpret_cast<uint8_t *>(out), dcs, kNameMax,
                          reinterpret_cast<const uint8_t *>(name), scs, len, glo);
  if (glo->lxgloerr == LXCV_NOSET || glo->lxgloerr == LXCV_FULL) return -1;
  return static_cast<int32_t>(n);
}

// Takes the next len bytes of a names area, or fails when they pass its end.
bool take(const char **at, uint32_t *left, uint32_t len, const char **name) {
  // Testing before moving keeps the unsigned remainder from wrapping: with 5 bytes left and a name
  // of 6, nothing moves and the call fails.
  if (len > *left) return false;
  *name = *at;
  *at += len;
  *left -= len;
  return true;
}

// Both name areas are walked in step, one slice of each per descriptor. A null ext means no
// conversion, and the callback then gets pointers straight into the reply. Names carry no
// terminator, so their lengths must be used. When a later name fails, the callbacks already made
// stand.
int32_t bind_names(int32_t first, int32_t count, const udbdef *descs, const char *names,
                   uint32_t namesl, const char *inames, uint32_t inamesl, bdlnamf cb, void *ctx,
                   hstex1 *ext) {
  char conv[kNameMax], iconv[kNameMax];
  const char *n = names, *in = inames;
  for (int32_t i = 0; i < count; ++i) {
    const udbdef &d = descs[i];
    const char *name = nullptr, *iname = nullptr;
    if (!take(&n, &namesl, d.udbbnml, &name) || !take(&in, &inamesl, d.udbinml, &iname))
      return BDL_E_NAMES;
    int32_t namel = d.udbbnml, inamel = d.udbinml;
    if (ext != nullptr) {
      namel = convert_name(ext, name, d.udbbnml, conv);
      inamel = convert_name(ext, iname, d.udbinml, iconv);
      if (namel < 0 || inamel < 0) return BDL_E_NAMES;
      // These two buffers are reused for each bind, so a callback that wants to keep a converted
      // name must copy it before returning.
      name = conv;
      iname = iconv;
    }
    cb(first + i, d.udbflg, name, namel, iname, inamel, ctx);
  }
  return 0;
}

int32_t column_items(int32_t first, int32_t count, const udsdef *descs, const char *names,
                     uint32_t namesl, bdlcolf cb, void *ctx, hstex1 *ext) {
  // One buffer serves every column, and the bdlcol handed out is a local too, so neither outlives
  // the callback.
  char conv[kNameMax];
  const char *at = names;
  for (int32_t i = 0; i < count; ++i) {
    const udsdef &d = descs[i];
    const char *name = nullptr;
    if (!take(&at, &namesl, d.udscnl, &name)) return BDL_E_NAMES;
    int32_t namel = d.udscnl;
    if (ext != nullptr) {
      namel = convert_name(ext, name, d.udscnl, conv);
      if (namel < 0) return BDL_E_NAMES;
      name = conv;
    }
    bdlcol col;
    // The cap comes before the narrowing to 16 bits. A size of 70000 becomes 65534, where a bare
    // cast would have kept only 4464.
    const uint32_t mxl = std::min<uint32_t>(d.udsoac.oacmxl, 65534);
    col.bdlcolmxs = static_cast<uint16_t>(mxl);
    col.bdlcoldsz = static_cast<uint16_t>(upigdl(d.udsoac.oacdty, mxl));
    col.bdlcoltyp = d.udsoac.oacdty;
    col.bdlcolnul = d.udsnul;
    col.bdlcolpre = d.udsoac.oacpre;
    col.bdlcolscl = d.udsoac.oacscl;
    col.bdlcolnml = namel;
    col.bdlcolnam = name;
    cb(first + i, &col, ctx);
  }
  return 0;
}

// Whether a converted bind can travel in array form.
bool array_form(uint8_t type, uint32_t length) {
  // Zero length rules out every type. Types 5 and 6 need at least 2 bytes and type 9 at least 3,
  // while the other types pass with any length above 0. So type 9 with length 2 fails and with
  // length 3 passes.
  if (length == 0) return false;
  return type < 5 || ((type == 5 || type == 6) && length > 1) || type == 7 || type == 8 ||
         type > 9 || (type == 9 && length > 2);
}

// The host extension when this connection has one.
hstex1 *extension(const hstdef *hst) {
  // The flag is tested before the pointer is read, so without the flag callers get null whatever
  // hsteun holds.
  return (hst->hstflg & UPI_HST_EXTENSION) != 0 ? hst->hsteun.hstext : nullptr;
}

// The bind entry keeps the field order of its 32-bit image.
static_assert(offsetof(bdlbnd, bdlbndfmt) < offsetof(bdlbnd, bdlbndsiz) &&
                  offsetof(bdlbnd, bdlbndsiz) < offsetof(bdlbnd, bdlbndfml) &&
                  offsetof(bdlbnd, bdlbndfml) < offsetof(bdlbnd, bdlbndtyp) &&
                  offsetof(bdlbnd, bdlbndtyp) < offsetof(bdlbnd, bdlbndind) &&
                  offsetof(bdlbnd, bdlbndind) < offsetof(bdlbnd, bdlbndrsv) &&
                  offsetof(bdlbnd, bdlbndrsv) < offsetof(bdlbnd, bdlbndaln) &&
                  offsetof(bdlbnd, bdlbndaln) < offsetof(bdlbnd, bdlbndrcp) &&
                  offsetof(bdlbnd, bdlbndrcp) < offsetof(bdlbnd, bdlbndmal) &&
                  offsetof(bdlbnd, bdlbndmal) < offsetof(bdlbnd, bdlbndcal),
              "bind entry fields in their order");

}  // namespace

// With conversion on, the limits come to 800 bytes at level 4 and above (4000 / 5) and 400 below
// (2000 / 5).
extern "C" uint32_t bdllim(const hstdef *hst) {
  uint32_t limit = hst->hstpro >= 4 ? 4000 : 2000;
  const ttclx *lx = extension(hst) != nullptr ? &hst->hsteun.hstext->hx1osi.hxoclx : nullptr;
  if (lx != nullptr && (lx->ttcflags & TTCLX_CONVERT) != 0) limit /= 5;
  return limit;
}

extern "C" void bdlfbc(bdlitm *item, void *ctx) {
  bdlbnd **at = static_cast<bdlbnd **>(ctx);
  const bdlbnd &b = **at;
  item->upibitval = b.bdlbndval;
  item->upibitlen = b.bdlbndsiz;
  item->upibittyp = static_cast<uint8_t>(b.bdlbndtyp);
  item->upibitind = b.bdlbndind;
  item->upibitaln = b.bdlbndaln;
  item->upibitrcp = b.bdlbndrcp;
  item->upibitfmt = b.bdlbndfmt;
  item->upibitfml = b.bdlbndfml;
  item->upibitmal = b.bdlbndmal;
  item->upibitcal = b.bdlbndcal;
  ++*at;
}

// Items are filled and converted one at a time until the cap, the room or a change of kind ends
// the batch. An error returns at once, with the totals covering the items already laid in. Zero
// items with a 0 result means that not even the first one could be placed, which callers must
// treat as an error to avoid looping.
extern "C" int32_t bdladb(hstdef *hst, uint32_t fcode, int32_t count, bdlfilf fill, void *ctx,
                          oacdef *oacs, uint8_t *values, void * /*unused*/, uint32_t *total,
                          int32_t *items, bdlcnvf conv, uint32_t room) {
  *total = 0;
  *items = 0;
  const bool binds = fcode == BDL_FC_BIND;
  // Binds are capped by protocol level. Defines are capped by room at 40 bytes each, so 400 bytes
  // allow 10 defines and 39 bytes allow none.
  int32_t most = std::min(count, kBatchMax);
  if (binds)
    most = std::min(most, hst->hstpro >= 2 ? kBindsPerBatch : kBindsPerBatchV1);
  else
    most = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(most), room / kRoomPerItem));
  const uint32_t limit = bdllim(hst);
  bool carries = false;
  for (int32_t n = 0; n < most; ++n) {
    oacdef oac;
    uacdef uac;
    uint32_t size = 0;
    const int32_t e = next_item(fill, ctx, conv, kind_of(fcode), &oac, &uac, &size);
    if (e != 0) return e;
    const uint32_t v = uac.uacbfl;
    // The first item decides whether the batch carries values; a long
    // value or one of the other kind goes into a bind batch of its own.
    const bool fits = n == 0 || (v <= limit && (v != 0) == carries);
    // The images never pass the caller's room.
    const bool room_ok = values == nullptr || (*total + size <= room && size <= sizeof uac);
    // A bind has to be filled before its size and kind are known, so a rejected one is handed back
    // to open the next batch. With a limit of 4000, binds of 100, 200 and 0 bytes give a batch of
    // two, and the third goes back. Defines may mix kinds.
    if (!room_ok || (!fits && binds)) {
      if (binds) give_back(ctx);
      break;
    }
    if (n == 0) carries = v != 0;
    if (values != nullptr) memcpy(values + *total, &uac, size);
    if (oacs != nullptr) oacs[n] = oac;
    *total += size;
    *items = n + 1;
    // A value over the limit closes the batch behind it. For binds it can only be the first item,
    // so it travels alone.
    if (v > limit) break;
  }
  return 0;
}

// Each batch is laid behind the one before it in oacs and values, so both arrays must hold the
// descriptors of all the binds together, and room is the size of the whole values buffer.
extern "C" int32_t bdlbba(hstdef *hst, int32_t count, bdlfilf fill, void *ctx, bdltbe *table,
                          oacdef *oacs, uint8_t *values, int32_t *nbatches, bdlcnvf conv,
                          uint32_t room) {
  *nbatches = 0;
  // Positions count from 1. If nothing else splits them, 120 binds at protocol level 2 are
  // recorded at positions 1, 52 and 103 with 51, 51 and 18 items.
  int32_t pos = 1;
  while (count > 0) {
    uint32_t total = 0;
    int32_t items = 0;
    const int32_t e = bdladb(hst, BDL_FC_BIND, count, fill, ctx, oacs, values, nullptr, &total,
                             &items, conv, room);
    if (e != 0) return e;
    // An empty batch would leave count unchanged and the loop would not end, so it is reported as
    // an error.
    if (items == 0) return BDL_E_ARGS;
    // The entry keeps a pointer into the caller's oacs, taken before oacs moves on. That array
    // must therefore stay in place until bdlbbo has sent the table.
    if (table != nullptr) table[*nbatches] = bdltbe{pos, oacs, items};
    ++*nbatches;
    pos += items;
    count -= items;
    if (oacs != nullptr) oacs += items;
    if (values != nullptr) {
      values += total;
      room -= total;
    }
  }
  return 0;
}

// This is a dry run of bdlbba, but fill and conv still run for every bind. A bdlfbc pointer ends
// up past the last entry and must be set back before the real pass.
extern "C" int32_t bdlhmb(hstdef *hst, int32_t count, bdlfilf fill, void *ctx, int32_t *nbatches,
                          bdlcnvf conv, uint32_t room) {
  return bdlbba(hst, count, fill, ctx, nullptr, nullptr, nullptr, nbatches, conv, room);
}

extern "C" int32_t bdlbbo(hstdef *hst, int32_t cursor, const bdltbe *table, int32_t lowest,
                          int32_t nbatches, bdlrtrf rtr) {
  // The second test keeps a negative lowest from indexing before the table. The first failing
  // round trip ends the loop, leaving the lower batches unsent.
  for (int32_t i = nbatches - 1; i >= lowest && i >= 0; --i) {
    const bdltbe &b = table[i];
    if (b.bdltbecnt == 0) continue;
    brpdef r;
    memset(&r, 0, sizeof r);
    r.brpcid = cursor;
    r.brppos = b.bdltbepos;
    r.brpoac = b.bdltbeoac;
    r.brpnac = b.bdltbecnt;
    const int32_t e = rtr(hst, BDL_FC_BIND, &r);
    if (e != 0) return e;
  }
  return 0;
}

extern "C" int32_t bdlabo(hstdef *hst, int32_t cursor, uint32_t fcode, int32_t count,
                          int32_t first, bdlfilf fill, void *ctx, bdlrtrf rtr, bdlcnvf conv,
                          uint32_t room, oacdef *oacs, uint8_t *values) {
  // Unlike bdlbba, each batch is built over the previous one in the same two arrays, so they need
  // room for one batch only. The round-trip routine must be done with them when it returns.
  if (oacs == nullptr || values == nullptr) return BDL_E_ARGS;
  if (fcode != BDL_FC_BIND && fcode != BDL_FC_DEFINE) return BDL_E_ARGS;
  int32_t pos = first;
  while (count > 0) {
    uint32_t total = 0;
    int32_t items = 0;
    int32_t e = bdladb(hst, fcode, count, fill, ctx, oacs, values, nullptr, &total, &items, conv,
                       room);
    if (e != 0) return e;
    if (items == 0) return BDL_E_ARGS;
    if (fcode == BDL_FC_BIND) {
      brpdef r{cursor, pos, oacs, items, values, static_cast<int32_t>(total)};
      e = rtr(hst, fcode, &r);
    } else {
      dfndef r{cursor, pos, oacs, items, values, static_cast<int32_t>(total)};
      e = rtr(hst, fcode, &r);
    }
    if (e != 0) return e;
    pos += items;
    count -= items;
  }
  return 0;
}

// Every bind must pass the flag and length checks, and at least one must suit array form. The scan
// goes on after the first suitable bind because a later one can still rule the call out.
extern "C" int32_t bdlsbp(hstdef *hst, bdlfilf fill, void *ctx, const uint8_t *flags,
                          int32_t count, int32_t nflags, bdlcnvf conv) {
  if (count <= 0) return BDL_E_NOARRAY;
  const uint32_t limit = bdllim(hst);
  bool any = false;
  for (int32_t i = 0; i < count; ++i) {
    // Flags count only when more than one is given, and binds beyond nflags are treated as having
    // none.
    if (flags != nullptr && nflags > 1 && i < nflags && (flags[i] & 0x2) != 0)
      return BDL_E_NOARRAY;
    oacdef oac;
    uacdef uac;
    uint32_t size = 0;
    const int32_t e = next_item(fill, ctx, conv, 1, &oac, &uac, &size);
    if (e != 0) return e;
    if (uac.uacbfl > limit) return BDL_E_NOARRAY;
    if (array_form(oac.oacdty, oac.oacmxl)) any = true;
  }
  return any ? 0 : BDL_E_NOARRAY;
}

extern "C" int32_t bdlvbo(uint32_t options) {
  // Options 0xA hold both 2 and 8 and are refused. 0x7 and 0x9 pass, since option 1 goes with
  // either group.
  return (options & 0x6u) != 0 && (options & ~0x7u) != 0 ? BDL_E_OPTIONS : 0;
}

// Flag 1 gives 0x20 and sets the marker. Flag 2 gives 0x10 without the marker when keep is
// nonzero, or 0x30 with it when keep is 0. Both flags together give 0x30 and the marker either
// way.
extern "C" void bdlxio(const uint8_t *flags, uint8_t *out, int32_t count, int32_t keep,
                       int32_t *marker) {
  *marker = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t o = 0;
    if ((flags[i] & 0x1) != 0) {
      o = 0x20;
      *marker = 1;
    }
    if ((flags[i] & 0x2) != 0) {
      o |= 0x10;
      if (keep == 0) {
        o |= 0x30;
        *marker = 1;
      }
    }
    out[i] = o;
  }
}

extern "C" int32_t bdlbmp(void *ctx, bdlpnd *record, int32_t *opened, bdlopnf open, bdlsndf send,
                          void *arg) {
  *opened = 0;
  if ((record->bdlpndflg & BDL_PND_PENDING) == 0) return 0;
  if (record->bdlpndcur == 0) {
    // The new cursor is stored in the record itself. If the send then fails, the record stays
    // pending with its cursor, and a second call sends again without another open.
    const int32_t e = open(ctx, &record->bdlpndcur, -1);
    if (e != 0) return e;
    *opened = 1;
  }
  const int32_t e = send(ctx, record, arg);
  if (e != 0) return e;
  // The flag and the two words are cleared only after a successful send, so a failure leaves the
  // record as it was for another try.
  record->bdlpndflg &= ~BDL_PND_PENDING;
  record->bdlpndw3 = 0;
  record->bdlpndw4 = 0;
  return 0;
}

extern "C" int32_t bdldbc(int32_t first, int32_t count, const udbdef *descs, const char *names,
                          uint32_t namesl, const char *inames, uint32_t inamesl, bdlnamf cb,
                          void *ctx) {
  return bind_names(first, count, descs, names, namesl, inames, inamesl, cb, ctx, nullptr);
}

extern "C" int32_t bdldb7(int32_t first, int32_t count, const udbdef *descs, const char *names,
                          uint32_t namesl, const char *inames, uint32_t inamesl, bdlnamf cb,
                          void *ctx, hstex1 *ext) {
  // bind_names reads a null extension as a request for raw names, so without this check
  // unconverted names would be passed on as converted ones.
  if (ext == nullptr) return BDL_E_NOEXT;
  return bind_names(first, count, descs, names, namesl, inames, inamesl, cb, ctx, ext);
}

extern "C" int32_t bdlddc(int32_t first, int32_t count, const udsdef *descs, const char *names,
                          uint32_t namesl, bdlcolf cb, void *ctx) {
  return column_items(first, count, descs, names, namesl, cb, ctx, nullptr);
}

extern "C" int32_t bdldd7(int32_t first, int32_t count, const udsdef *descs, const char *names,
                          uint32_t namesl, bdlcolf cb, void *ctx, hstex1 *ext) {
  // The null test matters for the same reason as in bdldb7, because column_items skips conversion
  // without an extension.
  if (ext == nullptr) return BDL_E_NOEXT;
  return column_items(first, count, descs, names, namesl, cb, ctx, ext);
}

extern "C" int32_t bdlfdd(hstdef *hst, dsadef *rec, bdlcolf cb, void *ctx, bdlrtrf rtr) {
  // dsarnit is both input and output, and the reply's count is read back from it. The wanted
  // position is therefore saved here and written again before each round trip.
  const int32_t wanted = rec->dsarnit != nullptr ? *rec->dsarnit : 0;
  int32_t pos = rec->dsapos + 1;
  if (wanted < pos) return 0;
  hstex1 *ext = extension(hst);
  if (rec->dsauds == nullptr || rec->dsarnuds == nullptr || rec->dsarnml == nullptr)
    return BDL_E_ARGS;
  // From protocol level 3 on, names go through bdldd7, which needs the extension. Testing here
  // fails before any round trip and also leaves the error in the host context.
  if (hst->hstpro >= 3 && ext == nullptr) {
    hst->hstoer.oerrcd = BDL_E_NOEXT;
    return BDL_E_NOEXT;
  }
  for (;;) {
    rec->dsapos = pos;
    *rec->dsarnit = static_cast<uint16_t>(wanted);
    int32_t e = rtr(hst, BDL_FC_DESCRIBE, rec);
    if (e != 0) return e;
    // The counts in the reply are cut to the sizes of the caller's arrays, so unpacking stays
    // inside them whatever the server reports.
    const int32_t got = std::min<int32_t>(*rec->dsarnuds, rec->dsanuds);
    const uint32_t namesl = std::min<uint32_t>(*rec->dsarnml, static_cast<uint32_t>(rec->dsanml));
    e = hst->hstpro >= 3 ? bdldd7(pos, got, rec->dsauds, rec->dsanmb, namesl, cb, ctx, ext)
                         : bdlddc(pos, got, rec->dsauds, rec->dsanmb, namesl, cb, ctx);
    if (e != 0) return e;
    const int32_t total = *rec->dsarnit;
    // Starting from position 0 with 70 reported items, the trips begin at 1, 33 and 65. The next
    // start, 97, is past 70 and ends the loop.
    pos += BDL_DESCRIBE_BATCH;
    if (pos > total) break;
  }
  return 0;
}

extern "C" int32_t bdlfbd(void *ctx, bdlbvr *record, bdlnamf cb, void *cbctx, int32_t nocount,
                          bdlcntf count, bdlgnmf name) {
  // With nocount set, the caller must have filled bdlbvrcnt already, because the loop below takes
  // its bound from there.
  if (nocount == 0) {
    const int32_t e = count(ctx, record, &record->bdlbvrcnt);
    if (e != 0) return e;
  }
  gbvdef &g = record->bdlbvrgbv;
  // The cut is written into the record, so the name routine sees the smaller rooms and they stay
  // cut after the call.
  g.gbvvrml = std::min(g.gbvvrml, kNameRoom);
  g.gbvidml = std::min(g.gbvidml, kNameRoom);
  for (int32_t pos = record->bdlbvrlst + 1; pos <= record->bdlbvrcnt; ++pos) {
    g.gbvpos = pos;
    const int32_t e = name(ctx, record);
    if (e != 0) return e;
    // A reported length of 45 in a room of 30 is passed on as 30, and a missing length pointer
    // gives length 0.
    const int32_t namel = g.gbvvrcl != nullptr ? std::min<int32_t>(*g.gbvvrcl, g.gbvvrml) : 0;
    const int32_t inamel = g.gbvidcl != nullptr ? std::min<int32_t>(*g.gbvidcl, g.gbvidml) : 0;
    const int32_t type = g.gbvtype != nullptr ? *g.gbvtype : 0;
    cb(pos, type, g.gbvvrn, namel, g.gbvidn, inamel, cbctx);
    // The position moves on only after the callback has run. If the name routine fails, a later
    // call with the same record resumes at the bind that failed.
    record->bdlbvrlst = pos;
  }
  return 0;
}
