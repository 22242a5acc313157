// Identity and privilege questions about a connection, for the layers
// above the session (the session control that asks for the user name, the
// logon that hands over the session key, and processes that link the
// network library).
//
// Each question has two sources: the connection's native-service context,
// through the role and name requests of the security services, or the
// transport itself, through a transport control, when the transport
// vouches for the peer (a local connection whose system user is known).
// A caller may pass a shared security context instead of a handle; it then
// serves every connection.
//
// Every operation takes the session handle (may be null when a shared
// context is given) and the shared context (may be null) first and returns
// 0 or an error number: 12534 when nothing can answer, 12600 when a text
// could not be made a name, others as each operation says; unexpected
// failures of the security services are also recorded in the handle's
// result record (operation 70).
#ifndef MORVEX_NETWORK_SESSION_SECURITY_SESSION_SECURITY_H
#define MORVEX_NETWORK_SESSION_SECURITY_SESSION_SECURITY_H

#include <stddef.h>
#include <stdint.h>

#include "network/security/authentication/authentication_service.h"
#include "network/session/global/session.h"
#include "nls/text/string_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

// A caller's buffer for a returned name.
typedef struct nszbuf {
  char *nszbuftxt;      // buffer
  size_t nszbufsiz;     // its size
  size_t nszbuflen;     // out: length of the name
} nszbuf;

// A caller's counted text; a null text means "not given".
typedef struct nszstr {
  const char *nszstrtxt;
  size_t nszstrlen;
} nszstr;

// A shared security context (the caller's record): the network global
// first, the native-service context to use in the fourth word.
typedef struct nszshared {
  nlstdgd *nszshgd;         // network global
  void *nszshrsv[2];        // not used here
  struct nactx *nszshna;    // native-service context
} nszshared;

// A role list: the two names it was asked for, the roles (name and two
// attribute words each, allocated by this interface) and their count;
// released by nszcrolefree or nszorolefree.
typedef naurolerec nszroles;

// One step of a role fetch.
typedef struct nszfetch {
  nszstr nszfetfirst;       // first text (user)
  nszstr nszfetsecond;      // second text (database)
  int32_t nszfetin;         // word passed to the fetch
  int32_t nszfetout[2];     // out: the role's two attribute words
} nszfetch;

// Where an identity came from (source out).
enum {
  NSZ_SOURCE_NONE = 0,
  NSZ_SOURCE_TRUSTED = 1,   // native authentication, or a transport that vouched for it
  NSZ_SOURCE_UNTRUSTED = 2, // the transport named it without its word for it
};

// nscxdnaf bits: where the handle's identity came from.
enum {
  NSZ_NAF_TRANSPORT = 0x2,  // the transport answered and vouched for the user
  NSZ_NAF_NATIVE = 0x4,     // native authentication answered
};

// Transport control codes (ntctl; the control record's ntctrser is the
// value in and out, ntctrctl the data).
enum {
  NSZ_NT_OSUSER = 8,         // peer's system user: data a buffer, value its size; out length
  NSZ_NT_ROLEFETCH = 1104,   // next role: data nszntrole; out 0, or 2501 after the last
  NSZ_NT_ROLECLOSE = 1105,   // end the role fetch
  NSZ_NT_ROLEPASS = 1109,    // check a role password: data nszntrpc
  NSZ_NT_PRIV = 1110,        // test a privilege: data nszntpriv
  NSZ_NT_TRUST = 1111,       // out: trust flags of the transport's answer
  NSZ_NT_CLIENT = 1112,      // client's distinguished name: as code 8
  NSZ_NT_CLIENT2 = 1113,     // client's second name: as code 8
  NSZ_NT_SERVER = 1114,      // server name: as code 8
  NSZ_NT_PEER = 1115,        // peer name: as code 8
  NSZ_NT_SUBJROLES = 1116,   // subject roles: data nszroles
  NSZ_NT_SERVROLES = 1117,   // server roles: data nszroles
  NSZ_NT_PEERROLES = 1118,   // peer roles: data nszroles
  NSZ_NT_UNAMEPRIV = 1119,   // test a privilege of a named user: data nszntpriv
};

// Both trust bits: the transport vouches for what it answered.
#define NSZ_NT_TRUSTED 0x3u
// Value out of NSZ_NT_ROLEFETCH after the last role.
#define NSZ_NT_NOMOREROLES 2501u
// Room the transport gets for a name.
#define NSZ_NT_NAMESIZE 256u

// A role the transport fetched (code 1104).
typedef struct nszntrole {
  char *nszntrolebuf;       // room for the role's name
  uint32_t nszntrolesiz;    // its size
  uint32_t nszntrolelen;    // out: the name's length
  int32_t nszntrolein;      // the fetch's word in
  int32_t nszntroleatt[2];  // out: the role's attribute words
} nszntrole;

// A role password check (code 1109): names in the order the transport
// takes them.
typedef struct nszntrpc {
  const lxstp *nszntrpcpwd;   // password (second text)
  const lxstp *nszntrpcdb;    // database (third text; empty when not given)
  const lxstp *nszntrpcrole;  // role (first text)
  int32_t nszntrpcans;        // out: 1 granted
} nszntrpc;

// A privilege test (codes 1110 and 1119).
typedef struct nszntpriv {
  int32_t nszntprivkind;      // privilege
  const lxstp *nszntprivname; // name
  const lxstp *nszntprivuser; // user (code 1119 only)
  int32_t nszntprivans;       // out: granted
} nszntpriv;

// --- Identity queries ---
// The peer's user name into name. source: NSZ_SOURCE_*. 0, 12534, 12675,
// or a recorded error.
int32_t nszgetuser(nscxd *cxd, nszshared *shared, nszbuf *name, int32_t *source);
// Server and peer names as new names (released with nsznamefree).
int32_t nszgserver(nscxd *cxd, nszshared *shared, lxstp *name, int32_t *source);
int32_t nszgpeer(nscxd *cxd, nszshared *shared, lxstp *name, int32_t *source);
// The client's first and second names.
int32_t nszgclient(nscxd *cxd, nszshared *shared, lxstp *first, lxstp *second,
                   int32_t *source);

// --- Roles ---
// Subject roles of user first in database second (either may be absent).
int32_t nszsubjectroles(nscxd *cxd, nszshared *shared, const nszstr *first,
                        const nszstr *second, nszroles *roles);
// Peer and server roles in a database.
int32_t nszpeerroles(nscxd *cxd, nszshared *shared, const nszstr *database, nszroles *roles);
int32_t nszserverroles(nscxd *cxd, nszshared *shared, const nszstr *database,
                       nszroles *roles);
// Next role of a fetch: 0, 2501 after the last one.
int32_t nszrolefetch(nscxd *cxd, nszshared *shared, nszfetch *fetch);
// Ends a role fetch; reports nothing.
void nszclosefetch(nscxd *cxd, nszshared *shared);

// --- Logon, role password, privileges ---
// Logon with up to three texts (the third required); *result 1 when the
// logon was accepted.
int32_t nszlogon(nscxd *cxd, nszshared *shared, const nszstr *first, const nszstr *second,
                 const nszstr *third, int32_t *result, int32_t arg);
// Role password check: 0, or 12670 when the role is not granted.
int32_t nszcrp(nscxd *cxd, nszshared *shared, const nszstr *role, const nszstr *password,
               const nszstr *database);
// Privilege tests; *result the answer.
int32_t nsztestpriv(nscxd *cxd, nszshared *shared, const nszstr *name, int32_t privilege,
                    int32_t *result);
int32_t nszunametestpriv(nscxd *cxd, nszshared *shared, const nszstr *name,
                         const nszstr *user, int32_t privilege, int32_t *result);

// --- Releases ---
int32_t nszorolefree(nscxd *cxd, nszshared *shared, nszroles *roles);  // 0 or 12692
int32_t nszcrolefree(nscxd *cxd, nszshared *shared, nszroles *roles);  // 0 or 12692
int32_t nsznamefree(nscxd *cxd, nszshared *shared, lxstp *name);       // 0 or 12693

// --- Session key and shared memory ---
// Hands the session key to the native services: 0, 12534 without them.
int32_t nszssk(nscxd *cxd, const uint8_t *key, uint32_t len);
int32_t nszgsms_get_shared_memory_size(nscxd *cxd, nszshared *shared, uint32_t *size);
int32_t nszfsm_fill_shared_memory(nscxd *cxd, nszshared *shared, void *data, uint32_t len);
int32_t nszlsm_location_shared_memory(void *location);  // 0 or 12694

// --- Helpers ---
// The handle's transport control: 0 with *valueout set, or 12534.
int32_t nszntcontrol(nlstdgd *gd, nscxd *cxd, int32_t code, void *data, uint32_t value,
                     uint32_t *valueout);
// A caller's text as a name over it (null text: an empty name, 0); 12600
// when it cannot be converted.
int32_t nsznlsopen(nlstdgd *gd, const nszstr *text, lxstp *name);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_SECURITY_SESSION_SECURITY_H
