// The database storage method's rows (the repository's nzitzel table): each
// row runs its blocks on the security server's connection. The update,
// delete and control slots do nothing and give 0.
#ifndef MORVEX_NETWORK_TOOLKIT_DATABASE_METHOD_H
#define MORVEX_NETWORK_TOOLKIT_DATABASE_METHOD_H

#include "morvex/cursor.h"
#include "network/toolkit/storage/repository.h"

#ifdef __cplusplus
extern "C" {
#endif

// Logs on (28800 without a method context; the log-on's status, the
// connection's areas freed, when it fails) and enables the database's
// output.
nzerror nziocopen(nzctx *ctx, nzdpmctx *mctx);
nzerror nziocclose(nzctx *ctx, nzdpmctx *mctx);
nzerror nziocupdate(nzctx *ctx, nzdpmctx *mctx);
// Stores the first certificate of the list with its subject, label, type
// name and validity: 28812 for no certificate, 28805 without a connection,
// 28754 when the block fails.
nzerror nziocstore(nzctx *ctx, nzdpmctx *mctx, nzirrecl *records);
// The certificate of the key's subject (kind 2 or 3) and type name (kind
// 0): 28755 when the key lacks either or the block fails, 28776 when the
// database returns more than 2048 bytes.
nzerror nziocretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *key, nzirrecl *records);
// The root (kind NZIR_ROOT_CERT) or repository certificate.
nzerror nziocretrieve_type(nzctx *ctx, nzdpmctx *mctx, uint32_t kind, nzirrecl *records);
nzerror nzioctretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *key, nzirrecl *records);
nzerror nziocrretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *key, nzirrecl *records);

// The attribute row: open as the certificate rows (28812 without a
// toolkit context); a store runs one block per element (28754 at the first
// failure); a retrieve fills the record from the roles cursor (28771
// without a connection, 28794, 28792 and 28795 for the failing stages).
nzerror nzioaopen(nzctx *ctx, nzdpmctx *mctx);
nzerror nzioastore(nzctx *ctx, nzdpmctx *mctx, nzirrecl *records);
nzerror nzioaretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *key, nzirrecl *records);

// The private-key row: open connects only (28812 without a toolkit
// context); a store encrypts the record's key under its password and sends
// it with the owner's name (28812 without a record, 28805 without a
// connection, 28754 when the block fails); a retrieve by the key's first
// field, which must name the owner (kind 3; else 28805), hands back a new
// record with the bytes still encrypted (28776 past 2048 bytes).
nzerror nziokopen(nzctx *ctx, nzdpmctx *mctx);
nzerror nziokstore(nzctx *ctx, nzdpmctx *mctx, nzirrecl *records);
nzerror nziokretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *key, nzirrecl *records);

// The trust-point rows (plain and encrypted alike): open as the
// certificate rows; a store sends the list's own block as a text (empty
// when it has none) and its first certificate's encrypted DER (28812
// without a list, 28805 without a connection or without encrypted bytes,
// 28754 when the block fails); a retrieve by the key's subject (kind 2;
// else 28805) hands back a list of one trust point holding the encrypted
// bytes (28755 when the block fails, 28776 past 2048 bytes).
nzerror nziotopen(nzctx *ctx, nzdpmctx *mctx);
nzerror nziotstore(nzctx *ctx, nzdpmctx *mctx, nzirrecl *records);
nzerror nziotretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *key, nzirrecl *records);

// The certificate-request row: open connects only (28800 without a method
// context); a store runs one block per request record (28812 without
// records, 28806 without a connection, 28754 at the first failing block);
// a retrieve names the request by the key's first field when it is of
// kind 13 and hands back one new record (28805 without a key, 28755 when
// the block fails, 28776 for a DER past 2048 bytes or an identifier past
// 16).
nzerror nzioropen(nzctx *ctx, nzdpmctx *mctx);
nzerror nziorstore(nzctx *ctx, nzdpmctx *mctx, nzirrecl *records);
nzerror nziorretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *key, nzirrecl *records);

// One output column of a cursor at position, defined through the cursor
// calls as an integer or as a text of size bytes whose returned length
// goes to *returned; neither has an indicator. 28793 when the definition
// fails.
nzerror nzioabi_bind_int(nzctx *ctx, cda_def *cursor, int32_t position, int32_t *value);
nzerror nzioabb_bind_buffer(nzctx *ctx, cda_def *cursor, int32_t position, char *buffer,
                            uint32_t size, uint16_t *returned);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_DATABASE_METHOD_H
