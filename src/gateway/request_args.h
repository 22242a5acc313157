// The request's argument list: an ordered list of name/value pairs in the
// request context, possibly with repeated names, built before the
// per-request block runs; the queries the block builder runs over it; and
// the request dump written on fatal errors.
#ifndef MORVEX_GATEWAY_REQUEST_ARGS_H
#define MORVEX_GATEWAY_REQUEST_ARGS_H

#include <stdint.h>

#include "gateway/gateway_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Builds the list from the front end's parsed content (or, for a multipart
// body, from the body itself).
void wwwpba_BuildArgList(wwwctx *ctx);
// Resets it: count, capacity, array and unique count become zero.
void wwwpua_UnbuildArgList(wwwctx *ctx);
// The count of unique names (compared without regard to case).
int32_t wwwpunc_UniqueNamesCount(wwwctx *ctx);
// A tracked, null-terminated array of the unique names in the order of their
// first occurrence (pointers into the list).
char **wwwpun_UniqueNames(wwwctx *ctx);
// Over the arguments named name (any case): their count and the longest
// value's length + 2.
void wwwpmlo_MaxLenOccurrences(wwwctx *ctx, const char *name, int32_t *width, int32_t *count);
// A tracked, null-terminated array of the values of name in list order.
char **wwwpaov_ArrayOfValues(wwwctx *ctx, const char *name, int32_t *count);
// One tracked block of count slots of width bytes holding the values of name.
char *wwwpv_Values(wwwctx *ctx, const char *name, int32_t *width, int32_t *count);
// The request dump: DAD, procedure, user, URL, parameters and environment to
// the log at level 3 and, with toclient set, to the client. Credentials and
// cookie values of the environment are masked.
void wwwpdv_DumpValues(wwwctx *ctx, int32_t toclient);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_REQUEST_ARGS_H
