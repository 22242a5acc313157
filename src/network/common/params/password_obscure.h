// Password obscuring for parameter files. A password that a tool stores in
// a parameter file (the listener's PASSWORDS_ entry) is never written as it
// was typed: it is replaced by its 16-digit verifier, which the reader
// compares against a verifier of what a user offers.
#ifndef MORVEX_NETWORK_COMMON_PASSWORD_OBSCURE_H
#define MORVEX_NETWORK_COMMON_PASSWORD_OBSCURE_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Characters of an obscured password; no terminator is written.
#define NLPSPEN_LEN 16

// Codes of nlpspen, recorded with facility 1 on the global's error stack.
enum {
  NLPS_ERR_EMPTY = 966,     // the password is empty
  NLPS_ERR_VERIFIER = 968,  // the verifier could not be computed
};

// Writes the obscured form of the first passwordlen bytes of password into
// out (NLPSPEN_LEN characters): 0; 966 for an empty password (length 0 or
// a NUL first character) and 968 when the verifier cannot be computed (a
// password too long for the verifier, no language data, no out buffer).
// On failure out is left untouched and the code is also recorded on the
// global's error stack when it has one. The password is only read.
int32_t nlpspen(nlstdgd *gd, const char *password, size_t passwordlen, char *out);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_PASSWORD_OBSCURE_H
