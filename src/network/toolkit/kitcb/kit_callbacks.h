// The callbacks the toolkit hands the kit's certificate layer: a stream
// over a growing memory buffer, through which certificate requests are
// written and read, and a small in-memory database of certificates and key
// pairs in which the kit finds an issuer's private key by its public key.
// The database lives in the crypto driver context for the life of a
// toolkit context; it holds at most five certificates and five key pairs
// and refuses more (existing entries stay).
//
// The callbacks answer with the kit's status values below; the toolkit-side
// functions answer with nzerror codes.
#ifndef MORVEX_NETWORK_TOOLKIT_KIT_CALLBACKS_H
#define MORVEX_NETWORK_TOOLKIT_KIT_CALLBACKS_H

#include "network/toolkit/common/toolkit.h"
#include "network/toolkit/keys/key_records.h"
#include "network/toolkit/kit/kit.h"

#ifdef __cplusplus
extern "C" {
#endif

// Status values of the callbacks (the kit's own).
enum {
  NZDUCK_MEMORY = 256,   // memory exhausted (traced by the request reader)
  NZDUCK_NOMEM = 275,    // memory exhausted, or the database is full, while inserting
  NZDUCK_END = 280,      // end of the stream's data
  NZDUCK_NOGROW = 290,   // the stream failed to grow (also traced for a failing read)
  NZDUCK_NOKEY = 300,    // private key not found
  NZDUCK_TOOLONG = 305,  // a request longer than NZDUCK_REQUEST_MAX (traced)
};

#define NZDUCK_SLOTS 5
// Longest certificate request the reader takes, and its piece size.
#define NZDUCK_REQUEST_MAX 32767u
#define NZDUCK_READ_PIECE 1000u
// A certificate inserted with this flag bit is not stored.
#define NZDUCK_HIDDEN 0x2u

// The stream handle: a growing buffer and a read position.
typedef struct nzduckhdl {
  nzctx *ctx_nzduckhdl;
  uint8_t *buf_nzduckhdl;  // null until the first write
  uint32_t len_nzduckhdl;
  uint32_t pos_nzduckhdl;
} nzduckhdl;

// The stream record handed to the kit, in the kit's order.
typedef struct nzduckio {
  void *reserved0_nzduckio[2];
  nzkstream_read read_nzduckio;
  nzkstream_rewind rewind_nzduckio;
  nzkstream_write write_nzduckio;
  nzduckhdl *handle_nzduckio;
  void *reserved1_nzduckio;
} nzduckio;

// A certificate slot: copies of the issuer name, serial number and subject
// name (DER), a flags word and the kit's certificate object.
typedef struct nzduckcert {
  uint32_t issuerlen_nzduckcert;
  uint8_t *issuer_nzduckcert;
  uint32_t seriallen_nzduckcert;
  uint8_t *serial_nzduckcert;
  uint32_t subjectlen_nzduckcert;
  uint8_t *subject_nzduckcert;
  uint32_t flags_nzduckcert;
  void *cert_nzduckcert;
} nzduckcert;

// A key slot: copies of the public and private key DER.
typedef struct nzduckkey {
  uint32_t publen_nzduckkey;
  uint8_t *pub_nzduckkey;
  uint32_t privlen_nzduckkey;
  uint8_t *priv_nzduckkey;
} nzduckkey;

// The database. Slots fill in order; the counts say how many are used.
typedef struct nzduckdb {
  nzctx *ctx_nzduckdb;
  uint32_t ncerts_nzduckdb;
  uint32_t nkeys_nzduckdb;
  nzduckcert certs_nzduckdb[NZDUCK_SLOTS];
  nzduckkey keys_nzduckdb[NZDUCK_SLOTS];
} nzduckdb;

// The database callbacks, as the kit calls them (db is the database).
typedef int32_t (*nzduck_insertcert_fn)(const uint8_t *issuer, uint32_t issuerlen,
                                        const uint8_t *serial, uint32_t seriallen,
                                        const uint8_t *subject, uint32_t subjectlen,
                                        const nzklist *entry, void *db);
typedef int32_t (*nzduck_insertcrl_fn)(const uint8_t *issuer, uint32_t issuerlen,
                                       const nzklist *entry, void *db);
typedef int32_t (*nzduck_insertvkey_fn)(const uint8_t *pub, uint32_t publen, const uint8_t *priv,
                                        uint32_t privlen, void *db);
typedef int32_t (*nzduck_certbyserial_fn)(nzklist *result, const uint8_t *issuer,
                                          uint32_t issuerlen, const uint8_t *serial,
                                          uint32_t seriallen, void *db);
typedef int32_t (*nzduck_certsbysubject_fn)(nzklist *result, const uint8_t *subject,
                                            uint32_t subjectlen, void *db);
typedef int32_t (*nzduck_crlbytime_fn)(nzklist *result, const uint8_t *issuer, uint32_t issuerlen,
                                       uint32_t time, void *db);
typedef int32_t (*nzduck_selectvkey_fn)(uint8_t *buf, uint32_t size, uint32_t *len,
                                        const uint8_t *pub, uint32_t publen, void *db);

// The database callback record handed to the kit, in the kit's order.
typedef struct nzduckops {
  nzduck_insertcert_fn insertcert_nzduckops;
  nzduck_insertcrl_fn insertcrl_nzduckops;
  nzduck_insertvkey_fn insertvkey_nzduckops;
  nzduck_certbyserial_fn certbyserial_nzduckops;
  nzduck_certsbysubject_fn certsbysubject_nzduckops;
  nzduck_crlbytime_fn crlbytime_nzduckops;
  nzduck_selectvkey_fn selectvkey_nzduckops;
  nzduckdb *db_nzduckops;
  void *reserved_nzduckops;
} nzduckops;

// --- The memory stream (memory_stream.cpp) ---

nzerror nzducki_initio(nzctx *ctx, nzduckio *io);
nzerror nzduckj_deinitio(nzctx *ctx, nzduckio *io);
// Copies up to max bytes from the read position; 280 when none remain.
int32_t nzduck0_read(uint8_t *buf, uint32_t *count, uint32_t max, void *handle);
int32_t nzduck1_beginning(void *handle);
// Appends the bytes; 290 when the buffer cannot grow.
int32_t nzduck2_write(const uint8_t *data, uint32_t len, void *handle);
// The whole stream as one new block (at most 32767 bytes); 28750 on any
// failure, with the outputs null and 0.
nzerror nzduckr_read_certreq(nzctx *ctx, nzduckio *io, uint8_t **out, uint32_t *len);
nzerror nzduckw_write_certreq(nzctx *ctx, nzduckio *io, const uint8_t *data, uint32_t len);

// --- The in-memory database (certificate_db.cpp) ---

int32_t nzduck3_insertcert(const uint8_t *issuer, uint32_t issuerlen, const uint8_t *serial,
                           uint32_t seriallen, const uint8_t *subject, uint32_t subjectlen,
                           const nzklist *entry, void *db);
int32_t nzduck4_insertcrl(const uint8_t *issuer, uint32_t issuerlen, const nzklist *entry,
                          void *db);
int32_t nzduck5_insertvkey(const uint8_t *pub, uint32_t publen, const uint8_t *priv,
                           uint32_t privlen, void *db);
int32_t nzduck6_certbyserial(nzklist *result, const uint8_t *issuer, uint32_t issuerlen,
                             const uint8_t *serial, uint32_t seriallen, void *db);
int32_t nzduck7_certsbysubject(nzklist *result, const uint8_t *subject, uint32_t subjectlen,
                               void *db);
int32_t nzduck8_crlbytime(nzklist *result, const uint8_t *issuer, uint32_t issuerlen,
                          uint32_t time, void *db);
// The first matching slot's private key DER into buf (size bytes): 300 when
// no slot matches, 275 when the key does not fit.
int32_t nzduck9_selectvkey(uint8_t *buf, uint32_t size, uint32_t *len, const uint8_t *pub,
                           uint32_t publen, void *db);

nzerror nzduckd_initdb(nzctx *ctx, nzduckops *ops);
nzerror nzduckt_deinitdb(nzctx *ctx, nzduckops *ops);
// Copies a key pair into the next key slot; 28750 when the database is
// full or a copy cannot be made.
nzerror nzducka_addkey(nzctx *ctx, const nzpubkey *pub, const nzprivkey *priv);
struct nzcertctx;
// The private key stored for a certificate's public key into the record;
// 28761 when no key slot holds it.
nzerror nzduckb_getvkey(nzctx *ctx, struct nzcertctx *cert, nzprivkey *priv);
// The private key stored for a public key (DER) into the record; 28761
// when no slot holds it.
nzerror nzduck_find_privatekey(nzctx *ctx, const uint8_t *pub, uint32_t publen, nzprivkey *priv);
// A copy of the first key slot's private key DER; with no key stored the
// length is 0 and the result 28757.
nzerror nzduckv_get_privatekey(nzctx *ctx, uint8_t **out, uint32_t *len);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_KIT_CALLBACKS_H
