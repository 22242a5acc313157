// The context's seeded random generator. Its seed is 256 bytes of RC4 key
// stream under a key digested from operating-system noise (the tail of the
// login-record file), the date and the clock's milliseconds. That material
// is predictable, so the generator itself draws on system entropy and the
// seed is mixed into it (see the kit's generators), never its only input.
#include <setjmp.h>
#include <string.h>

#include "datatypes/dates/date_type.h"
#include "network/toolkit/data/seed_material.h"
#include "network/toolkit/engine/engine.h"
#include "network/toolkit/kit/kit.h"

namespace {

// The date record is digested as the 8 bytes of its layout.
static_assert(sizeof(ldxg) == 8, "the seed digests an 8-byte date record");
static_assert(sizeof(int32_t) == 4, "the seed digests a 4-byte milliseconds word");

// Where the date layer's error callback returns to.
struct nzty_date_jump {
  jmp_buf where;
};

[[noreturn]] void nzty_date_error(ldxx *ctx, int32_t) {
  longjmp(static_cast<nzty_date_jump *>(ctx->ldxxecx)->where, 1);
}

// Today's date and milliseconds; zeros when the clock cannot be read.
void nzty_now(ldxg *date, int32_t *ms) {
  ldxx dctx;
  memset(&dctx, 0, sizeof dctx);
  nzty_date_jump jump;
  dctx.ldxxerr = nzty_date_error;
  dctx.ldxxecx = &jump;
  memset(date, 0, sizeof *date);
  *ms = 0;
  if (setjmp(jump.where) == 0) sldxgd(&dctx, date, ms);
}

}  // namespace

extern "C" {

nzerror nztysgs_genseed(nzctx *, uint32_t len, uint8_t *buf) {
  if (buf == nullptr && len != 0) return NZERROR_TK_CE_INIT;
  uint8_t noise[NZTY_SEED_LEN];
  memset(noise, 0, sizeof noise);
  uint32_t nlen = sizeof noise;
  snzurn01(noise, &nlen);
  ldxg date;
  int32_t ms = 0;
  nzty_now(&date, &ms);
  // MD5 over the noise, the 8 date bytes and the milliseconds word (host
  // order) is the RC4 key.
  uint8_t material[NZTY_SEED_LEN + sizeof date + sizeof ms];
  memcpy(material, noise, nlen);
  memcpy(material + nlen, &date, sizeof date);
  memcpy(material + nlen + sizeof date, &ms, sizeof ms);
  uint8_t key[NZK_MD5_LEN];
  nzerror st = nzk_md5(material, nlen + sizeof date + sizeof ms, key) == NZK_OK
                   ? NZERROR_OK
                   : NZERROR_TK_CE_INIT;
  nzk_wipe(noise, sizeof noise);
  nzk_wipe(material, sizeof material);
  // The seed is the key stream: the buffer is cleared, then encrypted.
  nzkkey *k = nullptr;
  nzkalg *rc4 = nullptr;
  if (st == NZERROR_OK &&
      (nzk_key_create(&k) != NZK_OK || nzk_key_set_item(k, key, sizeof key) != NZK_OK ||
       nzk_alg_create(&rc4, NZKA_RC4) != NZK_OK || nzk_encrypt_init(rc4, k) != NZK_OK))
    st = NZERROR_TK_CE_INIT;
  if (st == NZERROR_OK && len != 0) {
    memset(buf, 0, len);
    uint32_t out = 0;
    if (nzk_encrypt_update(rc4, buf, &out, len, buf, len) != NZK_OK || out != len)
      st = NZERROR_TK_CE_INIT;
  }
  nzk_alg_destroy(&rc4);
  nzk_key_destroy(&k);
  nzk_wipe(key, sizeof key);
  return st;
}

nzerror nztysi0_init(nzctx *ctx) {
  if (ctx == nullptr) return NZERROR_TK_CE_INIT;
  nzerror st = NZERROR_OK;
  auto **cell = static_cast<nzkrand **>(nzumalloc(ctx, sizeof(nzkrand *), &st));
  if (cell == nullptr) return st;
  *cell = nullptr;
  ctx->rand_nzctx = cell;
  uint8_t seed[NZTY_SEED_LEN];
  st = nztysgs_genseed(ctx, sizeof seed, seed);
  if (st == NZERROR_OK && nzk_rand_create(cell, seed, sizeof seed) != NZK_OK)
    st = NZERROR_TK_CE_INIT;
  nzk_wipe(seed, sizeof seed);
  if (st != NZERROR_OK) nztyst0_term(ctx);
  return st;
}

nzerror nztyst0_term(nzctx *ctx) {
  if (ctx == nullptr || ctx->rand_nzctx == nullptr) return NZERROR_OK;
  nzk_rand_destroy(ctx->rand_nzctx);
  return nzumfree(ctx, reinterpret_cast<void **>(&ctx->rand_nzctx));
}

}  // extern "C"
