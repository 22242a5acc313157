// Tracked memory of a request (see tracked_memory.h).
#include "gateway/tracked_memory.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gateway/error_pages.h"
#include "gateway/sosd/failure_hook.h"

namespace {

static_assert(sizeof(wwwutag) % alignof(max_align_t) == 0,
              "the data after the tag must be aligned for any type");

// The block of a data address: the tag sits directly in front of it.
wwwutag *tag_of(void *p) { return reinterpret_cast<wwwutag *>(p) - 1; }

// A data address whose tag does not hold it is a fault of the program, not
// of a request: stop at once rather than free the wrong memory.
wwwutag *checked_tag(void *p) {
  wwwutag *tag = tag_of(p);
  if (tag->ptr != p) {
    fputs("gateway: tracked memory check failed: pTag->ptr == ptr\n", stderr);
    abort();
  }
  return tag;
}

void link_at_head(wwwctx *ctx, wwwutag *tag) {
  tag->prev = nullptr;
  tag->next = ctx->allochead;
  if (ctx->allochead != nullptr) ctx->allochead->prev = tag;
  ctx->allochead = tag;
  ctx->alloctotal += tag->size + WWWU_BLOCK_OVERHEAD;
  if (ctx->alloctotal > ctx->allocpeak) ctx->allocpeak = ctx->alloctotal;
}

void unlink_tag(wwwctx *ctx, wwwutag *tag) {
  ctx->alloctotal -= tag->size + WWWU_BLOCK_OVERHEAD;
  if (tag->prev != nullptr)
    tag->prev->next = tag->next;
  else
    ctx->allochead = tag->next;
  if (tag->next != nullptr) tag->next->prev = tag->prev;
}

void *finish_block(wwwctx *ctx, wwwutag *tag, int32_t n) {
  tag->size = n;
  tag->ptr = tag + 1;
  static_cast<char *>(tag->ptr)[n] = '^';  // guard byte
  link_at_head(ctx, tag);
  return tag->ptr;
}

size_t block_bytes(int32_t n) { return sizeof(wwwutag) + static_cast<size_t>(n) + 2; }

// Countdown of the allocation failure hook; 0 = off. Only tests set it.
std::atomic<uint32_t> fail_countdown{0};

bool fails_now() { return swwwfhc_FailureHookCall(fail_countdown); }

}  // namespace

extern "C" void wwwumfail_FailAllocAt(uint32_t n) { fail_countdown.store(n); }

extern "C" void *wwwumad_AllocDebug(wwwctx *ctx, int32_t n, const char *, int32_t) {
  if (n < 0) wwwud_Die(ctx, "Memory Allocation failure for size %d", n);
  wwwutag *tag = fails_now() ? nullptr : static_cast<wwwutag *>(calloc(1, block_bytes(n)));
  if (tag == nullptr) wwwud_Die(ctx, "Memory Allocation failure for size %d", n);
  return finish_block(ctx, tag, n);
}

extern "C" char *wwwumat_AllocText(wwwctx *ctx, size_t size) {
  if (size > INT32_MAX) wwwud_Die(ctx, "Memory Allocation failure for size %d", -1);
  return static_cast<char *>(wwwumad_AllocDebug(ctx, static_cast<int32_t>(size), nullptr, 0));
}

extern "C" char *wwwusdd_StringDupDebug(wwwctx *ctx, const char *s, const char *a, int32_t b) {
  size_t len = strlen(s);
  if (len >= INT32_MAX) wwwud_Die(ctx, "Memory Allocation failure for size %d", -1);
  char *copy = static_cast<char *>(wwwumad_AllocDebug(ctx, static_cast<int32_t>(len + 1), a, b));
  memcpy(copy, s, len + 1);
  return copy;
}

extern "C" void *wwwumrd_ReallocDebug(wwwctx *ctx, void *p, int32_t n, const char *a, int32_t b) {
  if (p == nullptr) return wwwumad_AllocDebug(ctx, n, a, b);
  if (n < 0) wwwud_Die(ctx, "Memory Allocation failure for size %d", n);
  wwwutag *tag = checked_tag(p);
  unlink_tag(ctx, tag);
  wwwutag *moved = fails_now() ? nullptr : static_cast<wwwutag *>(realloc(tag, block_bytes(n)));
  if (moved == nullptr) {
    // The old block is still valid: count it again, so that the request's
    // release sweep frees it after the unwinding.
    link_at_head(ctx, tag);
    wwwud_Die(ctx, "Memory Allocation failure for size %d", n);
  }
  return finish_block(ctx, moved, n);
}

extern "C" int32_t wwwumsod_SizeofDebug(wwwctx *, void *p) { return checked_tag(p)->size; }

extern "C" void wwwumfd_FreeDebug(wwwctx *ctx, void *p) {
  wwwutag *tag = checked_tag(p);
  unlink_tag(ctx, tag);
  memset(tag, 0, block_bytes(tag->size));
  free(tag);
}

extern "C" void wwwumfad_FreeAllDebug(wwwctx *ctx) {
  wwwutag *tag = ctx->allochead;
  while (tag != nullptr) {
    wwwutag *older = tag->next;
    ctx->alloctotal -= tag->size + WWWU_BLOCK_OVERHEAD;
    memset(tag, 0, block_bytes(tag->size));
    free(tag);
    tag = older;
  }
  ctx->allochead = nullptr;
  if (ctx->alloctotal != 0) {
    fputs("gateway: tracked memory check failed: ctx->alloctotal == 0\n", stderr);
    abort();
  }
}
