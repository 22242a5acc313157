// Error handles and diagnostic records. A call of the handle interface that
// fails returns -1 and leaves one diagnostic record in the error handle it
// was given: the error number and its message text. Allocation calls, which
// have no error handle yet, record the bare number in the environment.
// Each new error replaces the previous one.
#ifndef MORVEX_CALLIF_ERRORS_ERROR_HANDLES_H
#define MORVEX_CALLIF_ERRORS_ERROR_HANDLES_H

#include <stddef.h>
#include <stdint.h>

#include "callif/handles/handle_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// Flag of kpusebf: the text comes from the object layer.
#define KPU_SEBF_OBJECT 0x1u

// Records an error whose text comes from the message file (or, with
// KPU_SEBF_OBJECT, from the object layer): 0, -1 (no record), -2.
int32_t kpusebf(kpdErr *errhp, int32_t errnum, uint32_t flags);
// Records an error whose text is the connection's message for its current
// error.
int32_t kpusebh(kpdErr *errhp, int32_t errnum, hstdef *hst);
// Records the connection's current warning.
int32_t kpuswbh(kpdErr *errhp, hstdef *hst);
// Records the connection's current warning and takes its mark off the
// connection, so that the next call does not report it again.
void kpuswbhtake(kpdErr *errhp, hstdef *hst);
// Records an error with the caller's text: 0 or 24319; a text longer than
// the record's buffer is cut to what it holds.
int32_t kpuseb(kpdErr *errhp, int32_t errnum, const char *text, size_t len);
// Stores an error number in the environment: 0 or -2.
int32_t kpuseble(kpdEnv *envhp, int32_t errnum);
// Reads record recno of an error handle or the environment's number:
// 0, 100 (no data), -1 (no number out), -2.
int32_t kpugdr(kpdGH *hndlp, uint32_t recno, char *sqlstate, int32_t *errcodep, char *bufp,
               uint32_t bufsiz, uint32_t type);
// Message text of a number from the local message file, cut to bufsiz - 1
// characters and terminated; the copied length.
size_t kpugeml(int32_t errnum, char *bufp, size_t bufsiz);
// The same, with *found 1 when the file holds the number (0 when the text
// is the file's "not found" line or the file could not be opened).
size_t kpu_local_message(int32_t errnum, char *bufp, size_t bufsiz, int32_t *found);
// Message text of the connection's current error: its cached text when it
// names that error, else the server's; the copied length.
size_t kpugemh(hstdef *hst, char *bufp, size_t bufsiz);

// Text of kpugeml when no message file can be opened.
#define KPU_GEML_NOFILE "Error while trying to retrieve text for error ZEL-%05d\n"
// Room in which kpugeml forms its text.
#define KPU_GEML_ROOM 512u

// Bit 0x2000 of hstflg and 0x2 of hx1flg: a connection of a threaded
// logon.
#define KPU_HST_THREADED 0x2000u
#define KPU_HX1_THREADED 0x2u

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_ERRORS_ERROR_HANDLES_H
