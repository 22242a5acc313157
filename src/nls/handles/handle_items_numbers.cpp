// Reading numeric items of a handle (lxhninfo): numbers of the territory
// and date language objects, of the character set and of the sort.
#include "nls/handles/handle_items_internal.h"
#include "nls/boot/nls_objects.h"

namespace {

// Where a numeric item is read.
enum class from : uint8_t {
  territory,  // ub2 of the territory object
  datelang,   // ub2 of the date language object
  bytes,      // a date-language width converted to bytes of the handle's set
  charset,    // ub2 of the character-set object
  sort,       // ub2 of the sort object when it has the sort flag, else 1
  storage,    // lxhndsto
  langid,     // id of the language
  terrid,     // id of the territory
};

struct row {
  int item;
  from src;
  uint16_t offset;
  uint8_t sortflag;
};

constexpr row rows[] = {
    {LXINFD, from::territory, 0x72, 0},  {LXMNFD, from::territory, 0x74, 0},
    {LXSGNC, from::territory, 0x66, 0},  {LXDSGN, from::territory, 0x76, 0},
    {LXCSGN, from::territory, 0x78, 0},  {LXMICP, from::datelang, 0x6e, 0},
    {LXDICP, from::datelang, 0x70, 0},   {LXMAFM, from::datelang, 0x72, 0},
    {LXMAAM, from::datelang, 0x76, 0},   {LXMAFD, from::datelang, 0x74, 0},
    {LXMAAD, from::datelang, 0x78, 0},   {LXWSTD, from::territory, 0x68, 0},
    {LXWCLC, from::territory, 0x6a, 0},  {LXMEAS, from::territory, 0x6c, 0},
    {LXRND, from::territory, 0x6e, 0},   {LXMAU, from::territory, 0x70, 0},
    {LXCFLG, from::territory, 0x7a, 0},  {LXISO, from::charset, LXCS_OFF_REFID, 0},
    {LXMUP, from::sort, 0x68, 0x04},     {LXMLOW, from::sort, 0x6a, 0x08},
    {LXMSPC, from::sort, 0x66, 0x01},    {LXMBAS, from::sort, 0x6c, 0x10},
    {LXCSTORDER, from::storage, 0, 0},   {LXLANGID, from::langid, 0, 0},
    {LXTERRID, from::terrid, 0, 0},      {LXSTFM, from::bytes, 0x72, 0},
    {LXSTAM, from::bytes, 0x76, 0},      {LXSTFD, from::bytes, 0x74, 0},
    {LXSTAD, from::bytes, 0x78, 0},
};

// A ub2 of an object, or -1 when the object cannot be had (or is too
// small for the field).
int32_t field_of(uint16_t index, unsigned type, unsigned offset, lxglo* ctx) {
  const uint8_t* obj = index ? lxdgetobj(index, type, ctx) : nullptr;
  if (!obj || offset + 2u > lxobjsize(obj)) return -1;
  return lxrd2(obj + offset);
}

// A width in characters as bytes of the handle's set.
int32_t as_bytes(const lxhnd* h, int32_t value) {
  if (h->lxhndflg & LXHND_SHIFT) return value * (h->lxhndmax + 2) / 2;
  if (h->lxhndmax <= 2) return value;
  return value * h->lxhndmax / 2;
}

}  // namespace

extern "C" int32_t lxhninfo(const lxhnd* h, int item, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  const row* r = nullptr;
  for (const row& x : rows) {
    if (x.item == item) r = &x;
  }
  if (!h || !r) {
    ctx->lxgloerr = LXHI_E_ITEM;
    return -1;
  }
  switch (r->src) {
    case from::territory:
      return field_of(h->lxhndtid, LXOT_TERRITORY, r->offset, ctx);
    case from::datelang:
      return field_of(h->lxhnddid, LXOT_LANGUAGE, r->offset, ctx);
    case from::bytes: {
      int32_t v = field_of(h->lxhnddid, LXOT_LANGUAGE, r->offset, ctx);
      return v < 0 ? v : as_bytes(h, v);
    }
    case from::charset:
      return field_of(h->lxhndchi, LXOT_CHARSET, r->offset, ctx);
    case from::sort: {
      if (h->lxhndsid == 0) return 1;
      const uint8_t* sort = lxdgetobj(h->lxhndsid, LXOT_SORT, ctx);
      if (!sort || !(sort[LXSORT_OFF_FLAGS] & r->sortflag)) return 1;
      return lxrd2(sort + r->offset);
    }
    case from::storage:
      return h->lxhndsto;
    case from::langid:
      return field_of(h->lxhndlid, LXOT_LANGUAGE, LXOBJ_OFF_ID, ctx);
    case from::terrid:
      return field_of(h->lxhndtid, LXOT_TERRITORY, LXOBJ_OFF_ID, ctx);
  }
  return -1;
}
