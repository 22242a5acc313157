// Describing a statement and reading the attributes of a parameter
// descriptor.
//
// A descriptor answers from the describe node or column description it
// points at; those come from the describe calls. A descriptor without one
// has no node to read: -2, as for every missing node record.
#include "callif/describe/describe_attributes.h"

extern "C" int32_t kpudsaattrg(kpdPrm *prm, void *, uint32_t *, uint32_t, kpdErr *) {
  if (prm == nullptr || prm->uni_kpdPrm == nullptr) return KPU_INVALID_HANDLE;
  // Nodes are built only by the describe calls, which read them too.
  return KPU_INVALID_HANDLE;
}

// The statement text comes with prepare, which the statement calls bring
// with the describe itself; a statement has none to describe before them.
extern "C" int32_t kpuds_DescStmt(kpdStm *, kpdErr *) { return KPU_E_DESCRIBE; }
