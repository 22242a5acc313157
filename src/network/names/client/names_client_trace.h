// Trace lines of the names client's exchange and initialisation, at the
// administrator's level. The texts are in the network trace message file.
#ifndef MORVEX_NETWORK_NAMES_CLIENT_TRACE_H
#define MORVEX_NETWORK_NAMES_CLIENT_TRACE_H

#include <stdint.h>
#include <string.h>

#include "network/common/context/global_context.h"
#include "network/common/trace/trace.h"
#include "network/common/utils/utils_trace.h"

enum {
  NNCT_SRQ = 3675,        // "nncpsrq_send_request"
  NNCT_RSP = 3676,        // "nncprsp_read_rsp"
  NNCT_ATTEMPT = 3677,    // pass, reserved word, address, "(connection was open)"
  NNCT_NOANSWER = 3678,   // the wait that passed
  NNCT_STREAMFAIL = 3679, // the stream error
  NNCT_RETRY = 3680,      // the address tried again
  NNCT_STALE = 3681,      // the response's and the request's ids
  NNCT_NODATA = 3682,     // the object name
  NNCT_SRVLIMIT = 3683,   // the server limit
  NNCT_DOMAIN = 3684,     // the default domain
  NNCT_INITFAIL = 3685,   // the raised error
  NNCT_SVI = 3686,        // "nncpsvi_init_srvlist"
};

// One trace line of function fn with message msg; format gives the
// arguments' conversions, as the message text has them.
template <typename... Args>
inline void nncptrace(nlstdgd *gbl, uint32_t fn, uint32_t msg, const char *format, Args... args) {
  nlu_tracef(gbl, fn, __LINE__, NLDT_LEVEL_ADMIN, msg, format, args...);
}

#endif  // MORVEX_NETWORK_NAMES_CLIENT_TRACE_H
