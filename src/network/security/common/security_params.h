// The security services read their settings from the network parameter
// table of the security global's network context, with error numbers of
// their own. A lookup that finds nothing (or the wrong kind of value) is an
// ordinary answer to them, so the entry the lookup pushed is taken off the
// error stack again; other failures stay there and are reported as 2503 or
// 2504.
#ifndef MORVEX_NETWORK_SECURITY_PARAMS_H
#define MORVEX_NETWORK_SECURITY_PARAMS_H

#include <stddef.h>
#include <stdint.h>

#include "network/security/common/security_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// Trace messages of the readers.
enum {
  NAM_MSG_PARAM_VALUE = 2410,      // "parameter %s = %s"
  NAM_MSG_PARAM_COUNT = 2411,      // "parameter %s has %u items"
  NAM_MSG_PARAM_NOT_FOUND = 2412,  // "parameter %s not found"
  NAM_MSG_RETURNED = 2129,         // "%s() returned error %d"
};

// Boolean parameter: 0 (*out set), 12645 not found, 12646 not a boolean,
// 2503 any other failure.
int32_t nam_gbp(nagbl *gbl, const char *name, size_t len, int32_t *out);
// The item-th value (from 1) of a parameter: 0 (*text and *textlen set; the
// text belongs to the table and is not terminated), 12645 not found, 2503
// any other failure.
int32_t nam_gnsp(nagbl *gbl, const char *name, size_t len, uint32_t item, const char **text,
                 size_t *textlen);
// Items of a list parameter into *count (0 unless found). A plain non-empty
// value counts as one item. Without the parameter, or with an empty or
// unreadable plain value: 12645 or 12648 when strict is 1, else 0. 2504 on
// any other failure.
int32_t nam_gic(nagbl *gbl, const char *name, size_t len, int32_t strict, uint32_t *count);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SECURITY_PARAMS_H
