// The break channel's endpoint: one UDP socket per global context whose
// port and host name negotiation hands to the peer, so that a service keeps
// the channel (and with it the connection reset). Sending and polling
// breaks, and the signals that deliver them, answer NCRO_E_NOTAVAIL.
#include "network/rpc/brk/break_channel.h"

#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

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

}  // namespace

extern "C" {

int32_t ncrobrini(ncrosbg *sbg, ncrogcx *gcx) {
  if (sbg == nullptr || gcx == nullptr) return -1;
  if ((sbg->flg & NCROSBG_OPEN) != 0) return 0;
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
      getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &len) != 0 || !local_host_name(sbg, gcx)) {
    sbg->flg = NCROSBG_OPEN;  // so that the close below undoes what was made
    ncrobrtrm(sbg);
    return -1;
  }
  sbg->ept = ntohs(sin.sin_port);
  sbg->flg = NCROSBG_OPEN;
  return 0;
}

void ncrobrtrm(ncrosbg *sbg) {
  if (sbg == nullptr) return;
  if ((sbg->flg & NCROSBG_OPEN) != 0 && sbg->typ != nullptr && strcmp(sbg->typ, kSocketType) == 0) {
    ncrogcx *gcx = sbg->gcx;
    if (sbg->xpt != nullptr) {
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
  ncrmfr(scx->gcx->mctx, scx->sbs.des.addr, NCRM_CLASS_OWN);
  scx->sbs.des.addr = nullptr;
  scx->sbs.des.size = 0;
}

uint32_t ncrosbr(ncroscx *) { return NCRO_E_NOTAVAIL; }

uint32_t ncrorbr(ncrogcx *, void *) { return NCRO_E_NOTAVAIL; }

}  // extern "C"
