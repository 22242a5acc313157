// Appending to collection files: per-process output windows of event
// records and the records written straight to a definition file.
//
// Not available yet: each operation answers 78 (not supported) and writes
// nothing.
#ifndef MORVEX_TRACE_OUTPUT_OUTPUT_WINDOWS_H
#define MORVEX_TRACE_OUTPUT_OUTPUT_WINDOWS_H

#include "trace/process/process_block.h"

#ifdef __cplusplus
extern "C" {
#endif

// Appends a facility registration record, built from the facility record
// and a registration detail or image (or none), to the descriptor's
// definition file. 0 or a status.
int32_t epc__write_fac_reg_record(const uint8_t *facrec, struct epcactcol *desc,
                                  const uint8_t *detail, uint32_t pid);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TRACE_OUTPUT_OUTPUT_WINDOWS_H
