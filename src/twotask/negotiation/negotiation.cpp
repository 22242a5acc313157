// Negotiation is not part of this build yet: both exchanges answer that the
// protocol's types are not handled (3115). Connections that already agree
// (their host context has the negotiated bits, level and routine numbers
// set) never reach them.
#include "twotask/negotiation/negotiation.h"

extern "C" int32_t ttcpro(hstdef *, int32_t, int32_t) { return TTC_ERR_UNSUPPORTED; }

extern "C" int32_t ttcdty(hstdef *, int32_t, int32_t) { return TTC_ERR_UNSUPPORTED; }
