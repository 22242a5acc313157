// The method tables of the storage repository: the kinds each method keeps
// and one row of operations per kind.
//
// The database method's certificate, private-key and attribute rows run
// their blocks on the security server's connection. Its other rows are not built yet: their open answers
// 28800 (the repository cannot open a source of that row), so no other
// operation of those rows is reached; those answer 28841 (not available)
// and touch nothing, and a close has nothing to release.
#include "network/toolkit/database/database_method.h"
#include "network/toolkit/storage/file_method.h"
#include "network/toolkit/storage/repository.h"

namespace {

nzerror nzit_unbuilt_store(nzctx *, nzdpmctx *, nzirrecl *) { return NZERROR_UNSUPPORTED; }
nzerror nzit_unbuilt_retrieve(nzctx *, nzdpmctx *, nzikcd *, nzirrecl *) {
  return NZERROR_UNSUPPORTED;
}
nzerror nzit_unbuilt_operation(nzctx *, nzdpmctx *) { return NZERROR_UNSUPPORTED; }
nzerror nzit_unbuilt_open(nzctx *, nzdpmctx *) { return NZERROR_RIO_OPEN; }
nzerror nzit_unbuilt_close(nzctx *, nzdpmctx *) { return NZERROR_OK; }

// A row of the file method: update, delete and control do nothing.
#define NZIF_ROW(prefix)                                                             \
  {prefix##store, prefix##retrieve, nzifcupdate, nzifcupdate, nzifcupdate, prefix##open, \
   nzifcclose}

// A certificate row of the database method: update, delete and control do
// nothing.
#define NZIO_CERT_ROW(retrieve)                                                       \
  {nziocstore, retrieve, nziocupdate, nziocupdate, nziocupdate, nziocopen, nziocclose}

// A row whose method is not built.
constexpr nzitrow kUnbuilt = {nzit_unbuilt_store,     nzit_unbuilt_retrieve,
                              nzit_unbuilt_operation, nzit_unbuilt_operation,
                              nzit_unbuilt_operation, nzit_unbuilt_open,
                              nzit_unbuilt_close};

// The private-key row of the database method.
constexpr nzitrow kKeys = {nziokstore,  nziokretrieve, nziocupdate, nziocupdate,
                           nziocupdate, nziokopen,     nziocclose};

// The attribute row of the database method.
constexpr nzitrow kAttributes = {nzioastore,  nzioaretrieve, nziocupdate, nziocupdate,
                                 nziocupdate, nzioaopen,     nziocclose};

}  // namespace

extern "C" {

const uint32_t nzitfoi[NZIT_ROWS + 1] = {
    NZIR_CERTIFICATE,  NZIR_WALLET,         NZIR_CERT_REQUEST,     NZIR_ENCRYPTED_KEY,
    NZIR_TRUST_POINTS, NZIR_CLEAR_KEY,      NZIR_ENC_TRUST_POINTS, NZIR_PLAIN_BYTES,
    0};
const uint32_t nzitooi[NZIT_ROWS + 1] = {
    NZIR_CERTIFICATE,      NZIR_ROOT_CERT,    NZIR_REPOSITORY_CERT, NZIR_TRUST_POINTS,
    NZIR_ENC_TRUST_POINTS, NZIR_CERT_REQUEST, NZIR_ENCRYPTED_KEY,   NZIR_ATTRIBUTES,
    0};
const uint32_t nzitfc = NZIT_ROWS;
const uint32_t nzitoc = NZIT_ROWS;

// Rows in the order of nzitfoi: certificates, wallet entries, certificate
// requests, encrypted keys, trust points, clear keys, encrypted trust
// points, plain bytes.
const nzitrow nzitfil[NZIT_ROWS] = {NZIF_ROW(nzifc),  NZIF_ROW(nzifw),  NZIF_ROW(nzifr),
                                    NZIF_ROW(nzifke), NZIF_ROW(nzift),  NZIF_ROW(nzifkc),
                                    NZIF_ROW(nzifte), NZIF_ROW(nzifg)};
// Rows in the order of nzitooi: subject, root and repository certificates,
// trust points, encrypted trust points, certificate requests, encrypted
// keys, attributes.
const nzitrow nzitzel[NZIT_ROWS] = {NZIO_CERT_ROW(nziocretrieve), NZIO_CERT_ROW(nzioctretrieve),
                                    NZIO_CERT_ROW(nziocrretrieve), kUnbuilt,
                                    kUnbuilt, kUnbuilt, kKeys, kAttributes};

}  // extern "C"
