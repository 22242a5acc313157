// Describing: the column descriptions of a statement, and the attributes
// of parameter descriptors (the properties of a describe node or of a
// statement's select-list column).
#ifndef MORVEX_CALLIF_DESCRIBE_DESCRIBE_ATTRIBUTES_H
#define MORVEX_CALLIF_DESCRIBE_DESCRIBE_ATTRIBUTES_H

#include <stdint.h>

#include "callif/handles/handle_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// Reads one attribute of a parameter descriptor: 0, -1 (recorded in the
// error handle) or -2 (no node to read).
int32_t kpudsaattrg(kpdPrm *prm, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp);
// Describes a statement's select list into its column descriptions (a
// version-7 server's select-list describe, on the statement's cursor): 0,
// 1459 when the statement has no text to describe (not recorded), -1 with
// the error recorded, or -2.
int32_t kpuds_DescStmt(kpdStm *stm, kpdErr *errhp);
// Hands out a node: a new parameter descriptor (kind 2, the parent and
// service context of prm) of it at valuep, or null for none. 0, -1 with
// the allocation's error recorded, or -2 for a descriptor without parent.
int32_t kpuds_nodeprm(kpdPrm *prm, struct kpcds *node, void *valuep, kpdErr *errhp);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_DESCRIBE_DESCRIBE_ATTRIBUTES_H
