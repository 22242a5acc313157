// Fuzz target: the file storage method's retrieves over security files of
// arbitrary bytes. The first input byte picks the row (certificates, wallet
// entries, certificate requests, encrypted keys, trust points, clear keys,
// encrypted trust points, plain bytes), the second the wallet-entry tag a
// wallet retrieve asks for; the rest is the file, read through the row's
// own open (read only), retrieve and close. Checked properties:
//  - a failing retrieve hands back an empty list;
//  - a row with a file kind succeeds only on a file that begins with the
//    kind's magic and the version;
//  - wallet entries all carry the asked tag, lists hold at most 100
//    records (none is an empty list) and no field longer than the
//    readers' buffers;
//  - a trust-point list holds as many certificates as the file's count
//    word says, an encrypted one no DER over the trust-point buffer;
//  - plain bytes are the file's first bytes, at most one field's worth.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz_support.h"
#include "toolkit_context.h"
#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/certs/trust_points.h"
#include "network/toolkit/keys/key_records.h"
#include "network/toolkit/storage/file_method.h"
#include "network/toolkit/storage/security_file.h"

namespace {

// The file kind each row checks at the head of its file (0: none).
constexpr uint32_t kRowKinds[NZIT_ROWS] = {NZDF_KIND_CERT,     NZDF_KIND_WALLET, NZDF_KIND_CERTREQ,
                                           NZDF_KIND_ENCKEY,   NZDF_KIND_TRUST,  NZDF_KIND_CLEARKEY,
                                           NZDF_KIND_ETRUST,   0};

// One file for the whole run, rewritten with each input.
const std::string &work_file() {
  static const std::string path = [] {
    char name[] = "/tmp/file_method_fuzz.XXXXXX";
    const int fd = mkstemp(name);
    FUZZ_CHECK(fd >= 0);
    close(fd);
    return std::string(name);
  }();
  return path;
}

uint32_t be32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool has_header(const uint8_t *file, size_t size, uint32_t kind) {
  return size >= 8 && be32(file) == nzdf_magic(kind) && be32(file + 4) == NZDF_VERSION;
}

// Checks what a successful retrieve of row gave and frees it.
void check_and_free(nzctx *ctx, int row, uint32_t tag, const uint8_t *file, size_t size,
                    nzirrecl *out) {
  switch (row) {
    case 0: {
      FUZZ_CHECK(out->count_nzirrecl == 1 && out->records_nzirrecl != nullptr);
      auto *cert = static_cast<nzcertctx *>(out->records_nzirrecl);
      FUZZ_CHECK(cert->cert_nzcertctx != nullptr);
      FUZZ_CHECK(nzdcfcx_free_cert_ctx(ctx, &cert) == NZERROR_OK);
      break;
    }
    case 1:
    case 2: {
      // No entry (or none of the tag) is an empty list.
      FUZZ_CHECK(out->count_nzirrecl <= NZIF_LIST_MAX);
      FUZZ_CHECK((out->count_nzirrecl == 0) == (out->records_nzirrecl == nullptr));
      for (uint32_t i = 0; i < out->count_nzirrecl; ++i) {
        void **bytes;
        if (row == 1) {
          auto &e = static_cast<nzifwent *>(out->records_nzirrecl)[i];
          FUZZ_CHECK(e.tag_nzifwent == tag && e.len_nzifwent <= NZIF_FIELD_MAX);
          bytes = reinterpret_cast<void **>(&e.bytes_nzifwent);
        } else {
          auto &r = static_cast<nzdccertreq *>(out->records_nzirrecl)[i];
          FUZZ_CHECK(r.derlen_nzdccertreq <= NZIF_FIELD_MAX);
          bytes = reinterpret_cast<void **>(&r.der_nzdccertreq);
        }
        FUZZ_CHECK(*bytes != nullptr);
        nzumfree(ctx, bytes);
      }
      if (out->records_nzirrecl != nullptr) nzumfree(ctx, &out->records_nzirrecl);
      break;
    }
    case 3:
    case 5: {
      FUZZ_CHECK(out->count_nzirrecl == 1 && out->records_nzirrecl != nullptr);
      auto *key = static_cast<nzprivkey *>(out->records_nzirrecl);
      FUZZ_CHECK(key->derlen_nzprivkey <= NZIF_FIELD_MAX);
      FUZZ_CHECK(nzdkdvk_destroy_privatekey(ctx, &key) == NZERROR_OK);
      break;
    }
    case 4:
    case 6: {
      FUZZ_CHECK(out->count_nzirrecl == 1 && out->records_nzirrecl != nullptr);
      auto *list = static_cast<nzdttlst *>(out->records_nzirrecl);
      FUZZ_CHECK(size >= 12 && list->count_nzdttlst == be32(file + 8));
      for (uint32_t i = 0; i < list->count_nzdttlst; ++i) {
        const nzcertctx *cert = list->certs_nzdttlst[i];
        FUZZ_CHECK(cert != nullptr);
        if (row == 6)
          FUZZ_CHECK(cert->encder_nzcertctx != nullptr &&
                     cert->encderlen_nzcertctx <= NZIF_TRUST_DER_MAX);
        else
          FUZZ_CHECK(cert->cert_nzcertctx != nullptr);
      }
      FUZZ_CHECK(nzdttft_free_trustpts(ctx, &list) == NZERROR_OK);
      break;
    }
    default: {
      if (size == 0) {
        FUZZ_CHECK(out->count_nzirrecl == 0 && out->records_nzirrecl == nullptr);
        break;
      }
      FUZZ_CHECK(out->count_nzirrecl == 1 && out->records_nzirrecl != nullptr);
      auto *rec = static_cast<nzifbytes *>(out->records_nzirrecl);
      const size_t want = size < NZIF_FIELD_MAX ? size : NZIF_FIELD_MAX;
      FUZZ_CHECK(rec->len_nzifbytes == want && memcmp(rec->bytes_nzifbytes, file, want) == 0);
      nzumfree(ctx, reinterpret_cast<void **>(&rec->bytes_nzifbytes));
      nzumfree(ctx, &out->records_nzirrecl);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  nzctx *ctx = fuzz_toolkit();
  const int row = data[0] % NZIT_ROWS;
  const uint32_t tag = data[1] % 16;
  const uint8_t *file = data + 2;
  const size_t filesize = size - 2;

  const std::string &path = work_file();
  FILE *w = fopen(path.c_str(), "wb");
  FUZZ_CHECK(w != nullptr);
  FUZZ_CHECK(filesize == 0 || fwrite(file, 1, filesize, w) == filesize);
  FUZZ_CHECK(fclose(w) == 0);

  nzdpmctx m{};
  m.method_nzdpmctx = NZ_METHOD_FILE;
  m.usecnt_nzdpmctx = 1;
  m.keys_nzdpmctx[0].text_nzstring = const_cast<char *>(path.c_str());
  m.keys_nzdpmctx[0].len_nzstring = static_cast<uint32_t>(path.size());
  m.mode_nzdpmctx = NZDF_READ_ONLY;
  const nzitrow &ops = nzitfil[row];
  FUZZ_CHECK(ops.open_nzitrow(ctx, &m) == NZERROR_OK);

  // A wallet retrieve needs a key: one field of the tag, in host order.
  nzikcd *key = nullptr;
  if (row == 1) {
    const nzikin field{NZIK_WALLET_TAG, &tag, sizeof tag};
    FUZZ_CHECK(nzikcnb_create_bind(ctx, &key, 1, &field) == NZERROR_OK);
  }
  nzirrecl out{77, &out};
  const nzerror st = ops.retrieve_nzitrow(ctx, &m, key, &out);
  if (st != NZERROR_OK) {
    FUZZ_CHECK(out.count_nzirrecl == 0 && out.records_nzirrecl == nullptr);
  } else {
    if (kRowKinds[row] != 0) FUZZ_CHECK(has_header(file, filesize, kRowKinds[row]));
    check_and_free(ctx, row, tag, file, filesize, &out);
  }
  if (key != nullptr) FUZZ_CHECK(nzikdestroy(ctx, &key) == NZERROR_OK);
  FUZZ_CHECK(ops.close_nzitrow(ctx, &m) == NZERROR_OK);
  return 0;
}
