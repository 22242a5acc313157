// Saving a connection's security for a hand-over: a copy of the context
// in the caller's memory, with its own key and protocol name, that the
// services which can be saved fill in.
#include <stdlib.h>
#include <string.h>

#include "network/security/common/name_strings.h"
#include "network/security/common/security_errors.h"
#include "network/security/services/services_internal.h"

namespace {

// The copy's own protocol name and session key, from the caller's
// allocator.
int32_t na_copyowned(nactx *ctx, naallocf alloc, void *data, nactx *copy) {
  // The struct assignment in nasvctx left these fields pointing at ctx's key and name. They are
  // cleared before anything can fail, so that na_freeowned does not hand ctx's memory to the
  // caller's release.
  copy->protocol_nactx = nullptr;
  copy->protocol_len_nactx = 0;
  memset(&copy->protname_nactx, 0, sizeof copy->protname_nactx);
  copy->key_nactx = nullptr;
  copy->key_len_nactx = 0;
  if (ctx->key_nactx != nullptr && ctx->key_len_nactx > 0) {
    uint8_t *key = copy->inline_key_nactx;
    // A key that fits, up to the exact size of the array, goes into the copy's inline storage;
    // only a longer one comes from alloc.
    if (ctx->key_len_nactx > sizeof copy->inline_key_nactx) {
      key = static_cast<uint8_t *>(alloc(data, ctx->key_len_nactx));
      if (key == nullptr) return NAE_NO_MEMORY;
    }
    memcpy(key, ctx->key_nactx, ctx->key_len_nactx);
    copy->key_nactx = key;
    copy->key_len_nactx = ctx->key_len_nactx;
  }
  if (ctx->protocol_nactx != nullptr && ctx->protocol_len_nactx > 0) {
    auto *name = static_cast<char *>(alloc(data, ctx->protocol_len_nactx + 1));
    if (name == nullptr) return NAE_NO_MEMORY;
    memcpy(name, ctx->protocol_nactx, ctx->protocol_len_nactx);
    name[ctx->protocol_len_nactx] = '\0';
    // Attached before the name conversion below, so that na_freeowned still releases it when the
    // conversion fails.
    copy->protocol_nactx = name;
    copy->protocol_len_nactx = ctx->protocol_len_nactx;
    // ctx's global is passed because the copy's own pointer to it is already null.
    if (int32_t e = nam_ngcso(ctx->gbl_nactx, name, copy->protocol_len_nactx,
                              &copy->protname_nactx))
      return e;
  }
  return 0;
}

// What the copy owns, back to the caller's allocator.
void na_freeowned(nactx *copy, nafreef release, void *data) {
  if (copy->protocol_nactx != nullptr) release(data, copy->protocol_nactx);
  // An inline key lies inside the copy's block and goes with it; only a key that came from alloc
  // is released by itself.
  if (copy->key_nactx != nullptr && copy->key_nactx != copy->inline_key_nactx)
    release(data, copy->key_nactx);
  release(data, copy);
}

}  // namespace

extern "C" {

int32_t nasvctx(nactx *ctx, naallocf alloc, nafreef release, void *data, nactx **out) {
  *out = nullptr;
  natrentry(ctx->gd_nactx, NA_FN_SVCTX);
  auto *copy = static_cast<nactx *>(alloc(data, sizeof(nactx)));
  if (copy == nullptr) return natrexit(ctx->gd_nactx, NA_FN_SVCTX, NAE_NO_MEMORY);
  *copy = *ctx;
  // These still point at the live connection's global, lists, codec and service states. They start
  // null here, for the save operations below to fill.
  copy->gd_nactx = nullptr;
  copy->gbl_nactx = nullptr;
  copy->svclist_nactx = nullptr;
  copy->svccount_nactx = 0;
  copy->absent_nactx = nullptr;
  copy->absent_count_nactx = 0;
  copy->nacom_nactx = nullptr;
  copy->nas_nactx = nullptr;
  copy->nau_nactx = nullptr;
  copy->crypto_nactx = nullptr;
  copy->cksum_nactx = nullptr;
  copy->encr_nactx = nullptr;
  int32_t err = na_copyowned(ctx, alloc, data, copy);
  uint32_t saved = 0;
  for (uint32_t i = 0; i < ctx->active_count_nactx && err == 0; ++i) {
    const nasvc *row = ctx->active_nactx[i];
    if (row->scx_nasvc == nullptr) continue;
    uint32_t one = 0;
    err = row->scx_nasvc(ctx, alloc, release, data, copy, &one);
    if (one != 0) saved = 1;
  }
  // When no row saved anything, the result is 0 with *out still null, so a caller must test *out
  // as well as the return code.
  if (err != 0 || saved == 0) {
    na_freeowned(copy, release, data);
    return natrexit(ctx->gd_nactx, NA_FN_SVCTX, err);
  }
  *out = copy;
  return natrexit(ctx->gd_nactx, NA_FN_SVCTX, 0);
}

// The rows release their parts before the copy itself goes. A row that fails does not stop the
// others, and the first error is the one returned. ctx supplies the rows and the trace global,
// since the copy has no global of its own.
int32_t nafrctx(nactx *ctx, nafreef release, void *data, nactx **saved) {
  nactx *copy = *saved;
  if (copy == nullptr) return 0;
  natrentry(ctx->gd_nactx, NA_FN_FRCTX);
  int32_t err = 0;
  for (uint32_t i = 0; i < ctx->active_count_nactx; ++i) {
    const nasvc *row = ctx->active_nactx[i];
    if (row->fcx_nasvc == nullptr) continue;
    int32_t e = row->fcx_nasvc(ctx, release, data, copy);
    if (err == 0) err = e;
  }
  na_freeowned(copy, release, data);
  *saved = nullptr;
  return natrexit(ctx->gd_nactx, NA_FN_FRCTX, err);
}

}  // extern "C"
