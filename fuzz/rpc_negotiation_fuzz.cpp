// Fuzz target: what a remote-call peer sends while a service negotiates:
// its offer (a negotiation message in the 6-byte header form) and its
// break-address message (record-form header, port, host-name text). The
// bytes arrive on a socket record stream (the peer's descriptor first, then
// fragments), and the responder's side of the exchange runs on them; then
// the same bytes are read as a break-address message alone.
// Checked properties:
//  - every result is a stream, marshalling or operation code, never another;
//  - an agreed version lies within this side's offer and is never 0 or
//    0xffff; a failed negotiation leaves the service marked failed;
//  - a break-address text read is as long as its length word says and
//    ends with a zero byte;
//  - nothing is left allocated once the service ends (the leak checker).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "fuzz_support.h"
#include "network/common/context/global_context.h"
#include "network/rpc/core/message_core.h"
#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/wire/wire_format.h"

namespace {

ncrogcx *global() {
  static ncrogcx *gcx = [] {
    nlstdgd *gd = nullptr;
    nlstdini(&gd);
    ncrogcx *g = nullptr;
    FUZZ_CHECK(ncroini(nullptr, &g, nullptr, gd) == 0);
    return g;
  }();
  return gcx;
}

bool known_code(uint32_t rc) {
  const uint32_t facility = (rc >> 16) & 0xfff;
  return facility >= 1 && facility <= 3 && (rc >> 28) >= 0x8;
}

// A service over one end of a socket pair whose other end has sent the
// fuzz bytes and closed its writing side.
struct Service {
  int sv[2] = {-1, -1};
  ncroscx *scx = nullptr;
  Service(ncrogcx *gcx, const uint8_t *data, size_t size) {
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0);
    int big = 1 << 20;
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    for (size_t at = 0; at < size;) {
      const ssize_t n = write(sv[1], data + at, size - at);
      FUZZ_CHECK(n > 0);
      at += static_cast<size_t>(n);
    }
    shutdown(sv[1], SHUT_WR);
    ncrobcx b{};
    b.typ = "SOC";
    b.xpt = &sv[0];
    FUZZ_CHECK(ncrocsc(gcx, &scx, nullptr, &b) == 0);
  }
  ~Service() {
    ncrodsc(scx);
    close(sv[0]);
    close(sv[1]);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ncrogcx *gcx = global();
  auto *copy = static_cast<uint8_t *>(malloc(size != 0 ? size : 1));
  FUZZ_CHECK(copy != nullptr);
  if (size != 0) memcpy(copy, data, size);

  {
    Service s(gcx, copy, size);
    const uint32_t rc = ncroneg(s.scx, NCRON_RESPONDER);
    if (rc == 0) {
      FUZZ_CHECK(s.scx->vsn.hi >= NCRO_VSN_LOW && s.scx->vsn.hi <= NCRO_VSN_HI);
      FUZZ_CHECK((s.scx->flg & NCROS_NEGOTIATED) != 0);
    } else {
      FUZZ_CHECK(known_code(rc));
      if (rc == NCRO_E_NEGOTIATE) FUZZ_CHECK((s.scx->flg & NCROS_NEG_FAILED) != 0);
    }
  }
  {
    Service s(gcx, copy, size);
    ncrobrm body{};
    ncromsg m{};
    m.typ = NCROM_BREAKADDR;
    m.ptr = &body;
    const uint32_t rc = ncroxmsg(s.scx, &m, NCROX_RECEIVE, nullptr);
    if (rc == 0 && m.typ == NCROM_BREAKADDR) {
      FUZZ_CHECK(body.addr != nullptr);
      FUZZ_CHECK(body.addr[body.size] == '\0');
    } else if (rc != 0) {
      FUZZ_CHECK(known_code(rc));
    }
  }
  free(copy);
  return 0;
}
