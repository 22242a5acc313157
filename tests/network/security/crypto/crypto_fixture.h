// Two ends of a connection for the crypto services: a client and a server
// security context, each with its negotiation context and the parameter
// table loaded from the test's texts, whose packets travel to each other in
// memory. The steps the framework takes between the services' operations
// (version stamps, sending, receiving, status checks) are spelled out here.
#ifndef MORVEX_TESTS_NETWORK_SECURITY_CRYPTO_FIXTURE_H
#define MORVEX_TESTS_NETWORK_SECURITY_CRYPTO_FIXTURE_H

#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "core/child_check.h"
#include "network/common/params/params_support.h"
#include "network/security/common/packet_inbox.h"
#include "network/security/crypto/crypto.h"
#include "network/security/crypto/crypto_rows.h"
#include "network/security/negotiation/negotiation.h"
#include "network/security/services/services.h"

namespace cryptotest {

using bytes = std::vector<uint8_t>;

struct End {
  nlepe pe{};
  nlstdgd gd{};
  nagbl gbl{};
  nactx ctx{};
  patest::Table tb;
  std::deque<bytes> inbox;  // packets the peer sent
  End *peer = nullptr;
  uint32_t wanted[2] = {};
  uint32_t required[2] = {};
  bool closed = false;

  static int32_t send(void *h, const void *buf, size_t len) {
    auto *e = static_cast<End *>(h);
    const auto *p = static_cast<const uint8_t *>(buf);
    e->peer->inbox.emplace_back(p, p + len);
    return static_cast<int32_t>(len);
  }
  static int32_t receive(void *h, void *buf, size_t max) {
    return sectest::take_packet(static_cast<End *>(h)->inbox, buf, max);
  }

  void open(uint32_t role, const std::vector<const char *> &params) {
    // Always a table: a connection without one cannot read its defaults.
    std::vector<const char *> texts = params;
    texts.push_back("crypto.test = 1");
    ASSERT_EQ(tb.load("", texts), 0);
    gd.nlsgdnpe = &pe;
    gd.nlsgdnpc = tb.t;
    gbl.gd_nagbl = &gd;
    ctx.gd_nactx = &gd;
    ctx.gbl_nactx = &gbl;
    ctx.role_nactx = role;
    ASSERT_EQ(nacomin(&ctx, this, send, receive, &ctx.nacom_nactx), 0);
  }
  void close() {
    if (closed) return;
    closed = true;
    EXPECT_EQ(naeetrm(&ctx), 0);
    EXPECT_EQ(naectrm(&ctx), 0);
    EXPECT_EQ(ctx.crypto_nactx, nullptr);
    if (ctx.nacom_nactx != nullptr) nacomtm(ctx.nacom_nactx);
    ctx.nacom_nactx = nullptr;
    if (ctx.key_nactx != nullptr && ctx.key_nactx != ctx.inline_key_nactx) free(ctx.key_nactx);
    ctx.key_nactx = nullptr;
  }
  // Both services' init: the first failure.
  int32_t init() {
    int32_t rc = naeeinit(&ctx, &wanted[0], &required[0]);
    if (rc != 0) return rc;
    return naecinit(&ctx, &wanted[1], &required[1]);
  }
  // The version stamps the framework puts in front of each service's data.
  void versions(uint32_t release) {
    ASSERT_EQ(nacomsu(ctx.nacom_nactx, NA_SVC_ENCRYPTION, NACOM_VERSION_STAMP, release), 0);
    ASSERT_EQ(nacomsu(ctx.nacom_nactx, NA_SVC_CHECKSUM, NACOM_VERSION_STAMP, release), 0);
  }
  naescx *enc() { return static_cast<naescx *>(ctx.encr_nactx); }
  naescx *ck() { return static_cast<naescx *>(ctx.cksum_nactx); }
  // The key as the framework stores it (its bytes as given).
  void session_key(const bytes &k) {
    ctx.key_len_nactx = static_cast<uint32_t>(k.size());
    ctx.key_nactx = k.size() <= 4 ? ctx.inline_key_nactx : static_cast<uint8_t *>(malloc(k.size()));
    memcpy(ctx.key_nactx, k.data(), k.size());
  }
};

// The outcome of one negotiation.
struct Outcome {
  int32_t client_init = -1, server_init = -1;
  int32_t server_status = -1;  // first status of the server's packet as the client reads it
  int32_t client_connect = -1;
  int32_t client_complete = -1, server_complete = -1;
};

struct Pair {
  Pair() {
    client.peer = &server;
    server.peer = &client;
  }
  ~Pair() {
    client.close();
    server.close();
  }
  Pair(const Pair &) = delete;
  Pair &operator=(const Pair &) = delete;
  // Loads both ends' parameters (one table holds the CLIENT and the SERVER
  // names) and runs the exchange as far as it gets.
  Outcome negotiate(const std::vector<const char *> &params, uint32_t client_release = NA_RELEASE,
                    uint32_t server_release = NA_RELEASE) {
    Outcome o;
    client.open(0, params);
    server.open(1, params);
    o.client_init = client.init();
    o.server_init = server.init();
    if (o.client_init != 0 || o.server_init != 0) return o;
    // Client, round 0: versions and lists.
    client.versions(client_release);
    uint32_t done = 9;
    EXPECT_EQ(naeecn(&client.ctx, &done), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(naeccn(&client.ctx, &done), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(nacomsn(client.ctx.nacom_nactx), 0);
    // Server: versions, the client's packet, the choices.
    server.versions(server_release);
    EXPECT_EQ(nacomrc(server.ctx.nacom_nactx), 0);
    EXPECT_EQ(naeesn(&server.ctx, &done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(naecsn(&server.ctx, &done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(nacomsn(server.ctx.nacom_nactx), 0);
    // Client: the server's packet.
    EXPECT_EQ(nacomrc(client.ctx.nacom_nactx), 0);
    o.server_status = nacomer(client.ctx.nacom_nactx, NACOM_RECEIVED);
    if (o.server_status != 0) return o;
    o.client_connect = naeecn(&client.ctx, &done);
    if (o.client_connect == 0) o.client_connect = naeccn(&client.ctx, &done);
    if (o.client_connect != 0) return o;
    o.client_complete = naeecom(&client.ctx);
    if (o.client_complete == 0) o.client_complete = naeccom(&client.ctx);
    o.server_complete = naeecom(&server.ctx);
    if (o.server_complete == 0) o.server_complete = naeccom(&server.ctx);
    for (End *e : {&client, &server})
      e->ctx.inuse_nactx = (e->enc() != nullptr && e->enc()->active_naescx) ||
                           (e->ck() != nullptr && e->ck()->active_naescx);
    return o;
  }

  End client, server;
};

// Runs a control operation with its variable arguments.
inline int32_t control(int32_t (*op)(nactx *, int32_t, va_list), nactx *ctx, int32_t request,
                       ...) {
  va_list args;
  va_start(args, request);
  int32_t rc = op(ctx, request, args);
  va_end(args);
  return rc;
}

// The preference list a context holds, as bytes.
inline bytes list_of(const naescx *cx) {
  if (cx == nullptr || cx->list_naescx == nullptr) return {};
  return bytes(cx->list_naescx, cx->list_naescx + cx->listlen_naescx);
}

inline int32_t no_send(void *, const void *, size_t) { return -1; }
inline int32_t no_receive(void *, void *, size_t) { return -1; }

// In a child process: starts the network global context with a parameter
// table loaded from the texts and sets a connection up for the role
// through the framework.
inline int32_t setup(const std::vector<const char *> &params, uint32_t role, nactx **out) {
  static patest::Table tb;
  static nlepe pe;
  std::vector<const char *> texts = params;
  texts.push_back("crypto.test = 1");
  CHILD_CHECK(tb.load("", texts) == 0);
  nlstdgd *gd = nullptr;
  nlstdini(&gd);
  gd->nlsgdnpe = &pe;
  gd->nlsgdnpc = tb.t;
  naconinfo info;
  nainfoini(&info);
  return nainit(role, 0, nullptr, no_send, no_receive, &info, out);
}

}  // namespace cryptotest

#endif  // MORVEX_TESTS_NETWORK_SECURITY_CRYPTO_FIXTURE_H
