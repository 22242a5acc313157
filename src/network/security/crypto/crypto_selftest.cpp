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

// Encrypts the plaintext; the output, with what the driver added, must be
// the expected one.
bool encryption_answer(Scratch *s, const naetst *t, const uint8_t *want, uint32_t wantlen) {
  const naeedrv &d = naeeta[s->cx.index_naescx];
  if (uint64_t{t->plain_len_naetst} + d.expansion() > kTestRoom) return false;
  uint8_t buf[kTestRoom] = {};
  if (t->plain_len_naetst > 0) memcpy(buf, t->plain_naetst, t->plain_len_naetst);
  uint32_t added = 0;
  d.encrypt(&s->cx, buf, &added, t->plain_len_naetst);
  return uint64_t{t->plain_len_naetst} + added == wantlen && wantlen <= kTestRoom &&
         (wantlen == 0 || memcmp(buf, want, wantlen) == 0);
}

// Computes the plaintext's checksum; the entry must be of the driver's
// checksum length.
bool checksum_answer(Scratch *s, const naetst *t, const uint8_t *want, uint32_t wantlen) {
  const naecdrv &d = naecta[s->cx.index_naescx];
  const uint32_t cklen = s->cx.cklen_naescx;
  if (t->client_len_naetst != cklen || wantlen != cklen || cklen > kTestRoom) return false;
  uint8_t sum[kTestRoom] = {};
  d.compute(&s->cx, t->plain_naetst, sum, t->plain_len_naetst);
  return cklen == 0 || memcmp(sum, want, cklen) == 0;
}

typedef bool (*answerf)(Scratch *s, const naetst *t, const uint8_t *want, uint32_t wantlen);

int32_t self_test(nactx *ctx, const naekind *k, naescx *cx, const naetst *table, uint32_t count,
                  answerf answer) {
  Scratch s;
  make_scratch(&s, cx);
  int32_t err = NAE_SELF_TEST;
  if (naedinit(k, &s.cx) == 0) {
    const naetst *t = entry_of(table, count, cx->algid_naescx);
    if (t != nullptr && set_keys(&s, t) && naedsetkey(k, &s.cx) == 0) {
      const uint8_t *want = nullptr;
      uint32_t wantlen = 0;
      expected(ctx, t, &want, &wantlen);
      if (answer(&s, t, want, wantlen)) err = 0;
    }
    naedterm(k, &s.cx);
  }
  end_scratch(&s);
  if (err != 0)
    NAETRACE(ctx, NAE_FN_TEST, 1, NAE_MSG_FAILED, "%s: failed with error %d\n", k->name_naekind,
             err);
  return err;
}

}  // namespace

int32_t naeetst(nactx *ctx, naeectx *cx) {
  return self_test(ctx, &naekenc, cx, naeettb, naeettc, encryption_answer);
}

int32_t naectst(nactx *ctx, naecctx *cx) {
  return self_test(ctx, &naekck, cx, naecttb, naecttc, checksum_answer);
}
