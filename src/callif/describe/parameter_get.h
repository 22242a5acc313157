// Parameter descriptors of a position: a statement's select-list column or
// a slot of a describe list.
#ifndef MORVEX_CALLIF_DESCRIBE_PARAMETER_GET_H
#define MORVEX_CALLIF_DESCRIBE_PARAMETER_GET_H

#include <stdint.h>

#include "callif/handles/handle_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// The parameter descriptor of position pos of a statement (type 4), a
// complex object (11) or a describe list (53): 0 with *parmdpp set (or
// left null where there is nothing to describe yet), -1 with the error
// recorded, or -2.
int32_t kpugparm(const void *hndlp, uint32_t htype, kpdErr *errhp, void **parmdpp, uint32_t pos);
// Sets component dscp (type 55) of a complex object (type 11) at position
// pos, replacing a component of that position: 0, -1 with 24315 when the
// handle has a level set, or -2.
int32_t kpusparm(void *hndlp, uint32_t htype, kpdErr *errhp, void *dscp, uint32_t dtype, uint32_t pos);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_DESCRIBE_PARAMETER_GET_H
