// Wallet file operations: the certificate exported as DER or as PEM text
// through the file method, and the trimming of a typed reply.
#ifndef MORVEX_NETWORK_TOOLKIT_WALLET_FILES_H
#define MORVEX_NETWORK_TOOLKIT_WALLET_FILES_H

#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/certs/trust_points.h"
#include "network/toolkit/data/security_params.h"
#include "network/toolkit/storage/repository.h"

#ifdef __cplusplus
extern "C" {
#endif

// The default wallet's files, located by the "vkf.source.my_wallet"
// parameter (a source of another method: that lookup's status, or 28769).
// Each call closes what it opened and reports the first failure.
//
// The wallet's certificate.
nzerror nzihcwg_wallet_get(nzctx *ctx, void *ignored, nzcertctx **out, void *ignored4);
nzerror nzihcws_wallet_store(nzctx *ctx, nzcertctx *cert);
// The wallet's private key: stored as it is (its bytes encrypted already);
// read back and decrypted with the identity's password, the plain bytes in
// place of the encrypted ones.
nzerror nzihkwg_wallet_get(nzctx *ctx, const nzuserinfo *identity, nzprivkey **out);
nzerror nzihkws_wallet_store(nzctx *ctx, const nzstring *owner, nzprivkey *key);
// The wallet's clear private key.
nzerror nzihkcwg_wallet_get(nzctx *ctx, void *ignored, nzprivkey **out);
nzerror nzihkcws_wallet_store(nzctx *ctx, const nzstring *owner, nzprivkey *key);
// Trust points in the named file, or the wallet's when file is null.
nzerror nzihtwg_wallet_get(nzctx *ctx, const nzstring *file, nzdttlst **out);
nzerror nzihtws_wallet_store(nzctx *ctx, const nzstring *file, nzdttlst *list);
// The wallet's proxy points: the certificates of the peers the wallet
// trusts to act for other users, kept apart from the trust points so that
// a certificate trusted to log on as itself is not thereby trusted to
// forward another's.
nzerror nzihpwg_wallet_get_proxies(nzctx *ctx, nzdttlst **out);
nzerror nzihpws_wallet_store_proxies(nzctx *ctx, nzdttlst *list);
// Encrypted trust points: each certificate's DER decrypted with the
// password and read into its context (28750 when it is no certificate).
nzerror nzihtge_wallet_get_encrypted_trustpoints(nzctx *ctx, const nzstring *file,
                                                 const nzstring *password, nzdttlst **out);
nzerror nzihtse_wallet_store_encrypted_trustpoint(nzctx *ctx, const nzstring *file,
                                                  nzdttlst *list);

// The one object of the kind in the named file, read only: 28805 when the
// file holds none, 28784 for no file name.
nzerror nzihgo_get_object(nzctx *ctx, const nzstring *file, uint32_t kind, void **out);

// Stores the encrypted key record, or the list of encrypted trust points,
// to a source the parameters located (file or database; a source of
// another method is left alone and gives 0). The source is written from
// its start, not truncated.
nzerror nzihksek_store_enc_key(nzctx *ctx, const nzdcpsrc *src, nzprivkey *key);
nzerror nzihtset_store_enc_trustpoint(nzctx *ctx, const nzdcpsrc *src, nzdttlst *list);
// Stores the trust points in the trust-point file of the wallet the
// locator names: 28751 without a context, locator or list; the locator's
// status when it names no wallet directory.
nzerror nzihtts_toolkit_store(nzctx *ctx, const char *locator, uint32_t locatorlen,
                              nzdttlst *list);
// Prints message msgno of the toolkit's facility and reads one reply line
// (at most 3000 bytes) from standard input. The trimmed reply becomes a
// new text in *out; an empty reply leaves *out as it was and gives 0;
// unbalanced quotes print message 11101 and give 28764. A reply that
// cannot be kept prints "ZEL-<status>" and gives that status when report
// is set, else 0.
nzerror nzihgf_get_field(nzctx *ctx, int32_t msgno, nzstring *out, int32_t report);

// Writes the certificate's DER as it is to the file the descriptor names
// (truncated first).
nzerror nzihcber_ber_store(nzctx *ctx, void *ignored, nzirad *descriptor, nzcertctx *cert);
// Writes the certificate as PEM text: the BEGIN line, the DER in base64 on
// one unbroken line, the END line, each ended by a line end.
nzerror nzihc64s_64_store(nzctx *ctx, void *ignored, nzirad *descriptor, nzcertctx *cert);
// Trims a reply in place of its length: leading blanks, then leading
// single quotes (counted), trailing blanks, then trailing single quotes
// (each taking one off the count). The count: 0 when the quotes balance.
// *text moves past what was skipped; *len shrinks.
int32_t nzihga_get_arg(const char **text, uint32_t *len);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_WALLET_FILES_H
