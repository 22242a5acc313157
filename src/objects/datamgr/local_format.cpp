// The local format descriptor, made in the shared heap on first use.
#include "objects/datamgr/local_format.h"

#include <string.h>

#include "nls/boot/nls_objects.h"

// Returns the descriptor kept in the shared context; the first call builds it, copies it to the
// shared heap and records it there for later calls.
extern "C" const kopfdo* kodpgof(kgsmp* ctx) {
  kgsms* sga = ctx->kgsmsp;
  auto* rec = static_cast<kodos*>(sga->kodosa);
  if (rec != nullptr && rec->fdo_kodos != nullptr) return rec->fdo_kodos;
  const lxhnd* lid = static_cast<const lxhnd*>(sga->kgsusli);
  const uint16_t csid =
      lid != nullptr && ctx->kgelxg != nullptr ? static_cast<uint16_t>(lxhcsn(lid, ctx->kgelxg)) : 0;
  // Built on the stack, so an error raised below leaves no shared memory allocated.
  uint8_t local[KOPF_LEN];
  int32_t err = 0;
  kopfinit(local, csid, static_cast<uint16_t>(sga->kgsusnc), nullptr, 0, &err);
  if (err != 0) kgesec1(ctx, ctx->kgefac, KOD_E_LOCALFORMAT, KGENUM(err));
  uint8_t* fdo = static_cast<uint8_t*>(kghalp(ctx, sga->kgsmsg, sizeof local, 1, nullptr, "kodosgi kopfdo"));
  memcpy(fdo, local, sizeof local);
  if (rec == nullptr) {
    rec = static_cast<kodos*>(kghalp(ctx, sga->kgsmsg, sizeof(kodos), 1, nullptr, "kodosgi kodos"));
    sga->kodosa = rec;
  }
  // Set after the copy, so a non-null field means a filled descriptor.
  rec->fdo_kodos = fdo;
  return fdo;
}
