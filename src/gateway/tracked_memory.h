// Tracked memory of a request. Everything the gateway core allocates while it
// serves a request is taken from here and released in one sweep when the
// request ends (at the end of every Exec and when the context is freed), so
// no path of the core frees what it allocated and a request unwound by a
// fatal error leaks nothing.
//
// A block is one heap allocation holding the tag (wwwutag), the n data bytes
// handed to the caller, a guard byte "^" and one spare byte. The tags form a
// doubly linked list from the request context, newest first, so a block is
// unlinked in constant time from its data address.
#ifndef MORVEX_GATEWAY_TRACKED_MEMORY_H
#define MORVEX_GATEWAY_TRACKED_MEMORY_H

#include <stddef.h>
#include <stdint.h>

#include "gateway/gateway_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Bytes a block of n data bytes takes beyond n: the tag, the guard and the
// spare byte. alloctotal counts n + WWWU_BLOCK_OVERHEAD per live block.
#define WWWU_BLOCK_OVERHEAD ((int64_t)sizeof(wwwutag) + 2)

// A zero-filled block of n bytes, aligned for any type. The last two
// arguments are not used. When memory runs out (or n is negative) the
// request ends through wwwud_Die.
void *wwwumad_AllocDebug(wwwctx *ctx, int32_t n, const char *a, int32_t b);
// A zero-filled text buffer of size bytes, sized from the actual input: a
// size no block can hold ends the request as running out of memory does.
char *wwwumat_AllocText(wwwctx *ctx, size_t size);
// A tracked copy of s.
char *wwwusdd_StringDupDebug(wwwctx *ctx, const char *s, const char *a, int32_t b);
// Resizes the block at p (null allocates) to n bytes, keeping its contents;
// the new part is not zeroed. The block moves to the head of the list.
void *wwwumrd_ReallocDebug(wwwctx *ctx, void *p, int32_t n, const char *a, int32_t b);
// The data size of the block at p.
int32_t wwwumsod_SizeofDebug(wwwctx *ctx, void *p);
// Zero-fills and frees one block.
void wwwumfd_FreeDebug(wwwctx *ctx, void *p);
// Zero-fills and frees every block of the request.
void wwwumfad_FreeAllDebug(wwwctx *ctx);

// Test hook: the n-th allocation or resize from now on (1 = the next one)
// fails as if memory ran out, once. 0 switches the hook off.
void wwwumfail_FailAllocAt(uint32_t n);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_TRACKED_MEMORY_H
