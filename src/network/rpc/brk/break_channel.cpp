// The break channel's endpoint: one UDP socket per global context whose
// port and host name negotiation hands to the peer; breaks sent to a peer
// and taken from the endpoint, by polling or from the signal handlers.
//
// The peer's host name is resolved once, outside any handler, into its
// socket address and every address of its official name: the handler then
// matches a sender by number, as name look-ups may not run inside a signal
// handler (they can hang the process when the signal lands inside the
// resolver or the allocator).
#include "network/rpc/brk/break_channel.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>
#include <stddef.h>

#include "network/rpc/ops/operation_layer.h"

namespace {

const char kSocketType[] = "SOC";

// The official name of the local host into a class-2 copy; false when the
// host has no name or the name does not resolve.
bool local_host_name(ncrosbg *sbg, ncrogcx *gcx) {
  char host[257] = {};
  if (gethostname(host, 256) != 0) return false;
  // The reentrant lookup: other threads may resolve names at the same time.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo *res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) return false;
  const char *name = res->ai_canonname != nullptr ? res->ai_canonname : host;
  const size_t n = strlen(name);
  auto *copy = static_cast<char *>(ncrmal(gcx->mctx, n + 1u, NCRM_CLASS_OWN));
  if (copy != nullptr) {
    memcpy(copy, name, n + 1u);
    sbg->add.addr = copy;
    sbg->add.size = static_cast<uint32_t>(n);
  }
  freeaddrinfo(res);
  return copy != nullptr;
}

static_assert(sizeof(sockaddr_in) == 16, "the peer's socket address is 16 bytes");
static_assert(offsetof(ncrobrpa, sin) == 0, "the socket address leads the resolved block");

bool has_peer_address(const ncrosbs *sbs) {
  return sbs->des.addr != nullptr && sbs->des.size == sizeof(sockaddr_in);
}

int endpoint_socket(const ncrosbg *sbg) {
  if (sbg == nullptr || (sbg->flg & NCROSBG_OPEN) == 0 || sbg->xpt == nullptr) return -1;
  return *sbg->xpt;
}

}  // namespace

extern "C" {

int32_t ncrobrini(ncrosbg *sbg, ncrogcx *gcx) {
  if (sbg == nullptr || gcx == nullptr) return -1;
  if ((sbg->flg & NCROSBG_OPEN) == 0 && sncrsbrini(sbg, gcx) != 0) return -1;
  ncrssgcbi(sbg);
  return 0;
}

void ncrobrtrm(ncrosbg *sbg) {
  if (sbg == nullptr) return;
  ncrogcx *gcx = sbg->gcx;
  if (gcx != nullptr && (gcx->flg & NCROG_SIGNALS) != 0) {
    ncrssgdfl(NCRSSG_INT, 0);
    ncrssgdfl(NCRSSG_IO, 0);
    gcx->flg = static_cast<uint16_t>(gcx->flg & ~NCROG_SIGNALS);
  }
  // The handlers stop reaching this endpoint before it closes.
  ncrssgfcb(sbg);
  sncrsbrtrm(sbg);
  if (gcx != nullptr) gcx->flg = static_cast<uint16_t>(gcx->flg & ~NCROG_ASYNC);
}

int32_t sncrsbrini(ncrosbg *sbg, ncrogcx *gcx) {
  sbg->gcx = gcx;
  sbg->typ = kSocketType;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  auto *xpt = static_cast<int32_t *>(ncrmal(gcx->mctx, sizeof(int32_t), NCRM_CLASS_OWN));
  if (xpt == nullptr) {
    close(fd);
    return -1;
  }
  *xpt = fd;
  sbg->xpt = xpt;
  const int one = 1;
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t len = sizeof sin;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &len) != 0 ||
      !local_host_name(sbg, gcx)) {
    sbg->flg = NCROSBG_OPEN;  // so that the close below undoes what was made
    sncrsbrtrm(sbg);
    return -1;
  }
  sbg->ept = ntohs(sin.sin_port);
  sbg->flg = NCROSBG_OPEN;
  return 0;
}

void sncrsbrtrm(ncrosbg *sbg) {
  if (sbg == nullptr) return;
  if ((sbg->flg & NCROSBG_OPEN) != 0 && sbg->typ != nullptr && strcmp(sbg->typ, kSocketType) == 0) {
    ncrogcx *gcx = sbg->gcx;
    if (sbg->xpt != nullptr) {
      if ((gcx->flg & NCROG_ASYNC) != 0) sncrsbrasi(sbg, 0);
      close(*sbg->xpt);
      ncrmfr(gcx->mctx, sbg->xpt, NCRM_CLASS_OWN);
    }
    ncrmfr(gcx->mctx, sbg->add.addr, NCRM_CLASS_OWN);
  }
  ncrogcx *gcx = sbg->gcx;
  memset(sbg, 0, sizeof *sbg);
  sbg->gcx = gcx;
}

void ncrobrclr(ncroscx *scx) {
  // The handlers read the address: it leaves the record before it is freed.
  void *addr = scx->sbs.des.addr;
  scx->sbs.des.size = 0;
  scx->sbs.des.addr = nullptr;
  ncrmfr(scx->gcx->mctx, addr, NCRM_CLASS_OWN);
}

const uint32_t ncrorbrsz = sizeof(ncroscx);

uint32_t ncrosbr(ncroscx *scx) {
  if (scx == nullptr || (scx->flg & NCROS_BREAK) == 0 || !has_peer_address(&scx->sbs))
    return NCRO_E_NOBREAK;
  return sncrsbrsbr(&scx->gcx->sbg, &scx->sbs) == 0 ? 0 : NCRO_E_NOBREAK;
}

uint32_t ncrorbr(ncrogcx *gcx, void *area) {
  if (gcx == nullptr || area == nullptr || endpoint_socket(&gcx->sbg) < 0)
    return NCRO_E_NOBREAKPENDING;
  return sncrsbrrbr(&gcx->sbg, area) == 0 ? 0 : NCRO_E_NOBREAKPENDING;
}

int32_t ncrobrssg(ncroscx *scx) {
  ncrogcx *gcx = scx->gcx;
  if ((gcx->flg & NCROG_SIGNALS) != 0) return 0;
  const bool send_only = (scx->flg & NCROS_BREAK_SEND_ONLY) != 0;
  const bool recv_only = (scx->flg & NCROS_BREAK_RECV_ONLY) != 0;
  const bool interrupt = send_only || !recv_only;
  if (interrupt && ncrssgset(NCRSSG_INT, 0, sncrsbrcbf) != 0) return -1;
  if (!send_only && ncrssgset(NCRSSG_IO, 0, sncrsbrcbf) != 0) {
    // Nothing of a failed installation stays behind.
    if (interrupt) ncrssgdfl(NCRSSG_INT, 0);
    return -1;
  }
  gcx->flg = static_cast<uint16_t>(gcx->flg | NCROG_SIGNALS);
  return 0;
}

int32_t ncrobrasi(ncroscx *scx) {
  ncrogcx *gcx = scx->gcx;
  if ((scx->flg & NCROS_BREAK_SEND_ONLY) != 0 || (gcx->flg & NCROG_ASYNC) != 0) return 0;
  if (sncrsbrasi(&gcx->sbg, 1) != 0) return -1;
  gcx->flg = static_cast<uint16_t>(gcx->flg | NCROG_ASYNC);
  return 0;
}

int32_t ncrobrgad(ncroscx *scx) { return sncrsbrgad(&scx->sbs, scx->gcx); }

int32_t sncrsbrasi(ncrosbg *sbg, int32_t on) {
  const int fd = endpoint_socket(sbg);
  if (fd < 0 || strcmp(sbg->typ, kSocketType) != 0) return -1;
  const int fl = fcntl(fd, F_GETFL);
  if (fl < 0) return -1;
  if (on != 0) {
    const int owner = fcntl(fd, F_GETOWN);
    if (owner != getpid() && fcntl(fd, F_SETOWN, getpid()) != 0) return -1;
    return fcntl(fd, F_SETFL, fl | O_ASYNC) == 0 ? 0 : -1;
  }
  if (fcntl(fd, F_SETOWN, 0) != 0) return -1;
  return fcntl(fd, F_SETFL, fl & ~O_ASYNC) == 0 ? 0 : -1;
}

int32_t sncrsbrgad(ncrosbs *sbs, ncrogcx *gcx) {
  if (sbs->des.addr == nullptr || sbs->des.size == 0) return -1;
  // The text as received; it is replaced by the resolved block.
  char host[NI_MAXHOST];
  const size_t n = sbs->des.size < sizeof host - 1 ? sbs->des.size : sizeof host - 1;
  memcpy(host, sbs->des.addr, n);
  host[n] = '\0';
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo *res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) return -1;
  auto *pa = static_cast<ncrobrpa *>(ncrmalc(gcx->mctx, sizeof(ncrobrpa), NCRM_CLASS_OWN));
  if (pa == nullptr) {
    freeaddrinfo(res);
    return -1;
  }
  sockaddr_in sin = *reinterpret_cast<const sockaddr_in *>(res->ai_addr);
  sin.sin_port = htons(sbs->ept);
  memcpy(pa->sin, &sin, sizeof sin);
  // Every address the official name has: a sender is the peer when it
  // sends from one of them.
  for (const addrinfo *a = res; a != nullptr && pa->naddr < NCROBR_MAXADDR; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    const uint32_t v = reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr.s_addr;
    bool seen = false;
    for (uint32_t i = 0; i < pa->naddr; ++i) seen = seen || pa->addr[i] == v;
    if (!seen) pa->addr[pa->naddr++] = v;
  }
  freeaddrinfo(res);
  void *text = sbs->des.addr;
  sbs->des.addr = pa;
  sbs->des.size = sizeof(sockaddr_in);
  ncrmfr(gcx->mctx, text, NCRM_CLASS_OWN);
  return 0;
}

int32_t sncrsbrsbr(ncrosbg *sbg, ncrosbs *sbs) {
  const int fd = endpoint_socket(sbg);
  if (fd < 0 || (sbs->flg & NCROSBS_CANNOT) != 0 || !has_peer_address(sbs)) return -1;
  const auto *pa = static_cast<const ncrobrpa *>(sbs->des.addr);
  sockaddr_in to;
  memcpy(&to, pa->sin, sizeof to);
  return sendto(fd, "!", 1, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 1 ? 0 : -1;
}

int32_t sncrsbrmbr(const ncrosbs *sbs, const void *sender) {
  if (!has_peer_address(sbs)) return 0;
  const auto *pa = static_cast<const ncrobrpa *>(sbs->des.addr);
  sockaddr_in from;
  memcpy(&from, sender, sizeof from);
  sockaddr_in peer;
  memcpy(&peer, pa->sin, sizeof peer);
  if (from.sin_family != AF_INET || from.sin_port != peer.sin_port) return 0;
  for (uint32_t i = 0; i < pa->naddr && i < NCROBR_MAXADDR; ++i)
    if (pa->addr[i] == from.sin_addr.s_addr) return 1;
  return 0;
}

int32_t sncrsbrrbr(ncrosbg *sbg, void *area) {
  const int fd = endpoint_socket(sbg);
  if (fd < 0) return -1;
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, 0) != 1 || (p.revents & POLLIN) == 0) return -1;
  uint8_t bytes[2];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  if (recvfrom(fd, bytes, sizeof bytes, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &len) <
      0)
    return -1;
  ncrogcx *gcx = sbg->gcx;
  for (uint32_t i = 0; i < gcx->nsc; ++i) {
    const ncroscx *scx = gcx->sct[i];
    if (scx == nullptr) continue;
    const uint32_t f = scx->flg;
    if ((f & NCROS_BREAK) == 0 || (f & (NCROS_BREAK_SEND_ONLY | NCROS_DESTROYING)) != 0) continue;
    if (sncrsbrmbr(&scx->sbs, &from) == 0) continue;
    memcpy(area, scx, sizeof(ncroscx));
    return 0;
  }
  return -1;
}

void sncrsbrcbf(int32_t sig) { ncrssguhl(sig); }

void ncrssguhl(int32_t sig) {
  ncrosbg *sbg = ncrssg_endpoint();
  if (sbg == nullptr || sbg->gcx == nullptr) return;
  ncrogcx *gcx = sbg->gcx;
  if (sig == SIGINT) {
    for (uint32_t i = 0; i < gcx->nsc; ++i) {
      ncroscx *scx = gcx->sct[i];
      if (scx == nullptr) continue;
      if ((scx->flg & NCROS_BREAK) == 0 || (scx->flg & NCROS_DESTROYING) != 0) continue;
      if (!has_peer_address(&scx->sbs) || sncrsbrsbr(sbg, &scx->sbs) != 0) continue;
      if (scx->sbs.int_ != nullptr) scx->sbs.int_(scx, 1);
    }
  } else if (sig == SIGIO) {
    // The service's own record stays where it is: the callback gets a copy.
    alignas(ncroscx) unsigned char copy[sizeof(ncroscx)];
    if (sncrsbrrbr(sbg, copy) != 0) return;
    auto *scx = reinterpret_cast<ncroscx *>(copy);
    if (scx->sbs.int_ != nullptr) scx->sbs.int_(scx, 0);
  }
}

}  // extern "C"
