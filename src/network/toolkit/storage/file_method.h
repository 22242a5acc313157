// The file storage method: one security file per object kind, its full
// name the method data of the source. Each row of the method's table
// stores and retrieves one kind; the records of the kinds that have no
// record of their own elsewhere are given here.
//
// A source opened to truncate (mode 33) is written to a new file beside
// the target, 0600, that replaces the target when the source closes, and
// only when every store through it succeeded: a refused or failing store
// leaves the wallet's file as it was.
#ifndef MORVEX_NETWORK_TOOLKIT_FILE_METHOD_H
#define MORVEX_NETWORK_TOOLKIT_FILE_METHOD_H

#include "network/toolkit/storage/repository.h"

#ifdef __cplusplus
extern "C" {
#endif

// Largest field a retrieve reads, and the buffer of a trust point's DER.
#define NZIF_FIELD_MAX 2048u
#define NZIF_TRUST_DER_MAX 1000u
// Most records a wallet-entries or request retrieve gathers.
#define NZIF_LIST_MAX 100u

// A wallet entry (row 1).
typedef struct nzifwent {
  uint32_t tag_nzifwent;
  uint32_t len_nzifwent;
  uint8_t *bytes_nzifwent;
} nzifwent;

// Plain bytes (row 7).
typedef struct nzifbytes {
  uint8_t *bytes_nzifbytes;
  uint32_t len_nzifbytes;
} nzifbytes;

// The operations of every row.
nzerror nzifcopen(nzctx *ctx, nzdpmctx *mctx);
nzerror nzifwopen(nzctx *ctx, nzdpmctx *mctx);
nzerror nzifropen(nzctx *ctx, nzdpmctx *mctx);
nzerror nzifkeopen(nzctx *ctx, nzdpmctx *mctx);
nzerror nziftopen(nzctx *ctx, nzdpmctx *mctx);
nzerror nzifkcopen(nzctx *ctx, nzdpmctx *mctx);
nzerror nzifteopen(nzctx *ctx, nzdpmctx *mctx);
nzerror nzifgopen(nzctx *ctx, nzdpmctx *mctx);
// Closes the source: 28775 without a context or stream.
nzerror nzifcclose(nzctx *ctx, nzdpmctx *mctx);
// Nothing to do; 0.
nzerror nzifcupdate(nzctx *ctx, nzdpmctx *mctx);

nzerror nzifcstore(nzctx *ctx, nzdpmctx *mctx, nzirrecl *records);
nzerror nzifcretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *key, nzirrecl *records);
nzerror nzifwstore(nzctx *ctx, nzdpmctx *mctx, nzirrecl *records);
nzerror nzifwretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *key, nzirrecl *records);
nzerror nzifrstore(nzctx *ctx, nzdpmctx *mctx, nzirrecl *records);
nzerror nzifrretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *key, nzirrecl *records);
nzerror nzifkestore(nzctx *ctx, nzdpmctx *mctx, nzirrecl *records);
nzerror nzifkeretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *key, nzirrecl *records);
nzerror nziftstore(nzctx *ctx, nzdpmctx *mctx, nzirrecl *records);
nzerror nziftretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *key, nzirrecl *records);
nzerror nzifkcstore(nzctx *ctx, nzdpmctx *mctx, nzirrecl *records);
nzerror nzifkcretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *key, nzirrecl *records);
nzerror nziftestore(nzctx *ctx, nzdpmctx *mctx, nzirrecl *records);
nzerror nzifteretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *key, nzirrecl *records);
nzerror nzifgstore(nzctx *ctx, nzdpmctx *mctx, nzirrecl *records);
nzerror nzifgretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *key, nzirrecl *records);

// 1 when the wallet entry's tag matches the key: every field of kind 9
// whose first four bytes, read in host order, equal the tag.
int32_t nzifwcmk_check_match_kd(nzctx *ctx, const nzikcd *key, uint32_t tag);
// Every request matches; 1.
int32_t nzifrcmk_check_match_kd(nzctx *ctx, const nzikcd *key);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_FILE_METHOD_H
