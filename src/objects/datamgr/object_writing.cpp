// The objects a flush writes, handed to the two-task layer one at a time
// (koddgow), and the snapshots the server sends back while it takes them
// (koddpsn).
#include <string.h>

#include "objects/datamgr/data_manager.h"
#include "objects/datamgr/datamgr_internal.h"
#include "objects/datamgr/piece_transfer.h"
#include "objects/heap/object_heap.h"
#include "objects/instances/object_instances.h"
#include "objects/types/type_records.h"

namespace {

// What a write needs of the object's type: its pickle description and the
// layouts its descriptor was filed with. A type known by REF is the pinned
// descriptor; an instance that names no other type carries its pickle
// description in its own header.
bool type_of(const void* instance, const void* type, const koptds** tds, const koplds** olds, const koplds** slds) {
  *olds = nullptr;
  *slds = nullptr;
  if (type != nullptr) {
    const auto* td = static_cast<const kottd*>(type);
    *tds = td->kottdtds;
    const auto* pair = static_cast<koplds* const*>(kohohof(type)->kohohtyp.kohtylds);
    if (pair != nullptr) {
      *olds = pair[0];
      *slds = pair[1];
    }
    return *tds != nullptr;
  }
  const kohty* ty = &kohohof(instance)->kohohtyp;
  if ((ty->kohtyflg & KOHTY_BYTDS) == 0 || ty->kohty_ref == nullptr) return false;
  *tds = static_cast<const koptds*>(ty->kohty_ref);
  return true;
}

}  // namespace

extern "C" {

int32_t koddgow(kodcx* cx, uint32_t* op, kodoh* header, void** image, uint32_t* length, int32_t* last,
                int32_t* error) {
  kgsmp* ctx = cx->kodcxctx;
  *error = 0;
  *length = 0;
  *last = 1;
  const kodnx* source = cx->kodcxnxt;
  if (source == nullptr || source->kodnxfun == nullptr) return 0;
  korfp* ref = nullptr;
  korfc typeref;
  memset(&typeref, 0, sizeof typeref);
  void* instance = nullptr;
  void* nulls = nullptr;
  void* type = nullptr;
  uint32_t code = 0;
  int32_t pinned = 0;
  if (source->kodnxfun(ctx, source->kodnxarg, last, &ref, &typeref, &instance, &nulls, &type, &code, &pinned) == 0) {
    return 0;
  }
  *op = code;
  memset(header, 0, sizeof *header);
  header->kodohref = ref;
  // A delete names the object and sends no image; nor has an object the
  // source gives without an instance.
  if ((code & KOC_FLUSH_DELETE) != 0 || instance == nullptr) return 1;
  header->kodohtyp = typeref.korfcrfp;

  auto* ps = static_cast<kodpps*>(cx->kodcxpcs);
  const koptds* tds = nullptr;
  const koplds* olds = nullptr;
  const koplds* slds = nullptr;
  int32_t rc = KOD_E_PICKLE;
  int32_t raised = 0;
  if (type_of(instance, type, &tds, &olds, &slds)) {
    raised = kgeframed(ctx, [&] {
      rc = kodppic(ctx, cx->kodcxcon, tds, olds, slds, instance, static_cast<const int16_t*>(nulls), image, length, ps);
    });
  }
  // Once the image is written the type is let go, unless the two-task
  // layer goes on pickling later pieces over it.
  if (ps != nullptr) {
    ps->type_kodpps = type;
    ps->pinned_kodpps = pinned;
  } else if (pinned != 0 && type != nullptr) {
    if (raised != 0) {
      kgeba ba;
      kgebapsh(ctx, &ba);
      kocunp(ctx, type, 0);
      kgebapop(ctx, &ba);
    } else {
      kocunp(ctx, type, 0);
    }
  }
  if (raised != 0) {
    *error = kgegec(ctx, 1);
    kgeres(ctx);
    return 0;
  }
  if (rc != 0) {
    *error = rc;
    return 0;
  }
  return 1;
}

void koddpsn(kodcx* cx, uintptr_t value, const uint8_t* snapshot) {
  kodrq rq;
  memset(&rq, 0, sizeof rq);
  rq.kodrqctx = cx->kodcxctx;
  rq.kodrqcon = cx->kodcxcon;
  rq.kodrqval = value;
  kocssn(&rq, snapshot);
}

}  // extern "C"
