// Wallet file operations over the file method.
#include "network/toolkit/storage/wallet_files.h"

#include <stdio.h>
#include <string.h>

#include "network/toolkit/data/security_params.h"
#include "network/toolkit/driver/driver.h"
#include "network/toolkit/kit/kit.h"
#include "network/toolkit/storage/file_method.h"
#include "network/toolkit/storage/security_file.h"

namespace {

// Loads and stores certificates, private keys and trust-point lists, each through a repository
// handle that lives for one call: a source is chosen, opened, used for one store or retrieve, and
// closed. The source is a named file, the wallet's own file of a given kind, or one the parameters
// located. Private helpers carry out these paths, and most exported functions only check for nulls
// and choose the file kind and object kind. Encrypted keys and trust points are decrypted and
// parsed after retrieval. The remaining functions export a certificate as DER or as text, and
// prompt for a reply on standard input.
constexpr char kBegin[] = "-----BEGIN CERTIFICATE-----\n";
constexpr char kEnd[] = "\n-----END CERTIFICATE-----\n";

// Stores bytes as the whole of the descriptor's file and closes it.
nzerror nzih_store_bytes(nzctx *ctx, nzirad *descriptor, uint8_t *bytes, uint32_t len) {
  if (descriptor == nullptr) return NZERROR_RIO_ACCESS_DESCRIPTOR;
  nzirhdl *h = nullptr;
  nzerror st = nziropen(ctx, &h, NZIR_PLAIN_BYTES, NZDF_TRUNCATE, 1, descriptor);
  if (st != NZERROR_OK) return st;
  // The record and the list around it live on this stack frame and only point at the caller's
  // bytes, which must stay valid until the store returns.
  nzifbytes rec{bytes, len};
  nzirrecl rl{1, &rec};
  st = nzirstore(ctx, h, &rl);
  (void)nzirclose(ctx, &h);
  return st;
}

// Opens a handle on the named file, or on the wallet's file of the kind.
nzerror nzih_open(nzctx *ctx, const nzstring *file, uint32_t filekind, uint32_t kind,
                  uint32_t mode, nzirhdl **h) {
  // Starts out empty because it is freed on every path, including the one where a file name was
  // given and no look-up ran.
  nzdcpsrc src{};
  nzirad ad{};
  ad.method_nzirad = NZ_METHOD_FILE;
  nzerror st = NZERROR_OK;
  if (file != nullptr && file->text_nzstring != nullptr && file->len_nzstring != 0) {
    // The descriptor borrows the caller's text; nothing is copied here. The file kind plays no
    // part once a name is given.
    ad.file_nzirad = *file;
  } else {
    st = nzdcpwl_wallet_lookup(ctx, NZDCP_ID_WALLET, filekind, &src);
    // A wallet kept by another method gives no file to open, so it is refused before the
    // repository sees it.
    if (st == NZERROR_OK && src.method_nzdcpsrc != NZ_METHOD_FILE) st = NZERROR_METHOD_NOT_FOUND;
    ad.file_nzirad = src.file_nzdcpsrc;
  }
  // The descriptor may point at the file name inside src, so src can be freed only after the open
  // has returned.
  if (st == NZERROR_OK) st = nziropen(ctx, h, kind, mode, 1, &ad);
  (void)nzdcpfp_free_parameter(ctx, &src);
  return st;
}

// Stores one record; the store lands when the handle closes.
nzerror nzih_store(nzctx *ctx, const nzstring *file, uint32_t filekind, uint32_t kind,
                   void *record) {
  nzirhdl *h = nullptr;
  nzerror st = nzih_open(ctx, file, filekind, kind, NZDF_TRUNCATE, &h);
  if (st != NZERROR_OK) return st;
  // A null record is passed on as a list of count 0, never as one record with a null address.
  nzirrecl rl{record != nullptr ? 1u : 0u, record};
  st = nzirstore(ctx, h, &rl);
  const nzerror cl = nzirclose(ctx, &h);
  // The first failure wins: the close's status counts only when the store itself succeeded. It
  // cannot be dropped, because a write may fail as late as the close.
  return st != NZERROR_OK ? st : cl;
}

// Retrieves the one record of a file.
nzerror nzih_get(nzctx *ctx, const nzstring *file, uint32_t filekind, uint32_t kind,
                 void **out) {
  *out = nullptr;
  nzirhdl *h = nullptr;
  nzerror st = nzih_open(ctx, file, filekind, kind, NZDF_READ_ONLY, &h);
  if (st != NZERROR_OK) return st;
  nzirrecl rl{};
  // No key is passed, since the file is expected to hold a single object and there is nothing to
  // select by.
  st = nzirretrieve(ctx, h, nullptr, &rl);
  (void)nzirclose(ctx, &h);
  // A retrieve can succeed and still bring no record. Turning that into a failure lets callers go
  // on to use the object whenever the status is 0.
  if (st == NZERROR_OK && rl.count_nzirrecl == 0) st = NZERROR_RIO_RETRIEVE;
  // The handle is closed by now, and the object passes to the caller, who has to free it. On every
  // failure *out stays null.
  if (st == NZERROR_OK) *out = rl.records_nzirrecl;
  return st;
}

// Stores a key record under the owner's name when it has none yet.
nzerror nzih_key_store(nzctx *ctx, const nzstring *owner, nzprivkey *key, uint32_t filekind,
                       uint32_t kind) {
  if (key == nullptr) return NZERROR_RIO_RECORD;
  if (key->owner_nzprivkey.len_nzstring == 0 && owner != nullptr && owner->len_nzstring != 0) {
    // The name is copied into the caller's own key record and stays there after the call, even if
    // the store then fails. A key that already has an owner keeps it, whatever name was passed.
    const nzerror st = nzstr_copy(ctx, &key->owner_nzprivkey, owner);
    if (st != NZERROR_OK) return st;
  }
  return nzih_store(ctx, nullptr, filekind, kind, key);
}

// Stores one record to a source the parameters located: a file source by
// its file name, a database source by its account and address. A source
// of any other method has nowhere to go, and nothing is stored.
nzerror nzih_store_located(nzctx *ctx, const nzdcpsrc *src, uint32_t kind, void *record) {
  if (src == nullptr) return NZERROR_RIO_ACCESS_DESCRIPTOR;
  // Only the fields of the source's own method are filled, and the rest stay empty. The strings
  // are borrowed from src, which must outlive this call.
  nzirad ad{};
  ad.method_nzirad = src->method_nzdcpsrc;
  if (src->method_nzdcpsrc == NZ_METHOD_FILE) {
    ad.file_nzirad = src->file_nzdcpsrc;
  } else if (src->method_nzdcpsrc == NZ_METHOD_DATABASE) {
    ad.user_nzirad = src->user_nzdcpsrc;
    ad.password_nzirad = src->password_nzdcpsrc;
    ad.address_nzirad = src->address_nzdcpsrc;
  } else {
    return NZERROR_OK;
  }
  nzirhdl *h = nullptr;
  nzerror st = nziropen(ctx, &h, kind, NZDF_WRITE_ONLY, 1, &ad);
  if (st != NZERROR_OK) return st;
  nzirrecl rl{record != nullptr ? 1u : 0u, record};
  st = nzirstore(ctx, h, &rl);
  const nzerror cl = nzirclose(ctx, &h);
  return st != NZERROR_OK ? st : cl;
}

// Message of an unbalanced quoting in a reply.
constexpr int32_t kUnbalancedQuotes = 11101;
// Longest reply line read.
constexpr size_t kReplyMax = 3000;

}  // namespace

extern "C" {

nzerror nzihcwg_wallet_get(nzctx *ctx, void *, nzcertctx **out, void *) {
  if (ctx == nullptr || out == nullptr) return NZERROR_NO_MEMORY;
  // With no file name passed, the certificate comes from the wallet's certificate file. The two
  // unnamed parameters have no effect.
  return nzih_get(ctx, nullptr, NZDCP_FILE_CERT, NZIR_CERTIFICATE, reinterpret_cast<void **>(out));
}

nzerror nzihcws_wallet_store(nzctx *ctx, nzcertctx *cert) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  return nzih_store(ctx, nullptr, NZDCP_FILE_CERT, NZIR_CERTIFICATE, cert);
}

nzerror nzihkwg_wallet_get(nzctx *ctx, const nzuserinfo *identity, nzprivkey **out) {
  if (ctx == nullptr || out == nullptr || identity == nullptr) return NZERROR_NO_MEMORY;
  nzprivkey *key = nullptr;
  // The record arrives with the key's DER still encrypted. It is decrypted into a separate buffer,
  // and that plain form is then parsed into the same record, so the caller gets one complete
  // object.
  nzerror st = nzih_get(ctx, nullptr, NZDCP_FILE_ENCKEY, NZIR_ENCRYPTED_KEY,
                        reinterpret_cast<void **>(&key));
  uint8_t *plain = nullptr;
  uint32_t len = 0;
  if (st == NZERROR_OK)
    st = nzddrpd(ctx, &identity->password_nzuserinfo, key->derlen_nzprivkey, key->der_nzprivkey,
                 &len, &plain);
  if (st == NZERROR_OK) st = nzdksvber_set_privatekey_BER(ctx, key, plain, len);
  if (plain != nullptr) {
    // The buffer holds the private key in the clear, so it is wiped before it is freed, and this
    // happens whether or not the parse succeeded.
    nzk_wipe(plain, len);
    nzumfree(ctx, reinterpret_cast<void **>(&plain));
  }
  // A half-built key is destroyed and not handed out. On failure *out is left as the caller set
  // it, unlike in the getters that pass it straight to nzih_get, where it becomes null.
  if (st != NZERROR_OK) {
    (void)nzdkdvk_destroy_privatekey(ctx, &key);
    return st;
  }
  *out = key;
  return NZERROR_OK;
}

nzerror nzihgo_get_object(nzctx *ctx, const nzstring *file, uint32_t kind, void **out) {
  if (ctx == nullptr || out == nullptr) return NZERROR_NO_MEMORY;
  *out = nullptr;
  // Without a name the file would be the default wallet's: refused instead.
  if (file == nullptr || file->text_nzstring == nullptr || file->len_nzstring == 0)
    return NZERROR_FILE_NAME_TRANSLATION;
  // The file kind of 0 is never looked up, because the check above guarantees a name.
  return nzih_get(ctx, file, 0, kind, out);
}

nzerror nzihkws_wallet_store(nzctx *ctx, const nzstring *owner, nzprivkey *key) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  return nzih_key_store(ctx, owner, key, NZDCP_FILE_ENCKEY, NZIR_ENCRYPTED_KEY);
}

nzerror nzihkcwg_wallet_get(nzctx *ctx, void *, nzprivkey **out) {
  if (ctx == nullptr || out == nullptr) return NZERROR_NO_MEMORY;
  // The clear key needs no password and no second pass: what the file method returns is the
  // result.
  return nzih_get(ctx, nullptr, NZDCP_FILE_CLEARKEY, NZIR_CLEAR_KEY,
                  reinterpret_cast<void **>(out));
}

nzerror nzihkcws_wallet_store(nzctx *ctx, const nzstring *owner, nzprivkey *key) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  return nzih_key_store(ctx, owner, key, NZDCP_FILE_CLEARKEY, NZIR_CLEAR_KEY);
}

nzerror nzihtwg_wallet_get(nzctx *ctx, const nzstring *file, nzdttlst **out) {
  if (ctx == nullptr || out == nullptr) return NZERROR_NO_MEMORY;
  // A null or empty file name selects the wallet's trust-point file.
  return nzih_get(ctx, file, NZDCP_FILE_TRUST, NZIR_TRUST_POINTS, reinterpret_cast<void **>(out));
}

nzerror nzihtws_wallet_store(nzctx *ctx, const nzstring *file, nzdttlst *list) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  return nzih_store(ctx, file, NZDCP_FILE_TRUST, NZIR_TRUST_POINTS, list);
}

nzerror nzihpwg_wallet_get_proxies(nzctx *ctx, nzdttlst **out) {
  if (ctx == nullptr || out == nullptr) return NZERROR_NO_MEMORY;
  // Proxies are kept as an ordinary trust-point list. Only the file kind sets them apart from the
  // list that nzihtwg_wallet_get reads.
  return nzih_get(ctx, nullptr, NZDCP_FILE_PROXY, NZIR_TRUST_POINTS, reinterpret_cast<void **>(out));
}

nzerror nzihpws_wallet_store_proxies(nzctx *ctx, nzdttlst *list) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  return nzih_store(ctx, nullptr, NZDCP_FILE_PROXY, NZIR_TRUST_POINTS, list);
}

nzerror nzihtge_wallet_get_encrypted_trustpoints(nzctx *ctx, const nzstring *file,
                                                 const nzstring *password, nzdttlst **out) {
  if (ctx == nullptr || out == nullptr || password == nullptr) return NZERROR_NO_MEMORY;
  nzdttlst *list = nullptr;
  nzerror st = nzih_get(ctx, file, NZDCP_FILE_ETRUST, NZIR_ENC_TRUST_POINTS,
                        reinterpret_cast<void **>(&list));
  // Each certificate is decrypted with the one password and parsed back into the context it came
  // from. The status is tested before the list is touched, which matters when the retrieve failed
  // and list is still null; it also stops the loop at the first bad certificate.
  for (uint32_t i = 0; st == NZERROR_OK && i < list->count_nzdttlst; ++i) {
    nzcertctx *cert = list->certs_nzdttlst[i];
    uint8_t *der = nullptr;
    uint32_t len = 0;
    st = nzddrpd(ctx, password, cert->encderlen_nzcertctx, cert->encder_nzcertctx, &len, &der);
    if (st == NZERROR_OK && nzddrdc_DER_to_cert(ctx, der, len, cert) != NZERROR_OK)
      st = NZERROR_GENERIC;
    // Each turn has its own buffer, so it is freed here, on success and failure alike, before the
    // next turn starts with a null pointer.
    nzumfree(ctx, reinterpret_cast<void **>(&der));
  }
  // The result is all or nothing: one certificate that cannot be decrypted or parsed discards the
  // whole list, and *out is not written.
  if (st != NZERROR_OK) {
    (void)nzdttft_free_trustpts(ctx, &list);
    return st;
  }
  *out = list;
  return NZERROR_OK;
}

nzerror nzihtse_wallet_store_encrypted_trustpoint(nzctx *ctx, const nzstring *file,
                                                  nzdttlst *list) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  return nzih_store(ctx, file, NZDCP_FILE_ETRUST, NZIR_ENC_TRUST_POINTS, list);
}

nzerror nzihcber_ber_store(nzctx *ctx, void *, nzirad *descriptor, nzcertctx *cert) {
  nzerror st = NZERROR_OK;
  auto *der = static_cast<uint8_t *>(nzumalloc(ctx, NZIF_FIELD_MAX, &st));
  if (der == nullptr) return st;
  uint32_t len = 0;
  // The buffer's size is also the limit given to the encoder, so a certificate whose DER is longer
  // than NZIF_FIELD_MAX is not exported.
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
  // Null until allocated, because the frees at the end run on every path from here on.
  char *text = nullptr;
  if (st == NZERROR_OK) text = static_cast<char *>(nzumalloc(ctx, size, &st));
  if (st == NZERROR_OK) {
    // The size of a string constant counts its terminator, which must not reach the file, hence
    // the 1 taken off here and for the closing line.
    const uint32_t head = sizeof kBegin - 1;
    memcpy(text, kBegin, head);
    uint32_t n = 0;
    // For 600 bytes of DER the buffer has 1254 bytes. The opening line takes 28, and the encoder
    // may use the other 1226 for 800 base64 characters and its line ends. The closing line needs
    // 27 bytes and the test asks for 28, so up to 1198 encoded bytes pass. Very short input, where
    // the estimate is tight, fails here and does not overrun the buffer.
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

nzerror nzihksek_store_enc_key(nzctx *ctx, const nzdcpsrc *src, nzprivkey *key) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  return nzih_store_located(ctx, src, NZIR_ENCRYPTED_KEY, key);
}

nzerror nzihtset_store_enc_trustpoint(nzctx *ctx, const nzdcpsrc *src, nzdttlst *list) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  return nzih_store_located(ctx, src, NZIR_ENC_TRUST_POINTS, list);
}

nzerror nzihtts_toolkit_store(nzctx *ctx, const char *locator, uint32_t locatorlen,
                              nzdttlst *list) {
  if (ctx == nullptr || locator == nullptr || list == nullptr) return NZERROR_NO_MEMORY;
  nzdcpsrc src{};
  nzerror st = nzihgfp_get_full_path(ctx, NZDCP_FILE_TRUST, locator, locatorlen, &src);
  // The full path lives in src, so src is freed only after the store, and also when the path could
  // not be built.
  if (st == NZERROR_OK) st = nzihtws_wallet_store(ctx, &src.file_nzdcpsrc, list);
  (void)nzdcpfp_free_parameter(ctx, &src);
  return st;
}

nzerror nzihgf_get_field(nzctx *ctx, int32_t msgno, nzstring *out, int32_t report) {
  if (ctx == nullptr || out == nullptr) return NZERROR_NO_MEMORY;
  // One buffer serves the prompt and then the reply.
  nzerror st = NZERROR_OK;
  // The extra byte is for the terminator that fgets adds after at most kReplyMax characters. The
  // rest of a longer line stays in standard input for the next read.
  auto *buf = static_cast<char *>(nzumalloc(ctx, kReplyMax + 1, &st));
  if (buf == nullptr) return st;
  nzulmsg_getmsg(ctx, NZ_FACILITY, msgno, buf, kReplyMax + 1, nullptr);
  fputs(buf, stdout);
  fflush(stdout);
  uint32_t len = 0;
  // At the end of input the buffer may still hold the prompt. The length then stays 0, which keeps
  // the prompt from being taken for a reply.
  if (fgets(buf, static_cast<int>(kReplyMax + 1), stdin) != nullptr) {
    len = static_cast<uint32_t>(strlen(buf));
    // The newline is removed before the carriage return, because a line ending in both has the
    // newline last.
    if (len > 0 && buf[len - 1] == '\n') --len;
    if (len > 0 && buf[len - 1] == '\r') --len;
  }
  const char *reply = buf;
  // This moves reply forward inside buf and allocates nothing, so buf remains the pointer to wipe
  // and free.
  if (nzihga_get_arg(&reply, &len) != 0) {
    char line[NZ_MSGBUF];
    nzulmsg_getmsg(ctx, NZ_FACILITY, kUnbalancedQuotes, line, sizeof line, nullptr);
    puts(line);
    fflush(stdout);
    st = NZERROR_PARAMETER_RETRIEVAL;
  } else if (len != 0) {
    // The reply is copied because the buffer is about to be wiped. An empty reply does not get
    // here: *out stays unchanged and the status is 0.
    st = nzstr_alloc(ctx, out, reply, len);
    if (st != NZERROR_OK) {
      printf("ZEL-%d\n", static_cast<int>(st));
      fflush(stdout);
      // With report 0 a failed copy is printed but not returned. Unbalanced quoting is returned
      // whatever report says.
      if (report == 0) st = NZERROR_OK;
    }
  }
  // A reply may be a password: it does not outlive the call in the buffer.
  nzk_wipe(reinterpret_cast<uint8_t *>(buf), kReplyMax + 1);
  nzumfree(ctx, reinterpret_cast<void **>(&buf));
  return st;
}

// Trims a reply in place by moving the start and shortening the length, and returns opening quotes
// minus closing ones. The text 'abc' in single quotes becomes abc with result 0; with only the
// opening quote the result is 1, with only the closing one -1. The text and length are updated
// even when the result is not 0.
int32_t nzihga_get_arg(const char **text, uint32_t *len) {
  if (text == nullptr || len == nullptr || *text == nullptr || *len == 0) return 0;
  const char *p = *text;
  uint32_t n = *len;
  // Blanks are dropped before quotes at each end, so blanks inside the quotes survive as part of
  // the value. A lone quote is consumed as an opening one, which leaves an empty text and a result
  // of 1.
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
