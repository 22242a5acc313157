// The method tables of the storage repository: the kinds each method keeps
// and one row of operations per kind.
//
// Every row of the database method runs its blocks on the security
// server's connection.
#include "network/toolkit/database/database_method.h"
#include "network/toolkit/storage/file_method.h"
#include "network/toolkit/storage/repository.h"

namespace {

// A row of the file method: update, delete and control do nothing.
#define NZIF_ROW(prefix)                                                             \
  {prefix##store, prefix##retrieve, nzifcupdate, nzifcupdate, nzifcupdate, prefix##open, \
   nzifcclose}

// A certificate row of the database method: update, delete and control do
// nothing.
#define NZIO_CERT_ROW(retrieve)                                                       \
  {nziocstore, retrieve, nziocupdate, nziocupdate, nziocupdate, nziocopen, nziocclose}

// The trust-point rows (plain and encrypted) of the database method.
constexpr nzitrow kTrustPoints = {nziotstore,  nziotretrieve, nziocupdate, nziocupdate,
                                  nziocupdate, nziotopen,     nziocclose};

// The certificate-request row of the database method.
constexpr nzitrow kRequests = {nziorstore,  nziorretrieve, nziocupdate, nziocupdate,
                               nziocupdate, nzioropen,     nziocclose};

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
                                    NZIO_CERT_ROW(nziocrretrieve), kTrustPoints,
                                    kTrustPoints, kRequests, kKeys, kAttributes};

}  // extern "C"
