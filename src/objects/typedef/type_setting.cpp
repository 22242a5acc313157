// Type settings and the mapping of public method flags.
#include "objects/typedef/type_setting.h"

#include <string.h>

#include "objects/cache/object_cache.h"
#include "objects/datatypes/datatypes.h"
#include "objects/heap/object_heap.h"
#include "objects/types/type_accessors.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_manager.h"
#include "objects/types/type_records.h"

namespace {

// The public method flags, as the type calls number them.
constexpr uint32_t kInline = 1, kConstant = 2, kVirtual = 4, kConstructor = 8, kDestructor = 16,
                   kOperator = 32, kSelfish = 64, kMap = 128, kOrder = 256, kRnds = 512, kWnds = 1024,
                   kRnps = 2048, kWnps = 4096;

// Releases the REF a setting holds and clears every field.
void reset(kgsmp* ctx, kotts* ts) {
  // The old REF is released before the fields are cleared, since the pointer would be lost
  // otherwise. A setting must therefore be zeroed before its first setter runs, or a stray
  // kottsref would be freed.
  kotrfree(ctx, ts->kottsref);
  memset(ts, 0, sizeof *ts);
}

// A new REF record holding the REF of a cached type descriptor.
korfc* ref_of(kgsmp* ctx, const void* tdo) {
  // The record comes from kolralo and belongs to the setting it is stored in; the next reset of
  // that setting frees it through kotrfree.
  korfc* ref = kolralo(ctx);
  kocgor(ctx, tdo, ref, 1);
  return ref;
}

}  // namespace

extern "C" {

void kotrfree(kgsmp* ctx, korfc* ref) {
  if (ref == nullptr) return;
  // The buffer goes first because its address is held in the record freed next.
  if (ref->korfcrfp != nullptr) kohfrm(ctx, ref->korfcrfp, "kot ref body", nullptr, nullptr);
  kohfrm(ctx, ref, "kot ref", nullptr, nullptr);
}

void kotftyi(kgsmp* ctx, kotts* ts) { reset(ctx, ts); }

void kotssc(kgsmp* ctx, uint16_t code, kotts* ts) {
  reset(ctx, ts);
  ts->kottstc = code;
  ts->kottsvn = 1;
}

void kotsnum(kgsmp* ctx, uint16_t code, uint8_t precision, uint8_t scale, kotts* ts) {
  kotssc(ctx, code, ts);
  ts->kottslen = precision;
  ts->kottsscl = scale;
}

void kotsstr(kgsmp* ctx, uint16_t code, uint32_t length, uint8_t csform, uint16_t csid, kotts* ts) {
  kotssc(ctx, code, ts);
  ts->kottslen = length;
  ts->kottscsf = csform;
  // With form 0 the id given is dropped and the field keeps the zero left by the reset.
  if (csform != 0) ts->kottscsi = csid;
}

void kotslob(kgsmp* ctx, uint16_t code, uint8_t csform, uint16_t csid, kotts* ts) {
  kotsstr(ctx, code, 0, csform, csid, ts);
}

void kotsab(kgsmp* ctx, const void* tdo, kotts* ts) {
  reset(ctx, ts);
  ts->kottstc = KOTTC_OBJECT;
  ts->kottsvn = kotgtivn(ctx, tdo);
  ts->kottsref = ref_of(ctx, tdo);
}

void kotspa(kgsmp* ctx, const void* tdo, uint32_t keep, uint16_t code, uint32_t limit, kotts* ts) {
  if (keep != 0) {
    // An object, REF or pointer setting keeps the REF it has. Any other gets one derived from its
    // present code, so this must run before kottstc is overwritten below. Here tdo serves only to
    // find the connection.
    if (ts->kottstc != KOTTC_OBJECT && (ts->kottsflg & (KOTTS_F_REF | KOTTS_F_PTR)) == 0) {
      if (ts->kottsref == nullptr) ts->kottsref = kolralo(ctx);
      kotrini(ctx, kocdsci(ctx, tdo)->kocdscon->koccncon, ts->kottsref, kottc2oid(ts->kottstc));
      ts->kottsvn = 1;
    }
  } else {
    reset(ctx, ts);
    ts->kottsref = ref_of(ctx, tdo);
    ts->kottsvn = kotgtivn(ctx, tdo);
  }
  // Code and limit replace the old ones, while with keep the REF, flags and length stay. For
  // example, KOTTC_REF over T without keep, then a collection code with keep and limit 10, leaves
  // T's REF, KOTTS_F_REF and limit 10.
  ts->kottstc = code;
  ts->kottslim = limit;
  if (code == KOTTC_REF) ts->kottsflg |= KOTTS_F_REF;
  if (code == KOTTC_PTR) ts->kottsflg |= KOTTS_F_PTR;
}

void kotmmsflg(uint32_t flags, void* mdo) {
  static const struct {
    uint32_t from;
    uint32_t to;
  } plain[] = {
      {kInline, KOTMD_F_INLINE},         {kConstant, KOTMD_F_CONSTANT}, {kVirtual, KOTMD_F_VIRTUAL},
      {kConstructor, KOTMD_F_CONSTRUCTOR}, {kDestructor, KOTMD_F_DESTRUCTOR}, {kOperator, KOTMD_F_OPERATOR},
      {kSelfish, KOTMD_F_SELFISH},
  };
  // Of each pair only the first given counts.
  static const struct {
    uint32_t first;
    uint32_t first_to;
    uint32_t second;
    uint32_t second_to;
  } either[] = {
      {kMap, KOTMD_F_MAP, kOrder, KOTMD_F_ORDER},
      {kRnds, KOTMD_F_RNDS, kWnds, KOTMD_F_WNDS},
      {kRnps, KOTMD_F_RNPS, kWnps, KOTMD_F_WNPS},
  };
  kotmd* md = static_cast<kotmd*>(mdo);
  // These flags are independent of each other, and bits found in neither table are ignored.
  for (const auto& p : plain) {
    if ((flags & p.from) != 0) md->kotmdflg |= p.to;
  }
  // Flags 5632 (512 + 1024 + 4096) set KOTMD_F_RNDS and KOTMD_F_WNPS: kWnds loses to kRnds, while
  // kWnps counts because kRnps is absent.
  for (const auto& e : either) {
    if ((flags & e.first) != 0) {
      md->kotmdflg |= e.first_to;
    } else if ((flags & e.second) != 0) {
      md->kotmdflg |= e.second_to;
    }
  }
}

}  // extern "C"
