// Two ends of a connection for the authentication service, driven step by
// step: each end has its own network context, parameter table, security
// global and negotiation context, and the test plays the framework's part
// (version stamps, sending, receiving) so that it can also play an older
// peer. A toy adapter, reached through a table the test hands in, makes
// the exchanges that need an adapter.
#ifndef MORVEX_TESTS_NETWORK_SECURITY_AUTHENTICATION_AUTH_FIXTURE_H
#define MORVEX_TESTS_NETWORK_SECURITY_AUTHENTICATION_AUTH_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "network/common/nvtree/nvtree.h"
#include "network/common/params/params_support.h"
#include "network/security/authentication/authentication.h"
#include "network/security/authentication/authentication_service.h"
#include "network/security/common/name_strings.h"
#include "network/security/common/packet_inbox.h"
#include "network/security/negotiation/negotiation.h"
#include "network/security/services/services.h"

namespace authtest {

using bytes = std::vector<uint8_t>;

// What the toy adapter does; one record for the whole test process.
struct Toy {
  bool sa = false;            // answers control request 6 with support
  int32_t entry_result = 1;   // what the entry function returns
  bool no_user = false;       // installs neither user name nor logon
  int inits = 0, gets = 0, validates = 0, sacreds = 0, sachecks = 0, disconnects = 0;
  std::vector<std::string> seen;  // texts the toy received
};
inline Toy toy;

inline int32_t toy_init(nauctx *) {
  toy.inits++;
  return 1;
}
inline int32_t toy_adinfo(nauctx *, uint32_t *version, uint32_t *info) {
  *version = 0x01020304u;
  *info = 0xA0B0C0D0u;
  return 1;
}
inline void toy_read(nauctx *au) {
  const uint8_t *text = nullptr;
  uint16_t len = 0;
  if (nacomrp(au->nacom_nauctx, NA_SVC_AUTHENTICATION, NACOM_STRING, &text, &len) == 0)
    toy.seen.emplace_back(reinterpret_cast<const char *>(text), len);
}
inline int32_t toy_send(nauctx *au, const char *text) {
  return nacomsd(au->nacom_nauctx, NA_SVC_AUTHENTICATION, 0, NACOM_STRING, text, strlen(text));
}
// Client: one credential text, done at once. Server: reads it, done.
inline int32_t toy_get(nauctx *au, int32_t *done) {
  toy.gets++;
  *done = 1;
  return toy_send(au, "TOY CREDENTIALS") == 0 ? 1 : 0;
}
inline int32_t toy_validate(nauctx *au, int32_t *done) {
  toy.validates++;
  toy_read(au);
  *done = 1;
  return 1;
}
inline int32_t toy_control(nauctx *, int32_t request, void *) {
  return request == NAU_CTL_SERVER_AUTH && toy.sa ? 1 : NAE_NOT_SUPPORTED;
}
inline int32_t toy_disconnect(nauctx *) {
  toy.disconnects++;
  return 1;
}
inline int32_t toy_username(nauctx *, nlstrret *buf) {
  nlstreturn("TOYUSER", 7, buf);
  return 1;
}
// Server authentication: the server sends its proof, the client reads it.
inline int32_t toy_sacred(nauctx *au, int32_t *done) {
  toy.sacreds++;
  *done = 1;
  return toy_send(au, "SERVER PROOF") == 0 ? 1 : 0;
}
inline int32_t toy_sacheck(nauctx *au, int32_t *done) {
  toy.sachecks++;
  toy_read(au);
  *done = 1;
  return 1;
}

inline const naufuncvec toy_vec = [] {
  naufuncvec v{};
  v.init_naufuncvec = toy_init;
  v.adinfo_naufuncvec = toy_adinfo;
  v.get_naufuncvec = toy_get;
  v.validate_naufuncvec = toy_validate;
  v.control_naufuncvec = toy_control;
  v.disconnect_naufuncvec = toy_disconnect;
  v.username_naufuncvec = toy_username;
  v.sacred_naufuncvec = toy_sacred;
  v.sacheck_naufuncvec = toy_sacheck;
  return v;
}();
inline const naufuncvec toy_nouser_vec = [] {
  naufuncvec v = toy_vec;
  v.username_naufuncvec = nullptr;
  return v;
}();

inline int32_t toy_entry(nauctx *au, const void *, int32_t) {
  if (toy.entry_result != 1) return toy.entry_result;
  au->ops_nauctx = toy.no_user ? &toy_nouser_vec : &toy_vec;
  return 1;
}

// A table of toy adapters with the given names, in the caller's memory
// (the context that takes it frees it). A row named "NOENTRY" has no
// entry function.
inline nauthtab *toy_table(const std::vector<const char *> &names) {
  auto *t = static_cast<nauthtab *>(calloc(names.size() + 1, sizeof(nauthtab)));
  for (size_t i = 0; i < names.size(); ++i) {
    const bool missing = strcmp(names[i], "NOENTRY") == 0;
    t[i] = {names[i], static_cast<int32_t>(strlen(names[i])), missing ? nullptr : toy_entry,
            nullptr, 0, "toy", "toy_entry"};
  }
  t[names.size()] = {"DO NOT REMOVE", 0, nullptr, nullptr, 0, "", ""};
  return t;
}

// Calls f(type, data, length) for each sub-packet of the authentication
// block in packet p. A sub-packet that runs past the packet's end is passed
// over.
template <typename F>
inline void each_auth_item(const bytes &p, F f) {
  size_t at = NACOM_HEADER_LEN;
  while (at + NACOM_BLOCK_HDR_LEN <= p.size()) {
    const uint16_t id = static_cast<uint16_t>(p[at] << 8 | p[at + 1]);
    const uint16_t n = static_cast<uint16_t>(p[at + 2] << 8 | p[at + 3]);
    at += NACOM_BLOCK_HDR_LEN;
    for (uint16_t i = 0; i < n && at + 4 <= p.size(); ++i) {
      const uint16_t len = static_cast<uint16_t>(p[at] << 8 | p[at + 1]);
      const uint16_t type = static_cast<uint16_t>(p[at + 2] << 8 | p[at + 3]);
      if (id == NA_SVC_AUTHENTICATION && at + 4 + len <= p.size()) f(type, p.data() + at + 4, len);
      at += 4u + len;
    }
  }
}

// One end.
struct End {
  nlepe pe{};
  nlstdgd gd{};
  nactx ctx{};
  patest::Table tb;
  std::deque<bytes> inbox;
  End *peer = nullptr;
  uint32_t release = NA_RELEASE;  // version stamp this end sends
  uint32_t active = 9, required = 9;
  bool first = true;
  std::vector<bytes> sent;
  std::string protocol;  // set before open: the transport authenticates

  static int32_t send(void *h, const void *buf, size_t len) {
    auto *e = static_cast<End *>(h);
    const auto *p = static_cast<const uint8_t *>(buf);
    e->sent.emplace_back(p, p + len);
    e->peer->inbox.emplace_back(p, p + len);
    return static_cast<int32_t>(len);
  }
  static int32_t receive(void *h, void *buf, size_t max) {
    return sectest::take_packet(static_cast<End *>(h)->inbox, buf, max);
  }

  // Sets the end up and runs the service's init. The table, when given,
  // is handed in with its row count.
  int32_t open(uint32_t role, const std::vector<const char *> &params, nauthtab *table = nullptr,
               int32_t rows = 0, const char *condata = nullptr) {
    std::vector<const char *> texts = params;
    texts.push_back("auth.test = 1");
    EXPECT_EQ(tb.load("", texts), 0);
    gd.nlsgdnpe = &pe;
    gd.nlsgdnpc = tb.t;
    ctx.gd_nactx = &gd;
    ctx.role_nactx = role;
    ctx.info_nactx.adtab_naconinfo = table;
    ctx.info_nactx.adcount_naconinfo = rows;
    if (int32_t e = nagblini(&gd, &ctx)) return e;
    if (!protocol.empty()) {
      // A transport that vouches for the client.
      ctx.protocol_nactx = protocol.data();
      ctx.protocol_len_nactx = static_cast<uint32_t>(protocol.size());
      ctx.protauth_nactx = 2048;
      EXPECT_EQ(nam_ngcso(ctx.gbl_nactx, protocol.data(), ctx.protocol_len_nactx,
                          &ctx.protname_nactx),
                0);
    }
    EXPECT_EQ(nacomin(&ctx, this, send, receive, &ctx.nacom_nactx), 0);
    if (condata != nullptr) {
      nlnvse se{};
      nlnvb *tree = nullptr;
      EXPECT_EQ(nlnvcrb(condata, static_cast<uint32_t>(strlen(condata)), &tree, &se), 0u);
      ctx.cdtree_nactx = tree;
    }
    return nau_ini(&ctx, &active, &required);
  }
  ~End() {
    nau_dis(&ctx);
    if (ctx.nacom_nactx != nullptr) nacomtm(ctx.nacom_nactx);
    if (ctx.cdtree_nactx != nullptr) nlnvdeb(static_cast<nlnvb *>(ctx.cdtree_nactx));
    if (ctx.gbl_nactx != nullptr) nagbltrm(&gd, &ctx);
  }
  nauctx *au() const { return nau_ctx(&ctx); }

  // One step as the framework makes it: receive (but for the client's
  // first step), the version stamp in the first packet, the connect
  // operation, then send what there is.
  int32_t step(uint32_t *done) {
    nacomctx *cx = ctx.nacom_nactx;
    const bool server = ctx.role_nactx == NA_ROLE_SERVER;
    if (server || !first) {
      if (int32_t e = nacomrc(cx)) return e;
      if (int32_t e = nacomer(cx, NACOM_RECEIVED)) return e;
    }
    if (first) {
      EXPECT_EQ(nacomsu(cx, NA_SVC_AUTHENTICATION, NACOM_VERSION_STAMP, release), 0);
    }
    first = false;
    const int32_t err = server ? nau_scn(&ctx, done) : nau_ccn(&ctx, done);
    if (cx->out_nacomctx.first_nacompkt != nullptr || cx->out_nacomctx.errcount_nacompkt != 0) {
      EXPECT_EQ(nacomsn(cx), 0);
    }
    return err;
  }
  // The sub-packets of the authentication block of the last packet sent,
  // or of the packet with the index.
  std::vector<std::pair<uint16_t, bytes>> last_block(size_t index = SIZE_MAX) const {
    std::vector<std::pair<uint16_t, bytes>> out;
    if (sent.empty()) return out;
    each_auth_item(index < sent.size() ? sent[index] : sent.back(),
                   [&](uint16_t type, const uint8_t *data, uint16_t len) {
                     out.emplace_back(type, bytes(data, data + len));
                   });
    return out;
  }
};

// The outcome of a negotiation between two ends.
struct Outcome {
  int32_t client = 0, server = 0;  // first error of each side (0: finished)
  int steps = 0;
};

struct Pair {
  End client, server;
  Pair() {
    client.peer = &server;
    server.peer = &client;
  }
  // Steps client and server in turn until both are done or one fails.
  Outcome run() {
    Outcome o;
    uint32_t cdone = 0, sdone = 0;
    while (o.steps < 20 && !(cdone && sdone)) {
      ++o.steps;
      if (!cdone) {
        o.client = client.step(&cdone);
        if (o.client != 0) return o;
      }
      if (!sdone) {
        o.server = server.step(&sdone);
        if (o.server != 0) return o;
      }
    }
    return o;
  }
};

// The name string's text.
inline std::string text(const lxstp &s) {
  return s.lxstpsiz == 0 ? std::string()
                         : std::string(reinterpret_cast<const char *>(s.lxstpbeg.lxstpcon),
                                       s.lxstpsiz);
}

inline bytes be16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
inline bytes be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
inline bytes str(const char *s) { return bytes(s, s + strlen(s)); }

}  // namespace authtest

#endif  // MORVEX_TESTS_NETWORK_SECURITY_AUTHENTICATION_AUTH_FIXTURE_H
