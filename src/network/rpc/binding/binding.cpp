// Bindings that name an address: the address text is classified (a socket
// address, a session address, a partial address, a description with
// connect data or with an address list), and a socket address is resolved
// into a "SOC" binding over a socket of our own: a client socket to the
// host and port (a datagram socket for UDP, with the peer's address kept
// for the datagrams), a socket that serves one connection, a listening
// socket whose address is reported back, or a connection accepted on a
// listening binding. The service owns that socket and releases it when it
// is destroyed.
//
// Resolution through the session layer (session, partial and description
// addresses), address lists and the multi-address call are not built yet:
// such an address fails to resolve (NCRO_E_RESOLVE from the service
// creation), a "LIST" binding fails as a whole (NCRO_E_LIST) and ncromlc
// answers NCRO_E_NOTAVAIL. Nothing global is made for a socket address, so
// a failed resolution has nothing to release that another service uses.
#include "network/rpc/binding/binding.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/utils/small_utils.h"
#include "network/common/nvtree/nvtree.h"
#include "network/names/switch/naming_switch.h"
#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/stream/stream.h"

namespace {

// Kinds of an address.
enum : int {
  KIND_SESSION = 1,
  KIND_SOCKET = 2,
  KIND_FAILED = 3,
  KIND_PARTIAL = 4,
  KIND_CONNECT_DATA = 5,
  KIND_ADDRESS_LIST = 6,
};

// The longest address text, and the longest host name.
constexpr size_t kMaxAddress = 254;
constexpr size_t kMaxHost = 255;
constexpr size_t kDescSize = 4096;

// What a socket address names.
struct sockinfo {
  uint32_t protocol;  // 0 TCP, 1 UDP
  uint16_t port;
  char host[kMaxHost + 1];
};

// The private block of a socket binding: its first word is the socket
// descriptor the "SOC" back-end takes; then the socket record, a datagram
// peer's address and the address text of a listening endpoint.
struct rslv_block {
  int32_t fd;
  ncrssock sock;
  ncrssadr peer;
  char text[320];  // the longest host fits whole
};
// The block keeps at least the size the layout of the original 32-bit
// record gave it.
constexpr size_t kBlockSize = sizeof(rslv_block) > 312 ? sizeof(rslv_block) : 312;
static_assert(offsetof(rslv_block, fd) == 0, "the socket descriptor is the block's first word");

bool has(nlnvb *root, const char *path) {
  nlnvb *found = nullptr;
  nlnvse se{};
  return nlnvfbp(root, path, static_cast<uint32_t>(strlen(path)), &found, &se) == 0 && found != nullptr;
}

// The text at path, copied into out (at most cap - 1 characters): false when
// absent or longer.
bool text_at(nlnvb *root, const char *path, char *out, size_t cap) {
  const char *t = nullptr;
  uint32_t len = 0;
  nlnvse se{};
  if (nlnvgap(root, path, static_cast<uint32_t>(strlen(path)), &t, &len, &se) != 0 || t == nullptr)
    return false;
  if (len >= cap) return false;
  memcpy(out, t, len);
  out[len] = '\0';
  return true;
}

// Classifies the binding's address (ncrort).
int classify(ncrogcx *gcx, const ncrobcx *b, sockinfo *si) {
  if ((b->flg & NCROB_INHERIT) != 0) return KIND_SESSION;
  if ((b->flg & NCROB_ACCEPT) != 0) {
    const auto *lb = static_cast<const ncrobcx *>(b->xpt);
    if (lb == nullptr || (lb->flg & NCROB_LISTEN) == 0) return KIND_FAILED;
    return lb->typ != nullptr && strcmp(lb->typ, "QRM") == 0 ? KIND_SESSION : KIND_SOCKET;
  }
  const char *text = static_cast<const char *>(b->xpt);
  if (text == nullptr) return KIND_FAILED;
  const size_t len = strnlen(text, kMaxAddress + 1);
  if (len > kMaxAddress) return KIND_FAILED;
  char *desc = static_cast<char *>(calloc(1, kDescSize));
  if (desc == nullptr) return KIND_FAILED;
  int kind = KIND_FAILED;
  if (text[0] == '(') {
    memcpy(desc, text, len);
  } else {
    char name[kMaxAddress + 1];
    memcpy(name, text, len + 1);
    size_t name_len = len, desc_len = 0;
    nlstdgd *gd = gcx->pcx != nullptr ? gcx->pcx : gcx->npd;
    if (gd == nullptr ||
        nnfsn2a(gd, name, sizeof name, &name_len, desc, kDescSize, &desc_len, nullptr, 0, nullptr) != 0) {
      free(desc);
      return KIND_FAILED;
    }
  }
  nlnvb *root = nullptr;
  nlnvse se{};
  if (nlnvcrb(desc, static_cast<uint32_t>(strlen(desc)), &root, &se) == 0 && root != nullptr) {
    char port[16], proto[8];
    if (has(root, "SOC_ADDRESS/PORT")) {
      if (text_at(root, "SOC_ADDRESS/PORT", port, sizeof port) &&
          text_at(root, "SOC_ADDRESS/HOST", si->host, sizeof si->host) &&
          text_at(root, "SOC_ADDRESS/PROTOCOL", proto, sizeof proto)) {
        char *end = nullptr;
        const unsigned long p = strtoul(port, &end, 10);
        const bool tcp = lcslcomp(proto, "TCP") == 0, udp = lcslcomp(proto, "UDP") == 0;
        if (end != port && *end == '\0' && p <= 0xffff && (tcp || udp)) {
          si->port = static_cast<uint16_t>(p);
          si->protocol = udp ? 1 : 0;
          kind = KIND_SOCKET;
        }
      }
    } else if (has(root, "ADDRESS/PARTIAL") || has(root, "DESCRIPTION/ADDRESS/PARTIAL")) {
      kind = KIND_PARTIAL;
    } else if (has(root, "DESCRIPTION/ADDRESS_LIST")) {
      kind = KIND_ADDRESS_LIST;
    } else if (has(root, "DESCRIPTION/CONNECT_DATA")) {
      kind = KIND_CONNECT_DATA;
    } else {
      kind = KIND_SESSION;
    }
    nlnvdeb(root);
  }
  free(desc);
  return kind;
}

// The socket path (ncrorse): 0 with the resolved binding in out, or -1.
int32_t resolve_socket(ncrogcx *gcx, const ncrobcx *in, const sockinfo &si, ncrobcx *out) {
  auto *blk = static_cast<rslv_block *>(ncrmalc(gcx->mctx, kBlockSize, NCRM_CLASS_OWN));
  if (blk == nullptr) return -1;
  const uint32_t dgram = si.protocol == 1 ? 1 : 0;
  int32_t failed = 1;
  uint32_t extra = 0;
  if ((in->flg & NCROB_CLIENT) != 0) {
    failed = sncrsscbs_clnt_bind_socket(&blk->sock, si.host, si.port, dgram);
    if (failed == 0 && dgram != 0) {
      blk->peer.sin = blk->sock.addr;
      blk->peer.len = blk->sock.alen;
      extra = NCROB_DATAGRAM;
    }
  } else if ((in->flg & NCROB_SERVE_ONE) != 0) {
    failed = sncrsssbs_serv_bind_socket(&blk->sock, si.port, dgram);
    if (failed == 0 && dgram != 0) extra = NCROB_DATAGRAM;
  } else if ((in->flg & NCROB_LISTEN) != 0) {
    uint16_t port = si.port;
    failed = sncrsssbs_serv_listen_socket(&blk->sock, &port, dgram);
    if (failed == 0) {
      snprintf(blk->text, sizeof blk->text, "(SOC_ADDRESS=(PROTOCOL=tcp)(PORT=%u)(HOST=%s))",
               static_cast<unsigned>(port), si.host);
      extra = NCROB_LISTEN;
    }
  } else if ((in->flg & NCROB_ACCEPT) != 0) {
    const auto *lb = static_cast<const ncrobcx *>(in->xpt);
    const auto *lblk = static_cast<const rslv_block *>(lb->xpt);
    failed = lblk == nullptr ? 1 : sncrsssbs_serv_accept_socket(&blk->sock, &lblk->sock);
  }
  if (failed != 0) {
    ncrmfr(gcx->mctx, blk, NCRM_CLASS_OWN);
    return -1;
  }
  blk->fd = blk->sock.fd;
  *out = *in;
  out->typ = "SOC";
  out->xpt = blk;
  out->flg = NCROB_OWNS_ENDPOINT | extra | (in->flg & NCROB_AGREED);
  out->rslv_addr_str = (extra & NCROB_LISTEN) != 0 ? blk->text : nullptr;
  if ((extra & NCROB_DATAGRAM) != 0) {
    out->add.size = sizeof blk->peer;
    out->add.addr = &blk->peer;
  }
  return 0;
}

}  // namespace

extern "C" {

uint32_t ncro_list_services(ncrogcx *, ncroscx **, const void *, ncrobcx *) { return NCRO_E_LIST; }

int32_t ncrorn(ncrogcx *gcx, const void *, const ncrobcx *in, ncrobcx *out) {
  if (gcx == nullptr || in == nullptr || out == nullptr) return -1;
  sockinfo si{};
  const int kind = classify(gcx, in, &si);
  if (kind != KIND_SOCKET) return -1;
  if ((in->flg & NCROB_ACCEPT) == 0 && si.host[0] == '\0') return -1;
  // A listening endpoint's address text is in the resolved binding, which
  // the service keeps.
  return resolve_socket(gcx, in, si, out);
}

void ncrorr(ncrogcx *gcx, ncroscx *scx) {
  if (gcx == nullptr || scx == nullptr) return;
  ncrobcx *b = &scx->bcx;
  if (b->typ == nullptr || strcmp(b->typ, "SOC") != 0 || b->xpt == nullptr) return;
  auto *blk = static_cast<rslv_block *>(b->xpt);
  if (blk->fd >= 0) close(blk->fd);
  ncrmfr(gcx->mctx, blk, NCRM_CLASS_OWN);
  b->xpt = nullptr;
  b->rslv_addr_str = nullptr;
}

uint32_t ncromlc(ncrogcx *, const char *, void *, void *, void *) { return NCRO_E_NOTAVAIL; }

}  // extern "C"
