// Session begin on an attached server handle: the key/value exchange
// (code 118 for the session key, 115 for the authentication) and, for a
// server that does not know it, the cursor logon on the server's host.
//
// The frames here can be left by no longjmp (the host calls report errors
// by their results), but they still hold only plain buffers and records so
// that the calls stay usable from the cursor layer's resumable paths.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "callif/errors/error_handles.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "callif/server/host_memory.h"
#include "callif/sessions/session_internal.h"
#include "callif/sessions/sessions.h"
#include "nls/handles/handle_items.h"
#include "nls/handles/language_environment.h"
#include "nls/text/string_cursor.h"
#include "objects/environment/kernel_vector.h"
#include "objects/pickler/format/format_descriptors.h"
#include "twotask/failover/failover_sessions.h"
#include "twotask/host/upi_internal.h"
#include "twotask/identity/session_identity.h"
#include "twotask/logon/credential_encryption.h"

// Begins a user session over one of two routes and leaves the session handle marked as begun.
// kpuauth checks handles, credentials, mode and state under three locks, then kpu_logon tries
// kpu8lgn, which fetches a session key, encrypts the password with it and sends a key/value list.
// Error 3115 alone switches to the cursor logon, and both routes meet in kpu_begun. List entries
// point into a kpuauthwa on the caller's stack, so it must live until the round trip ends. A reply
// has to be freed while the host still has the memory functions that allocated it.
static_assert(KPU_PSWBUF_SIZE == KZSR_TEXT_SIZE, "the encrypted password keeps its 152 bytes");

namespace {

// Keys of the reply's language settings, sent with their terminating zero,
// and the session's language item each is stored under.
struct nls_key {
  const char *key;
  uint32_t item;
};
// kpuenlsp walks this table in order, so an item that fails keeps the later ones from being set.
constexpr nls_key kNlsKeys[] = {
    {"AUTH_NLS_LXLAN", 16},      {"AUTH_NLS_LXCTERRITORY", 9}, {"AUTH_NLS_LXCCURRENCY", 0},
    {"AUTH_NLS_LXCISOCURR", 1},  {"AUTH_NLS_LXCNUMERICS", 2},  {"AUTH_NLS_LXCCALENDAR", 12},
    {"AUTH_NLS_LXCDATEFM", 7},   {"AUTH_NLS_LXCDATELANG", 8},  {"AUTH_NLS_LXCSORT", 11},
};

// Modes of kpuauth and the cursor-logon flags each maps to.
struct mode_map {
  uint32_t mode;
  uint32_t logon;
};
// Doubles as the list of accepted modes: one that is absent, such as 8 alone or 3, is refused with
// 24300. The combined rows are sums of logon bits: mode 10 is 8 and 2, giving 1 + 8 = 9, and mode
// 12 is 8 and 4, giving 1 + 16 = 17.
constexpr mode_map kModes[] = {{0, 0}, {1, 2}, {2, 8}, {4, 16}, {10, 9}, {12, 17}};

// Record-flag bits of the mode bits.
struct mode_bit {
  uint32_t mode;
  uint32_t flag;
};
// Unlike kModes this is applied bit by bit, so mode 10 gives 0x80 | 0x20, and with KPU_AUTH_ALWAYS
// the record flags become 0xA1.
constexpr mode_bit kModeBits[] = {
    {0x8, KPU_AUTH_MODE8}, {0x2, KPU_AUTH_MODE2}, {0x4, KPU_AUTH_MODE4}, {0x1, KPU_AUTH_MODE1}};

bool usr_flag(const kpdUsr *usr, uint32_t bit) {
  return (usr->Gen_kpdUsr.Gen_kpdGHM.Flags_kpdGH & bit) != 0;
}

// The cast relies on the handle record starting with its kpdGH.
kpdGH *gh(void *h) { return static_cast<kpdGH *>(h); }

// A decimal number of a reply's value, at most 10 digits; false for any
// other text.
bool decimal(const char *text, int32_t len, uint32_t *out) {
  // Ten digits hold the largest 32-bit number and cannot overflow the 64-bit sum below. Signs,
  // blanks and empty text are refused, and *out is then left untouched.
  if (text == nullptr || len <= 0 || len > 10) return false;
  uint64_t v = 0;
  for (int32_t i = 0; i < len; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  // Ten digits can still be too large: 4294967295 passes, 4294967296 does not.
  if (v > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// The host's memory while the authentication runs: the session handle's
// heap, so that what the reply brings belongs to the session being begun.
void *session_alloc(void *ctx, size_t size, const char *comment) {
  return kpuhhalo(static_cast<kpdGH *>(ctx), size, comment);
}

void session_free(void *ctx, void *mem, const char *comment) {
  kpuhhfre(static_cast<kpdGH *>(ctx), mem, comment);
}

}  // namespace

// Ties the host to the service context before upiinl looks up the language. Of the work area only
// lang is handed over to be filled; the text buffers hold nothing until a later step writes them.
int32_t kpu_auth_start(hstdef *hst, kpdSvc *svchp, kpdErr *errhp, lxglo **glo, lxhnd **lang,
                       kpuauthwa *wa) {
  hst->hstv8Svc = svchp;
  hstex1 *ext = nullptr;
  if (upiinl(hst, glo, lang, &ext, &wa->lang) != 0) {
    kpusebf(errhp, hst->hstoer.oerrcd, 0);
    return -1;
  }
  return 0;
}

uint32_t kpu_auth_flags(uint32_t mode) {
  uint32_t f = KPU_AUTH_ALWAYS;
  for (const mode_bit &b : kModeBits)
    if ((mode & b.mode) != 0) f |= b.flag;
  return f;
}

// Runs four collectors of the same signature, each writing into its own buffer of wa and returning
// the length to send. The first failure ends the loop, with the entries before it already in the
// list, so a caller must then drop the list.
int32_t kpu_identity(kpuauthwa *wa, kvaldf *list, uint32_t *count) {
  using collector = size_t (*)(slerc *, char *, size_t);
  struct item {
    const char *key;
    collector fn;
    char *buf;
    size_t room;
  };
  const item items[] = {{"AUTH_TERMINAL", sigtu, wa->terminal, sizeof wa->terminal},
                        {"AUTH_PROGRAM_NM", sigpnmu, wa->program, sizeof wa->program},
                        {"AUTH_MACHINE", slkmnm, wa->machine, sizeof wa->machine},
                        {"AUTH_PID", sigpidu, wa->pid, sizeof wa->pid}};
  for (const item &it : items) {
    slerc err;
    // Success is judged by slercoer alone, so the record has to start at zero for each collector.
    memset(&err, 0, sizeof err);
    const size_t n = it.fn(&err, it.buf, it.room);
    if (err.slercoer != 0) return err.slercoer;
    kpzpkvl(list, count, it.key, static_cast<int32_t>(strlen(it.key)), it.buf,
            static_cast<int32_t>(n), 0);
  }
  return 0;
}

int32_t kpu_language(hstdef *hst, lxglo *glo, kpuauthwa *wa, kvaldf *list, uint32_t *count) {
  // The error field is the sole sign of failure from lxhenv, so a value left by an earlier call
  // must be cleared first.
  glo->lxgloerr = 0;
  lxhnd *h = lxhenv(&wa->lang, glo);
  if (glo->lxgloerr != 0) return KPU_E_BADLANG;
  // No language in the environment is not an error: the list stays as it was, which kpu8lgn
  // notices by comparing counts.
  if (h == nullptr) return 0;
  uint32_t len = 0;
  if (kpubalts(hst, h, glo, wa->alts, sizeof wa->alts, &len) != 0) return KPU_E_BADLANG;
  // The length from kpubalts counts the terminating zero, so the zero travels with the statement.
  kpzpkvl(list, count, "AUTH_ALTER_SESSION", 18, wa->alts, static_cast<int32_t>(len), 0);
  return 0;
}

int32_t kpu_auth_call(kpdSvc *svc, uint32_t fcode, const char *user, uint32_t userl, uint32_t flags,
                      kvaldf *list, uint32_t n, authdf *rec, uint16_t *outn) {
  // Clearing the record leaves authovl null until a reply fills it, so kpu_free_reply can be
  // called after a failed round trip too.
  memset(rec, 0, sizeof *rec);
  rec->authusr = const_cast<char *>(user);
  rec->authusrl = static_cast<int32_t>(userl);
  rec->authflg = flags;
  rec->authivl = list;
  rec->authivln = n;
  // The record keeps a pointer to the caller's counter, and kpu_free_reply and kpu_read_session
  // read through it later, so outn must outlive rec.
  rec->authovln = outn;
  return kpurcs(svc, fcode, rec);
}

// Keys and values are separate blocks, so they go before the array that points to them. Clearing
// authovl makes a second call do nothing.
void kpu_free_reply(hstdef *hst, authdf *rec) {
  kvaldf *list = rec->authovl;
  if (list == nullptr) return;
  const uint32_t n = rec->authovln != nullptr ? *rec->authovln : 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (list[i].kvalky != nullptr) hst->hstmfre(hst->hstmctx, list[i].kvalky, "key/val array");
    if (list[i].kvalvl != nullptr) hst->hstmfre(hst->hstmctx, list[i].kvalvl, "key/val array");
  }
  hst->hstmfre(hst->hstmctx, list, "key/val array");
  rec->authovl = nullptr;
}

// Each number is stored independently: a key that is absent or not a plain decimal leaves that
// field of the handle as it was. A serial above 65535 is ignored rather than cut to 16 bits.
void kpu_read_session(const authdf *rec, kpdUsr *usr) {
  const uint32_t n = rec->authovln != nullptr ? *rec->authovln : 0;
  char *v = nullptr;
  int32_t vl = 0;
  uint32_t fl = 0;
  uint32_t id = 0;
  uint32_t serial = 0;
  if (kpzgkvl(rec->authovl, n, "AUTH_SESSION_ID", 15, 0, &v, &vl, &fl) && decimal(v, vl, &id))
    usr->Sesid_kpdUsr.sesidx = id;
  if (kpzgkvl(rec->authovl, n, "AUTH_SERIAL_NUM", 15, 0, &v, &vl, &fl) && decimal(v, vl, &serial) &&
      serial <= UINT16_MAX)
    usr->Sesid_kpdUsr.sesser = static_cast<uint16_t>(serial);
}

// Builds the statement from nine language items in the order of its placeholders, so kItems and
// the format string must change together.
extern "C" int32_t kpubalts(hstdef *hst, lxhnd *lang, lxglo *glo, char *text, uint32_t size,
                            uint32_t *len) {
  // Reading the language items may leave a warning and a row count in the
  // status record that belong to the caller's last call.
  const bool warned = (static_cast<uint8_t>(hst->hstoer.oerwflg) & 0x02u) != 0;
  const uint32_t rows = hst->hstoer.oercnt;
  char item[9][31];
  static const int kItems[9] = {60, 78, 69, 70, 71, 81, 76, 77, 80};
  for (int i = 0; i < 9; ++i) {
    // An item that lxhlinfo leaves unwritten then appears as an empty quoted text instead of stack
    // contents.
    item[i][0] = '\0';
    lxhlinfo(lang, kItems[i], item[i], sizeof item[i], glo);
  }
  int n = snprintf(text, size,
                   "alter session set nls_language= '%s' nls_territory= '%s' nls_currency= '%s' "
                   "nls_iso_currency= '%s' nls_numeric_characters= '%s' nls_calendar= '%s' "
                   "nls_date_format= '%s' nls_date_language= '%s'  nls_sort= '%s'",
                   item[0], item[1], item[2], item[3], item[4], item[5], item[6], item[7], item[8]);
  static const char kSpecial[] = " nls_special_chars= '|@'";
  if (n > 0 && (lxwalpx('|', lang, glo) != 0 || lxwalpx('@', lang, glo) != 0)) {
    // snprintf returns the length it wanted, so n may already be past the buffer; the second call
    // then gets room 0 and merely counts. The clause has 24 characters: with size 800, a first
    // part of 775 gives 799 and fits with its zero, while 776 gives 800 and is refused below.
    const int more = snprintf(text + (static_cast<uint32_t>(n) < size ? n : 0),
                              static_cast<uint32_t>(n) < size ? size - static_cast<uint32_t>(n) : 0,
                              "%s", kSpecial);
    n += more;
  }
  // Only bit 0x02 is put back; the other bits of oerwflg keep what the reads left there.
  if (warned) hst->hstoer.oerwflg = static_cast<ttcbyte>(hst->hstoer.oerwflg | 0x02);
  else hst->hstoer.oerwflg = static_cast<ttcbyte>(hst->hstoer.oerwflg & ~0x02);
  hst->hstoer.oercnt = rows;
  if (n < 0 || static_cast<uint32_t>(n) >= size) return KPU_E_BADLANG;
  *len = static_cast<uint32_t>(n) + 1;
  return 0;
}

extern "C" int32_t kpuenlsp(hstdef *, kpdUsr *usrhp, const kvaldf *list, uint32_t count) {
  for (const nls_key &k : kNlsKeys) {
    char *v = nullptr;
    int32_t vl = 0;
    uint32_t fl = 0;
    // The + 1 counts the terminating zero as part of the key, so "AUTH_NLS_LXLAN" is looked up
    // with length 15, not 14. A key the reply lacks keeps its present setting.
    if (!kpzgkvl(list, count, k.key, static_cast<int32_t>(strlen(k.key)) + 1, 0, &v, &vl, &fl))
      continue;
    const int32_t e = kpussi(usrhp, k.item, v, vl > 0 ? static_cast<uint32_t>(vl) : 0);
    if (e != 0) return e;
  }
  return 0;
}

extern "C" int32_t kpurosc(kpdEnv *envhp, kpdSvc *svchp, kpdErr *errhp, uint32_t flag) {
  // The session-open entry comes with the object runtime's environment:
  // it connects the object layer's data manager for the service context,
  // which the object calls on it then find. Without the runtime, or when
  // the caller asks for none, there is nothing to open.
  if (flag != 0) return 0;
  const kooosc *v = nullptr;
  vtuenv *oenv = kpuobjenv(envhp, &v);
  if (oenv == nullptr) return 0;
  // len goes in as the room of the callback's work area, which lasts just for this call.
  char work[256];
  uint32_t len = sizeof work;
  return v->kokorsc(oenv, svchp, errhp, work, &len);
}

extern "C" int32_t kpuslc(hstdef *hst, kpdSvc *) {
  hstex1 *ext = upi_ext(hst);
  // Without the extension or the format descriptor the stored character sets stay unchanged, and
  // the result is still 0.
  if (ext != nullptr && hst->hstfdo != nullptr) {
    ext->hx1osi.hxoclx.ttc8scst = static_cast<uint16_t>(kopfgcset(hst->hstfdo));
    ext->hx1osi.hxoclx.ttc8sncst = static_cast<uint16_t>(kopfgncset(hst->hstfdo));
  }
  return 0;
}

// Makes a complete round trip with its own work area and list, then frees the reply on success and
// failure alike. Errors are returned without being recorded, which lets kpu8lgn treat 3115
// differently from the rest. *keylen is set on success only.
extern "C" int32_t kpugskey(kpdSvc *svchp, kpdUsr *, hstdef *hst, const char *user, uint32_t userl,
                            uint32_t flags, char *key, uint32_t keysize, uint32_t *keylen) {
  kpuauthwa wa;
  kvaldf list[KPU_AUTH_KEYS];
  uint32_t n = 0;
  int32_t e = kpu_identity(&wa, list, &n);
  if (e != 0) return e;
  uint16_t outn = 0;
  authdf rec;
  e = kpu_auth_call(svchp, 118, user, userl, flags, list, n, &rec, &outn);
  if (e == 0) {
    char *v = nullptr;
    int32_t vl = 0;
    uint32_t fl = 0;
    // The key is copied at the length the server sends, which the buffer
    // must hold: a longer one is refused, never cut or copied past it.
    if (!kpzgkvl(rec.authovl, outn, "AUTH_SESSKEY", 12, 0, &v, &vl, &fl) || vl <= 0 ||
        static_cast<uint32_t>(vl) > keysize) {
      e = KPU_E_BADKEY;
    } else {
      memcpy(key, v, static_cast<size_t>(vl));
      *keylen = static_cast<uint32_t>(vl);
    }
  }
  kpu_free_reply(hst, &rec);
  return e;
}

// Builds the list in stages (password, identity, server names, language, current session), sends
// it with code 115 and takes the session's number and settings from the reply. Failures are
// recorded in errhp here, except a 3115 from the key request, which is returned silently so that
// kpu_logon can change route.
extern "C" int32_t kpu8lgn(hstdef *hst, kpdSvc *svchp, kpdErr *errhp, kpdUsr *usrhp, uint32_t credt,
                           uint32_t mode, uint32_t flag) {
  lxglo *glo = nullptr;
  lxhnd *lang = nullptr;
  kpuauthwa wa;
  if (kpu_auth_start(hst, svchp, errhp, &glo, &lang, &wa) != 0) return -1;
  uint32_t flags = kpu_auth_flags(mode);
  // At most 11 of the 16 entries are used: password 1, identity 4, server names 2, access entry 1,
  // language 1 and current session 2. A new key must keep the sum within KPU_AUTH_KEYS.
  kvaldf list[KPU_AUTH_KEYS];
  uint32_t n = 0;
  const char *authuser = nullptr;
  uint32_t authuserl = 0;
  if (credt == KPU_CRED_RDBMS) {
    const char *user = reinterpret_cast<const char *>(usrhp->Username_kpdUsr);
    const uint32_t userl = usrhp->UserLen_kpdUsr;
    const char *pw = reinterpret_cast<const char *>(usrhp->Password_kpdUsr);
    char key[KPU_SESSKEY_SIZE];
    uint32_t keylen = 0;
    int32_t e = kpugskey(svchp, usrhp, hst, user, userl, flags, key, KZSR_KEY_DIGITS, &keylen);
    if (e == KPU_E_OLDSERVER) return e;
    // Without a session key the password would travel in clear: the
    // failure ends the call instead.
    if (e != 0) {
      kpusebh(errhp, e, hst);
      return e;
    }
    // kpugskey was given KZSR_KEY_DIGITS as the room, not the buffer's full size, so that the zero
    // needed by kzsrgsk still has a place.
    key[keylen] = '\0';
    e = kzsrgsk(hst, user, static_cast<int32_t>(userl), pw, usrhp->PassLen_kpdUsr, key, lang);
    // Goes into kzsrepw as the length of the password and comes out as the length of the encrypted
    // text, which is what the list entry needs. kzsrepw receives no key, so kzsrgsk must have run
    // on the same host before it.
    int32_t pswl = usrhp->PassLen_kpdUsr;
    if (e == 0) e = kzsrepw(hst, pw, &pswl, wa.psw, sizeof wa.psw);
    if (e != 0) {
      kpusebf(errhp, e, 0);
      return -1;
    }
    // Set after the key request, so code 118 goes out without this flag. External credentials skip
    // the whole block and send neither user, password nor flag.
    flags |= KPU_AUTH_ENCRYPTED;
    kpzpkvl(list, &n, "AUTH_PASSWORD", 13, wa.psw, pswl, 0);
    authuser = user;
    authuserl = userl;
  }
  int32_t e = kpu_identity(&wa, list, &n);
  if (e != 0) {
    kpusebf(errhp, e, 0);
    return -1;
  }
  const kpdSrv *srv = svchp->Server_kpdSvc;
  // These two keys are sent with their terminating zero (17 letters, length 18), unlike the other
  // keys of this list; the values go without theirs.
  if (srv->cinm_kpdSrv != nullptr)
    kpzpkvl(list, &n, "AUTH_INTERNALNAME", 18, srv->cinm_kpdSrv,
            static_cast<int32_t>(strlen(srv->cinm_kpdSrv)), 0);
  if (srv->cxnm_kpdSrv != nullptr)
    kpzpkvl(list, &n, "AUTH_EXTERNALNAME", 18, srv->cxnm_kpdSrv,
            static_cast<int32_t>(strlen(srv->cxnm_kpdSrv)), 0);
  kpzpkvl(list, &n, "AUTH_ACL", 8, "2048", 4, 0);
  const uint32_t before = n;
  if (flag == 0 && kpu_language(hst, glo, &wa, list, &n) != 0) {
    kpusebf(errhp, KPU_E_BADLANG, 0);
    return -1;
  }
  // True when the client sent its own language statement. The language settings in the reply are
  // then not copied into the session handle.
  const bool altered = n != before;
  // Mode 1 names the session now on the service context. Ten digits and a zero fit the 12 bytes of
  // sesid, five digits and a zero the 8 of serial.
  if ((mode & 0x1u) != 0 && svchp->User_kpdSvc != nullptr) {
    const sesdef *cur = &svchp->User_kpdSvc->Sesid_kpdUsr;
    snprintf(wa.sesid, sizeof wa.sesid, "%u", cur->sesidx);
    snprintf(wa.serial, sizeof wa.serial, "%u", cur->sesser);
    kpzpkvl(list, &n, "AUTH_SESSION_ID", 15, wa.sesid, static_cast<int32_t>(strlen(wa.sesid)), 0);
    kpzpkvl(list, &n, "AUTH_SERIAL_NUM", 15, wa.serial, static_cast<int32_t>(strlen(wa.serial)), 0);
  }
  uint16_t outn = 0;
  authdf rec;
  kpu_host_memory saved;
  // From here until kpu_host_memory_return the host allocates from the session handle's heap. Both
  // exits free the reply before returning the memory, since the reverse order would hand session
  // blocks to the host's own free function.
  kpu_host_memory_lend(hst, session_alloc, session_free, usrhp, &saved);
  e = kpu_auth_call(svchp, 115, authuser, authuserl, flags, list, n, &rec, &outn);
  if (e != 0) {
    kpu_free_reply(hst, &rec);
    kpu_host_memory_return(hst, &saved);
    kpusebh(errhp, e, hst);
    return e;
  }
  hst->hstflg |= KPU_HST_AUTHED;
  // With mode bit 0x8 the handle's session id, serial and language settings are left alone.
  if ((mode & 0x8u) == 0) {
    kpu_read_session(&rec, usrhp);
    if (!altered) e = kpuenlsp(hst, usrhp, rec.authovl, outn);
  }
  kpu_free_reply(hst, &rec);
  kpu_host_memory_return(hst, &saved);
  if (e != 0) {
    kpusebf(errhp, e, 0);
    return -1;
  }
  return 0;
}

// Common end of both routes. The session-open callback runs before the handle is marked begun, and
// its result does not affect the one returned.
int32_t kpu_begun(kpdSvc *svc, kpdErr *errhp, kpdUsr *usr, uint32_t mode, bool older) {
  kpdSrv *srv = svc->Server_kpdSvc;
  hstdef *hst = &srv->Hst_kpdSrv;
  kpdGH *sg = gh(svc);
  kpdGH *ug = gh(usr);
  int32_t result = 0;
  // A pending warning makes the result 1, which stands unless the mode 1 step below fails and
  // turns it into -1.
  if ((hst->hstflg & KPU_HST_WARNING) != 0) {
    kpuswbhtake(errhp, hst);
    result = 1;
  }
  if (kwfcmc(svc, errhp, usr, 0, mode, 0) != 0) return 1;
  kpurosc(sg->Env_kpdGH, svc, errhp, 0);
  ug->Flags_kpdGH |= KPU_USR_BEGUN;
  if ((mode & 0x1u) != 0 && older) {
    const int32_t e = upisdt(hst, 0, 0, nullptr);
    if (e != 0) {
      kpusebh(errhp, e, hst);
      result = -1;
    }
  }
  if ((sg->Flags_kpdGH & KPU_SVC_SESSIONSET) != 0 && svc->User_kpdSvc != nullptr)
    gh(svc->User_kpdSvc)->Flags_kpdGH |= KPU_USR_BEGUN;
  return result;
}

// Expects the caller to hold the locks and to have checked mode and state. has_session is read
// once at the start and decides both the kind of cursor logon and whether this becomes the primary
// session.
int32_t kpu_logon(kpdSvc *svc, kpdErr *errhp, kpdUsr *usr, uint32_t credt, uint32_t mode,
                  uint32_t flag, uint32_t logon) {
  kpdSrv *srv = svc->Server_kpdSvc;
  hstdef *hst = &srv->Hst_kpdSrv;
  kpdGH *sg = gh(svc);
  kpdGH *ug = gh(usr);
  const bool has_session = (sg->Flags_kpdGH & KPU_SVC_SESSIONSET) != 0;
  bool older = false;
  // Drops 0x10 (migratable), 0x02 (primary) and 0x01, so marks from an earlier use of the handle
  // do not carry over to this attempt.
  ug->Flags_kpdGH &= ~0x13u;
  int32_t e = kpu8lgn(hst, svc, errhp, usr, credt, mode, flag);
  if (e == KPU_E_OLDSERVER) {
    older = true;
    hst->hstv8Svc = svc;
    const char *user = credt == KPU_CRED_RDBMS ? reinterpret_cast<const char *>(usr->Username_kpdUsr) : nullptr;
    const int32_t userl = credt == KPU_CRED_RDBMS ? usr->UserLen_kpdUsr : 0;
    const char *pw = credt == KPU_CRED_RDBMS ? reinterpret_cast<const char *>(usr->Password_kpdUsr) : nullptr;
    const int32_t pwl = credt == KPU_CRED_RDBMS ? usr->PassLen_kpdUsr : 0;
    // With no session yet, or with mode bit 0x8, the host itself logs on, with 4 added to the
    // flags: mode 10 has logon 9 and sends 13. Otherwise upiscr works beside the existing session
    // and receives the flags unchanged.
    if (!has_session || (mode & 0x8u) != 0) {
      e = upilog(hst, user, userl, pw, pwl, nullptr, 0, logon | 4u, 0);
      // upilog is not given the session handle's id record, so it is fetched separately; mode bit
      // 0x8 skips this, as in kpu8lgn.
      if (e == 0 && (mode & 0x8u) == 0) e = upisid(hst, &usr->Sesid_kpdUsr);
    } else {
      e = upiscr(hst, &usr->Sesid_kpdUsr, user, userl, pw, pwl, user, userl, logon, 0);
    }
    if (e != 0) {
      kpusebh(errhp, e, hst);
      return -1;
    }
  } else if (e != 0) {
    // kpu8lgn has already recorded the error, so whatever code it returned becomes a plain -1
    // here.
    return -1;
  } else {
    hst->hstflg |= UPI_HST_SESSION;
  }
  if (hst->hstpro >= 5) kpuslc(hst, svc);
  if (!has_session) ug->Flags_kpdGH |= KPU_USR_PRIMARY;
  // Among the accepted modes 1 is the only one with bit 0x1 set, so this test agrees with the bit
  // tests elsewhere.
  if (mode == 1) ug->Flags_kpdGH |= KPU_USR_MIGRATABLE;
  return kpu_begun(svc, errhp, usr, mode, older);
}

extern "C" int32_t kpuauth(kpdSvc *svchp, kpdErr *errhp, kpdUsr *usrhp, uint32_t credt, uint32_t mode,
                           uint32_t flag) {
  // Checked before any lock is taken; an invalid handle is reported by the result alone, because
  // errhp may be the invalid one.
  if (!kpuhvld(svchp, KPU_HTYPE_SVCCTX) || !kpuhvld(errhp, KPU_HTYPE_ERROR) ||
      !kpuhvld(usrhp, KPU_HTYPE_SESSION))
    return KPU_INVALID_HANDLE;
  // Locks are taken in the order error handle, session, service context and released in reverse.
  // Every path after this point must reach the unlocks at the end, which is why errors are
  // gathered in err instead of returned.
  kpumxlck(gh(errhp));
  kpumxlck(gh(usrhp));
  kpusvclck(svchp);
  int32_t err = 0;
  uint32_t logon = 0;
  if (credt == KPU_CRED_RDBMS) {
    // A user name without a password gives 1005; a missing user name gives 1017, with or without a
    // password.
    if (!usr_flag(usrhp, KPU_USR_OWNUSER) || !usr_flag(usrhp, KPU_USR_OWNPASS))
      err = usr_flag(usrhp, KPU_USR_OWNUSER) ? KPU_E_NOPASSWORD : KPU_E_LOGON;
  } else if (credt != KPU_CRED_EXT) {
    err = KPU_E_LOGON;
  }
  if (err == 0) {
    err = KPU_E_BADMODE;
    for (const mode_map &m : kModes)
      if (m.mode == mode) {
        err = 0;
        logon = m.logon;
      }
  }
  const kpdGH *sg = gh(svchp);
  const bool has_session = (sg->Flags_kpdGH & KPU_SVC_SESSIONSET) != 0;
  // The first failing check decides the error, and the order matters: srv is tested for null
  // before its flags are read. Mode 1 needs a session already on the service context, and a
  // migratable one there blocks a new begin in any mode.
  if (err == 0) {
    kpdSrv *srv = svchp->Server_kpdSvc;
    if ((sg->Flags_kpdGH & KPU_SVC_SERVERSET) == 0 || srv == nullptr) err = KPU_E_NOSERVER;
    else if (usr_flag(usrhp, KPU_USR_BEGUN)) err = KPU_E_BEGUN;
    else if ((gh(srv)->Flags_kpdGH & KPU_SRV_ATTACHED) == 0) err = KPU_E_NOATTACH;
    else if (!has_session && mode == 1) err = KPU_E_NOSESSION;
    else if (has_session && svchp->User_kpdSvc != nullptr &&
             usr_flag(svchp->User_kpdSvc, KPU_USR_MIGRATABLE))
      err = KPU_E_MIGRATABLE;
  }
  int32_t r;
  if (err != 0) {
    kpusebf(errhp, err, 0);
    r = KPU_ERROR;
  } else {
    r = kpu_logon(svchp, errhp, usrhp, credt, mode, flag, logon);
  }
  kpusvculk(svchp);
  kpumxulk(gh(usrhp));
  kpumxulk(gh(errhp));
  return r;
}
