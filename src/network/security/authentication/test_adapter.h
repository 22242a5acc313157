// The test authentication adapter: it walks every path of the
// authentication service without real credentials. It exchanges fixed
// texts, knows one built-in user, builds a fixed set of role names in the
// operating-system style and parses them back, and can take part in server
// authentication. Only the test adapter tables (nautab1 to nautab3), which
// a caller hands to the security layer, reach it; the row's info (0, 1 or
// 2) is its variant.
#ifndef MORVEX_NETWORK_SECURITY_AUTHENTICATION_TEST_ADAPTER_H
#define MORVEX_NETWORK_SECURITY_AUTHENTICATION_TEST_ADAPTER_H

#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/security/authentication/authentication_service.h"
#include "nls/text/string_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

// Rows of the role table and the longest built role name.
#define NAUT_ROLE_ROWS 38u
#define NAUT_ROLE_NAME_MAX 128u

// One built role: its name ("ZEL_" database "_" role ["_" suffix]) and its
// password (an empty name string when the role has none).
typedef struct nautrole {
  char text_nautrole[NAUT_ROLE_NAME_MAX];
  lxstp name_nautrole;
  lxstp password_nautrole;
} nautrole;

// The adapter's private context.
typedef struct nautctx {
  nautrole *roles_nautctx;  // built role table, null until first needed
  uint32_t rows_nautctx;    // NAUT_ROLE_ROWS
  uint32_t fetch_nautctx;   // next row a role fetch looks at
  int32_t variant_nautctx;  // 0, 1 or 2
  lxstp user_nautctx;       // the built-in user's name
  lxstp password_nautctx;   // and its password
} nautctx;

// The adapter's entry is nautest (authentication_service.h): it installs
// naut1funcvec (variant 0) or naut2funcvec (variants 1 and 2, which add
// the control operation); info is a 4-byte int, a bad length or variant
// gives 12699.
extern const naufuncvec naut1funcvec;
extern const naufuncvec naut2funcvec;

// Role name parsing. A name "ZEL_" <database or GLOBAL> "_" rest is valid
// for the database; the rest's last "_" separates a suffix of "A"
// (admin) and "D" (default), each at most once. With an accepted suffix
// the role is the rest before it, otherwise the whole rest. The role is
// returned into ret; 1 valid, 0 not.
int32_t naumrpr(nauctx *ctx, const lxstp *name, const lxstp *database, nlstrret *ret,
                int32_t *dflt, int32_t *admin);
// 1 when the name begins with "ZEL_" <database or GLOBAL> "_" and is long
// enough to hold more; *rest is the offset after that "_".
int32_t naumver(nauctx *ctx, const lxstp *name, const lxstp *database, uint32_t *rest);
// The flags of a suffix: 1 (flags set) when every character is "A" or "D"
// and neither occurs twice, else 0 with both flags 0.
int32_t naumsfl(nauctx *ctx, const uint8_t *suffix, uint32_t len, int32_t *dflt, int32_t *admin);
// The offset of the last "_" in text at or after from; 0 when none.
int32_t naumpfl(nauctx *ctx, const uint8_t *text, uint32_t len, uint32_t *at);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SECURITY_AUTHENTICATION_TEST_ADAPTER_H
