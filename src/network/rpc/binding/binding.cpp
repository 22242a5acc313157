// Bindings that name an address: the address text is classified (a socket
// address, a session address, a partial address, a description with
// connect data or with an address list) and resolved into a binding of a
// stream back-end. A socket address becomes a "SOC" binding over a socket
// of our own: a client socket to the host and port (a datagram socket for
// UDP, with the peer's address kept for the datagrams), a socket that
// serves one connection, a listening socket whose address is reported
// back, or a connection accepted on a listening binding. Every other kind
// goes through the session layer and becomes a "QRM" binding over a
// session connection: a client connection (through the routing call for a
// description with an address list), one served connection, a listening
// endpoint, a connection accepted on one, or an inherited connection. The
// service owns that endpoint and releases it when it is destroyed.
//
// The session-layer global is made on the first session address and kept
// until the global context ends; a failed resolution releases only what it
// made itself, so the services that use the global keep it.
//
// Address lists and the multi-address call are in address_list.cpp.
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
#include "network/routing/connect/routing_connect.h"
#include "network/routing/record/routing_record.h"
#include "network/session/connect/session_connect.h"
#include "network/session/control/session_control.h"
#include "network/session/global/session.h"
#include "network/session/handover/handover.h"
#include "network/session/listen/connection_info.h"
#include "network/session/listen/session_listen.h"
#include "network/session/open/session_close.h"
#include "network/session/open/session_open.h"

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

// Classifies the binding's address (ncrort). *desc_out, when not null, gets
// the descriptor text (the caller frees it) for the kinds resolved through
// the session layer.
int classify(ncrogcx *gcx, const ncrobcx *b, sockinfo *si, char **desc_out) {
  if (desc_out != nullptr) *desc_out = nullptr;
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
  if (desc_out != nullptr && kind != KIND_SOCKET && kind != KIND_FAILED) {
    *desc_out = desc;
    return kind;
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

// The connection block of a session binding: the session connection (the
// block's first member, so that the binding's xpt is both), a listen
// connection inside it, and the address text of a listening endpoint.
struct qrm_block {
  nscxd cxd;
  nscxd lsn;
  uint32_t bufsize;
  char text[kMaxHost + 2];  // at most 256 characters
};
static_assert(offsetof(qrm_block, cxd) == 0, "the session connection is the block's first member");

// The largest buffer size a service parameter may give the session path.
constexpr uint32_t kSessionBuffer = 8192;

bool is_open(const nscxd *c) { return c->nscxdmgc == NS_MAGIC; }

// The session-layer global of the global context, made when there is none:
// *made tells whether this call made it.
nsgbu *session_global(ncrogcx *gcx, bool *made) {
  *made = false;
  if (gcx->ns != nullptr) return static_cast<nsgbu *>(gcx->ns);
  nlstdgd *gd = ncro_netglobal(gcx);
  if (gd == nullptr) return nullptr;
  nsind ind;
  memset(&ind, 0, sizeof ind);
  ind.mxs_nsind = gcx->nsc;
  nsgbu *gbu = nullptr;
  if (nsgblini(gd, &gbu, &ind) == nullptr || gbu == nullptr) return nullptr;
  gcx->ns = gbu;
  *made = true;
  return gbu;
}

// A connection handle ready for the session calls.
void prepare(nscxd *c, nsgbu *gbu, nlstdgd *gd) {
  c->nscxdgbd.nsgbdgbh = gbu;
  c->nscxdgbd.nsgbdnpd = gd;
  c->nscxdgbd.nsgbdepe = gd != nullptr ? gd->nlsgdnpe : nullptr;
  c->nscxdgbd.nsgbdtrc = gd != nullptr ? gd->nlsgdntc : nullptr;
}

// The session path (ncrorte): 0 with the resolved binding in out, or -1.
int32_t resolve_session(ncrogcx *gcx, const ncrospm *spm, const ncrobcx *in, char *desc, int kind,
                        ncrobcx *out) {
  if (ncrori(gcx, in->flg) != 0) return -1;
  bool made = false;
  nsgbu *gbu = session_global(gcx, &made);
  if (gbu == nullptr) return -1;
  nlstdgd *gd = ncro_netglobal(gcx);
  // Session connect information: the caller's, or a zeroed record.
  nsinf own;
  memset(&own, 0, sizeof own);
  nsinf *inf = &own;
  if ((in->flg & NCROB_OWN_NSINF) != 0 && in->qrm.nsinf != nullptr) {
    inf = in->qrm.nsinf;
  } else if ((in->flg & NCROB_NSINF_DEFAULT) == 0) {
    inf->nsinflcl[1] = static_cast<uint16_t>(inf->nsinflcl[1] | NSOPT_PKTCHK);
  }
  if (inf->nsinfsdu == 0) {
    const bool given = spm != nullptr && (spm->flg & NCROP_BLN) != 0 && spm->bln != 0 &&
                       spm->bln <= kSessionBuffer;
    inf->nsinfsdu = given ? spm->bln : kSessionBuffer;
  }
  // Connect data: a description with connect data goes out as it is.
  nscnd dtext{};
  nscnd *cdo = nullptr, *cdi = nullptr;
  if (kind == KIND_CONNECT_DATA) {
    dtext.nscndlen = dtext.nscndblen = static_cast<uint32_t>(strlen(desc));
    dtext.nscndbuf = reinterpret_cast<uint8_t *>(desc);
    cdo = &dtext;
  } else if ((in->flg & NCROB_OWN_CDATA) != 0) {
    cdo = in->qrm.nscdo;
    cdi = in->qrm.nscdi;
  }
  auto *blk = static_cast<qrm_block *>(ncrmalc(gcx->mctx, sizeof(qrm_block), NCRM_CLASS_OWN));
  int32_t failed = blk == nullptr ? -1 : 0;
  uint32_t extra = 0;
  if (failed == 0) {
    prepare(&blk->cxd, gbu, gd);
    prepare(&blk->lsn, gbu, gd);
    // The address as a connect descriptor (the session calls may rewrite it
    // in place, so it is a copy with room to spare).
    const size_t len = strlen(desc);
    nscnd where{static_cast<uint32_t>(len), static_cast<uint32_t>(kDescSize), reinterpret_cast<uint8_t *>(desc)};
    if ((in->flg & NCROB_CLIENT) != 0) {
      if (kind == KIND_ADDRESS_LIST) {
        // The routing call keeps its record in the network global context:
        // the global context's end releases it when this call made it.
        const bool had = gd->nlsgdnr != nullptr;
        failed = nricall(gbu, &blk->cxd, &where, cdi, inf, nullptr);
        if (!had && gd->nlsgdnr != nullptr) gcx->flg |= NCROG_ROUTING;
      } else {
        failed = nscall(gbu, &blk->cxd, &where, cdo, cdi, inf, nullptr);
      }
      if (failed != 0 && is_open(&blk->cxd)) nsdisc(&blk->cxd, NSCLOSE_NOFLUSH);
    } else if ((in->flg & NCROB_SERVE_ONE) != 0) {
      failed = nslisten(gbu, &blk->lsn, &where, inf, nullptr);
      if (failed == 0) failed = nsanswer(gbu, &blk->cxd, cdi, inf, nullptr, &blk->lsn);
      if (failed == 0) failed = nsaccept(&blk->cxd, cdo);
      if (failed != 0 && is_open(&blk->cxd)) nsdisc(&blk->cxd, NSCLOSE_NOFLUSH);
      if (is_open(&blk->lsn)) nsdisc(&blk->lsn, failed != 0 ? NSCLOSE_NOFLUSH : 0);
    } else if ((in->flg & NCROB_INHERIT) != 0) {
      failed = nsinherit(gbu, &blk->cxd, nullptr, cdi, inf, nullptr);
      if (failed == 0) failed = nsaccept(&blk->cxd, cdo);
      if (failed != 0 && is_open(&blk->cxd)) nsdisc(&blk->cxd, NSCLOSE_NOFLUSH);
    } else if ((in->flg & NCROB_LISTEN) != 0) {
      failed = nslisten(gbu, &blk->lsn, &where, inf, nullptr);
      if (failed == 0) {
        extra = NCROB_LISTEN;
        size_t n = sizeof blk->text - 1;
        if (nsgetaddr(&blk->lsn, 1, blk->text, &n, 0) != 0 || n >= sizeof blk->text) n = 0;
        blk->text[n] = '\0';
      }
    } else if ((in->flg & NCROB_ACCEPT) != 0) {
      const auto *lb = static_cast<const ncrobcx *>(in->xpt);
      auto *lblk = static_cast<qrm_block *>(lb->xpt);
      failed = lblk == nullptr ? -1 : nsanswer(gbu, &blk->cxd, cdi, inf, nullptr, &lblk->lsn);
      if (failed == 0) failed = nsaccept(&blk->cxd, cdo);
      if (failed != 0 && is_open(&blk->cxd)) nsdisc(&blk->cxd, NSCLOSE_NOFLUSH);
    } else {
      failed = -1;
    }
  }
  if (failed != 0) {
    ncrmfr(gcx->mctx, blk, NCRM_CLASS_OWN);
    // Only what this resolution made: another service may use the global.
    if (made) {
      nsgbltrm(gbu);
      gcx->ns = nullptr;
    }
    return -1;
  }
  if (kind == KIND_PARTIAL) blk->bufsize = inf->nsinfsdu;
  *out = *in;
  out->typ = "QRM";
  out->xpt = blk;
  out->flg = NCROB_OWNS_ENDPOINT | extra | (in->flg & NCROB_AGREED);
  if (kind == KIND_PARTIAL) out->flg |= NCROB_PARTIAL;
  out->rslv_addr_str = (extra & NCROB_LISTEN) != 0 && blk->text[0] != '\0' ? blk->text : nullptr;
  return 0;
}

}  // namespace

extern "C" {

int32_t ncrorn(ncrogcx *gcx, ncrospm *spm, const ncrobcx *in, ncrobcx *out) {
  if (gcx == nullptr || in == nullptr || out == nullptr) return -1;
  const bool notify = spm != nullptr && (spm->flg & NCROP_NBL) != 0;
  sockinfo si{};
  char *desc = nullptr;
  const int kind = classify(gcx, in, &si, &desc);
  if (kind == KIND_SOCKET) {
    if ((in->flg & NCROB_ACCEPT) == 0 && si.host[0] == '\0') return -1;
    // A listening endpoint's address text is in the resolved binding, which
    // the service keeps.
    const int32_t rc = resolve_socket(gcx, in, si, out);
    if (rc == 0 && notify) spm->nbl = ncrorsb;
    return rc;
  }
  if (kind == KIND_FAILED) return -1;
  // Taking over or accepting names no address of its own.
  if (desc == nullptr) desc = static_cast<char *>(calloc(1, kDescSize));
  if (desc == nullptr) return -1;
  const int32_t rc = resolve_session(gcx, spm, in, desc, kind, out);
  free(desc);
  if (rc == 0 && notify) spm->nbl = ncrortb;
  return rc;
}

void ncrorsb(ncroscx *scx, int32_t flag) {
  if (scx == nullptr || scx->bcx.typ == nullptr || strcmp(scx->bcx.typ, "SOC") != 0) return;
  const auto *blk = static_cast<const rslv_block *>(scx->bcx.xpt);
  if (blk == nullptr || blk->fd < 0) return;
  sncrssnbl_non_blocking(blk->fd, flag == 1 ? 1 : 0);
}

void ncrortb(ncroscx *scx, int32_t flag) {
  if (scx == nullptr || scx->bcx.typ == nullptr || strcmp(scx->bcx.typ, "QRM") != 0) return;
  auto *blk = static_cast<qrm_block *>(scx->bcx.xpt);
  if (blk == nullptr || !is_open(&blk->cxd)) return;
  uint16_t option = NSOPT_NOBLOCK;
  nscontrol(&blk->cxd, flag == 0 ? NSCTL_LOCAL_OFF : NSCTL_LOCAL_ON, &option);
}

void ncrorr(ncrogcx *gcx, ncroscx *scx) {
  if (gcx == nullptr) return;
  if (scx == nullptr) {
    // The global context's resolution resources: the session-layer global
    // with every connection still in it.
    if (gcx->ns != nullptr) nsgbltrm(static_cast<nsgbu *>(gcx->ns));
    gcx->ns = nullptr;
    ncro_trace_close(gcx);
    if ((gcx->flg & NCROG_ROUTING) != 0) {
      nlstdgd *gd = ncro_netglobal(gcx);
      if (gd != nullptr) nrigbd(gd);
      gcx->flg &= static_cast<uint16_t>(~NCROG_ROUTING);
    }
    return;
  }
  ncrobcx *b = &scx->bcx;
  if (b->typ == nullptr || b->xpt == nullptr) return;
  if (strcmp(b->typ, "QRM") == 0) {
    auto *blk = static_cast<qrm_block *>(b->xpt);
    if (is_open(&blk->cxd)) nsdisc(&blk->cxd, NSCLOSE_NOFLUSH);
    if (is_open(&blk->lsn)) nsdisc(&blk->lsn, NSCLOSE_NOFLUSH);
    ncrmfr(gcx->mctx, blk, NCRM_CLASS_OWN);
    b->xpt = nullptr;
    b->rslv_addr_str = nullptr;
    return;
  }
  if (strcmp(b->typ, "SOC") != 0) return;
  auto *blk = static_cast<rslv_block *>(b->xpt);
  if (blk->fd >= 0) close(blk->fd);
  ncrmfr(gcx->mctx, blk, NCRM_CLASS_OWN);
  b->xpt = nullptr;
  b->rslv_addr_str = nullptr;
}

}  // extern "C"
