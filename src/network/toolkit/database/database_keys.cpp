// The database storage method's private-key row: a key is encrypted under
// the password its record carries before it leaves for the security
// server's database, and comes back still encrypted (decrypting it is the
// caller's business). The encrypted bytes travel in a long buffer; an
// answer longer than the buffer's room is refused.
#include <string.h>

#include "network/toolkit/database/database_method.h"
#include "network/toolkit/database/server_connection.h"
#include "network/toolkit/driver/driver.h"
#include "network/toolkit/keys/key_records.h"
#include "network/toolkit/kit/kit.h"

namespace {

constexpr uint32_t kNziokRoom = 2048;

nzdoconn *nziok_conn(nzdpmctx *mctx) { return static_cast<nzdoconn *>(mctx->mctx_nzdpmctx); }

// Puts the bytes in a long buffer and runs the store block.
nzerror nziokhsk_help_store_key(nzctx *ctx, nzdpmctx *mctx, const nzstring *owner,
                                const uint8_t *bytes, uint32_t len) {
  uint8_t *buf = nullptr;
  nzerror st = nzdoclb_create_long_buffer(ctx, &buf, len);
  if (st != NZERROR_OK) return st;
  if (len != 0) memcpy(buf + sizeof(uint32_t), bytes, len);
  int32_t rc = 0;
  if (nzdovxdtk(ctx, nziok_conn(mctx), &rc, "begin vkfadmin.set_subject_priv_key(:one, :two); end;",
                NZDO_BIND_TEXT_IN, owner->text_nzstring != nullptr ? owner->text_nzstring : "",
                owner->len_nzstring, NZDO_BIND_LONG, buf, NZDO_BIND_END) != NZDO_OK)
    st = NZERROR_OBJECT_STORE_FAILED;
  nzk_wipe(buf, size_t{len} + sizeof(uint32_t));
  nzumfree(ctx, reinterpret_cast<void **>(&buf));
  return st;
}

}  // namespace

extern "C" {

nzerror nziokopen(nzctx *ctx, nzdpmctx *mctx) {
  if (ctx == nullptr) return NZERROR_RIO_RECORD;
  if (mctx == nullptr) return NZERROR_RIO_OPEN;
  const nzerror st = nzdocon(ctx, mctx);
  if (st != NZERROR_OK) {
    // The repository drops a context whose open failed: its areas go now.
    nzdoconn *conn = nziok_conn(mctx);
    nzdofree(ctx, &conn);
    mctx->mctx_nzdpmctx = nullptr;
  }
  return st;
}

nzerror nziokstore(nzctx *ctx, nzdpmctx *mctx, nzirrecl *records) {
  if (records == nullptr || records->records_nzirrecl == nullptr) return NZERROR_RIO_RECORD;
  if (mctx == nullptr || nziok_conn(mctx) == nullptr) return NZERROR_RIO_RETRIEVE;
  const auto *key = static_cast<const nzprivkey *>(records->records_nzirrecl);
  uint8_t *enc = nullptr;
  uint32_t enclen = 0;
  nzerror st = nzddrpe(ctx, &key->password_nzprivkey, key->derlen_nzprivkey, key->der_nzprivkey,
                       &enclen, &enc);
  if (st == NZERROR_OK) st = nziokhsk_help_store_key(ctx, mctx, &key->owner_nzprivkey, enc, enclen);
  if (enc != nullptr) nzumfree(ctx, reinterpret_cast<void **>(&enc));
  return st;
}

nzerror nziokretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *key, nzirrecl *records) {
  if (ctx == nullptr || records == nullptr) return NZERROR_RIO_RECORD;
  if (mctx == nullptr || nziok_conn(mctx) == nullptr || key == nullptr || key->count_nzikcd == 0 ||
      key->fields_nzikcd[0].kind_nzikfld != NZIK_KEY_OWNER)
    return NZERROR_RIO_RETRIEVE;
  const nzikfld &owner = key->fields_nzikcd[0];
  uint8_t *buf = nullptr;
  nzerror st = nzdoclb_create_long_buffer(ctx, &buf, kNziokRoom);
  int32_t rc = 0;
  if (st == NZERROR_OK &&
      nzdovxdtk(ctx, nziok_conn(mctx), &rc, "begin :one := vkf.get_subject_priv_key(:two); end;",
                NZDO_BIND_LONG, buf, NZDO_BIND_TEXT_IN, owner.bytes_nzikfld, owner.len_nzikfld,
                NZDO_BIND_END) != NZDO_OK)
    st = NZERROR_OBJECT_GET_FAILED;
  uint32_t len = 0;
  if (st == NZERROR_OK) {
    memcpy(&len, buf, sizeof len);
    if (len > kNziokRoom) st = NZERROR_OUTPUT_BUFFER_TOO_SMALL;
  }
  nzprivkey *out = nullptr;
  if (st == NZERROR_OK) st = nzdkcvk_create_privatekey(ctx, &out);
  if (st == NZERROR_OK && len != 0)
    st = nzdksvber_set_privatekey_BER(ctx, out, buf + sizeof(uint32_t), len);
  if (buf != nullptr) {
    nzk_wipe(buf, size_t{kNziokRoom} + sizeof(uint32_t));
    nzumfree(ctx, reinterpret_cast<void **>(&buf));
  }
  if (st != NZERROR_OK) {
    (void)nzdkdvk_destroy_privatekey(ctx, &out);
    return st;
  }
  records->count_nzirrecl = 1;
  records->records_nzirrecl = out;
  return NZERROR_OK;
}

}  // extern "C"
