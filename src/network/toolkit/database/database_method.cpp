// The database storage method's certificate rows: subject, root and
// repository certificates kept in the security server's database through
// the packages vkf (reading) and vkfadmin (writing), one block a request
// on the security server's connection. The certificate's DER travels in a
// long buffer; what the database hands back is outside input, and a length
// past the buffer's room is refused.
#include <string.h>
#include <time.h>

#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/database/database_method.h"
#include "network/toolkit/database/server_connection.h"

namespace {

constexpr uint32_t kNziocRoom = NZDC_COPY_AREA;
constexpr uint32_t kNziocTextOut = 2048;

nzdoconn *nzioc_conn(nzdpmctx *mctx) { return static_cast<nzdoconn *>(mctx->mctx_nzdpmctx); }

// The length word of a long buffer, as the database left it.
uint32_t nzioc_long_length(const uint8_t *buf) {
  uint32_t len = 0;
  memcpy(&len, buf, sizeof len);
  return len;
}

// A certificate context from the DER the long buffer holds: 28776 when the
// database returned more than the buffer's room.
nzerror nzioc_decode(nzctx *ctx, const uint8_t *longbuf, nzirrecl *records) {
  const uint32_t len = nzioc_long_length(longbuf);
  if (len > kNziocRoom) return NZERROR_OUTPUT_BUFFER_TOO_SMALL;
  nzcertctx *cert = nullptr;
  nzerror st = nzdcccx_create_certctx(ctx, &cert);
  if (st == NZERROR_OK) st = nzddrdc_DER_to_cert(ctx, longbuf + sizeof(uint32_t), len, cert);
  if (st != NZERROR_OK) {
    (void)nzdcfcx_free_cert_ctx(ctx, &cert);
    return st;
  }
  records->count_nzirrecl = 1;
  records->records_nzirrecl = cert;
  return NZERROR_OK;
}

// The last field of a kind (or of either of two kinds) in the key.
const nzikfld *nzioc_field(const nzikcd *key, uint32_t kind, uint32_t other) {
  const nzikfld *found = nullptr;
  for (uint32_t i = 0; i < key->count_nzikcd; ++i)
    if (key->fields_nzikcd[i].kind_nzikfld == kind || key->fields_nzikcd[i].kind_nzikfld == other)
      found = &key->fields_nzikcd[i];
  return found;
}

// A time as the blocks write it: day-month-year hour:minute:second, GMT.
void nzioc_time_text(uint32_t seconds, char *text, size_t size) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  gmtime_r(&t, &tm);
  snprintf(text, size, "%02d-%02d-%04d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
           tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

extern "C" {

nzerror nziocopen(nzctx *ctx, nzdpmctx *mctx) {
  if (mctx == nullptr) return NZERROR_RIO_OPEN;
  const nzerror st = nzdocon(ctx, mctx);
  if (st != NZERROR_OK) {
    // The repository drops a context whose open failed: its areas go now.
    nzdoconn *conn = nzioc_conn(mctx);
    nzdofree(ctx, &conn);
    mctx->mctx_nzdpmctx = nullptr;
    return st;
  }
  int32_t rc = 0;
  (void)nzdovxdtk(ctx, nzioc_conn(mctx), &rc, "begin dbms_output.enable(10000); end;",
                  NZDO_BIND_END);
  return NZERROR_OK;
}

nzerror nziocclose(nzctx *ctx, nzdpmctx *mctx) { return nzdodis(ctx, mctx); }

nzerror nziocupdate(nzctx *, nzdpmctx *) { return NZERROR_OK; }

nzerror nziocstore(nzctx *ctx, nzdpmctx *mctx, nzirrecl *records) {
  if (records == nullptr || records->count_nzirrecl == 0 || records->records_nzirrecl == nullptr)
    return NZERROR_RIO_RECORD;
  if (mctx == nullptr || nzioc_conn(mctx) == nullptr) return NZERROR_RIO_RETRIEVE;
  auto *cert = static_cast<nzcertctx *>(records->records_nzirrecl);
  if (nzdcec_expand_cert(ctx, cert) != NZERROR_OK || cert->subject_nzcertctx == nullptr)
    return NZERROR_RIO_RECORD;
  const char *type = nullptr;
  nzerror st = nzdcce2s(ctx, cert->type_nzcertctx, &type);
  if (st != NZERROR_OK) return st;
  uint8_t *der = nullptr;
  uint8_t *label = nullptr;
  st = nzdoclb_create_long_buffer(ctx, &der, kNziocRoom);
  uint32_t derlen = 0;
  if (st == NZERROR_OK)
    st = nzdcgb_get_ber(ctx, cert, der + sizeof(uint32_t), kNziocRoom, &derlen);
  const uint32_t labellen = cert->label_nzcertctx.len_nzstring;
  if (st == NZERROR_OK) st = nzdoclb_create_long_buffer(ctx, &label, labellen);
  if (st == NZERROR_OK) {
    memcpy(der, &derlen, sizeof derlen);
    if (labellen != 0) memcpy(label + sizeof(uint32_t), cert->label_nzcertctx.text_nzstring, labellen);
    // Room for any value the fields can hold, not only real dates.
    char from[80], until[80];
    nzioc_time_text(cert->validfrom_nzcertctx, from, sizeof from);
    nzioc_time_text(cert->validuntil_nzcertctx, until, sizeof until);
    const nzstring &subject = cert->subject_nzcertctx->name_nzuserinfo;
    int32_t rc = 0;
    if (nzdovxdtk(ctx, nzioc_conn(mctx), &rc,
                  "begin          vkfadmin.set_subject_cer(:one, :two, :three, :four, :five, "
                  ":six);       end;",
                  NZDO_BIND_TEXT_IN, subject.text_nzstring, subject.len_nzstring, NZDO_BIND_LONG,
                  der, NZDO_BIND_LONG, label, NZDO_BIND_TEXT_IN, type,
                  static_cast<uint32_t>(strlen(type)), NZDO_BIND_TEXT_IN, until,
                  static_cast<uint32_t>(strlen(until)), NZDO_BIND_TEXT_IN, from,
                  static_cast<uint32_t>(strlen(from)), NZDO_BIND_END) != NZDO_OK)
      st = NZERROR_OBJECT_STORE_FAILED;
  }
  if (der != nullptr) nzumfree(ctx, reinterpret_cast<void **>(&der));
  if (label != nullptr) nzumfree(ctx, reinterpret_cast<void **>(&label));
  return st;
}

nzerror nziocretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *key, nzirrecl *records) {
  if (records == nullptr) return NZERROR_RIO_RECORD;
  if (mctx == nullptr || nzioc_conn(mctx) == nullptr || key == nullptr) return NZERROR_RIO_RETRIEVE;
  const nzikfld *type = nzioc_field(key, NZIK_CERT_TYPE, NZIK_CERT_TYPE);
  const nzikfld *subject = nzioc_field(key, NZIK_SUBJECT, NZIK_KEY_OWNER);
  // Both are needed to name a certificate.
  if (type == nullptr || subject == nullptr) return NZERROR_OBJECT_GET_FAILED;
  uint8_t *der = nullptr;
  char *unused = nullptr;
  nzerror st = nzdoclb_create_long_buffer(ctx, &der, kNziocRoom);
  if (st == NZERROR_OK) unused = static_cast<char *>(nzumalloc(ctx, kNziocTextOut, &st));
  if (st == NZERROR_OK) {
    uint16_t unusedlen = 0;
    int32_t rc = 0;
    if (nzdovxdtk(ctx, nzioc_conn(mctx), &rc,
                  "begin          vkf.get_subject_certificate(:one, :two, :three, :four);        "
                  "end;",
                  NZDO_BIND_TEXT_IN, subject->bytes_nzikfld, subject->len_nzikfld,
                  NZDO_BIND_TEXT_IN, type->bytes_nzikfld, type->len_nzikfld, NZDO_BIND_LONG, der,
                  NZDO_BIND_TEXT_OUT, unused, kNziocTextOut, &unusedlen, NZDO_BIND_END) != NZDO_OK)
      st = NZERROR_OBJECT_GET_FAILED;
  }
  if (st == NZERROR_OK) st = nzioc_decode(ctx, der, records);
  if (der != nullptr) nzumfree(ctx, reinterpret_cast<void **>(&der));
  if (unused != nullptr) nzumfree(ctx, reinterpret_cast<void **>(&unused));
  return st;
}

nzerror nziocretrieve_type(nzctx *ctx, nzdpmctx *mctx, uint32_t kind, nzirrecl *records) {
  if (records == nullptr) return NZERROR_RIO_RECORD;
  if (mctx == nullptr || nzioc_conn(mctx) == nullptr) return NZERROR_RIO_RETRIEVE;
  const char *block =
      kind == NZIR_ROOT_CERT
          ? "begin                vkf.get_root_certificate(:one);                end;"
          : "begin                vkf.get_repository_certificate(:one);                end;";
  uint8_t *der = nullptr;
  nzerror st = nzdoclb_create_long_buffer(ctx, &der, kNziocRoom);
  int32_t rc = 0;
  if (st == NZERROR_OK &&
      nzdovxdtk(ctx, nzioc_conn(mctx), &rc, block, NZDO_BIND_LONG, der, NZDO_BIND_END) != NZDO_OK)
    st = NZERROR_OBJECT_GET_FAILED;
  if (st == NZERROR_OK) st = nzioc_decode(ctx, der, records);
  if (der != nullptr) nzumfree(ctx, reinterpret_cast<void **>(&der));
  return st;
}

nzerror nzioctretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *, nzirrecl *records) {
  return nziocretrieve_type(ctx, mctx, NZIR_ROOT_CERT, records);
}

nzerror nziocrretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *, nzirrecl *records) {
  return nziocretrieve_type(ctx, mctx, NZIR_REPOSITORY_CERT, records);
}

}  // extern "C"
