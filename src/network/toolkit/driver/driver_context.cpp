// Start and end of the crypto driver: its own seeded generator, the random
// object for certificate work and the in-memory certificate database.
#include <string.h>

#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/driver/driver.h"
#include "network/toolkit/engine/engine.h"
#include "network/toolkit/kit/kit.h"

namespace {

// Gives null while there is no context, no ds_nzctx record or no driver in it, so the accessors
// below can answer null and nzddrdi_deinit has nothing to do when the driver was not started.
nzddrctx *nzddr_of(nzctx *ctx) {
  return ctx != nullptr && ctx->ds_nzctx != nullptr ? ctx->ds_nzctx->driver_nzdsctx : nullptr;
}

// Makes the driver's generator and the certificate random object.
nzerror nzddr_make_generators(nzctx *ctx, nzddrctx *drv, const uint8_t *seed, uint32_t len) {
  if (nzk_rand_create(&drv->gen_nzddrctx, seed, len) != NZK_OK) {
    nzutr_kit(ctx, NZFN_DDRI_INIT, "nzk_rand_create", NZK_E_DATA);
    return NZERROR_GENERIC;
  }
  uint8_t more[64];
  // The second generator is seeded from the output of the first. The kit sets the seed length, and
  // a length above 64 fails here instead of overrunning more.
  const uint32_t need = nzk_rand_seed_len();
  nzerror st = NZERROR_OK;
  if (need > sizeof more || nzk_rand_bytes(drv->gen_nzddrctx, more, need) != NZK_OK) {
    nzutr_kit(ctx, NZFN_DDRI_INIT, "nzk_rand_bytes", NZK_E_DATA);
    st = NZERROR_GENERIC;
  } else if (nzk_rand_create(&drv->certrand_nzddrctx, more, need) != NZK_OK) {
    nzutr_kit(ctx, NZFN_DDRI_INIT, "nzk_rand_create", NZK_E_DATA);
    st = NZERROR_GENERIC;
  }
  // These bytes fix the starting state of the certificate generator, so they are cleared on
  // success and failure alike.
  nzk_wipe(more, sizeof more);
  return st;
}

}  // namespace

extern "C" {

nzerror nzddri_init(nzctx *ctx) {
  nzutr_entry(ctx, NZFN_DDRI_INIT);
  if (ctx == nullptr || ctx->ds_nzctx == nullptr)
    return nzutr_exit(ctx, NZFN_DDRI_INIT, NZERROR_GENERIC);
  nzerror st = NZERROR_OK;
  auto *drv = static_cast<nzddrctx *>(nzumalloc(ctx, sizeof(nzddrctx), &st));
  if (drv == nullptr) return nzutr_exit(ctx, NZFN_DDRI_INIT, st);
  // The failure path below releases all three fields whichever step failed, so a handle that was
  // not created yet must read as zero.
  memset(drv, 0, sizeof *drv);
  ctx->ds_nzctx->driver_nzdsctx = drv;
  // The driver's generator is seeded with 256 bytes of the context's.
  nzttBufferBlock seed = {};
  // The context's own generator must already be running here, since the driver's seed is drawn
  // from it.
  st = nzty3gr_genrandom(ctx, nullptr, NZTY_SEED_LEN, &seed);
  if (st == NZERROR_OK)
    st = nzddr_make_generators(ctx, drv, seed.buffer_nzttBufferBlock, seed.usedlen_nzttBufferBlock);
  // Clears the whole buffer, not just the used part, before the block is released.
  if (seed.buffer_nzttBufferBlock != nullptr)
    nzk_wipe(seed.buffer_nzttBufferBlock, seed.buflen_nzttBufferBlock);
  nztbbPurgeBlock(ctx, &seed);
  if (st == NZERROR_OK) st = nzduckd_initdb(ctx, &drv->db_nzddrctx);
  if (st != NZERROR_OK) {
    nzk_rand_destroy(&drv->certrand_nzddrctx);
    nzk_rand_destroy(&drv->gen_nzddrctx);
    nzduckt_deinitdb(ctx, &drv->db_nzddrctx);
    nzumfree(ctx, reinterpret_cast<void **>(&ctx->ds_nzctx->driver_nzdsctx));
  }
  return nzutr_exit(ctx, NZFN_DDRI_INIT, st);
}

nzerror nzddrdi_deinit(nzctx *ctx) {
  nzutr_entry(ctx, NZFN_DDRDI_DEINIT);
  nzddrctx *drv = nzddr_of(ctx);
  nzerror st = NZERROR_OK;
  if (drv != nullptr) {
    // The generators and the database are reached through the record, so they go before the record
    // itself.
    nzk_rand_destroy(&drv->gen_nzddrctx);
    nzk_rand_destroy(&drv->certrand_nzddrctx);
    nzduckt_deinitdb(ctx, &drv->db_nzddrctx);
    st = nzumfree(ctx, reinterpret_cast<void **>(&ctx->ds_nzctx->driver_nzdsctx));
  }
  return nzutr_exit(ctx, NZFN_DDRDI_DEINIT, st);
}

// The result points into the driver record: callers must not free it or keep it past
// nzddrdi_deinit.
nzduckops *nzddrtd_dbctx(nzctx *ctx) {
  nzddrctx *drv = nzddr_of(ctx);
  return drv != nullptr ? &drv->db_nzddrctx : nullptr;
}

nzkrand *nzddrtr_randobj(nzctx *ctx) {
  nzddrctx *drv = nzddr_of(ctx);
  return drv != nullptr ? drv->certrand_nzddrctx : nullptr;
}

}  // extern "C"
