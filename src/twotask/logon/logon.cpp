// Logon and logoff: a user name, a password and a connect string become a
// logged-on host context. The logon attaches the host when needed,
// authenticates with the two-phase encrypted exchange (or the plain logon
// where no password travels), hands the session key to the network
// session, learns the server's version and has the server's session
// follow the client's language settings. On a non-blocking connection every
// step can stop with 3123 and is resumed by the next call with the same
// arguments: the step reached is kept in the host extension.
//
// A password never travels in clear because of an error the server sent:
// the plain logon carries one only when the server showed it lacks the
// encrypted exchange (1010 or 3115 to the first phase) and
// ZEL_ENCRYPT_LOGIN does not forbid it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/utils/small_utils.h"
#include "network/session/security/session_security.h"
#include "nls/handles/handle_items.h"
#include "nls/handles/language_environment.h"
#include "nls/text/string_cursor.h"
#include "objects/pickler/format/format_descriptors.h"
#include "callif/heaps/heaps.h"
#include "twotask/host/upi_internal.h"
#include "twotask/identity/session_identity.h"
#include "twotask/logon/credential_encryption.h"

namespace {

// Steps of a resumed logon (hstnbstate).
enum {
  STEP_PHASE1 = 1,
  STEP_PHASE2 = 2,
  STEP_PLAIN = 3,
  STEP_LANG_OPEN = 4,
  STEP_LANG_CURSOR = 5,
  STEP_LANG_ALTER = 6,
};

constexpr int kTries = 3;          // round trips per phase while the server answers 60
constexpr uint32_t kLenient = 0x08u | 0x10u;  // logon flags: version and language failures are not fatal

// The logon's state for one call.
struct logon {
  hstdef *hst;
  hstex1 *ext;
  hnblon *lon;
  lxglo *glo;
  lxhnd *lang;
  const char *user;
  int32_t userl;
  const char *password;
  int32_t passwordl;
  uint32_t flags;
};

// Normalises a text argument: null, -1 or length 0 mean none; length -1
// means zero-terminated.
void normalise(const char **text, int32_t *len) {
  if (*text == nullptr || *text == reinterpret_cast<const char *>(-1) || *len == 0) {
    *text = nullptr;
    *len = 0;
  } else if (*len == -1) {
    *len = static_cast<int32_t>(strlen(*text));
  }
}

// One identity item into its buffer; 0 or the service's error.
template <typename Fn>
int32_t identity(Fn fn, char *buf, size_t room, char **field, int32_t *len) {
  slerc err;
  memset(&err, 0, sizeof err);
  const size_t n = fn(&err, buf, room);
  if (err.slercoer != 0) return err.slercoer;
  *field = buf;
  *len = static_cast<int32_t>(n);
  return 0;
}

// Fills the plain logon record and the identity items; 0 or the error of
// an operating-system service.
int32_t fill_record(logon &l, int32_t revision) {
  hnblon *lon = l.lon;
  hstdef *hst = l.hst;
  lon2df *r = &lon->hstnbv6b;
  memset(r, 0, sizeof *r);
  r->lonusr = const_cast<char *>(l.user);
  r->lonusrl = l.userl;
  r->lonpsw = const_cast<char *>(l.password);
  r->lonpswl = l.passwordl;
  r->lonflg = l.flags;
  r->lonrev = revision;
  int32_t e;
  if ((e = identity(sigtu, lon->hstnbterminal, sizeof lon->hstnbterminal, &r->lontrm,
                    &r->lontrml)) != 0 ||
      (e = identity(sigunmu, lon->hstnbusername, sizeof lon->hstnbusername, &r->lonsid,
                    &r->lonsidl)) != 0 ||
      (e = identity(slkmnm, lon->hstnbmachine, sizeof lon->hstnbmachine, &r->lonmnm,
                    &r->lonmnml)) != 0 ||
      (e = identity(sigpidu, lon->hstnbospid, sizeof lon->hstnbospid, &r->lonpid,
                    &r->lonpidl)) != 0 ||
      (e = identity(sigpnmu, lon->hstnbpgmname, sizeof lon->hstnbpgmname, &r->lonpnm,
                    &r->lonpnml)) != 0)
    return e;
  if (hst->hstatr != nullptr) {
    r->lonatr = static_cast<ttcbyte *>(hst->hstatr);
    r->lonatrl = static_cast<int32_t>(strlen(static_cast<const char *>(hst->hstatr)) + 1);
    r->lonbd = static_cast<uint32_t *>(hst->hstbd);
    r->lonbdl = hst->hstbd != nullptr ? static_cast<int32_t>(*static_cast<uint32_t *>(hst->hstbd)) : 0;
    char *srv = static_cast<char *>(l.ext->hx1srv);
    r->lonsrv = srv;
    r->lonsrvl = srv != nullptr ? (static_cast<uint8_t>(srv[0]) << 8 | static_cast<uint8_t>(srv[1])) : 0;
  }
  return 0;
}

// Round trips of one phase: repeated while the server answers 60, at most
// three in all (counted across resumed calls).
int32_t phase(logon &l, uint32_t fcode, void *record, bool fresh) {
  if (fresh) l.lon->hstnbretry = kTries;
  int32_t r;
  do {
    r = upirtr(l.hst, fcode, record);
    if (r == UPI_ERR_WOULDBLOCK) return r;
  } while (r == UPI_ERR_DEADLOCK && --l.lon->hstnbretry > 0);
  return r;
}

bool is_internal(const char *user, int32_t len) {
  return len == 8 && lcmlcomp(user, "internal", 8) == 0;
}

// Whether the plain logon record would carry a password: one given, or
// the text after "/" in the user text.
bool carries_password(const logon &l) {
  return l.passwordl > 0 || (l.password == nullptr && l.lon->hstnbpwl > 0);
}

// The language step: one ALTER SESSION statement from the client's
// language settings. 0, 3123 (step saved) or the step's error.
int32_t language_step(logon &l, bool fresh, int32_t state) {
  hstdef *hst = l.hst;
  hnblon *lon = l.lon;
  hstex1 *ext = l.ext;
  if (state == 0) {
    if (fresh && (hst->hstpro < 4 || (ext->hx1flg & UPI_HX1_VERSION) == 0)) return 0;
    l.glo->lxgloerr = 0;
    const lxhnd *h = lxhenv(&lon->hstnbhnd, l.glo);
    if (l.glo->lxgloerr != 0) return UPI_ERR_BADLANG;
    if (h == nullptr) return 0;
  }
  const bool warned = (static_cast<uint8_t>(hst->hstoer.oerwflg) & 0x02u) != 0;
  const uint32_t rows = hst->hstoer.oercnt;
  int32_t r = 0;
  if (state == 0 || state == STEP_LANG_OPEN || state == STEP_LANG_CURSOR) {
    r = upiopn(hst, &lon->hstnbaltcur, -1);
    if (r == UPI_ERR_WOULDBLOCK) {
      upi_nb(hst)->hstnbstate = STEP_LANG_CURSOR;
      return r;
    }
    if (r != 0) return r;
    char item[9][31];
    static const int kItems[9] = {60, 78, 69, 70, 71, 81, 76, 77, 80};
    for (int i = 0; i < 9; ++i) {
      item[i][0] = '\0';
      lxhlinfo(&lon->hstnbhnd, kItems[i], item[i], sizeof item[i], l.glo);
    }
    const uint32_t v = ext->hx1svvsn;
    const bool calendar = (ext->hx1flg & UPI_HX1_VERSION) == 0 ||
                          (v > 999999u && ((v >> 24) > 7u || ((v >> 24) == 7u && ((v >> 20) & 0xFu) > 1)));
    int n;
    if (calendar)
      n = snprintf(lon->hstnbstat, sizeof lon->hstnbstat,
                   "alter session set nls_language= '%s' nls_territory= '%s' nls_currency= '%s' "
                   "nls_iso_currency= '%s' nls_numeric_characters= '%s' nls_calendar= '%s' "
                   "nls_date_format= '%s' nls_date_language= '%s' nls_sort= '%s'",
                   item[0], item[1], item[2], item[3], item[4], item[5], item[6], item[7], item[8]);
    else
      n = snprintf(lon->hstnbstat, sizeof lon->hstnbstat,
                   "alter session set nls_language= '%s' nls_territory= '%s' nls_currency= '%s' "
                   "nls_iso_currency= '%s' nls_numeric_characters= '%s' nls_date_format= '%s' "
                   "nls_date_language= '%s' nls_sort= '%s'",
                   item[0], item[1], item[2], item[3], item[4], item[6], item[7], item[8]);
    if (n > 0 && (lxwalpx('|', &lon->hstnbhnd, l.glo) != 0 || lxwalpx('@', &lon->hstnbhnd, l.glo) != 0))
      strncat(lon->hstnbstat, " nls_special_chars= '|@'", sizeof lon->hstnbstat - strlen(lon->hstnbstat) - 1);
  }
  r = upipse(hst, lon->hstnbaltcur, lon->hstnbstat, static_cast<int32_t>(strlen(lon->hstnbstat)));
  if (r == UPI_ERR_WOULDBLOCK) {
    upi_nb(hst)->hstnbstate = STEP_LANG_ALTER;
    return r;
  }
  int32_t c;
  do {
    c = upicls(hst, lon->hstnbaltcur);
  } while (c == UPI_ERR_WOULDBLOCK);
  if (r == 0) r = c;
  if (warned) {
    hst->hstoer.oerwflg = static_cast<ttcbyte>(hst->hstoer.oerwflg | 0x02);
    hst->hstoer.oercnt = rows;
  }
  return r;
}

// Ends a failed logon: a connection the logon attached is detached.
int32_t fail(hstdef *hst, int32_t code) {
  if ((hst->hstflg & UPI_HST_LOGON_ATTACHED) != 0) upidhs(hst);
  else if (upi_ext(hst) != nullptr) upi_nb(hst)->hstnbstate = 0;
  return upi_store(hst, code);
}

}  // namespace

extern "C" void upiehn(const char *user, int32_t *userl, const lxhnd *lang, lxglo *glo,
                       const char **conn, int32_t *connl) {
  *conn = nullptr;
  *connl = 0;
  if (user == nullptr || *userl <= 0) return;
  const int32_t len = *userl;
  int32_t at = -1;
  if (lang == nullptr || (lang->lxhndflg & LXHND_SINGLE) != 0 || glo == nullptr) {
    const void *p = memchr(user, '@', static_cast<size_t>(len));
    if (p != nullptr) at = static_cast<int32_t>(static_cast<const char *>(p) - user);
  } else {
    // Only a whole "@" character counts, never the trailing byte of another:
    // a character of the one byte "@" (outside a shift set's multi-byte
    // mode), or the character the set names as its equivalent. Sets such as
    // UTF-8 name no equivalents, so the byte itself must be looked at.
    lxstp c;
    lxmcpen(user, static_cast<uint32_t>(len), &c, lang, glo);
    const uint8_t *end = reinterpret_cast<const uint8_t *>(user) + len;
    while (c.lxstpcur.lxstpcon < end) {
      const uint8_t *p = c.lxstpcur.lxstpcon;
      lxstp next = c;
      const bool one_byte_at = *p == '@' && (c.lxstpshf != 0 ? c.lxstpsts == 0 : lxmfwdx(&next, glo) == 1);
      if (one_byte_at || lxmctex(&c, '@', glo) != 0) {
        at = static_cast<int32_t>(p - reinterpret_cast<const uint8_t *>(user));
        break;
      }
      lxmfwdx(&c, glo);
    }
  }
  // A trailing "@" stays part of the user name.
  if (at < 0 || at >= len - 1) return;
  *conn = user + at + 1;
  *connl = len - at - 1;
  *userl = at;
}

extern "C" int32_t upilgn(hstdef *hst, const char *user, int32_t userl, const char *password,
                          int32_t passwordl, uint32_t flags, int32_t revision, int32_t,
                          const char *conn, int32_t connl, uint32_t mode) {
  hst = upi_host(hst);
  if (upi_connected(hst) && upi_ext(hst) == nullptr) return upi_store(hst, UPI_ERR_NOEXT);
  logon l;
  memset(&l, 0, sizeof l);
  lxhnd langbuf;
  if (upiinl(hst, &l.glo, &l.lang, &l.ext, &langbuf) != 0) return hst->hstoer.oerrcd;
  const bool resuming = upi_connected(hst) && l.ext->hx1nblk.hstnbfc != 0;
  normalise(&user, &userl);
  normalise(&password, &passwordl);
  if (!resuming) {
    if (conn != nullptr && connl != 0) {
      if (connl == -1) connl = static_cast<int32_t>(strlen(conn));
    } else {
      upiehn(user, &userl, l.lang, l.glo, &conn, &connl);
    }
    if (!upi_connected(hst)) {
      const int32_t a = upiahm(hst, conn, connl, mode);
      if (a != 0) return a;
      hst->hstflg |= UPI_HST_LOGON_ATTACHED;
    }
  } else if (conn == nullptr || connl == 0) {
    const char *ignored = nullptr;
    int32_t ignoredl = 0;
    upiehn(user, &userl, l.lang, l.glo, &ignored, &ignoredl);
  }
  l.ext = upi_ext(hst);
  if (l.ext == nullptr) return fail(hst, UPI_ERR_NOEXT);
  l.hst = hst;
  l.lon = &l.ext->hx1nblk.hstnbsav.hnblon;
  l.glo = &l.ext->hx1osi.hxoclx.ttclxglo;
  l.user = user;
  l.userl = userl;
  l.password = password;
  l.passwordl = passwordl;
  l.flags = flags;
  hnblon *lon = l.lon;
  hstnb *nb = &l.ext->hx1nblk;
  int32_t state = resuming ? nb->hstnbstate : 0;
  int32_t r = 0;
  bool attempted_enc = false;

  if (state == 0) {
    memset(lon, 0, sizeof *lon);
    const int32_t e = fill_record(l, revision);
    if (e != 0) return fail(hst, e);
    lon->hstnbinternal = is_internal(user, userl) ? 1 : 0;
    const char *env = getenv("ZEL_ENCRYPT_LOGIN");
    lon->hstnbrv = env != nullptr && (env[0] == 'T' || env[0] == 't') ? 1 : 0;
    lon->hstnbunamel = userl;
    lon->hstnbpwp = password;
    lon->hstnbpwl = passwordl;
    if (password == nullptr && user != nullptr) {
      const void *slash = memchr(user, '/', static_cast<size_t>(userl));
      if (slash != nullptr) {
        const int32_t at = static_cast<int32_t>(static_cast<const char *>(slash) - user);
        lon->hstnbpwp = user + at + 1;
        lon->hstnbpwl = userl - at - 1;
        lon->hstnbunamel = at;
      }
    }
    l.ext->hx1osi.hxoskey[0] = 0;
    l.ext->hx1osi.hxoskey[1] = 0;
  } else if (state < STEP_PHASE1 || state > STEP_LANG_ALTER) {
    return fail(hst, UPI_ERR_BADSTEP);
  }
  const bool internal = lon->hstnbinternal != 0;

  // Encrypted exchange.
  bool phase1_failed = false;
  bool encrypted_done = false;
  const bool use_enc = state == STEP_PHASE1 || state == STEP_PHASE2 ||
                       (state == 0 && lon->hstnbpwp != nullptr && userl > 0 && user[0] != '/');
  if (use_enc) {
    attempted_enc = true;
    lon->hstnbattmptd = 1;
    if (state != STEP_PHASE2) {
      if (state == 0)
        kzsrlcra(&lon->hstnbv6b, user, lon->hstnbunamel, flags, lon->hstnbretbuf, 16,
                 &lon->hstnbszret, &lon->hstnblona);
      r = phase(l, 82, &lon->hstnblona, state == 0);
      if (r == UPI_ERR_WOULDBLOCK) {
        nb->hstnbstate = STEP_PHASE1;
        return r;
      }
      if (r != 0) phase1_failed = true;
      else if (lon->hstnbszret != KZSR_KEY_DIGITS) r = UPI_ERR_LOGON;
    }
    if (!phase1_failed && r == 0) {
      const bool fresh2 = state != STEP_PHASE2;
      if (fresh2) {
        r = kzsrlcrb(hst, &lon->hstnbv6b, user, lon->hstnbunamel, lon->hstnbpwp, lon->hstnbpwl,
                     lon->hstnbretbuf, l.lang, &lon->hstnblona, lon->hstnbpswbuf,
                     sizeof lon->hstnbpswbuf);
      }
      if (r == 0) {
        r = phase(l, 81, &lon->hstnblona, fresh2);
        if (r == UPI_ERR_WOULDBLOCK) {
          nb->hstnbstate = STEP_PHASE2;
          return r;
        }
      }
    }
    if (r == 0) {
      encrypted_done = true;
    } else {
      l.ext->hx1osi.hxoskey[0] = 0;
      l.ext->hx1osi.hxoskey[1] = 0;
    }
  }

  // Plain logon.
  if (!encrypted_done && state <= STEP_PLAIN) {
    bool plain = state == STEP_PLAIN;
    if (!plain) {
      const bool slash_only = userl == 1 && user[0] == '/';
      plain = phase1_failed || userl == 0 || slash_only ||
              (internal && (lon->hstnbpwp == nullptr || r == UPI_ERR_LOGON)) ||
              (attempted_enc && lon->hstnbrv == 0 &&
               (r == UPI_ERR_UNKNOWN_CALL || r == UPI_ERR_UNSUPPORTED || r == 1031 ||
                r == UPI_ERR_LOGON));
      // A password travels in clear only to a server that lacks the
      // encrypted exchange, and only when the setting allows it.
      if (plain && carries_password(l))
        plain = phase1_failed && lon->hstnbrv == 0 &&
                (r == UPI_ERR_UNKNOWN_CALL || r == UPI_ERR_UNSUPPORTED);
    }
    if (!plain) return fail(hst, lon->hstnbattmptd != 0 ? r : UPI_ERR_LOGON);
    lon->hstnbattmptd = 1;
    r = phase(l, 58, &lon->hstnbv6b, state != STEP_PLAIN);
    if (r == UPI_ERR_WOULDBLOCK) {
      nb->hstnbstate = STEP_PLAIN;
      return r;
    }
    if (r != 0) return fail(hst, r);
  }

  if (state <= STEP_PLAIN || state == STEP_LANG_ALTER) {
    if (state <= STEP_PLAIN) {
      // Logged on: the session key goes to the network session.
      hst->hstflg |= UPI_HST_LOGGED_ON;
      if (nb->hstnbtni != nullptr) {
        uint8_t key[8];
        for (int i = 0; i < 8; ++i)
          key[i] = static_cast<uint8_t>(l.ext->hx1osi.hxoskey[i / 4] >> (24 - 8 * (i % 4)));
        const int32_t k = nszssk(static_cast<nscxd *>(nb->hstnbtni), key, sizeof key);
        if (k != 0 && k != 12534) return fail(hst, k);
      }
    }
    // The version.
    if ((l.ext->hx1flg & UPI_HX1_VERSION) == 0) {
      const int32_t v = upiver(hst, lon->hstnbstat, 1);
      l.ext = upi_ext(hst);
      if (l.ext == nullptr) return fail(hst, hst->hstoer.oerrcd);
      if (v > static_cast<int32_t>(UPI_VERSION_MIN)) {
        l.ext->hx1svvsn = static_cast<uint32_t>(v);
        l.ext->hx1flg |= UPI_HX1_VERSION;
      } else if (!internal && (flags & kLenient) == 0) {
        nb->hstnbstate = 0;
        return upi_store(hst, v);
      }
    }
  }

  // The language.
  const int32_t lstate = state >= STEP_LANG_OPEN ? state : 0;
  r = language_step(l, state == 0 || state <= STEP_PLAIN, lstate);
  if (r == UPI_ERR_WOULDBLOCK) return r;
  if (r != 0 && !internal && (flags & kLenient) == 0) {
    upilof(hst);
    hst->hstflg &= ~static_cast<uint32_t>(UPI_HST_LOGGED_ON);
    return fail(hst, r);
  }

  if (upi_ext(hst) != nullptr) {
    upi_ext(hst)->hx1ses.sesidx = 0;
    upi_ext(hst)->hx1ses.sesser = 0;
    upi_nb(hst)->hstnbstate = 0;
  }
  return upi_store(hst, 0);
}

extern "C" int32_t upilog(hstdef *hst, const char *user, int32_t userl, const char *password,
                          int32_t passwordl, const char *conn, int32_t connl, uint32_t flags,
                          uint32_t mode) {
  const uint32_t exclusive = mode & 0xEu;
  if (mode > 15 || (exclusive & (exclusive - 1)) != 0)
    return upi_store(upi_host(hst), UPI_ERR_BADMODE);
  const bool threaded = kpummtsf() != 0;
  if (threaded && hst == nullptr) return UPI_ERR_NOHOST;
  hst = upi_host(hst);
  const int32_t r = upilgn(hst, user, userl, password, passwordl, flags, 0, 0, conn, connl, mode);
  if (r != 0) return r;
  hstex1 *ext = upi_ext(hst);
  if (ext == nullptr) return r;
  if (hst->hstpro > 4 && hst->hstfdo != nullptr) {
    ext->hx1osi.hxoclx.ttc8scst = static_cast<uint16_t>(kopfgcset(hst->hstfdo));
    ext->hx1osi.hxoclx.ttc8sncst = static_cast<uint16_t>(kopfgncset(hst->hstfdo));
  }
  if (threaded && (hst->hstflg & UPI_HST_SESSION) == 0) {
    if ((mode & 0x2u) != 0) ext->hx1flg &= static_cast<uint16_t>(~UPI_HX1_GUARDED);
    else ext->hx1flg |= UPI_HX1_GUARDED;
    if ((mode & 0x8u) != 0) ext->hx1flg |= UPI_HX1_BUSY_ERROR;
    else ext->hx1flg &= static_cast<uint16_t>(~UPI_HX1_BUSY_ERROR);
  }
  return 0;
}

extern "C" int32_t upilon(hstdef *hst, const char *user, int32_t userl, const char *password,
                          int32_t passwordl, int32_t audit) {
  const uint32_t flags = audit == -1 ? 0u : static_cast<uint32_t>(audit);
  hst = upi_host(hst);
  const int32_t r = upilgn(hst, user, userl, password, passwordl, flags, 0, 0, nullptr, 0, 0);
  if (r != 0) return r;
  hstex1 *ext = upi_ext(hst);
  if (ext != nullptr && hst->hstpro > 4 && hst->hstfdo != nullptr) {
    ext->hx1osi.hxoclx.ttc8scst = static_cast<uint16_t>(kopfgcset(hst->hstfdo));
    ext->hx1osi.hxoclx.ttc8sncst = static_cast<uint16_t>(kopfgncset(hst->hstfdo));
  }
  return 0;
}

extern "C" int32_t upilam(hstdef *hst, const char *user, int32_t userl, const char *password,
                          int32_t passwordl, int32_t, uint32_t flags, int32_t revision) {
  return upilgn(hst, user, userl, password, passwordl, flags, revision, 0, nullptr, 0, 0);
}

extern "C" int32_t upiscr(hstdef *hst, sesdef *session, const char *user, int32_t userl,
                          const char *password, int32_t passwordl, const char *text,
                          int32_t length, uint32_t flags, int32_t argument) {
  const bool threaded = kpummtsf() != 0;
  if (threaded && hst == nullptr) return UPI_ERR_NOHOST;
  hst = upi_host(hst);
  if (upi_ext(hst) != nullptr) memset(&upi_ext(hst)->hx1ses, 0, sizeof(sesdef));
  int32_t r = upilgn(hst, user, userl, password, passwordl, flags, 0, 0, nullptr, 0, 0);
  if (r != 0) return r;
  hstex1 *ext = upi_ext(hst);
  if (ext == nullptr) return upi_store(hst, UPI_ERR_NOEXT);
  if (threaded && (hst->hstflg & UPI_HST_SESSION) == 0) ext->hx1flg |= UPI_HX1_GUARDED;
  memset(session, 0, sizeof *session);
  siddef rec{&session->sesidx, &session->sesser, 6, const_cast<char *>(text), length, argument,
             nullptr};
  r = upisrtr(hst, 69, 84, &rec);
  if (r == 0 && hst->hstpro >= 4 && upi_ext(hst) != nullptr) upi_ext(hst)->hx1ses = *session;
  return r;
}

extern "C" int32_t upilof(hstdef *hst) {
  hst = upi_host(hst);
  const int32_t r = upirtr(hst, 9, nullptr);
  if (upi_ext(hst) != nullptr) {
    upi_nb(hst)->hstnbcurno = 0;
    kpusdl(hst, 1);
  }
  lxhclrsave();
  hst->hstflg &= ~static_cast<uint32_t>(UPI_HST_LOGGED_ON);
  if ((hst->hstflg & UPI_HST_LOGON_ATTACHED) != 0) {
    upidhs(hst);
    hst->hstoer.oerrcd = static_cast<uint16_t>(r);
  }
  return r;
}
