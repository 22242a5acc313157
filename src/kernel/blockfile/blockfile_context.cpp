// The block-file layer's context: the process's file-size and open-file
// limits, the descriptor floor, and the record sizes the framework asks for.
#include <errno.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "kernel/blockfile/blockfile_internal.h"

// The identity keeps its layout: fixed-width words and the name only.
static_assert(sizeof(skgfrfib) == 560, "file identity size");
static_assert(offsetof(skgfrfib, skgfrfibpart) == 544, "file identity's completed part");

namespace {

// A limit as a descriptor number; an unlimited one as the largest.
int32_t as_descriptor(rlim_t limit) {
  return limit == RLIM_INFINITY || limit > INT32_MAX ? INT32_MAX : static_cast<int32_t>(limit);
}

// Descriptors are moved above 40 % of the limit so that low ones stay free.
int32_t floor_of(rlim_t limit) {
  return static_cast<int32_t>(static_cast<int64_t>(as_descriptor(limit)) * 2 / 5);
}

void list_init(skgfrlnk* head) {
  head->skgfrlnknxt = head;
  head->skgfrlnkprv = head;
}

}  // namespace

extern "C" void skgfrpini(slerc* err, skgfrctx* ctx, skgfrwctx* wctx, const skgcb* cb,
                          kgsmp* gctx) {
  slseti(err);
  memset(ctx, 0, sizeof *ctx);
  if (cb != nullptr) ctx->skgfrcb = *cb;
  ctx->skgfrgctx = gctx;
  if (wctx != nullptr) wctx->skgfrwpid = static_cast<int32_t>(getpid());
  list_init(&ctx->skgfrdone);
  list_init(&ctx->skgfrflight);
  ctx->skgfrsigio = -1;
  ctx->skgfrofl = -1;
  ctx->skgfrfsz = -1;
  ctx->skgfrstep = -1;

  // File sizes are 64-bit here: only an unlimited size is no limit.
  struct rlimit rl;
  if (getrlimit(RLIMIT_FSIZE, &rl) != 0) {
    skgfseterr(err, SKGFR_ERR_FSIZE_LIMIT, errno);
    return;
  }
  if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur <= static_cast<rlim_t>(INT64_MAX)) {
    ctx->skgfrfsz = static_cast<int64_t>(rl.rlim_cur);
  }
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) {
    skgfseterr(err, SKGFR_ERR_FLOOR_LIMIT, errno);
    return;
  }
  ctx->skgfrfloor = floor_of(rl.rlim_cur);
}

extern "C" int32_t skgfrofl(slerc* err, skgfrctx* ctx, int32_t requested) {
  slseti(err);
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) {
    skgfseterr(err, SKGFR_ERR_NOFILE_READ, errno);
    return 0;
  }
  const int32_t hard = as_descriptor(rl.rlim_max);
  if (hard < 33) {
    skgfseterr(err, SKGFR_ERR_NOFILE_LOW, 0, static_cast<uint32_t>(hard));
    return 0;
  }
  rl.rlim_cur = rl.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &rl) != 0) {
    skgfseterr(err, SKGFR_ERR_NOFILE_RAISE, errno);
    return 0;
  }
  // Half of what the hard limit leaves after 32 for everything else.
  int32_t limit = (hard - 32) / 2;
  if (limit < 1) limit = 1;
  if (requested < limit) limit = requested;
  ctx->skgfrofl = limit;
  ctx->skgfrfloor = floor_of(rl.rlim_max);
  return limit;
}

extern "C" size_t skgfrgsz(uint32_t kind) {
  switch (kind) {
    case 1: return sizeof(skgfriov);
    case 2: return sizeof(skgfrfib);
    case 3: return sizeof(skgfrsb);
    default: return 0;
  }
}

// Query 1: completions are collected by polling.
extern "C" uint32_t skgfrqib(uint32_t query) { return query == 1 ? 1 : 0; }
