// Identity questions: the peer's user name, the server's and the peer's
// names, and the client's names. The native-service context answers
// first; when it cannot (12661: the transport authenticated the peer), the
// transport is asked, and its trust flags decide whether its answer is
// vouched for (source 1, and later questions go to the transport) or only
// given (source 2).
#include <string.h>

#include "network/security/authentication/role_name_interface.h"
#include "network/session/security/security_internal.h"

namespace {

// The longest name a trace line shows.
constexpr int kTraceName = 252;

// One identity question: its two sources and where its name lies.
struct nszident {
  uint32_t fn;
  int32_t (*native)(nactx *na, void *arg);
  int32_t (*transport)(nlstdgd *gd, nscxd *cxd, void *arg);
  void (*text)(const void *arg, const char **txt, size_t *len);
  void (*clear)(void *arg);
};

int32_t nszident_run(nscxd *cxd, nszshared *shared, const nszident &q, void *arg,
                     int32_t *source) {
  if (source != nullptr) *source = NSZ_SOURCE_NONE;
  if (cxd != nullptr) {
    cxd->nscxdres = nsres{};
    cxd->nscxdres.nsresop = NSZ_OP_IDENTITY;
  }
  q.clear(arg);
  nszsrc src = nszpick(cxd, shared, q.fn);
  int32_t found = NSZ_SOURCE_NONE;
  int32_t err = q.native(src.na, arg);
  if (err == 0) {
    found = NSZ_SOURCE_TRUSTED;
    if (cxd != nullptr) cxd->nscxdnaf |= NSZ_NAF_NATIVE;
  } else if (err == NSE_NA_NONAME) {
    err = cxd != nullptr ? q.transport(src.gd, cxd, arg) : NSE_UNSUPPORTED;
    if (err == 0) {
      uint32_t trust = 0;
      if (nszntcontrol(src.gd, cxd, NSZ_NT_TRUST, nullptr, 0, &trust) != 0 ||
          (trust & NSZ_NT_TRUSTED) != NSZ_NT_TRUSTED) {
        found = NSZ_SOURCE_UNTRUSTED;
      } else {
        found = NSZ_SOURCE_TRUSTED;
        cxd->nscxdnaf |= NSZ_NAF_TRANSPORT;
      }
    }
  }
  if (err == 0) {
    const char *txt = nullptr;
    size_t len = 0;
    q.text(arg, &txt, &len);
    const int shown = len > static_cast<size_t>(kTraceName) ? kTraceName : static_cast<int>(len);
    nttrc(src.gd, q.fn, 6, "username: %.*s\n", shown, txt != nullptr ? txt : "");
  } else {
    nttrc(src.gd, q.fn, 6, "returning no username\n");
  }
  if (source != nullptr) *source = found;
  static const int32_t pass[] = {0, NSE_UNSUPPORTED, NSE_NA_NOSERVICE};
  return nszresult(cxd, err, pass, sizeof pass / sizeof pass[0]);
}

void name_text(const lxstp *name, const char **txt, size_t *len) {
  *txt = reinterpret_cast<const char *>(name->lxstpbeg.lxstpcon);
  *len = *txt != nullptr ? name->lxstpsiz : 0;
}

// --- The user name into the caller's buffer ---
int32_t user_native(nactx *na, void *arg) {
  auto *name = static_cast<nszbuf *>(arg);
  nlstrret ret{name->nszbuftxt,
               static_cast<uint32_t>(name->nszbufsiz > UINT32_MAX ? UINT32_MAX : name->nszbufsiz),
               0, 0};
  int32_t err = nazsgunm(na, &ret);
  if (err == 0) name->nszbuflen = ret.strlen_nlstrret;
  return err;
}

int32_t user_transport(nlstdgd *gd, nscxd *cxd, void *arg) {
  auto *name = static_cast<nszbuf *>(arg);
  const uint32_t room = name->nszbufsiz > 0xFFFFu ? 0xFFFFu : static_cast<uint32_t>(name->nszbufsiz);
  uint32_t len = 0;
  if (nszntcontrol(gd, cxd, NSZ_NT_OSUSER, name->nszbuftxt, room, &len) != 0) return NSE_UNSUPPORTED;
  // A length beyond the room given is not believed.
  if (len > room) return NSE_UNSUPPORTED;
  name->nszbuflen = len;
  return 0;
}

void user_text(const void *arg, const char **txt, size_t *len) {
  const auto *name = static_cast<const nszbuf *>(arg);
  *txt = name->nszbuftxt;
  *len = name->nszbuflen;
}

void user_clear(void *arg) {
  auto *name = static_cast<nszbuf *>(arg);
  name->nszbuflen = 0;
}

// --- Server and peer names ---
int32_t server_native(nactx *na, void *arg) { return nazsgsnm(na, static_cast<lxstp *>(arg)); }
int32_t server_transport(nlstdgd *gd, nscxd *cxd, void *arg) {
  return nszntname(gd, cxd, NSZ_NT_SERVER, static_cast<lxstp *>(arg));
}
int32_t peer_native(nactx *na, void *arg) { return nazsgpnm(na, static_cast<lxstp *>(arg)); }
int32_t peer_transport(nlstdgd *gd, nscxd *cxd, void *arg) {
  return nszntname(gd, cxd, NSZ_NT_PEER, static_cast<lxstp *>(arg));
}
void one_text(const void *arg, const char **txt, size_t *len) {
  name_text(static_cast<const lxstp *>(arg), txt, len);
}
void one_clear(void *arg) { memset(arg, 0, sizeof(lxstp)); }

// --- The client's two names ---
struct names2 {
  lxstp *first;
  lxstp *second;
};

int32_t client_native(nactx *na, void *arg) {
  auto *n = static_cast<names2 *>(arg);
  return nazsgcnm(na, n->first, n->second);
}

// The distinguished name with the second name; a transport without them
// gives the system user as the first name.
int32_t client_transport(nlstdgd *gd, nscxd *cxd, void *arg) {
  auto *n = static_cast<names2 *>(arg);
  if (nszntname(gd, cxd, NSZ_NT_CLIENT, n->first) != 0)
    return nszntname(gd, cxd, NSZ_NT_OSUSER, n->first);
  int32_t err = nszntname(gd, cxd, NSZ_NT_CLIENT2, n->second);
  if (err != 0) nau_freename(n->first);
  return err;
}

void client_text(const void *arg, const char **txt, size_t *len) {
  name_text(static_cast<const names2 *>(arg)->first, txt, len);
}

void client_clear(void *arg) {
  auto *n = static_cast<names2 *>(arg);
  memset(n->first, 0, sizeof *n->first);
  memset(n->second, 0, sizeof *n->second);
}

const nszident kUser = {NSZFN_GETUSER, user_native, user_transport, user_text, user_clear};
const nszident kServer = {NSZFN_GSERVER, server_native, server_transport, one_text, one_clear};
const nszident kPeer = {NSZFN_GPEER, peer_native, peer_transport, one_text, one_clear};
const nszident kClient = {NSZFN_GCLIENT, client_native, client_transport, client_text,
                          client_clear};

}  // namespace

extern "C" {

int32_t nszgetuser(nscxd *cxd, nszshared *shared, nszbuf *name, int32_t *source) {
  if (name == nullptr) {
    if (source != nullptr) *source = NSZ_SOURCE_NONE;
    return NSE_INVALID;
  }
  return nszident_run(cxd, shared, kUser, name, source);
}

int32_t nszgserver(nscxd *cxd, nszshared *shared, lxstp *name, int32_t *source) {
  if (name == nullptr) return NSE_INVALID;
  return nszident_run(cxd, shared, kServer, name, source);
}

int32_t nszgpeer(nscxd *cxd, nszshared *shared, lxstp *name, int32_t *source) {
  if (name == nullptr) return NSE_INVALID;
  return nszident_run(cxd, shared, kPeer, name, source);
}

int32_t nszgclient(nscxd *cxd, nszshared *shared, lxstp *first, lxstp *second,
                   int32_t *source) {
  if (first == nullptr || second == nullptr) return NSE_INVALID;
  names2 n{first, second};
  return nszident_run(cxd, shared, kClient, &n, source);
}

}  // extern "C"
