// Known-answer tests of a chosen algorithm before it protects a session:
// the driver runs on a scratch copy of the service context, with a scratch
// shared record holding the fixed key material and the entry's key, and its
// output must equal the expected output for this side's role.
#include <string.h>

#include "network/security/crypto/crypto_internal.h"

namespace {

// Room for a test's plaintext with the driver's expansion, and for its key.
const uint32_t kTestRoom = 256;
const uint32_t kKeyRoom = 64;

const naetst *entry_of(const naetst *table, uint32_t count, uint8_t id) {
  for (uint32_t i = 0; i < count; i++)
    if (table[i].id_naetst == id) return &table[i];
  return nullptr;
}

// The scratch copies: the service context with its own shared record.
struct Scratch {
  naescx cx;
  naeshared sh;
  uint8_t key[kKeyRoom];
  uint8_t keymat[NAE_KEYMAT_LEN];
};

void make_scratch(Scratch *s, const naescx *cx) {
  memset(s, 0, sizeof *s);
  s->cx = *cx;
  s->cx.work_naescx = nullptr;
  s->cx.list_naescx = nullptr;
  s->cx.listlen_naescx = 0;
  if (cx->shared_naescx != nullptr) s->sh = *cx->shared_naescx;
  s->sh.dh_naeshared = nullptr;
  s->sh.pubval_naeshared = nullptr;
  s->sh.pubval_len_naeshared = 0;
  s->cx.shared_naescx = &s->sh;
}

// Points the scratch record at the fixed key material and the entry's key.
bool set_keys(Scratch *s, const naetst *t) {
  if (t->key_len_naetst > kKeyRoom) return false;
  memcpy(s->keymat, naekeymat, NAE_KEYMAT_LEN);
  s->sh.keymat_naeshared = s->keymat;
  s->sh.keymat_len_naeshared = NAE_KEYMAT_LEN;
  if (t->key_len_naetst > 0) memcpy(s->key, t->key_naetst, t->key_len_naetst);
  s->sh.key_naeshared = s->key;
  return true;
}

void expected(const nactx *ctx, const naetst *t, const uint8_t **out, uint32_t *len) {
  if (ctx->role_nactx == 1) {
    *out = t->server_naetst;
    *len = t->server_len_naetst;
  } else {
    *out = t->client_naetst;
    *len = t->client_len_naetst;
  }
}

// The scratch work buffer, if the driver made one, goes with the scratch.
void end_scratch(Scratch *s) {
  naefree(s->cx.work_naescx);
  s->cx.work_naescx = nullptr;
}

}  // namespace

int32_t naeetst(nactx *ctx, naeectx *cx) {
  const naeedrv &d = naeeta[cx->index_naescx];
  Scratch s;
  make_scratch(&s, cx);
  if (d.init(&s.cx) != 0) {
    end_scratch(&s);
    return NAE_SELF_TEST;
  }
  int32_t err = NAE_SELF_TEST;
  const naetst *t = entry_of(naeettb, naeettc, cx->algid_naescx);
  if (t != nullptr && set_keys(&s, t) && d.setkey(&s.cx) == 0 &&
      uint64_t{t->plain_len_naetst} + d.expansion() <= kTestRoom) {
    uint8_t buf[kTestRoom] = {};
    if (t->plain_len_naetst > 0) memcpy(buf, t->plain_naetst, t->plain_len_naetst);
    uint32_t added = 0;
    d.encrypt(&s.cx, buf, &added, t->plain_len_naetst);
    const uint8_t *want = nullptr;
    uint32_t wantlen = 0;
    expected(ctx, t, &want, &wantlen);
    if (uint64_t{t->plain_len_naetst} + added == wantlen && wantlen <= kTestRoom &&
        (wantlen == 0 || memcmp(buf, want, wantlen) == 0))
      err = 0;
  }
  d.term(&s.cx);
  end_scratch(&s);
  if (err != 0)
    NAETRACE(ctx, NAE_FN_TEST, 1, NAE_MSG_FAILED, "%s: failed with error %d\n", "encryption",
             err);
  return err;
}

int32_t naectst(nactx *ctx, naecctx *cx) {
  const naecdrv &d = naecta[cx->index_naescx];
  Scratch s;
  make_scratch(&s, cx);
  if (d.init(&s.cx) != 0) {
    end_scratch(&s);
    return NAE_SELF_TEST;
  }
  int32_t err = NAE_SELF_TEST;
  const uint32_t cklen = d.length();
  const naetst *t = entry_of(naecttb, naecttc, cx->algid_naescx);
  if (t != nullptr && t->client_len_naetst == cklen && cklen <= kTestRoom && set_keys(&s, t) &&
      d.setkey(&s.cx) == 0) {
    uint8_t sum[kTestRoom] = {};
    d.compute(&s.cx, t->plain_naetst, sum, t->plain_len_naetst);
    const uint8_t *want = nullptr;
    uint32_t wantlen = 0;
    expected(ctx, t, &want, &wantlen);
    if (wantlen == cklen && (cklen == 0 || memcmp(sum, want, cklen) == 0)) err = 0;
  }
  d.term(&s.cx);
  end_scratch(&s);
  if (err != 0)
    NAETRACE(ctx, NAE_FN_TEST, 1, NAE_MSG_FAILED, "%s: failed with error %d\n",
             "crypto-checksumming", err);
  return err;
}
