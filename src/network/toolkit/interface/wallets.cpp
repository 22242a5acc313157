// Wallets and personas of the call interface. A wallet here is read-only
// and holds one persona: opening it reads the certificate file and the
// encrypted private key file of the wallet's directory, decrypts the key
// with the password and keeps the plain key in the persona.
//
// Everything a persona or wallet owns is its own copy: a persona copy
// shares nothing with the wallet's persona, so either can be released
// first without leaving the other pointing at freed memory.
#include <string.h>

#include "network/toolkit/data/security_params.h"
#include "network/toolkit/driver/driver.h"
#include "network/toolkit/interface/call_interface.h"
#include "network/toolkit/kit/kit.h"
#include "network/toolkit/names/user_identity.h"
#include "network/toolkit/storage/repository.h"
#include "network/toolkit/storage/security_file.h"
#include "network/toolkit/storage/wallet_files.h"

namespace {

// Whether the bytes are a private key's PKCS #8 DER.
bool decodes_as_key(const uint8_t *der, uint32_t len) {
  // The parse result is the whole answer and the key object is thrown away. Failing to create that
  // object also gives false, which nztw_open then reports as NZERROR_DECRYPT_FAILED.
  nzkkey *k = nullptr;
  if (nzk_key_create(&k) != NZK_OK) return false;
  const bool ok = nzk_key_set_pkcs8(k, der, len) == NZK_OK;
  nzk_key_destroy(&k);
  return ok;
}

// Zeroed memory is what lets the cleanup code run on half-built records: a pointer not yet set is
// null and a length not yet set is 0. On a null result the reason is in *st, which callers return
// as it stands.
template <typename T>
T *nztw_zalloc(nzctx *ctx, uint32_t count, nzerror *st) {
  auto *p = static_cast<T *>(nzumalloc(ctx, sizeof(T) * count, st));
  if (p != nullptr) memset(p, 0, sizeof(T) * count);
  return p;
}

// Frees bytes after wiping them.
void nztw_free_secret(nzctx *ctx, void **bytes, size_t len) {
  // The wipe has to come before the free, while the block is still ours, and len must be the
  // block's real length or part of the secret stays behind.
  if (*bytes == nullptr) return;
  nzk_wipe(*bytes, len);
  nzumfree(ctx, bytes);
}

// The kind of a locator that is its whole text: "default:" and "wirlex:"
// exactly, or anything beginning "file:"; 0 for none.
uint32_t nztw_locator_kind(const char *wrl, size_t len) {
  // The lengths leave out the terminating NUL, so "default:" counts 8 characters. The length is
  // tested before memcmp, which keeps the comparison inside the given text. "default:x" has 9
  // characters and gives 0, "file:" alone passes with 5, and "FILE:" gives 0 because case matters.
  static const char kDefault[] = "default:";
  static const char kWirlex[] = "wirlex:";
  static const char kFile[] = "file:";
  if (len == sizeof kDefault - 1 && memcmp(wrl, kDefault, len) == 0) return NZTTWRL_DEFAULT;
  if (len == sizeof kWirlex - 1 && memcmp(wrl, kWirlex, len) == 0) return NZTTWRL_WIRLEX;
  if (len >= sizeof kFile - 1 && memcmp(wrl, kFile, sizeof kFile - 1) == 0) return NZTTWRL_FILE;
  return 0;
}

// The one object of the kind in the wallet's file of filekind; a located
// source must be the file method.
nzerror nztw_read(nzctx *ctx, const char *wrl, uint32_t len, uint32_t filekind, uint32_t kind,
                  void **out) {
  // The record starts zeroed because it is freed at the end on every path, including one where the
  // path look-up failed. Each step runs only while st is still good, so the first failure is the
  // one returned.
  nzdcpsrc src{};
  nzerror st = nzihgfp_get_full_path(ctx, filekind, wrl, len, &src);
  if (st == NZERROR_OK && src.method_nzdcpsrc != NZ_METHOD_FILE) st = NZERROR_METHOD_NOT_FOUND;
  if (st == NZERROR_OK) st = nzihgo_get_object(ctx, &src.file_nzdcpsrc, kind, out);
  (void)nzdcpfp_free_parameter(ctx, &src);
  return st;
}

// Builds the wallet's persona from the locator's files; the persona array
// is in place.
nzerror nztw_open(nzctx *ctx, const char *wrl, uint32_t len, const nzstring *password,
                  nzttWallet *wallet) {
  // Whatever is built here is hung on the wallet as soon as it exists. A failing step can
  // therefore just return: nztwOpenWallet closes the wallet, and that releases the parts made so
  // far.
  nzttPersona *persona = wallet->list_nzttWallet;
  nzcertctx *cert = nullptr;
  nzerror st = nztw_read(ctx, wrl, len, NZDCP_FILE_CERT, NZIR_CERTIFICATE,
                         reinterpret_cast<void **>(&cert));
  if (st == NZERROR_OK) st = nztifc(ctx, cert, &persona->myidentity_nzttPersona);
  (void)nzdcfcx_free_cert_ctx(ctx, &cert);
  if (st != NZERROR_OK) return st;
  // The count covers the persona's own identity. No identity list is allocated, so the count says
  // nothing about list_nzttPersona, which stays null.
  persona->nidents_nzttPersona = 1;
  auto *priv = nztw_zalloc<nzttPersonaPrivate>(ctx, 1, &st);
  if (priv == nullptr) return st;
  persona->private_nzttPersona = priv;
  // These two back pointers, persona to wallet and identity to persona, are plain references; the
  // cleanup code does not free through them.
  priv->wallet_nzttPersonaPrivate = wallet;
  persona->myidentity_nzttPersona->private_nzttIdentity->owner_nzttIdentityPrivate = persona;

  // The password travels to the key decryption in a user identity.
  nzuserinfo *who = nullptr;
  // The user identity, the encrypted key record and the plain key are temporaries, released
  // together below whichever step fails. That is why the steps from here on test st instead of
  // returning early.
  st = nzduui1_create_ui(ctx, &who);
  if (st == NZERROR_OK)
    st = nzstr_alloc(ctx, &who->password_nzuserinfo, password->text_nzstring,
                     password->len_nzstring);
  // This stays null if an earlier step failed; the decryption below reads its fields only after a
  // successful look-up.
  nzprivkey *key = nullptr;
  if (st == NZERROR_OK)
    st = nztw_read(ctx, wrl, len, NZDCP_FILE_ENCKEY, NZIR_ENCRYPTED_KEY,
                   reinterpret_cast<void **>(&key));
  uint8_t *plain = nullptr;
  uint32_t plainlen = 0;
  if (st == NZERROR_OK)
    st = nzddrpd(ctx, &who->password_nzuserinfo, key->derlen_nzprivkey, key->der_nzprivkey,
                 &plainlen, &plain);
  // The cipher's padding lets about one wrong password in 256 through with
  // garbage for a key: only a key that decodes proves the password.
  if (st == NZERROR_OK && !decodes_as_key(plain, plainlen)) st = NZERROR_DECRYPT_FAILED;
  // Ownership of the plain key moves to the persona. Clearing the local pointer turns the wiping
  // free below into a no-op; without it the persona would be left pointing at freed memory. On
  // failure the pointer is kept, so rejected bytes are wiped.
  if (st == NZERROR_OK) {
    priv->key_nzttPersonaPrivate = plain;
    priv->keylen_nzttPersonaPrivate = plainlen;
    plain = nullptr;
  }
  nztw_free_secret(ctx, reinterpret_cast<void **>(&plain), plainlen);
  (void)nzdkdvk_destroy_privatekey(ctx, &key);
  (void)nzduui2_destroy_ui(ctx, &who);
  if (st != NZERROR_OK) return st;

  // The wallet's own record comes last, so the locator and password are stored only once the
  // password has proved itself against the key.
  auto *wp = nztw_zalloc<nzttWalletPrivate>(ctx, 1, &st);
  if (wp == nullptr) return st;
  wallet->private_nzttWallet = wp;
  st = nztidup_copy_bytes(ctx, wrl, len, reinterpret_cast<void **>(&wp->wrl_nzttWalletPrivate));
  if (st != NZERROR_OK) return st;
  // The length is set after its copy succeeded, and the same holds for the password below. A
  // failed copy thus leaves a length of 0 beside it, and the wipe on closing relies on the
  // password's length matching its buffer.
  wp->wrllen_nzttWalletPrivate = len;
  st = nztidup_copy_bytes(ctx, password->text_nzstring, password->len_nzstring,
                reinterpret_cast<void **>(&wp->pwd_nzttWalletPrivate));
  if (st != NZERROR_OK) return st;
  wp->pwdlen_nzttWalletPrivate = password->len_nzstring;
  return NZERROR_OK;
}

}  // namespace

extern "C" {

// Individual release results are dropped, so with a context this reports success whatever the
// slots answered.
nzerror nztefps_FreeProtectionSet(nzctx *ctx, nztpsrec **set) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (set == nullptr) return NZERROR_OK;
  // Every (function, format) pair: a slot exists only for the functions and
  // the format that have one, and the others answer without touching it.
  for (uint32_t function = 0; function < NZTTCEF_LAST; ++function)
    for (uint32_t format = 0; format < NZTTTDUFMT_LAST; ++format)
      (void)nztpsd_deinit(ctx, function, format, set);
  return NZERROR_OK;
}

// Empties a persona but keeps the record itself, since that may be an element of a wallet's array.
// nztwCloseWallet frees the array afterwards, and nztefp_FreePersona frees a persona that was
// allocated alone.
nzerror nztefpc_FreePersonaContent(nzctx *ctx, nzttPersona *persona) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (persona == nullptr) return NZERROR_OK;
  (void)nztiAbortIdentity(ctx, &persona->myidentity_nzttPersona);
  // The pointer decides, not the count: personas built here have a count of 1 and no list. Entries
  // are emptied first because the array holds them by value.
  if (persona->list_nzttPersona != nullptr) {
    for (uint32_t i = 0; i < persona->nidents_nzttPersona; ++i)
      (void)nztific_FreeIdentityContent(ctx, &persona->list_nzttPersona[i]);
    nzumfree(ctx, reinterpret_cast<void **>(&persona->list_nzttPersona));
  }
  // The protection set and the key are reached through this record, so both must go before it
  // does.
  nzttPersonaPrivate *priv = persona->private_nzttPersona;
  if (priv != nullptr) {
    (void)nztefps_FreeProtectionSet(ctx, priv->protection_nzttPersonaPrivate);
    nztw_free_secret(ctx, reinterpret_cast<void **>(&priv->key_nzttPersonaPrivate),
                     priv->keylen_nzttPersonaPrivate);
    nzumfree(ctx, reinterpret_cast<void **>(&persona->private_nzttPersona));
  }
  return NZERROR_OK;
}

// The caller supplies the wallet structure and gets it filled in place. Its old content is
// overwritten, not released, so a wallet that is still open must be closed before it is opened
// again.
nzerror nztwOpenWallet(nzctx *ctx, uint32_t wrllen, const char *wrl, uint32_t pwdlen,
                       const char *pwd, nzttWallet *wallet) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (wallet == nullptr || (pwd == nullptr && pwdlen != 0)) return NZERROR_INVALID_INPUT;
  // The locator is its text up to the first NUL within its length: nothing
  // past what the caller gave is read.
  const size_t len = wrl != nullptr ? strnlen(wrl, wrllen) : 0;
  // Arguments are checked before the structure is cleared, so a refused call leaves the wallet as
  // it was.
  if (wrl == nullptr || nztw_locator_kind(wrl, len) == 0) return NZERROR_TK_WRLTYPE;
  memset(wallet, 0, sizeof *wallet);
  wallet->npersona_nzttWallet = 1;
  nzerror st = NZERROR_OK;
  wallet->list_nzttWallet = nztw_zalloc<nzttPersona>(ctx, 1, &st);
  if (wallet->list_nzttWallet == nullptr) return st;
  // A null password with length 0 is taken as the empty password. The string only borrows the
  // caller's bytes for this call; the wallet keeps a copy.
  const nzstring password{const_cast<char *>(pwd != nullptr ? pwd : ""), pwdlen};
  st = nztw_open(ctx, wrl, static_cast<uint32_t>(len), &password, wallet);
  // Closing the half-open wallet releases what was attached, and st still carries the original
  // failure because the close result is ignored.
  if (st != NZERROR_OK) (void)nztwCloseWallet(ctx, wallet);
  return st;
}

// Releases the wallet's contents, not the structure, which belongs to the caller.
nzerror nztwCloseWallet(nzctx *ctx, nzttWallet *wallet) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (wallet == nullptr) return NZERROR_OK;
  // The persona count keeps its value after closing, so the array pointer is what tells whether
  // there is anything to free.
  if (wallet->list_nzttWallet != nullptr) {
    for (uint32_t i = 0; i < wallet->npersona_nzttWallet; ++i)
      (void)nztefpc_FreePersonaContent(ctx, &wallet->list_nzttWallet[i]);
    nzumfree(ctx, reinterpret_cast<void **>(&wallet->list_nzttWallet));
  }
  nzttWalletPrivate *wp = wallet->private_nzttWallet;
  if (wp != nullptr) {
    nzumfree(ctx, reinterpret_cast<void **>(&wp->wrl_nzttWalletPrivate));
    nztw_free_secret(ctx, reinterpret_cast<void **>(&wp->pwd_nzttWalletPrivate),
                     wp->pwdlen_nzttWalletPrivate);
    // Opening a wallet leaves the repository null, so a plain open and close skips this step.
    if (wp->repository_nzttWalletPrivate != nullptr)
      (void)nzirclose(ctx, &wp->repository_nzttWalletPrivate);
    nzumfree(ctx, reinterpret_cast<void **>(&wallet->private_nzttWallet));
  }
  return NZERROR_OK;
}

// For personas allocated on their own, by nztwRetrievePersonaCopy or nzteX509CreatePersona. A
// wallet's persona must not be passed: its memory is the wallet's array, which the wallet would
// still refer to.
nzerror nztefp_FreePersona(nzctx *ctx, nzttPersona **persona) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (persona == nullptr || *persona == nullptr) return NZERROR_OK;
  (void)nztefpc_FreePersonaContent(ctx, *persona);
  return nzumfree(ctx, reinterpret_cast<void **>(persona));
}

// A wallet holds one persona, so 0 is the only index accepted. The caller owns the copy and
// releases it with nztefp_FreePersona.
nzerror nztwRetrievePersonaCopy(nzctx *ctx, nzttWallet *wallet, uint32_t index,
                                nzttPersona **out) {
  if (ctx == nullptr || wallet == nullptr || index != 0) return NZERROR_NO_MEMORY;
  if (out == nullptr || wallet->list_nzttWallet == nullptr || wallet->npersona_nzttWallet == 0)
    return NZERROR_TK_VXDTK_NO_PERSONA;
  *out = nullptr;
  const nzttPersona &from = wallet->list_nzttWallet[0];
  nzerror st = NZERROR_OK;
  auto *copy = nztw_zalloc<nzttPersona>(ctx, 1, &st);
  if (copy == nullptr) return st;
  // The trusted identities (none in this system) and the protection set's
  // operation states are not carried over: each belongs to one persona.
  copy->nidents_nzttPersona = from.nidents_nzttPersona;
  if (from.private_nzttPersona != nullptr) {
    // If this allocation fails, st holds the reason and the identity step below is skipped. The
    // new record's wallet pointer stays null, so a copy does not refer back to a wallet that may
    // be closed first.
    auto *priv = nztw_zalloc<nzttPersonaPrivate>(ctx, 1, &st);
    if (priv != nullptr) {
      copy->private_nzttPersona = priv;
      // The open mark travels too: a copy of an opened persona counts as open, and
      // nzteClosePersona will empty it.
      priv->open_nzttPersonaPrivate = from.private_nzttPersona->open_nzttPersonaPrivate;
      if (from.private_nzttPersona->key_nzttPersonaPrivate != nullptr) {
        void *key = nullptr;
        st = nztidup_copy_bytes(ctx, from.private_nzttPersona->key_nzttPersonaPrivate,
                      from.private_nzttPersona->keylen_nzttPersonaPrivate, &key);
        priv->key_nzttPersonaPrivate = static_cast<uint8_t *>(key);
        if (key != nullptr)
          priv->keylen_nzttPersonaPrivate = from.private_nzttPersona->keylen_nzttPersonaPrivate;
      }
    }
  }
  if (st == NZERROR_OK && from.myidentity_nzttPersona != nullptr) {
    // The duplicate's owner has to be the copy, not the wallet's persona, which may be released
    // earlier.
    st = nztiDuplicateIdentity(ctx, from.myidentity_nzttPersona, &copy->myidentity_nzttPersona);
    if (st == NZERROR_OK && copy->myidentity_nzttPersona->private_nzttIdentity != nullptr)
      copy->myidentity_nzttPersona->private_nzttIdentity->owner_nzttIdentityPrivate = copy;
  }
  if (st != NZERROR_OK) {
    (void)nztefp_FreePersona(ctx, &copy);
    return st;
  }
  *out = copy;
  return NZERROR_OK;
}

// Only sets the mark that nzteClosePersona looks for; the key was already decrypted when the
// wallet was opened.
nzerror nzteOpenPersona(nzctx *ctx, nzttPersona *persona) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (persona == nullptr || persona->private_nzttPersona == nullptr) return NZERROR_TK_NOTOPEN;
  persona->private_nzttPersona->open_nzttPersonaPrivate = 1;
  return NZERROR_OK;
}

// A persona that was not marked open keeps its contents. Closing an open one frees the private
// record with the mark in it, so a second close does nothing.
nzerror nzteClosePersona(nzctx *ctx, nzttPersona *persona) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (persona != nullptr && persona->private_nzttPersona != nullptr &&
      persona->private_nzttPersona->open_nzttPersonaPrivate != 0)
    (void)nztefpc_FreePersonaContent(ctx, persona);
  return NZERROR_OK;
}

// Depends on a key being present, not on the open mark. A persona made from a bare certificate has
// no key and gets NZERROR_TK_NOTOPEN. The copy is the caller's to free, and to wipe since it is
// the plain key.
nzerror nztePriKey(nzctx *ctx, const nzttPersona *persona, uint8_t **out, uint32_t *len) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (out == nullptr || len == nullptr) return NZERROR_INVALID_INPUT;
  if (persona == nullptr || persona->private_nzttPersona == nullptr ||
      persona->private_nzttPersona->key_nzttPersonaPrivate == nullptr)
    return NZERROR_TK_NOTOPEN;
  const nzttPersonaPrivate *priv = persona->private_nzttPersona;
  void *copy = nullptr;
  const nzerror st = nztidup_copy_bytes(ctx, priv->key_nzttPersonaPrivate, priv->keylen_nzttPersonaPrivate, &copy);
  // On failure neither *out nor *len is written.
  if (st != NZERROR_OK) return st;
  *out = static_cast<uint8_t *>(copy);
  *len = priv->keylen_nzttPersonaPrivate;
  return NZERROR_OK;
}

// Needs the identity's certificate and no private key, so a persona without a key can still
// answer.
nzerror nzteMyCert(nzctx *ctx, const nzttPersona *persona, uint8_t **out, uint32_t *len) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (out == nullptr || len == nullptr) return NZERROR_INVALID_INPUT;
  if (persona == nullptr || persona->myidentity_nzttPersona == nullptr ||
      persona->myidentity_nzttPersona->private_nzttIdentity == nullptr ||
      persona->myidentity_nzttPersona->private_nzttIdentity->cert_nzttIdentityPrivate == nullptr)
    return NZERROR_TK_NOTOPEN;
  const nzttIdentityPrivate *priv = persona->myidentity_nzttPersona->private_nzttIdentity;
  void *copy = nullptr;
  const nzerror st = nztidup_copy_bytes(ctx, priv->cert_nzttIdentityPrivate, priv->certlen_nzttIdentityPrivate, &copy);
  if (st != NZERROR_OK) return st;
  *out = static_cast<uint8_t *>(copy);
  *len = priv->certlen_nzttIdentityPrivate;
  return NZERROR_OK;
}

// Builds a persona around a certificate alone, with no wallet and no private key. The caller
// releases it with nztefp_FreePersona.
nzerror nzteX509CreatePersona(nzctx *ctx, const uint8_t *der, uint32_t len, nzttPersona **out) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (der == nullptr) return NZERROR_TK_NOTOPEN;
  if (out == nullptr) return NZERROR_INVALID_INPUT;
  *out = nullptr;
  nzerror st = NZERROR_OK;
  auto *persona = nztw_zalloc<nzttPersona>(ctx, 1, &st);
  if (persona == nullptr) return st;
  persona->nidents_nzttPersona = 1;
  // A failed allocation shows in st, which skips the steps below and leads to the common cleanup.
  persona->private_nzttPersona = nztw_zalloc<nzttPersonaPrivate>(ctx, 1, &st);
  nzcertctx *cert = nullptr;
  if (st == NZERROR_OK) st = nzdcccx_create_certctx(ctx, &cert);
  if (st == NZERROR_OK) st = nzddrdc_DER_to_cert(ctx, der, len, cert);
  if (st == NZERROR_OK) st = nztifc(ctx, cert, &persona->myidentity_nzttPersona);
  if (st == NZERROR_OK)
    persona->myidentity_nzttPersona->private_nzttIdentity->owner_nzttIdentityPrivate = persona;
  (void)nzdcfcx_free_cert_ctx(ctx, &cert);
  if (st != NZERROR_OK) {
    (void)nztefp_FreePersona(ctx, &persona);
    return st;
  }
  *out = persona;
  return NZERROR_OK;
}

}  // extern "C"
