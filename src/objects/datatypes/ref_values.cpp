// REF records as values: allocation, copy, equality, the hexadecimal text
// of a REF and back, and empty values of the primitive type codes. A REF
// record owns its body's memory; copies reuse it where it has room.
#include <string.h>

#include "objects/datamgr/data_manager.h"
#include "objects/datatypes/datatypes.h"
#include "objects/heap/object_heap.h"

namespace {

// The size a body needs: its length field + 2.
uint32_t body_size(const korfp* body) { return korfplen(body); }

// Body memory of at least need bytes for the record.
void grow_body(kgsmp* ctx, korfc* ref, uint32_t need, const char* comment) {
  void* p = ref->korfcrfp;
  kohrsc(ctx, need, &p, KOHD_SESSION, 0, comment, nullptr, nullptr);
  ref->korfcrfp = static_cast<korfp*>(p);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes count characters into bytes; when count is odd the first
// character alone makes the first byte. 0 when a character is no digit.
bool decode(const char* text, uint32_t count, uint8_t* out) {
  uint32_t i = 0;
  uint32_t o = 0;
  if (count % 2 != 0) {
    const int d = hex_digit(text[0]);
    if (d < 0) return false;
    out[o++] = static_cast<uint8_t>(d);
    i = 1;
  }
  for (; i < count; i += 2) {
    const int hi = hex_digit(text[i]);
    const int lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[o++] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

}  // namespace

extern "C" {

korfc* kolralo(kgsmp* ctx) {
  return static_cast<korfc*>(kohalc(ctx, sizeof(korfc), KOHD_SESSION, 1, "kolralo ref", nullptr, nullptr));
}

int kolrnul(const korfc* ref) {
  if (ref == nullptr || ref->korfcrfp == nullptr) return 1;
  if ((ref->korfcflg & KORFC_TRANSIENT) != 0) return ref->korfchdl == nullptr;
  return (ref->korfcrfp[2] & KORFP_SET) == 0;
}

korfc* kolrcpy(kgsmp* ctx, const korfc* src, korfc* tgt) {
  if (tgt != nullptr && (src->korfcflg & KORFC_TRANSIENT) != 0 && (tgt->korfcflg & KORFC_SURROGATE) != 0) {
    kgesicu(ctx, ctx->kgefac, KOL_I_BOUNDCOPY, 0);
  }
  if (tgt == src) return tgt;
  const uint8_t bound = src->korfcflg & KORFC_TRANSIENT;
  const uint8_t surrogate = tgt != nullptr ? tgt->korfcflg & KORFC_SURROGATE : 0;
  const uint32_t need = src->korfcrfp != nullptr ? body_size(src->korfcrfp) : 0;
  if (tgt == nullptr) tgt = static_cast<korfc*>(kohalc(ctx, sizeof(korfc), KOHD_SESSION, 1, "kolrcpy ref", nullptr, nullptr));
  if (src->korfcrfp != nullptr) {
    // A body is copied in place only into memory that holds it: records
    // reused for REFs of other shapes (table ids, row hints, keys) may
    // have been sized for a shorter one.
    if (tgt->korfcrfp == nullptr || (src->korfcrfp[2] & KORFP_PKEY) != 0 ||
        kohlnm(ctx, tgt->korfcrfp, nullptr, nullptr) < need) {
      grow_body(ctx, tgt, need, "kolrcpy ref");
    }
    korfccpy(tgt, src);
  } else if (tgt->korfcrfp != nullptr) {
    korfccpy(tgt, src);
  } else {
    tgt->korfchdl = src->korfchdl;
    tgt->korfcinc = src->korfcinc;
    tgt->korfccon = src->korfccon;
  }
  tgt->korfcflg = static_cast<uint8_t>(bound | surrogate);
  return tgt;
}

int kolrequ(const korfc* a, const korfc* b) {
  if (a == nullptr || b == nullptr || a->korfcrfp == nullptr || b->korfcrfp == nullptr) return 0;
  if (kolrnul(a) || kolrnul(b)) return 0;
  if (a->korfccon != b->korfccon) return 0;
  const bool ab = (a->korfcflg & KORFC_TRANSIENT) != 0;
  const bool bb = (b->korfcflg & KORFC_TRANSIENT) != 0;
  if (!ab && !bb) return korfpequ(a->korfcrfp, b->korfcrfp) != 0;
  if (ab && bb) return a->korfchdl == b->korfchdl && a->korfcinc == b->korfcinc;
  return 0;
}

uint32_t kolrhsz(const korfc* ref) {
  return kolrnul(ref) ? 0 : 2 * body_size(ref->korfcrfp) + 2;
}

uint32_t kolr2h(kgsmp* ctx, const korfc* ref, char* out, uint32_t size) {
  const uint32_t need = kolrhsz(ref);
  if (need == 0) return 0;
  if (size < need) kgesec2(ctx, ctx->kgefac, KOL_E_HEXROOM, KGENUM(size), KGENUM(need));
  return korfprth(ref->korfcrfp, out);
}

void kolrh2r(kgsmp* ctx, uint8_t con, const char* text, uint32_t len, korfc** place) {
  if (len < 3) kgesec1(ctx, ctx->kgefac, KOL_E_HEXSHORT, KGENUM(len));
  const uint32_t n = (len - 1) / 2;
  korfc* r = *place;
  if (r == nullptr) {
    r = static_cast<korfc*>(kohalc(ctx, sizeof(korfc), KOHD_SESSION, 1, "kolrh2r korfc", nullptr, nullptr));
    *place = r;
  }
  r->korfchdl = nullptr;
  r->korfcinc = 0;
  r->korfcflg = 0;
  r->korfccon = con;
  if (r->korfcrfp == nullptr || body_size(r->korfcrfp) - 2 < n || kohlnm(ctx, r->korfcrfp, nullptr, nullptr) < n) {
    grow_body(ctx, r, n, "kolrh2r korfc");
  }
  uint8_t leading = 0;
  if (!decode(text, 2, &leading) || !decode(text + 2, len - 2, r->korfcrfp)) {
    kgesec0(ctx, ctx->kgefac, KOL_E_HEXBAD);
  }
  // The text comes from outside: its body must say its own size before
  // the data manager or anyone else reads it by that size.
  if (leading != 0 || n < KORFP_NULL_SIZE || body_size(r->korfcrfp) != n ||
      kodipvl(ctx, con, r->korfcrfp, n, leading) == 0) {
    kgesec0(ctx, ctx->kgefac, KOL_E_HEXBAD);
  }
}

void kolrclr(korfc* ref) {
  if (ref == nullptr) return;
  korfp* body = ref->korfcrfp;
  memset(ref, 0, sizeof *ref);
  if (body != nullptr) {
    static const uint8_t null_ref[KORFP_NULL_SIZE] = {0, 2, 0, 0};
    memcpy(body, null_ref, sizeof null_ref);
    ref->korfcrfp = body;
  }
}

void* kolpalc(kgsmp* ctx, uint16_t typecode, uint16_t dur) {
  struct entry {
    uint16_t code;
    uint16_t size;
  };
  // Sizes of the primitive values: numbers, the date, and the 1-, 2- and
  // 4-byte integers.
  static const entry sizes[] = {
      {2, 22}, {3, 22}, {4, 22}, {7, 22}, {21, 22}, {22, 22}, {12, 8},  {23, 1},
      {27, 1}, {245, 1}, {25, 2}, {28, 2}, {246, 2}, {26, 4},  {29, 4},
  };
  for (const entry& e : sizes) {
    if (e.code != typecode) continue;
    auto* p = static_cast<uint8_t*>(kohalc(ctx, e.size, dur, 1, "kolpalc", nullptr, nullptr));
    if (e.size == 22) {
      p[0] = 1;
      p[1] = 0x80;
    }
    return p;
  }
  kgesicu(ctx, ctx->kgefac, KOL_I_TYPECODE, 1, KGENUM(typecode));
}

}  // extern "C"
