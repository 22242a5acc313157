// The key records in which the toolkit carries RSA keys between its layers
// as DER bytes, and their operations: create, copy, destroy, the public
// key out of a certificate, a private key's DER in and out (the path
// through which the security-server adapter moves it through shared
// memory), key pairs, and the storage calls for encrypted private keys.
//
// A private-key record's DER is at most NZ_PRIVKEY_DER_MAX bytes: setting
// or copying a longer one is refused.
#ifndef MORVEX_NETWORK_TOOLKIT_KEY_RECORDS_H
#define MORVEX_NETWORK_TOOLKIT_KEY_RECORDS_H

#include "network/toolkit/common/toolkit.h"

#ifdef __cplusplus
extern "C" {
#endif

// Largest DER of a private key the toolkit keeps.
#define NZ_PRIVKEY_DER_MAX 2048u

// A public key: an X.509 SubjectPublicKeyInfo in DER.
typedef struct nzpubkey {
  uint8_t *der_nzpubkey;
  uint32_t derlen_nzpubkey;
} nzpubkey;

// A private key: a PKCS #8 PrivateKeyInfo holding an RSA private key, with
// the owner's name and the password under which storage methods encrypt it.
typedef struct nzprivkey {
  uint8_t *der_nzprivkey;
  uint32_t derlen_nzprivkey;
  nzstring owner_nzprivkey;
  nzstring password_nzprivkey;
} nzprivkey;

struct nzcertctx;
struct nzuserinfo;

// A new cleared record: 28751 without a context (no record then).
nzerror nzdkcvk_create_privatekey(nzctx *ctx, nzprivkey **out);
nzerror nzdkcuk_create_publickey(nzctx *ctx, nzpubkey **out);
// Frees the record with all it holds (secrets wiped) and nulls the
// pointer: 28758 without a context, 0 for a null address or record.
nzerror nzdkdvk_destroy_privatekey(nzctx *ctx, nzprivkey **key);
nzerror nzdkduk_destroy_publickey(nzctx *ctx, nzpubkey **key);
// Frees the DER, owner's name and password but keeps the record.
nzerror nzdkfsk_free_private_content(nzctx *ctx, nzprivkey *key);
// The DER into buf (size bytes) and its length: 28750 for a null record,
// 28776 when size cannot hold it (nothing written). A length of 0 copies
// nothing.
nzerror nzdkgvber_get_privatekey_BER(nzctx *ctx, const nzprivkey *key, uint8_t *buf,
                                     uint32_t size, uint32_t *len);
// A new copy of the bytes as the record's DER: 28750 for a null record,
// 28788 over NZ_PRIVKEY_DER_MAX bytes, the memory status when the copy
// cannot be made (the record unchanged then).
nzerror nzdksvber_set_privatekey_BER(nzctx *ctx, nzprivkey *key, const uint8_t *der,
                                     uint32_t len);
// A new record with a copy of the source's DER only (neither owner nor
// password): 28751 without a context; 28750 for a null source and 28788
// for a source over NZ_PRIVKEY_DER_MAX bytes, the new empty record
// returned in both cases.
nzerror nzdkvcp_cp_privatekey(nzctx *ctx, nzprivkey **out, const nzprivkey *src);
// The certificate's subject public key into the record: 28750 when it
// cannot be read.
nzerror nzdkguk_getukey(nzctx *ctx, struct nzcertctx *cert, nzpubkey *key);
nzerror nzddrgu_getukey(nzctx *ctx, struct nzcertctx *cert, nzpubkey *key);
// A new key pair into the records, with the seed's bytes (when given) mixed
// into the generator first: 28786 without a context.
nzerror nzdkcuv_create_public_private(nzctx *ctx, nzpubkey *pub, nzprivkey *priv,
                                      const nzstring *seed);
// Storage of encrypted private keys through the data layer's key handle:
// a store leaves the handle open, a look-up (by owner name) closes it after
// itself and hands back the stored nzprivkey. Storage failures come back
// unchanged. Without a data layer these do nothing and give 0.
nzerror nzdksesv_store_enc_private(nzctx *ctx, struct nzuserinfo *owner, nzprivkey *key);
nzerror nzdkgesv_get_enc_private(nzctx *ctx, const nzstring *owner, void **out);
nzerror nzdkgev_get_enc_private(nzctx *ctx, const nzstring *owner, void **out);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_KEY_RECORDS_H
