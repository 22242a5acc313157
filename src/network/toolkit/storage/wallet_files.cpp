// Wallet file operations over the file method.
#include "network/toolkit/storage/wallet_files.h"

#include <string.h>

#include "network/toolkit/kit/kit.h"
#include "network/toolkit/storage/file_method.h"
#include "network/toolkit/storage/security_file.h"

namespace {

constexpr char kBegin[] = "-----BEGIN CERTIFICATE-----\n";
constexpr char kEnd[] = "\n-----END CERTIFICATE-----\n";

// Stores bytes as the whole of the descriptor's file and closes it.
nzerror nzih_store_bytes(nzctx *ctx, nzirad *descriptor, uint8_t *bytes, uint32_t len) {
  if (descriptor == nullptr) return NZERROR_RIO_ACCESS_DESCRIPTOR;
  nzirhdl *h = nullptr;
  nzerror st = nziropen(ctx, &h, NZIR_PLAIN_BYTES, NZDF_TRUNCATE, 1, descriptor);
  if (st != NZERROR_OK) return st;
  nzifbytes rec{bytes, len};
  nzirrecl rl{1, &rec};
  st = nzirstore(ctx, h, &rl);
  (void)nzirclose(ctx, &h);
  return st;
}

}  // namespace

extern "C" {

nzerror nzihcber_ber_store(nzctx *ctx, void *, nzirad *descriptor, nzcertctx *cert) {
  nzerror st = NZERROR_OK;
  auto *der = static_cast<uint8_t *>(nzumalloc(ctx, NZIF_FIELD_MAX, &st));
  if (der == nullptr) return st;
  uint32_t len = 0;
  st = nzdcgb_get_ber(ctx, cert, der, NZIF_FIELD_MAX, &len);
  if (st == NZERROR_OK) st = nzih_store_bytes(ctx, descriptor, der, len);
  nzumfree(ctx, reinterpret_cast<void **>(&der));
  return st;
}

nzerror nzihc64s_64_store(nzctx *ctx, void *, nzirad *descriptor, nzcertctx *cert) {
  nzerror st = NZERROR_OK;
  auto *der = static_cast<uint8_t *>(nzumalloc(ctx, NZIF_FIELD_MAX, &st));
  if (der == nullptr) return st;
  uint32_t len = 0;
  st = nzdcgb_get_ber(ctx, cert, der, NZIF_FIELD_MAX, &len);
  // Twice the DER and 54 bytes hold the two lines, the base64 text (four
  // characters for three bytes) and the line ends.
  const uint32_t size = 2 * len + 54;
  char *text = nullptr;
  if (st == NZERROR_OK) text = static_cast<char *>(nzumalloc(ctx, size, &st));
  if (st == NZERROR_OK) {
    const uint32_t head = sizeof kBegin - 1;
    memcpy(text, kBegin, head);
    uint32_t n = 0;
    if (nzk_rfc1113_encode(der, len, text + head, size - head, &n) != NZK_OK ||
        size - head - n < sizeof kEnd) {
      st = NZERROR_GENERIC;
    } else {
      memcpy(text + head + n, kEnd, sizeof kEnd - 1);
      st = nzih_store_bytes(ctx, descriptor, reinterpret_cast<uint8_t *>(text),
                            head + n + static_cast<uint32_t>(sizeof kEnd - 1));
    }
  }
  nzumfree(ctx, reinterpret_cast<void **>(&text));
  nzumfree(ctx, reinterpret_cast<void **>(&der));
  return st;
}

int32_t nzihga_get_arg(const char **text, uint32_t *len) {
  if (text == nullptr || len == nullptr || *text == nullptr || *len == 0) return 0;
  const char *p = *text;
  uint32_t n = *len;
  int32_t quotes = 0;
  while (n > 0 && (*p == ' ' || *p == '\t')) ++p, --n;
  while (n > 0 && *p == '\'') ++p, --n, ++quotes;
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t')) --n;
  while (n > 0 && p[n - 1] == '\'') --n, --quotes;
  *text = p;
  *len = n;
  return quotes;
}

}  // extern "C"
