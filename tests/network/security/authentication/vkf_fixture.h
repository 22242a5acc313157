// Connections over the security-server adapter for the tests: the
// security services of this library as client and as server over a socket
// pair, negotiating asynchronously in one process, each side with a wallet
// of its own that the test writes through the toolkit (a test certificate
// authority's client, server and user certificates, their keys and the
// peers each side trusts). HOME names a side's wallet, so it is set before
// each call of that side. Everything here runs in a child process.
#ifndef MORVEX_TESTS_NETWORK_SECURITY_AUTHENTICATION_VKF_FIXTURE_H
#define MORVEX_TESTS_NETWORK_SECURITY_AUTHENTICATION_VKF_FIXTURE_H

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/child_check.h"
#include "network/common/startup/startup_support.h"
#include "network/security/authentication/auth_fixture.h"
#include "network/security/authentication/authentication_service.h"
#include "network/security/authentication/role_name_interface.h"
#include "network/security/authentication/vkf_adapter.h"
#include "network/security/negotiation/negotiation.h"
#include "network/security/services/services.h"
#include "network/toolkit/cert_builder.h"
#include "network/toolkit/certs/trust_points.h"
#include "network/toolkit/driver/driver.h"
#include "network/toolkit/storage/wallet_files.h"
#include "network/toolkit/toolkit_support.h"
#include "support/file_text.h"

namespace vkftest {

using nztest::Attr;
using nztest::Bytes;

// A key pair and a certificate over it.
struct Identity {
  Bytes cert;  // DER
  Bytes key;   // PKCS #8 DER of the private key
};

// A certificate issued (in name: the test builds the bytes) by the
// authority for a common name and, when given, a product user name.
inline Identity make_identity(nzctx *tk, const std::string &authority, const std::string &cn,
                       const std::string &product, uint8_t serial) {
  nzpubkey pub{};
  nzprivkey priv{};
  CHILD_CHECK(nzddrck_create_keypair(tk, &pub, &priv, nullptr, 0) == NZERROR_OK);
  nztest::CertSpec spec;
  spec.serial = {serial};
  spec.issuer = nztest::name({{Attr{nztest::oid_o(), authority}}});
  std::vector<nztest::Rdn> subject = {{Attr{nztest::oid_o(), "Morvex"}}, {Attr{nztest::oid_cn(), cn}}};
  if (!product.empty()) subject.push_back({Attr{nztest::oid_product(), product}});
  spec.subject = nztest::name(subject);
  spec.spki = Bytes(pub.der_nzpubkey, pub.der_nzpubkey + pub.derlen_nzpubkey);
  Identity id{spec.build(), Bytes(priv.der_nzprivkey, priv.der_nzprivkey + priv.derlen_nzprivkey)};
  nzumfree(tk, reinterpret_cast<void **>(&pub.der_nzpubkey));
  nzumfree(tk, reinterpret_cast<void **>(&priv.der_nzprivkey));
  return id;
}

inline nzcertctx *load(nzctx *tk, const Bytes &der) {
  nzcertctx *cert = nullptr;
  CHILD_CHECK(nzdcccx_create_certctx(tk, &cert) == NZERROR_OK);
  CHILD_CHECK(nzdcdtc_der_to_cert(tk, der.data(), static_cast<uint32_t>(der.size()), cert) ==
              NZERROR_OK);
  return cert;
}

// Writes the wallet of HOME=home: the certificate, the clear private key
// and the certificates it trusts.
inline void write_wallet(nzctx *tk, const std::string &home, const Identity &id,
                  const std::vector<const Identity *> &trusted) {
  setenv("HOME", home.c_str(), 1);
  std::filesystem::create_directories(home + "/tumbix/vkf");
  nzcertctx *cert = load(tk, id.cert);
  CHILD_CHECK(nzihcws_wallet_store(tk, cert) == NZERROR_OK);
  nzdcfcx_free_cert_ctx(tk, &cert);
  nzprivkey *key = nullptr;
  CHILD_CHECK(nzdkcvk_create_privatekey(tk, &key) == NZERROR_OK);
  CHILD_CHECK(nzdksvber_set_privatekey_BER(tk, key, id.key.data(),
                                           static_cast<uint32_t>(id.key.size())) == NZERROR_OK);
  const nzstring owner{const_cast<char *>("owner"), 5};
  CHILD_CHECK(nzihkcws_wallet_store(tk, &owner, key) == NZERROR_OK);
  nzdkdvk_destroy_privatekey(tk, &key);
  nzdttlst *list = nullptr;
  CHILD_CHECK(nzdttct_create_trustpts(tk, &list, static_cast<uint32_t>(trusted.size())) ==
              NZERROR_OK);
  for (size_t i = 0; i < trusted.size(); ++i)
    CHILD_CHECK(nzdcdtc_der_to_cert(tk, trusted[i]->cert.data(),
                                    static_cast<uint32_t>(trusted[i]->cert.size()),
                                    list->certs_nzdttlst[i]) == NZERROR_OK);
  CHILD_CHECK(nzihtws_wallet_store(tk, nullptr, list) == NZERROR_OK);
  nzdttft_free_trustpts(tk, &list);
}

// Writes the proxy points of the wallet of HOME=home: the peers it trusts
// to act for other users.
inline void write_proxies(nzctx *tk, const std::string &home,
                          const std::vector<const Identity *> &proxies) {
  setenv("HOME", home.c_str(), 1);
  nzdttlst *list = nullptr;
  CHILD_CHECK(nzdttct_create_trustpts(tk, &list, static_cast<uint32_t>(proxies.size())) ==
              NZERROR_OK);
  for (size_t i = 0; i < proxies.size(); ++i)
    CHILD_CHECK(nzdcdtc_der_to_cert(tk, proxies[i]->cert.data(),
                                    static_cast<uint32_t>(proxies[i]->cert.size()),
                                    list->certs_nzdttlst[i]) == NZERROR_OK);
  CHILD_CHECK(nzihpws_wallet_store_proxies(tk, list) == NZERROR_OK);
  nzdttft_free_trustpts(tk, &list);
}

// The raw sub-packets of the authentication block of a packet, as
// (offset, length) pairs.
inline std::vector<std::pair<size_t, size_t>> raw_items(const Bytes &p) {
  std::vector<std::pair<size_t, size_t>> out;
  authtest::each_auth_item(p, [&](uint16_t type, const uint8_t *data, uint16_t len) {
    if (type == NACOM_RAW) out.emplace_back(static_cast<size_t>(data - p.data()), len);
  });
  return out;
}

// One side of a connection.
struct Side {
  int fd = -1;
  std::string home;
  nactx *ctx = nullptr;
  int32_t rc = NAE_IN_PROGRESS;
  std::vector<Bytes> sent;                  // packets as they went out
  std::function<void(Bytes &)> tamper;      // changes a packet before it goes

  // The raw sub-packets of each packet sent.
  std::vector<std::vector<Bytes>> items() const {
    std::vector<std::vector<Bytes>> out;
    for (const Bytes &p : sent) {
      std::vector<Bytes> one;
      for (auto [at, len] : raw_items(p)) one.emplace_back(p.begin() + at, p.begin() + at + len);
      if (!one.empty()) out.push_back(one);
    }
    return out;
  }
};

inline int32_t side_send(void *h, const void *buf, size_t len) {
  auto *s = static_cast<Side *>(h);
  const auto *b = static_cast<const uint8_t *>(buf);
  Bytes p(b, b + len);
  if (s->tamper) s->tamper(p);
  s->sent.push_back(p);
  size_t done = 0;
  while (done < p.size()) {
    const ssize_t n = write(s->fd, p.data() + done, p.size() - done);
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<int32_t>(len);
}

inline int32_t side_receive(void *h, void *buf, size_t max) {
  return static_cast<int32_t>(read(static_cast<Side *>(h)->fd, buf, max));
}

// A connection between two sides of this process.
struct Link {
  Side client, server;
  Link(const std::string &chome, const std::string &shome) {
    int fd[2];
    CHILD_CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, fd) == 0);
    timeval tv{5, 0};
    for (int f : fd) setsockopt(f, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    client.fd = fd[0];
    server.fd = fd[1];
    client.home = chome;
    server.home = shome;
  }
  ~Link() {
    for (Side *s : {&client, &server}) {
      if (s->ctx != nullptr) {
        home(*s);
        nadisc(&s->ctx);
      }
      close(s->fd);
    }
  }
  // Points HOME at the side's wallet; a side without a home of its own
  // uses the process's (threads share one wallet so that none changes
  // HOME under another).
  static void home(const Side &s) {
    if (!s.home.empty()) setenv("HOME", s.home.c_str(), 1);
  }
  static void open(Side &s, uint32_t role, uint32_t proxy, void *inbound) {
    home(s);
    naconinfo info;
    nainfoini(&info);
    info.mode_naconinfo = NA_MODE_ASYNC;
    info.inbound_naconinfo = inbound;
    const int32_t rc = nainit(role, proxy, &s, side_send, side_receive, &info, &s.ctx);
    CHILD_CHECK_CASE(rc == 0, std::to_string(rc).c_str());
  }
  void open(uint32_t proxy = 0, void *inbound = nullptr) {
    open(client, NA_ROLE_CLIENT, proxy, inbound);
    open(server, NA_ROLE_SERVER, 0, nullptr);
  }
  // Whether the side's next call reads and has nothing to read yet.
  static bool waits(const Side &s) {
    const bool server = s.ctx->role_nactx == NA_ROLE_SERVER;
    if ((s.ctx->round_nactx % 2 == 0) != server) return false;
    pollfd p{s.fd, POLLIN, 0};
    return poll(&p, 1, 0) != 1;
  }
  // Negotiates until both sides finished or neither can go on.
  void run() {
    for (int calls = 0; calls < 60; ++calls) {
      bool called = false;
      for (Side *s : {&client, &server}) {
        if (s->rc != NAE_IN_PROGRESS || s->ctx == nullptr || waits(*s)) continue;
        home(*s);
        naconinfo info;
        nainfoini(&info);
        s->rc = naconnect(&s->ctx, &info);
        called = true;
      }
      if (!called) return;
    }
  }
};

inline std::string user_of(nactx *ctx) {
  char buf[64];
  nlstrret ret{buf, sizeof buf, 0, 0};
  if (nazsgunm(ctx, &ret) != 0) return "<none>";
  return std::string(buf, ret.strlen_nlstrret);
}

// The world of a test: a home with the parameter file that names the
// adapter, the network started, and the parties' wallets.
struct World {
  starttest::Home h;
  std::string dir(const std::string &name) const { return h.path(name); }
  nzctx *tk = nullptr;
  nlstdgd *gd = nullptr;
  Identity user, client, server, proxy_target, stranger;

  void start(const std::string &extra = "") {
    h.system_file("wirlex.authentication_services = (VKF)\n" + extra);
    h.enter();
    char err[256];
    size_t errlen = 0;
    CHILD_CHECK(nlstdgo(&gd, err, sizeof err, &errlen) == 0);
    CHILD_CHECK(nzdsi_initialize(&tk, nullptr) == NZERROR_OK);
    user = make_identity(tk, "Test CA", "Scott", "SCOTT", 1);
    client = make_identity(tk, "Test CA", "Client", "", 2);
    server = make_identity(tk, "Test CA", "Server", "", 3);
    proxy_target = make_identity(tk, "Test CA", "Target", "", 4);
    stranger = make_identity(tk, "Other CA", "Client", "", 2);
  }
};

}  // namespace vkftest

#endif  // MORVEX_TESTS_NETWORK_SECURITY_AUTHENTICATION_VKF_FIXTURE_H
