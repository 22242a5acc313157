// Appending to collection files. Event records are gathered per process in
// the output window of an active collection descriptor and appended to the
// data file in one write under a short lock on the file's first byte;
// records for the definition file (process, facility registration and
// process end records) are appended at once under the same lock. The lock
// serialises the appends of all processes to one file, so records of
// different processes never interleave.
#ifndef MORVEX_TRACE_OUTPUT_OUTPUT_WINDOWS_H
#define MORVEX_TRACE_OUTPUT_OUTPUT_WINDOWS_H

#include "trace/active/active_collections.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  EPCOUT_ST_NEGATIVE = 35,   // negative record size
  EPCOUT_ST_SHORT = 40,      // short write
  EPCOUT_ST_LOCK = 43,       // byte 0 not locked within the attempts
  EPCOUT_ST_NOFILE = 60,     // no target file
  EPCOUT_ST_TOOBIG = 167,    // the data file would exceed its maximum size
};

#define EPCOUT_LOCK_TRIES 8000u

// One append: the file, the bytes and their count.
typedef struct epciowreq {
  sepcfile *fh;
  const uint8_t *buf;
  uint32_t n;
} epciowreq;

// Writes a record to the descriptor's definition file (the header alone,
// at once, without a length word) or to its data file (length word, header,
// data and extra values, through the window). 0 or a status; a descriptor
// without a window takes no data records (15).
int32_t epc_write_datacapture_file(const uint8_t *hdr, int32_t hdrlen, const uint8_t *data,
                                   int32_t datalen, const uint8_t *extra, int32_t extralen,
                                   epcactcol *desc, sepcfile *target);
// A zeroed window of size bytes and its used count 0: 0 or 15.
int32_t epciouget_new_wdw(uint32_t size, uint8_t **buf, uint32_t *used);
// Appends the descriptor's bytes to write from buf to the target, within
// the data file's maximum size: 0, 60, 167, or the append's status.
int32_t epciouflush_out_wdw(epcactcol *desc, const uint8_t *buf, sepcfile *target);
// Appends under the byte-0 lock: 0, 40 or 43.
int32_t epciouwrite_file(const epciowreq *req);
// Appends a facility registration record, built from the facility record
// and a registration detail or image (or none), to the descriptor's
// definition file. 0 or a status.
int32_t epc__write_fac_reg_record(const uint8_t *facrec, epcactcol *desc, const uint8_t *detail,
                                  uint32_t pid);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TRACE_OUTPUT_OUTPUT_WINDOWS_H
