// Steps shared by the authentication service's files.
#ifndef MORVEX_NETWORK_SECURITY_AUTHENTICATION_INTERNAL_H
#define MORVEX_NETWORK_SECURITY_AUTHENTICATION_INTERNAL_H

#include <stdint.h>

#include "network/security/authentication/authentication.h"
#include "network/security/authentication/authentication_service.h"
#include "network/security/common/security_trace.h"
#include "network/security/negotiation/negotiation.h"
#include "network/security/services/services.h"

// Function ids and message numbers of the service's trace lines (texts in
// the trace facility's message file).
enum : uint32_t {
  NAU_FN_GIN = 2500,
  NAU_FN_INI = 2501,
  NAU_FN_CCN = 2502,
  NAU_FN_SCN = 2503,
  NAU_FN_CCO = 2504,
  NAU_FN_DIS = 2505,
  NAU_FN_LIST = 2506,
  NAU_FN_SELECT = 2507,
  NAU_FN_ADINFO = 2508,
  NAU_FN_GTM = 2509,
  NAU_MSG_ENTRY = 2510,     // "adapter list entry: %.*s (%s)\n"
  NAU_MSG_SKIPPED = 2511,   // "configured service %.*s not available\n"
  NAU_MSG_SELECTED = 2512,  // "%s in use: %.*s\n"
  NAU_MSG_STATE = 2513,     // "connect state %u -> %u\n"
  NAU_MSG_SA = 2514,        // "server authentication: own mode %d, peer mode %d\n"
  NAU_MSG_ADAPTER = 2515,   // "adapter %s operation returned %d\n"
};

inline constexpr char nau_msg_entry[] = "adapter list entry: %.*s (%s)\n";
inline constexpr char nau_msg_skipped[] = "configured service %.*s not available\n";
inline constexpr char nau_msg_selected[] = "%s in use: %.*s\n";
inline constexpr char nau_msg_state[] = "connect state %u -> %u\n";
inline constexpr char nau_msg_sa[] = "server authentication: own mode %d, peer mode %d\n";
inline constexpr char nau_msg_adapter[] = "adapter %s operation returned %d\n";

// A trace line of the service.
template <typename... A>
inline void nautrc(const nauctx *au, uint32_t fn, uint32_t line, uint32_t level, int32_t msg,
                   const char *format, A... args) {
  natrline(au != nullptr ? au->gd_nauctx : nullptr, NA_TRC_AUTH, fn, line, level, msg, format,
           args...);
}

// An adapter operation's result: 1 is success, 0 the given failure,
// anything else the adapter's own error.
inline int32_t nau_result(int32_t rc, int32_t zero) { return rc == 1 ? 0 : rc == 0 ? zero : rc; }

// The service type's trace text (nau_types).
const char *nau_gts(uint32_t type);

// Whether the transport vouches for the client.
inline bool nau_protauth(const nauctx *au) {
  return au->nactx_nauctx != nullptr && au->nactx_nauctx->protauth_nactx != 0;
}

// The mode of a service list (NAU_LIST_*) and a list's release.
int32_t nau_listmode(naugbl *ag, const nausvcl *list);
void nau_dropsvcl(nausvcl *list);

// The local adapter list (built once, at the first step of either side),
// and its release.
int32_t nau_gpl(nauctx *au);
void nau_dsl(nauctx *au);
// A new list entry over a name (the text is not copied).
int32_t nau_ael(nauctx *au, const lxstp *name, uint8_t type, naualent **out);

// Takes the first entry with the type and name out of the local list, or
// null; appends an entry to the list of another context record.
naualent *nau_take(nauctx *au, uint8_t type, const lxstp *name);
void nau_append(nauctx *list, naualent *e);
// The local list becomes the entries another context record gathered
// (those left in the local list are released).
void nau_replacelist(nauctx *au, nauctx *taken);

// Select and initialise an adapter by name and type.
int32_t nau_gse(nauctx *au, const lxstp *name, uint8_t type, bool tolerate);

// The adapter-information exchange: send (I.1) and receive (I.2).
int32_t nau1sasi_send_info(nauctx *au);
int32_t nau1sari_receive_info(nauctx *au);

// Reads the peer's version sub-packet (client state 2, server state 5).
int32_t nau_rpv(nauctx *au);

// The context's release (disconnect); 1, or 0 when the adapter's
// disconnect failed.
int32_t nau_release(nactx *ctx);

// Records a step's outcome: the state, the calls-in-state counter, done,
// and on failure the status of the outgoing block.
int32_t nau_finish(nauctx *au, uint32_t fn, uint32_t from, uint32_t next, int32_t err,
                   uint32_t *done, bool always_done);

#endif  // MORVEX_NETWORK_SECURITY_AUTHENTICATION_INTERNAL_H
