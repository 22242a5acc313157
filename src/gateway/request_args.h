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

// The argument list by name (any case): arguments of the same name form a
// group named by its first argument. Built once per list, so that the
// queries the block builder runs for every name cost a hash lookup, not a
// walk over every other argument, however many arguments a request sends.
struct wwwpargindex {
  int32_t nbuckets;  // a power of two
  int32_t *bucket;   // the newest argument of each hash chain, -1 when none
  int32_t *chain;    // the next older argument of the same chain, -1 at the end
  int32_t *group;    // the first argument with the same name
  int32_t *next;     // the next argument of the same group, -1 at its last
  int32_t *last;     // of a group's first argument: the group's last one
  int32_t *coord;    // 1: the argument's name was an image button's ".x" or ".y"
};

// The most arguments of different names a request block passes (more are
// refused with 413): a call of the database server carries at most 1000
// binds, and the request block binds 8 of its own.
#define WWWP_MAX_ARG_NAMES 992

// Builds the list from the front end's parsed content (or, for a multipart
// body, from the body itself).
void wwwpba_BuildArgList(wwwctx *ctx);
// 1 when the arguments named name are the two coordinates of one image
// button (go.x and go.y, both named go), else 0.
int wwwpibc_IsImageButtonClick(wwwctx *ctx, const char *name);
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
// the log at level 3 and, with toclient set, all but the environment to the
// client. Credentials and cookie values of the environment are masked.
void wwwpdv_DumpValues(wwwctx *ctx, int32_t toclient);
// 1 when the CGI variable name carries a credential (Basic or proxy
// authorization), whose value no log or trace may show.
int wwwpicv_IsCredentialVariable(const char *name);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_REQUEST_ARGS_H
