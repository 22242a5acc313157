// The service table: the four rows in the order the framework visits them.
// It stands alone in this file so that a test program can link rows of
// its own in its place.
#include "network/security/authentication/authentication.h"
#include "network/security/crypto/crypto_rows.h"
#include "network/security/supervisor/supervisor.h"

extern "C" {

const nasvc nasvcs[nasvcnum] = {
    {NA_SVC_SUPERVISOR, "supervisor", 10, nullptr, nullptr, nas_init, nas_info, nullptr, nas_ccn,
     nas_scn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nas_dis},
    {NA_SVC_AUTHENTICATION, "authentication", 14, nau_gin, nau_gtm, nau_ini, nau_info, nau_adi,
     nau_ccn, nau_scn, nau_cco, nau_scx, nau_fcx, nau_sui, nau_sut, nullptr, nullptr, nullptr,
     nau_dis},
    {NA_SVC_ENCRYPTION, "encryption", 10, nullptr, nullptr, naeeinit, naeeinf, naeeain, naeecn,
     naeesn, naeecom, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, naeectl, naeetrm},
    {NA_SVC_CHECKSUM, "crypto-checksumming", 19, nullptr, nullptr, naecinit, naecinf, naecain,
     naeccn, naecsn, naeccom, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, naecctl,
     naectrm},
};

}  // extern "C"
