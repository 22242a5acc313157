// The security-server adapter's entry until that adapter is built: a
// connection that selects the "VKF" row fails as for an adapter without
// an entry function, and nothing of it is installed.
#include "network/security/authentication/authentication_service.h"
#include "network/security/services/services.h"

extern "C" int32_t nauzavkf(nauctx *, const void *, int32_t) { return NAE_ADAPTER_MISSING; }
