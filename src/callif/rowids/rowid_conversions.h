// Row id descriptor conversions: between a descriptor's internal row id and
// the byte forms that travel in binds, defines and row data, the 23-byte
// packed form and the 18-character restricted text of older programs.
#ifndef MORVEX_CALLIF_ROWIDS_ROWID_CONVERSIONS_H
#define MORVEX_CALLIF_ROWIDS_ROWID_CONVERSIONS_H

#include <stdint.h>

#include "callif/handles/handle_records.h"
#include "kernel/rowid/rowid.h"

#ifdef __cplusplus
extern "C" {
#endif

// The descriptor's row id in its packed form, in a 23-byte buffer that the
// descriptor owns (allocated once, overwritten by each call); sets len to
// 23 and version to the packed form's kind byte. 0, or -1 when the buffer
// cannot be allocated (nothing is given back then).
int32_t kpurid2ub1(kpdRdd *rdd, uint8_t **bytes, uint32_t *length);
// Reads a 23-byte packed form into the descriptor (len and version from
// it). The second argument is not read. 0, or -1 when the bytes are not a
// packed row id.
int32_t kpuub12rid(const uint8_t *bytes, uint32_t unused, kpdRdd *rdd);
// Clears the descriptor's row id and reads 18 characters of restricted
// text into it. 0, or -1 when the text is no restricted row id (the row id
// stays cleared).
int32_t kpuv7ub12rid(const char *text, kpdRdd *rdd);

#ifdef __cplusplus
}

// The kernel's row id record and the descriptor's 16-byte row id name the
// same four numbers: object, file, block and row.
inline kgrdrid kpurid_to_kgrd(const riddef &r) {
  return kgrdrid{r.ridtid.tidrba, r.ridtid.tidpid, r.ridrba, r.ridsqn};
}
inline void kpurid_from_kgrd(const kgrdrid &k, riddef *r) {
  r->ridtid.tidrba = k.kgrdridobj;
  r->ridtid.tidpid = k.kgrdridfil;
  r->ridrba = k.kgrdridblk;
  r->ridsqn = k.kgrdridrow;
}
#endif

#endif  // MORVEX_CALLIF_ROWIDS_ROWID_CONVERSIONS_H
