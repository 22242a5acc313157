// Tracked memory of a request (see tracked_memory.h).
#include "gateway/tracked_memory.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <bit>

#include "gateway/error_pages.h"
#include "gateway/sosd/failure_hook.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVEX_TRACKED_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(MORVEX_TRACKED_ASAN)
#define MORVEX_TRACKED_ASAN 1
#endif
#ifdef MORVEX_TRACKED_ASAN
// A kept block is out of bounds for everyone until it is handed out again.
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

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

// Blocks a thread released, kept for its next requests. A page takes some
// seventy blocks and gives all of them back at its end, the same sizes every
// time: taking them from the heap and returning them cost more than the
// rest of the allocator's work. A block is made with the size of its class
// (a power of two from kSmallest), so any block of a class holds any request
// of it. A kept block is zero-filled when it is released (as every released
// block is) and stays so, its link to the next kept one aside: taken again,
// it is the zero-filled block a new allocation returns, with no second fill.
// Blocks larger than the largest class go back to the heap at once.
constexpr size_t kSmallest = 64;
constexpr int kClasses = 10;  // 64 bytes to 32 KB
// What a thread keeps at most: of each class, and in all.
constexpr int32_t kKeepPerClass = 64;
constexpr size_t kKeepBytes = 256 * 1024;

int class_of(size_t bytes) {
  // The smallest c with kSmallest << c >= bytes; kClasses: no class, a
  // block of its own size.
  if (bytes <= kSmallest) return 0;
  const int c = static_cast<int>(std::bit_width(bytes - 1)) - std::countr_zero(kSmallest);
  return c < kClasses ? c : kClasses;
}

size_t capacity_of(int c, size_t bytes) { return c < kClasses ? kSmallest << c : bytes; }

void poison(wwwutag *tag, size_t bytes) {
  ASAN_POISON_MEMORY_REGION(tag + 1, bytes - sizeof(wwwutag));
}
void unpoison(wwwutag *tag, size_t bytes) {
  ASAN_UNPOISON_MEMORY_REGION(tag + 1, bytes - sizeof(wwwutag));
}

struct KeptBlocks {
  wwwutag *head[kClasses] = {};
  int32_t count[kClasses] = {};
  size_t bytes = 0;
  ~KeptBlocks() {
    for (int c = 0; c < kClasses; ++c) {
      while (wwwutag *tag = head[c]) {
        head[c] = tag->next;
        unpoison(tag, kSmallest << c);
        free(tag);
      }
    }
  }
};

thread_local KeptBlocks kept;

// A zero-filled block for n data bytes, or null when memory ran out.
wwwutag *new_block(int32_t n) {
  const size_t bytes = block_bytes(n);
  const int c = class_of(bytes);
  if (c < kClasses && kept.head[c] != nullptr) {
    wwwutag *tag = kept.head[c];
    kept.head[c] = tag->next;
    --kept.count[c];
    kept.bytes -= kSmallest << c;
    unpoison(tag, kSmallest << c);
    tag->next = nullptr;
    return tag;
  }
  return static_cast<wwwutag *>(calloc(1, capacity_of(c, bytes)));
}

// Zero-fills the block (unlinked) and keeps it or frees it. The fill must
// happen whichever way the block goes: a compiler may drop a memset whose
// bytes are never read again before a free, so it is one it may not drop.
void release_block(wwwutag *tag) {
  const size_t bytes = block_bytes(tag->size);
  explicit_bzero(tag, bytes);
  const int c = class_of(bytes);
  if (c < kClasses && kept.count[c] < kKeepPerClass && kept.bytes + (kSmallest << c) <= kKeepBytes) {
    tag->next = kept.head[c];
    kept.head[c] = tag;
    ++kept.count[c];
    kept.bytes += kSmallest << c;
    poison(tag, kSmallest << c);
    return;
  }
  free(tag);
}

}  // namespace

extern "C" void wwwumfail_FailAllocAt(uint32_t n) { fail_countdown.store(n); }

extern "C" void *wwwumad_AllocDebug(wwwctx *ctx, int32_t n, const char *, int32_t) {
  if (n < 0) wwwud_Die(ctx, "Memory Allocation failure for size %d", n);
  wwwutag *tag = fails_now() ? nullptr : new_block(n);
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
  const size_t oldbytes = block_bytes(tag->size), newbytes = block_bytes(n);
  const int oldclass = class_of(oldbytes), newclass = class_of(newbytes);
  wwwutag *moved = nullptr;
  if (fails_now()) {
    moved = nullptr;
  } else if (oldclass == newclass && oldclass < kClasses) {
    // The block's class holds the new size: it stays where it is. What a
    // shrink gives up is zero-filled, as a release would leave it.
    if (newbytes < oldbytes) memset(reinterpret_cast<char *>(tag) + newbytes, 0, oldbytes - newbytes);
    moved = tag;
  } else if (oldclass == kClasses && newclass == kClasses) {
    moved = static_cast<wwwutag *>(realloc(tag, newbytes));
  } else if ((moved = new_block(n)) != nullptr) {
    memcpy(moved + 1, tag + 1, static_cast<size_t>(tag->size < n ? tag->size : n));
    release_block(tag);
  }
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
  release_block(tag);
}

extern "C" void wwwumfad_FreeAllDebug(wwwctx *ctx) {
  wwwutag *tag = ctx->allochead;
  while (tag != nullptr) {
    wwwutag *older = tag->next;
    ctx->alloctotal -= tag->size + WWWU_BLOCK_OVERHEAD;
    release_block(tag);
    tag = older;
  }
  ctx->allochead = nullptr;
  if (ctx->alloctotal != 0) {
    fputs("gateway: tracked memory check failed: ctx->alloctotal == 0\n", stderr);
    abort();
  }
}
