// Sessions of the handle call interface: beginning a user session on an
// attached server handle (kpuauth), changing a user's password (kpucpw),
// the key/value exchange both use (function code 118 for the session key,
// 115 for the authentication), the session's own language settings and the
// service context's round trip.
//
// kpuauth and kpucpw return 0 on success, 1 for success with a warning, -1
// with the error recorded in the error handle, -2 for an invalid handle.
// Neither ever sends a password in clear because of a peer's error: a
// failed key request ends the call with its error, except 3115 (an older
// server), on which kpuauth begins the session through the cursor logon,
// whose own exchange encrypts the password.
#ifndef MORVEX_CALLIF_SESSIONS_SESSIONS_H
#define MORVEX_CALLIF_SESSIONS_SESSIONS_H

#include <stdint.h>

#include "callif/handles/handle_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// Errors of session begin and password change.
enum {
  KPU_E_OLDSERVER = 3115,      // the server does not know the key/value exchange
  KPU_E_NOPASSWORD = 1005,     // a user name without a password
  KPU_E_LOGON = 1017,          // missing or refused credentials
  KPU_E_BADPASSWORD = 988,     // new or old password empty or too long
  KPU_E_BADMODE = 24300,       // mode not allowed for the call
  KPU_E_BEGUN = 24313,         // the session handle is authenticated already
  KPU_E_NOSERVER = 24314,      // the service context has no server
  KPU_E_NOATTACH = 24327,      // the server is not attached
  KPU_E_NOCPW = 24350,         // password change not allowed in this environment
  KPU_E_MIGRATABLE = 24366,    // the current session is a migratable one
  KPU_E_NOSESSION = 24367,     // mode 1 without a session on the service context
  KPU_E_BADLANG = 12705,       // the language environment cannot be used
  KPU_E_BADKEY = 1017,         // a session key longer than its buffer
};

// Credentials types of kpuauth.
#define KPU_CRED_RDBMS 1u   // user name and password from the session handle
#define KPU_CRED_EXT 2u     // external: no user or password

// Bits of the session handle's Flags_kpdGH beyond KPU_USR_BEGUN,
// KPU_USR_OWNUSER and KPU_USR_OWNPASS.
#define KPU_USR_PRIMARY 0x02u      // begun as the service context's first session
#define KPU_USR_MIGRATABLE 0x10u   // begun in mode 1

// Bit 0x20 of hstflg: the host is logged on (the key/value exchange sets it
// as the cursor logon does).
#define KPU_HST_AUTHED 0x20u
// Bit 0x20000 of hstflg, the two-task layer's mark of a warning received:
// it waits to be copied to the error handle.
#define KPU_HST_WARNING HST_WARNING

// Record flags of codes 118 and 115.
#define KPU_AUTH_ALWAYS 0x01u
#define KPU_AUTH_CHANGE 0x02u
#define KPU_AUTH_MODE1 0x10u
#define KPU_AUTH_MODE2 0x20u
#define KPU_AUTH_MODE4 0x40u
#define KPU_AUTH_MODE8 0x80u
#define KPU_AUTH_ENCRYPTED 0x100u

// Sizes: the session key text a server sends (16 digits, room for one
// more so a longer key is seen), the encrypted password, the language
// statement, the work area of the session-open callback.
#define KPU_SESSKEY_SIZE 17
#define KPU_PSWBUF_SIZE 152
#define KPU_ALTS_SIZE 800
#define KPU_ROSC_AREA 256

// Entries of a key/value list the calls send: the most either call adds.
#define KPU_AUTH_KEYS 16

int32_t kpuauth(kpdSvc *svchp, kpdErr *errhp, kpdUsr *usrhp, uint32_t credt, uint32_t mode,
                uint32_t flag);
int32_t kpucpw(kpdSvc *svchp, kpdErr *errhp, const char *user, uint32_t userl, const char *oldpw,
               uint32_t oldl, const char *newpw, uint32_t newl, uint32_t mode);

// The key/value authentication: 0, 3115 for an older server, -1 with the
// error recorded, or the round trip's error (recorded too).
int32_t kpu8lgn(hstdef *hst, kpdSvc *svchp, kpdErr *errhp, kpdUsr *usrhp, uint32_t credt,
                uint32_t mode, uint32_t flag);
// The key/value password change: 0, or -1 with the error recorded.
int32_t kpu8cpw(hstdef *hst, kpdSvc *svchp, kpdErr *errhp, kpdUsr *usrhp, const char *user,
                uint32_t userl, const char *oldpw, uint32_t oldl, const char *newpw, uint32_t newl,
                uint32_t mode);
// Code 118: asks for the session key of user with the record flags; copies
// the key text to key (room keysize) and its length to *keylen. 0, the
// round trip's error, or 1017 when the server sends no key or one longer
// than the room.
int32_t kpugskey(kpdSvc *svchp, kpdUsr *usrhp, hstdef *hst, const char *user, uint32_t userl,
                 uint32_t flags, char *key, uint32_t keysize, uint32_t *keylen);
// The language statement of lang into text (room size): 0 with *len the
// length including the terminating zero, or 12705 when it does not fit.
int32_t kpubalts(hstdef *hst, lxhnd *lang, lxglo *glo, char *text, uint32_t size, uint32_t *len);
// Stores the language keys of a reply in the session's language settings.
int32_t kpuenlsp(hstdef *hst, kpdUsr *usrhp, const kvaldf *list, uint32_t count);
// The environment's session-open callback while the object runtime is
// present and flag is 0: its result, else 0.
int32_t kpurosc(kpdEnv *envhp, kpdSvc *svchp, kpdErr *errhp, uint32_t flag);
// Takes the server's character sets from the format descriptor; 0.
int32_t kpuslc(hstdef *hst, kpdSvc *svchp);

// Round trip of a call through the service context: the server's host
// runs it as the service context's. 0 or the host's error.
int32_t kpurcs(kpdSvc *svchp, uint32_t fcode, void *record);
// Sets language item `item` (0 to 16) of the session's own settings to
// len bytes of value; items above 16 are ignored. 0 or 12705.
int32_t kpussi(kpdUsr *usrhp, uint32_t item, const char *value, uint32_t len);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_SESSIONS_SESSIONS_H
