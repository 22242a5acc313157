// Trust points: certificates a wallet trusts as they are. A list owns its
// certificate contexts; it is made with a count of empty contexts that a
// reader fills in place.
#ifndef MORVEX_NETWORK_TOOLKIT_TRUST_POINTS_H
#define MORVEX_NETWORK_TOOLKIT_TRUST_POINTS_H

#include "network/toolkit/certs/certificate.h"

#ifdef __cplusplus
extern "C" {
#endif

// Size of the area each list owns.
#define NZDTT_AREA 32u

// A trust-point list.
typedef struct nzdttlst {
  void *block_nzdttlst;           // a block owned by the list; null at creation
  uint32_t count_nzdttlst;        // number of trust points
  nzcertctx **certs_nzdttlst;     // one certificate context per trust point
  uint8_t *area_nzdttlst;         // NZDTT_AREA bytes owned by the list
} nzdttlst;

// A list of count empty certificate contexts. Stops at the first failing
// allocation and returns its status with the list made so far (its count
// then says how many contexts it holds).
nzerror nzdttct_create_trustpts(nzctx *ctx, nzdttlst **out, uint32_t count);
// Frees the list with every certificate and clears *list: 28771 without a
// context, 0 for a null list.
nzerror nzdttft_free_trustpts(nzctx *ctx, nzdttlst **list);

// A list of one trust point: the repository certificate (read with the
// database source), its DER kept encrypted under the key record's
// password. 28751 without an output, 28788 without a key record; the
// first failing step's status.
nzerror nzdttgs_get_trustpoints(nzctx *ctx, nzdttlst **out, const nzprivkey *key,
                                const nzdcdbsrc *src);
// The encrypted trust points stored for the subject (the object the
// storage method makes, a trust-point list): 28805 without a context, 0
// and nothing without a data layer, the storage status otherwise.
nzerror nzdttge_get_enc_tps(nzctx *ctx, const nzstring *subject, void **out);

// Work area of a DER comparison: a longer certificate is refused.
#define NZDTT_COMPARE_AREA 3000u

// 0 when the certificate is byte for byte one of the wallet's trust
// points; 28791 when none matches (or the wallet has none); the status of
// reading the wallet's trust points or a DER otherwise.
nzerror nzdttct_check_trustpoint(nzctx *ctx, nzcertctx *cert);
// 0 when the certificate is byte for byte one of the wallet's proxy
// points (the peers it trusts to act for other users); 28791 otherwise,
// and whenever the wallet has no proxy points or they cannot be read.
nzerror nzdttcp_check_proxy(nzctx *ctx, nzcertctx *cert);
// Whether the peer's certificate is acceptable: 0 when it is one of the
// wallet's trust points, or when it is byte for byte the certificate the
// certificate repository holds for its subject; 28791 otherwise (and
// whenever the repository may not be asked or has none). The own
// certificate does not vouch for the peer: a peer passes on its own.
nzerror nzdcvc_verify_cert(nzctx *ctx, nzcertctx *own, nzcertctx *peer, void *ignored);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_TRUST_POINTS_H
