// What session begin and password change share: their work area and the
// steps of the key/value exchange both make.
#ifndef MORVEX_CALLIF_SESSIONS_SESSION_INTERNAL_H
#define MORVEX_CALLIF_SESSIONS_SESSION_INTERNAL_H

#include <stdint.h>

#include "callif/sessions/sessions.h"
#include "twotask/identity/session_identity.h"

// The buffers behind one call's key/value list: the list's entries point
// into them until the round trip is done.
typedef struct kpuauthwa {
  char terminal[SIG_TERMINAL_ROOM];
  char program[SIG_PROGRAM_ROOM];
  char machine[SIG_MACHINE_ROOM];
  char pid[SIG_PID_ROOM];
  char psw[KPU_PSWBUF_SIZE];     // the encrypted password
  char newpsw[KPU_PSWBUF_SIZE];  // the encrypted new password
  char alts[KPU_ALTS_SIZE];      // the language statement
  char sesid[12];                // the current session's index and serial as text
  char serial[8];
  lxhnd lang;                    // the language handle of the statement
} kpuauthwa;

// Record flags of codes 118 and 115 for a mode.
// Starts an authentication call on the host for the service context: its
// language (the work area's language text too); -1 with the host's error
// recorded in errhp when it has none.
int32_t kpu_auth_start(hstdef *hst, kpdSvc *svchp, kpdErr *errhp, lxglo **glo, lxhnd **lang,
                       kpuauthwa *wa);
uint32_t kpu_auth_flags(uint32_t mode);
// Adds the four terminal keys (terminal, program, machine, process id)
// without terminating zeros: 0 or the operating-system service's error.
int32_t kpu_identity(kpuauthwa *wa, kvaldf *list, uint32_t *count);
// Adds "AUTH_ALTER_SESSION" when the environment gives a language: 0, or
// 12705 on a globalization error.
int32_t kpu_language(hstdef *hst, lxglo *glo, kpuauthwa *wa, kvaldf *list, uint32_t *count);
// Sends code 118 or 115 through the service context with the user, the
// record flags and the list; the reply lands in *rec and *outn (free it
// with kpu_free_reply). 0 or the round trip's error.
int32_t kpu_auth_call(kpdSvc *svc, uint32_t fcode, const char *user, uint32_t userl, uint32_t flags,
                      kvaldf *list, uint32_t n, authdf *rec, uint16_t *outn);
// Frees a reply's keys, values and list through the host's memory.
void kpu_free_reply(hstdef *hst, authdf *rec);
// Stores the reply's session id and serial in the session handle.
void kpu_read_session(const authdf *rec, kpdUsr *usr);
// Steps 6 and 7 of a session begin (failover registration, the
// session-open callback, the authenticated mark): 0, 1 or -1.
int32_t kpu_begun(kpdSvc *svc, kpdErr *errhp, kpdUsr *usr, uint32_t mode, bool older);

#endif  // MORVEX_CALLIF_SESSIONS_SESSION_INTERNAL_H
