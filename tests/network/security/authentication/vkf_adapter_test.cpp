// The security-server adapter on real connections (vkf_fixture.h): the
// standard exchange and its user, failures of trust and of changed bytes,
// the nesting count of verifications, and the outbound proxies with the
// shared-memory block and the saved context.
#include "network/security/authentication/vkf_fixture.h"

namespace vkf_adapter_test {

using namespace vkftest;

// --- Standard connections ---

TEST(VkfAdapter, AStandardConnectionExchangesM1ToM4AndTheUserIsTheClientCertificate) {
  // The user name is name kind 5 of the client's certificate, else kind 4.
  const struct {
    const char *label;
    bool product;
    const char *user;
  } cases[] = {{"kind 5", true, "SCOTT"}, {"kind 4", false, "Client"}};
  for (const auto &c : cases) {
    expect_in_child([&] {
      World w;
      w.start();
      const Identity &me = c.product ? w.user : w.client;
      write_wallet(w.tk, w.dir("client"), me, {&w.server});
      write_wallet(w.tk, w.dir("server"), w.server, {&me});
      Link link(w.dir("client"), w.dir("server"));
      link.open();
      link.run();
      CHILD_CHECK_CASE(link.client.rc == 0, c.label);
      CHILD_CHECK_CASE(link.server.rc == 0, c.label);
      CHILD_CHECK_CASE(user_of(link.server.ctx) == c.user, c.label);
      // M1: the client's certificate as it is; M2: the server's, its
      // encrypted half and a 45-byte nonce; M3: half, nonce, 16-byte
      // digest; M4: the digest.
      const auto citems = link.client.items(), sitems = link.server.items();
      CHILD_CHECK_CASE(citems.size() == 2 && sitems.size() == 2, c.label);
      CHILD_CHECK(citems[0].size() == 1 && citems[0][0] == me.cert);
      CHILD_CHECK(sitems[0].size() == 3 && sitems[0][0] == w.server.cert);
      CHILD_CHECK(sitems[0][1].size() == 64 && sitems[0][2].size() == NAUZA_KEY_LEN);
      CHILD_CHECK(citems[1].size() == 3 && citems[1][1].size() == NAUZA_KEY_LEN);
      CHILD_CHECK(citems[1][2].size() == 16);
      CHILD_CHECK(sitems[1].size() == 1 && sitems[1][0].size() == 16);
      // The two digests cover different views: they differ.
      CHILD_CHECK(sitems[1][0] != citems[1][2]);
      // The client's names: its certificate's whole name and its user name.
      lxstp first{}, second{};
      CHILD_CHECK(nazsgcnm(link.server.ctx, &first, &second) == 0);
      auto str = [](const lxstp &s) {
        return std::string(reinterpret_cast<const char *>(s.lxstpbeg.lxstpcon), s.lxstpsiz);
      };
      CHILD_CHECK_CASE(str(first) == (c.product ? "O=Morvex,CN=Scott,TUMBIX_NAME=SCOTT"
                                                : "O=Morvex,CN=Client"),
                       str(first).c_str());
      CHILD_CHECK_CASE(str(second) == c.user, str(second).c_str());
      nazsfreename(link.server.ctx, &first);
      nazsfreename(link.server.ctx, &second);
      // This adapter has no server authentication.
      nauctx *au = nau_ctx(link.server.ctx);
      CHILD_CHECK(au->ops_nauctx->control_naufuncvec(au, NAU_CTL_SERVER_AUTH, nullptr) == 0);
    });
  }
}

// The server's trace names what failed: a changed half fails where a
// changed digest does, with the same line, so nothing tells a padding
// failure apart; a nonce one byte short is refused, not read past.
TEST(VkfAdapter, AnUntrustedCertificateAChangedDigestOrHalfOrAShortNonceFailsTheConnection) {
  enum Change { kNone, kFlip, kShorten };
  const struct {
    const char *label;
    bool stranger;   // the client's certificate is another authority's
    Change change;
    size_t item;     // the M3 sub-packet changed: half, nonce, digest
    const char *line;  // the server's failure line
  } cases[] = {
      {"another CA", true, kNone, 0, "nauza2s_receive_client_auth: nzdcvc_verify_cert"},
      {"changed digest", false, kFlip, 2, "nauza4_receive_hash: hash"},
      {"changed encrypted half", false, kFlip, 0, "nauza4_receive_hash: hash"},
      {"short nonce", false, kShorten, 1, "nauza2s_receive_client_auth: nonce"},
  };
  for (const auto &c : cases) {
    expect_in_child([&] {
      World w;
      const std::string traces = w.h.path("traces");
      std::filesystem::create_directories(traces);
      w.start("TRACE_LEVEL_SERVER = 16\nTRACE_DIRECTORY_SERVER = " + traces + "\n");
      write_wallet(w.tk, w.dir("client"), c.stranger ? w.stranger : w.client, {&w.server});
      write_wallet(w.tk, w.dir("server"), w.server, {&w.client});
      Link link(w.dir("client"), w.dir("server"));
      link.client.tamper = [&](Bytes &p) {
        const auto items = raw_items(p);
        if (items.size() != 3) return;  // only M3 has three
        auto [at, len] = items[c.item];
        if (c.change == kFlip) p[at + len / 2] ^= 0x01;
        if (c.change != kShorten) return;
        // One byte less in the sub-packet and in the packet.
        p.erase(p.begin() + static_cast<long>(at + len - 1));
        p[at - 4] = static_cast<uint8_t>((len - 1) >> 8);
        p[at - 3] = static_cast<uint8_t>(len - 1);
        const size_t total = p.size();
        p[4] = static_cast<uint8_t>(total >> 8);
        p[5] = static_cast<uint8_t>(total);
      };
      link.open();
      link.run();
      CHILD_CHECK_CASE(link.server.rc == NAE_CREDENTIALS_REFUSED, c.label);
      CHILD_CHECK_CASE(link.client.rc != 0, c.label);
      std::string text;
      for (const auto &e : std::filesystem::directory_iterator(traces))
        text += testsupport::slurp(e.path().string());
      CHILD_CHECK_CASE(text.find(c.line) != std::string::npos, c.label);
      // Only the one failure: a wrong half leaves no trace of its own.
      CHILD_CHECK_CASE(text.find("nauza4_receive_hash") == std::string::npos ||
                           text.find("nauza2s_receive_client_auth:") == std::string::npos,
                       c.label);
    });
  }
}

// --- Nested verification ---

TEST(VkfAdapter, AThirdNestedVerificationFailsAndTheCountIsRestored) {
  expect_in_child([] {
    World w;
    const std::string traces = w.h.path("traces");
    std::filesystem::create_directories(traces);
    w.start("trace_level_server = 16\ntrace_directory_server = " + traces +
            "\ntrace_level_client = 16\ntrace_directory_client = " + traces + "\n");
    write_wallet(w.tk, w.dir("client"), w.client, {&w.server});
    write_wallet(w.tk, w.dir("server"), w.server, {&w.client});
    // The test holds the security global, whose nesting count is the
    // process's, across connections that fail.
    CHILD_CHECK(nagblini(w.gd, nullptr) == 0);
    auto *ag = static_cast<naugbl *>(static_cast<nagbl *>(w.gd->na_nlstdgd)->nau_nagbl);
    {
      Link link(w.dir("client"), w.dir("server"));
      link.open();
      // Two verifications already under way in the process.
      ag->certnest_naugbl = 2;
      link.run();
      CHILD_CHECK(link.client.rc == NAE_NO_CREDENTIALS);
      CHILD_CHECK(ag->certnest_naugbl == 2);
    }
    std::string text;
    for (const auto &e : std::filesystem::directory_iterator(traces))
      text += testsupport::slurp(e.path().string());
    CHILD_CHECK(text.find("VKF repository is not authenticated") != std::string::npos);
    // With one under way the connection goes through.
    ag->certnest_naugbl = 1;
    {
      Link link(w.dir("client"), w.dir("server"));
      link.open();
      link.run();
      CHILD_CHECK(link.client.rc == 0 && link.server.rc == 0);
      CHILD_CHECK(ag->certnest_naugbl == 1);
    }
    nagbltrm(w.gd, nullptr);
  });
}

// --- Proxies, the shared-memory block and the saved context ---

// The user's connection into the middle server, which then connects on to
// the target as an outbound proxy.
struct ProxyWorld : World {
  void wallets() {
    write_wallet(tk, dir("user"), user, {&server});
    write_wallet(tk, dir("middle"), server, {&user, &proxy_target});
    write_wallet(tk, dir("target"), proxy_target, {&server, &user});
    write_proxies(tk, dir("target"), {&server});
  }
};

// A peer the target trusts to log on as itself but not to act for others
// cannot forward a user's certificate: claiming a proxy connection it is
// refused, where the middle server the target trusts as a proxy goes
// through as the user.
TEST(VkfAdapter, OnlyAPeerTrustedAsAProxyMayForwardAUserCertificate) {
  const struct {
    const char *label;
    bool rogue;        // the middle runs on the client's certificate
    bool proxies;      // the target's wallet has proxy points at all
  } cases[] = {{"trusted proxy", false, true},
               {"peer trusted only as itself", true, true},
               {"wallet without proxy points", false, false}};
  for (const auto &c : cases) {
    expect_in_child([&] {
      ProxyWorld w;
      w.start();
      const Identity &middle = c.rogue ? w.client : w.server;
      write_wallet(w.tk, w.dir("user"), w.user, {&middle});
      write_wallet(w.tk, w.dir("middle"), middle, {&w.user, &w.proxy_target});
      // The target lets both log on as themselves.
      write_wallet(w.tk, w.dir("target"), w.proxy_target, {&w.server, &w.client, &w.user});
      if (c.proxies) write_proxies(w.tk, w.dir("target"), {&w.server});
      Link in(w.dir("user"), w.dir("middle"));
      in.open();
      in.run();
      CHILD_CHECK_CASE(in.client.rc == 0 && in.server.rc == 0, c.label);
      Link out(w.dir("middle"), w.dir("target"));
      out.open(1, in.server.ctx);
      out.run();
      const bool trusted = !c.rogue && c.proxies;
      CHILD_CHECK_CASE((out.server.rc == 0) == trusted, c.label);
      if (trusted) {
        CHILD_CHECK_CASE(user_of(out.server.ctx) == "SCOTT", c.label);
      } else {
        CHILD_CHECK_CASE(out.server.rc == NAE_CREDENTIALS_REFUSED, c.label);
        CHILD_CHECK_CASE(user_of(out.server.ctx) != "SCOTT", c.label);
      }
      // Logging on as itself stays open to the peer trusted only as itself.
      Link own(w.dir("middle"), w.dir("target"));
      own.open();
      own.run();
      CHILD_CHECK_CASE(own.client.rc == 0 && own.server.rc == 0, c.label);
    });
  }
}

TEST(VkfAdapter, ADedicatedServerProxyForwardsTheUserCertificateInM5) {
  expect_in_child([] {
    ProxyWorld w;
    w.start();
    w.wallets();
    Link in(w.dir("user"), w.dir("middle"));
    in.open();
    in.run();
    CHILD_CHECK(in.client.rc == 0 && in.server.rc == 0);
    CHILD_CHECK(user_of(in.server.ctx) == "SCOTT");
    Link out(w.dir("middle"), w.dir("target"));
    out.open(1, in.server.ctx);
    out.run();
    CHILD_CHECK(out.client.rc == 0);
    CHILD_CHECK(out.server.rc == 0);
    CHILD_CHECK(user_of(out.server.ctx) == "SCOTT");
    // M1 carries the middle server's own certificate, M5 the user's.
    const auto citems = out.client.items();
    CHILD_CHECK(citems.size() == 3);
    CHILD_CHECK(citems[0][0] == w.server.cert);
    CHILD_CHECK(citems[2].size() == 1 && citems[2][0] == w.user.cert);
  });
}

TEST(VkfAdapter, TheSharedMemoryBlockAndASavedContextStartASharedServerProxy) {
  expect_in_child([] {
    ProxyWorld w;
    w.start();
    w.wallets();
    Link in(w.dir("user"), w.dir("middle"));
    in.open();
    in.run();
    CHILD_CHECK(in.client.rc == 0 && in.server.rc == 0);
    nactx *middle = in.server.ctx;

    // The block: the certificate and the key behind their host-order
    // lengths. One byte short, the buffer stays as it was.
    uint32_t size = 0;
    CHILD_CHECK(nazsgsms_get_shared_memory_size(middle, &size) == 0);
    CHILD_CHECK(size == w.server.cert.size() + w.server.key.size() + 8);
    std::vector<uint8_t> shortbuf(size - 1, 0x5a);
    CHILD_CHECK(nazsfsm_fill_shared_memory(middle, shortbuf.data(), size - 1) != 0);
    CHILD_CHECK(shortbuf == std::vector<uint8_t>(size - 1, 0x5a));
    std::vector<uint8_t> block(size, 0x5a);
    CHILD_CHECK(nazsfsm_fill_shared_memory(middle, block.data(), size) == 0);
    uint32_t l1 = 0, l2 = 0;
    memcpy(&l1, block.data(), 4);
    CHILD_CHECK(l1 == w.server.cert.size());
    CHILD_CHECK(Bytes(block.begin() + 4, block.begin() + 4 + l1) == w.server.cert);
    memcpy(&l2, block.data() + 4 + l1, 4);
    CHILD_CHECK(l2 == w.server.key.size());
    CHILD_CHECK(Bytes(block.begin() + 8 + l1, block.end()) == w.server.key);

    // The saved context: the user's certificate behind its length.
    auto alloc = [](void *, size_t n) -> void * { return malloc(n); };
    auto release = [](void *, void *p) { free(p); };
    nactx *saved = nullptr;
    CHILD_CHECK(nasvctx(middle, alloc, release, nullptr, &saved) == 0 && saved != nullptr);
    const auto *sblock = static_cast<const uint8_t *>(nau_ctx(saved)->adctx_nauctx);
    uint32_t l = 0;
    memcpy(&l, sblock, 4);
    CHILD_CHECK(Bytes(sblock + 4, sblock + 4 + l) == w.user.cert);

    CHILD_CHECK(nazslsm_location_shared_memory(middle, middle->gd_nactx, block.data()) == 0);
    {
      Link out(w.dir("middle"), w.dir("target"));
      out.open(2, saved);
      out.run();
      CHILD_CHECK(out.client.rc == 0);
      CHILD_CHECK(out.server.rc == 0);
      CHILD_CHECK(user_of(out.server.ctx) == "SCOTT");
      const auto citems = out.client.items();
      CHILD_CHECK(citems.size() == 3 && citems[0][0] == w.server.cert);
      CHILD_CHECK(citems[2][0] == w.user.cert);
    }
    // A block whose length runs past what a part may hold starts nothing.
    uint32_t huge = NAUZA_SAVED_MAX + 1;
    memcpy(block.data(), &huge, 4);
    CHILD_CHECK(nazslsm_location_shared_memory(middle, middle->gd_nactx, block.data()) == 0);
    {
      Link out(w.dir("middle"), w.dir("target"));
      setenv("HOME", w.dir("middle").c_str(), 1);
      naconinfo info;
      nainfoini(&info);
      info.mode_naconinfo = NA_MODE_ASYNC;
      info.inbound_naconinfo = saved;
      nactx *ctx = nullptr;
      CHILD_CHECK(nainit(NA_ROLE_CLIENT, 2, &out.client, side_send, side_receive, &info, &ctx) ==
                  NAE_ADAPTER_MISSING);
      CHILD_CHECK(ctx == nullptr);
    }
    nafrctx(middle, release, nullptr, &saved);
  });
}

}  // namespace vkf_adapter_test
