// The records of the two encrypted logon phases, the session key and the
// encryption of passwords under it.
//
// Passwords and the keys derived from them pass through fixed work areas
// that are cleared before every return.
#include "twotask/logon/credential_encryption.h"

#include <string.h>

#include "nls/boot/nls_objects.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/handles/language_handles.h"
#include "nls/sorts/linguistic_compare.h"
#include "nls/text/handle_text.h"
#include "twotask/negotiation/negotiation.h"

// The session key is two 32-bit words on every host; the byte-to-word steps
// fix their byte order.
static_assert(sizeof(hstosi::hxoskey) == 8 && sizeof(hstosi::hxoskey[0]) == 4,
              "the session key is two 32-bit words");

namespace {

// Leading and trailing blanks (spaces only) removed from text: *start and
// *len describe what remains.
void kzsrtrm(const char **start, int32_t *len) {
  const char *s = *start;
  int32_t n = *len;
  while (n > 0 && *s == ' ') {
    ++s;
    --n;
  }
  while (n > 0 && s[n - 1] == ' ') --n;
  *start = s;
  *len = n;
}

// Blanks trimmed, then a text that begins with a double quote must end with
// one, and both go. A lone quote is no pair. *quoted tells whether quotes
// were removed. 0 or 1017.
int32_t kzsrquo(const char **start, int32_t *len, bool *quoted) {
  kzsrtrm(start, len);
  if (quoted != nullptr) *quoted = false;
  if (*len == 0 || **start != '"') return 0;
  if (*len < 2 || (*start)[*len - 1] != '"') return KZSR_ERR_LOGON;
  ++*start;
  *len -= 2;
  if (quoted != nullptr) *quoted = true;
  return 0;
}

// A text argument: null only with length 0; a negative length is refused.
bool kzsrarg(const char *text, int32_t len) { return len >= 0 && (text != nullptr || len == 0); }

hstosi *kzsrosi(hstdef *hst) {
  return hst != nullptr && hst->hsteun.hstext != nullptr ? &hst->hsteun.hstext->hx1osi : nullptr;
}

// The connection's password bytes in the server's character set, into
// conv (KZSR_AREA bytes): the converted length, or -1 when it exceeds
// KZSR_PASSWORD_MAX (its padded form would not fit the areas).
int32_t kzsrcnv(hstdef *hst, const char *pw, int32_t len, uint8_t *conv) {
  ttclx *lx = hst_lx(hst);
  const uint8_t *src = reinterpret_cast<const uint8_t *>(pw);
  if (len == 0) return 0;
  const uint8_t *scs = nullptr, *dcs = nullptr;
  lxglo *glo = lx != nullptr ? &lx->ttclxglo : nullptr;
  if (glo != nullptr && lx->ttclcst != lx->ttcrocst) {
    scs = lxhci2h(static_cast<uint16_t>(lx->ttclcst), glo);
    dcs = lxhci2h(static_cast<uint16_t>(lx->ttcrocst), glo);
  }
  if (scs == nullptr || dcs == nullptr) {
    // One character set on both sides (or none known): the bytes as given.
    if (len > KZSR_PASSWORD_MAX) return -1;
    memcpy(conv, src, static_cast<size_t>(len));
    return len;
  }
  const size_t n = lxgcnv(conv, dcs, KZSR_AREA, src, scs, static_cast<size_t>(len), glo);
  if (glo->lxgloerr == LXCV_FULL || n > KZSR_PASSWORD_MAX) return -1;
  return static_cast<int32_t>(n);
}

// A context for a call that was given none: over the process's shared
// table when one is in use, else over one booted for the call (the
// installation's data, or the built-in data without it), so that the
// handle's entry indexes name the objects they were made from.
struct kzsrglo {
  lxglo glo;
  bool ok;
};

void kzsrgon(kzsrglo *g) {
  uint32_t status = 0;
  void **table = lxlinit(nullptr, 1, &status);
  g->ok = table != nullptr;
  if (g->ok) lxinitc(&g->glo, table, nullptr, 0);
}

void kzsrgoff(kzsrglo *g) {
  if (g->ok) lxlterm(&g->glo);
}

}  // namespace

extern "C" {

void kzsrlcra(const lon2df *tmpl, const char *user, int32_t userl, uint32_t flags, char *keybuf,
              int32_t keysize, uint16_t *keylen, lon2df *out) {
  const char *u = user;
  int32_t n = kzsrarg(user, userl) ? userl : 0;
  kzsrtrm(&u, &n);
  *out = *tmpl;
  out->lonusr = const_cast<char *>(n > 0 ? u : user);
  out->lonusrl = n;
  out->lonpsw = nullptr;
  out->lonpswl = 0;
  out->lonflg = flags;
  out->lonsrv = keybuf;
  out->lonsrvl = keysize + 1;
  out->lonsrvr = keylen;
}

int32_t kzsrlcrb(hstdef *hst, const lon2df *tmpl, const char *user, int32_t userl,
                 const char *password, int32_t passwordl, const char *srvkey, const lxhnd *h,
                 lon2df *out, char *text, int32_t textsize) {
  int32_t e = kzsrgsk(hst, user, userl, password, passwordl, srvkey, h);
  if (e != 0) return e;
  int32_t len = passwordl;
  if ((e = kzsrepw(hst, password, &len, text, textsize)) != 0) return e;
  *out = *tmpl;
  out->lonusr = const_cast<char *>(user);
  out->lonusrl = userl;
  out->lonpsw = text;
  out->lonpswl = len;
  return 0;
}

int32_t kzsrgsk(hstdef *hst, const char *user, int32_t userl, const char *password,
                int32_t passwordl, const char *srvkey, const lxhnd *h) {
  hstosi *osi = kzsrosi(hst);
  if (osi == nullptr) return TTC_ERR_NOEXT;
  if (srvkey == nullptr || !kzsrarg(password, passwordl)) return KZSR_ERR_LOGON;
  char name[KZSR_USER_MAX];
  int32_t namel = 0;
  int32_t e = kzsrcon(user, userl, name, &namel, h, nullptr, 0);
  if (e != 0) return e;
  const char *pw = password;
  int32_t pwl = passwordl;
  if ((e = kzsrquo(&pw, &pwl, nullptr)) != 0) return e;
  char verifier[LMXE_VERIFIER_LEN + 1] = {};
  const size_t vn = lmxepw(verifier, sizeof verifier, reinterpret_cast<const uint8_t *>(pw),
                           static_cast<size_t>(pwl), reinterpret_cast<const uint8_t *>(name),
                           static_cast<size_t>(namel), h, 1);
  if (vn != LMXE_VERIFIER_LEN) {
    // No verifier (texts beyond its work area, or no language data): no
    // key can be derived.
    explicit_bzero(name, sizeof name);
    return KZSR_ERR_LOGON;
  }
  uint32_t key[2], block[2];
  lmxehtl(verifier, key);
  lmxehtl(srvkey, block);
  uint8_t kb[8], bb[8], sk[8];
  kzsr4t1(key, kb, 2);
  kzsr4t1(block, bb, 2);
  kzsrdec(bb, sk, kb);
  kzsr1t4(sk, osi->hxoskey, 8);
  explicit_bzero(name, sizeof name);
  explicit_bzero(verifier, sizeof verifier);
  explicit_bzero(key, sizeof key);
  explicit_bzero(kb, sizeof kb);
  explicit_bzero(sk, sizeof sk);
  return 0;
}

int32_t kzsrepw(hstdef *hst, const char *password, int32_t *len, char *text, int32_t textsize) {
  uint8_t conv[KZSR_AREA] = {};
  uint8_t cipher[KZSR_AREA] = {};
  hstosi *osi = kzsrosi(hst);
  if (osi == nullptr || (osi->hxoskey[0] == 0 && osi->hxoskey[1] == 0)) return KZSR_ERR_NOKEY;
  const char *pw = password;
  int32_t pwl = *len;
  if (!kzsrarg(password, pwl)) return KZSR_ERR_LOGON;
  int32_t e = kzsrquo(&pw, &pwl, nullptr);
  if (e != 0) return e;
  if (text == nullptr || textsize < pwl) return KZSR_ERR_LOGON;
  int32_t n = kzsrcnv(hst, pw, pwl, conv);
  int32_t pad = 0;
  if (n >= 0 && n % 8 != 0) {
    pad = 8 - n % 8;
    n += pad;  // conv was cleared: the padding is zero bytes
  }
  // The text is 2N digits and the pad digit.
  if (n < 0 || 2 * n + 1 > textsize) {
    explicit_bzero(conv, sizeof conv);
    return KZSR_ERR_LOGON;
  }
  uint8_t key[8];
  kzsr4t1(osi->hxoskey, key, 2);
  kzsrenp(cipher, conv, n, key);
  kzsru2x(cipher, n, text, textsize);
  text[2 * n] = kzsrw2x(static_cast<uint32_t>(pad));
  *len = 2 * n + 1;
  explicit_bzero(conv, sizeof conv);
  explicit_bzero(cipher, sizeof cipher);
  explicit_bzero(key, sizeof key);
  return 0;
}

int32_t kzsrcon(const char *name, int32_t len, char *out, int32_t *outlen, const lxhnd *h,
                lxglo *glo, int keepcase) {
  if (name == nullptr || len <= 0) return KZSR_ERR_LOGON;
  const char *s = name;
  int32_t n = len;
  bool quoted = false;
  if (kzsrquo(&s, &n, &quoted) != 0) return KZSR_ERR_LOGON;
  *outlen = n;
  if (n > KZSR_USER_MAX) return KZSR_ERR_LOGON;
  if (quoted && keepcase == 0) {
    memcpy(out, s, static_cast<size_t>(n));
    return 0;
  }
  kzsrglo own;
  own.ok = false;
  if (glo == nullptr) {
    kzsrgon(&own);
    glo = own.ok ? &own.glo : nullptr;
  }
  lxhnd dflt;
  if (h == nullptr && glo != nullptr) h = lxhlntoid("", 0, &dflt, glo);
  const uint8_t *src = reinterpret_cast<const uint8_t *>(s);
  uint8_t *dst = reinterpret_cast<uint8_t *>(out);
  if (glo == nullptr || h == nullptr) {
    // No language data at all: the name as given.
    memcpy(out, s, static_cast<size_t>(n));
  } else if ((h->lxhndflg & LXHND_SINGLE) != 0) {
    lxhmupr(dst, src, static_cast<size_t>(n), h, glo);
  } else {
    *outlen = static_cast<int32_t>(
        lxrcpu(dst, KZSR_USER_MAX, src, static_cast<uint32_t>(n), h, glo));
  }
  kzsrgoff(&own);
  return 0;
}

}  // extern "C"
