// Wallet file operations: the certificate exported as DER or as PEM text
// through the file method, and the trimming of a typed reply.
#ifndef MORVEX_NETWORK_TOOLKIT_WALLET_FILES_H
#define MORVEX_NETWORK_TOOLKIT_WALLET_FILES_H

#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/storage/repository.h"

#ifdef __cplusplus
extern "C" {
#endif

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
