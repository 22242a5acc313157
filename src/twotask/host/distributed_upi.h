// The distributed-transaction operations of the user program interface:
// each builds its request in the host's work area with the marshalling
// routines of distributed transactions, sends it as function code 67 and
// reads the reply with the matching routine. They need the host extension
// (1041) and take the connection guard; the log in and the end need a
// logged-on host (1012 when only connected, 3114 when not). A request is
// built only when no call is pending, so a resumed non-blocking call sends
// the one it saved.
#ifndef MORVEX_TWOTASK_HOST_DISTRIBUTED_UPI_H
#define MORVEX_TWOTASK_HOST_DISTRIBUTED_UPI_H

#include <stdint.h>

#include "twotask/distributed/distributed_calls.h"
#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// What a log in to a remote branch sends besides its text.
typedef struct upi2lgr {
  const k2scn *upi2lgrs1;   // first stamp (null: zeros)
  int32_t upi2lgrwd;        // the word
  const k2scn *upi2lgrs2;   // second stamp (null: zeros)
  const k2nam *upi2lgrnm;   // the two names
  const char *upi2lgrop;    // the optional text and its length
  uint32_t upi2lgrol;
} upi2lgr;

// Two byte strings handed back: the caller's buffers, their sizes, and the
// lengths copied (0 and 0 when the reply carries none).
typedef struct upi2str {
  char *upi2str1;
  uint32_t upi2str1s;
  uint32_t upi2str1l;
  char *upi2str2;
  uint32_t upi2str2s;
  uint32_t upi2str2l;
} upi2str;

// Log in: the reply's two names into out (each cut to its buffer), its
// byte, stamp and third word.
int32_t upi2lg(hstdef *hst, const upi2lgr *request, const char *text, uint32_t textl,
               upi2str *out, uint8_t *byte, k2scn *stamp, int32_t *third);
// Begin a branch; the reply carries nothing the caller reads.
int32_t upi2bg(hstdef *hst, const k2xid *xid, const k2scn *stamp, int32_t word);
// End: the word, the stamp and the optional byte and text; the reply's word
// and stamp.
int32_t upi2en(hstdef *hst, int32_t word, const k2scn *stamp, const uint8_t *byte,
               const char *text, uint32_t textl, int32_t *word_out, k2scn *stamp_out);
// Recover a branch; the reply's word and stamp.
int32_t upi2re(hstdef *hst, const k2xid *xid, int32_t word, const k2scn *stamp,
               int32_t *word_out, k2scn *stamp_out);
// The status of a branch: its stamp.
int32_t upi2gs(hstdef *hst, const k2xid *xid, k2scn *stamp_out);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_HOST_DISTRIBUTED_UPI_H
