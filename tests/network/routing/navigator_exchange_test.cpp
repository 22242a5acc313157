// Route requests against a navigator in another process on this library's
// listening side: the framing on the wire, the kept connection, the
// reconnect after a failed exchange, and the replies that are refused.
#include <gtest/gtest.h>

#include <string>

#include "network/routing/navigator_fixture.h"
#include "network/routing/select/address_select.h"

namespace {

using navtest::reply_text;
using navtest::NavigatorTest;
using navtest::reply_frame;
using navtest::Request;
using navtest::send_raw;
using navtest::tcp;
using routingtest::closed_port;
using routingtest::text;
using routingtest::tree;

const char kRoute[] =
    "(RTE=(FADRL=(FC=)(FG=))(HOPS=(HOP=(GADR=(ADDRESS=(PROTOCOL=tcp)(HOST=cm)(PORT=9)))))"
    "(DCNME=(COMMUNITY=Y)))";

class Navigator : public NavigatorTest {
 protected:
  int32_t route(nlnvb **reply) {
    nlnvb *dest = tree("(DCNMES=(COMMUNITY=Y))");
    const int32_t rc = nrigrt(gd, gbu, &res, NRI_REQ_ROUTE, rec()->nricdlcm, dest, nullptr,
                              nullptr, rec()->nricdfal, reply);
    nlnvdeb(dest);
    return rc;
  }
  nsres res{};
};

// The request as it crosses the wire (type, buffer size 2048 and length in
// little-endian order, then the text) and the answer node taken out of
// the reply; the connection stays open for the next request, and the
// navigator reached is numbered among the configured ones.
TEST_F(Navigator, RequestFramingAnswerAndKeptConnection) {
  const std::string expect =
      "(REQ=(TYPE=20)(COMMUNITY_LIST=(COMMUNITY=L1)(COMMUNITY=L2))(DCNMES=(COMMUNITY=Y))"
      "(FADRL=(FC=)(FG=)(COMMUNITY_LIST=(COMMUNITY=L1)(COMMUNITY=L2))))";
  pid_t pid = serve(1, [&](nscxd *ans, int) {
    return navigator(ans, [&](nscxd *c, const Request &r, int) {
      if (r.type != 20 || r.bufsize != 2048) return 1;
      if (r.text != expect) return 2;
      return send_raw(c, reply_frame(20, reply_text(kRoute))) ? 0 : 3;
    });
  });
  ASSERT_NE(peer_port, 0);
  ASSERT_EQ(0, record_with(tcp(closed_port()) + tcp(peer_port)));
  for (int i = 0; i < 2; ++i) {
    nlnvb *reply = nullptr;
    ASSERT_EQ(0, route(&reply)) << i << " " << res.nsresns;
    EXPECT_EQ(kRoute, text(reply));
    nlnvdeb(reply);
    EXPECT_EQ(1, rec()->nricdnca);
    EXPECT_EQ(2, rec()->nricdpni);
  }
  nrigbcc(gd);
  EXPECT_EQ(0, rec()->nricdnca);
  EXPECT_EQ(0, wait_child(pid));
}

// A reply of type 11 (the navigator could not give it) fails the exchange:
// the connection is closed and the request made once more on a new one.
// A second failure ends the request.
TEST_F(Navigator, OverflowReplyReconnectsAndRetriesOnce) {
  struct Case {
    int overflows;
    int32_t result;
  };
  for (const Case &c : {Case{1, 0}, Case{2, NRIE_NVFAIL}}) {
    pid_t pid = serve(2, [&](nscxd *ans, int call) {
      return navigator(ans, [&](nscxd *con, const Request &r, int n) {
        if (n != 0 || r.type != 20) return 1;
        if (call < c.overflows) return send_raw(con, reply_frame(11, "", 0)) ? 0 : 2;
        return send_raw(con, reply_frame(20, reply_text(kRoute))) ? 0 : 3;
      });
    });
    ASSERT_NE(peer_port, 0);
    ASSERT_EQ(0, record_with(tcp(peer_port)));
    nlnvb *reply = nullptr;
    EXPECT_EQ(c.result, route(&reply)) << c.overflows;
    EXPECT_EQ(c.result == 0 ? kRoute : "<null>", text(reply));
    EXPECT_EQ(c.result == 0 ? 1 : 0, rec()->nricdnca);
    nlnvdeb(reply);
    nrigbd(gd);
    EXPECT_EQ(0, wait_child(pid)) << c.overflows;
  }
}

// A reply longer than the reply buffer is a failed exchange: the
// connection (whose stream still holds the text) is closed and the request
// fails with 12217, without a session error and without a second try.
TEST_F(Navigator, ReplyLongerThanTheBufferFailsTheExchange) {
  pid_t pid = serve(1, [&](nscxd *ans, int) {
    return navigator(ans, [&](nscxd *con, const Request &, int n) {
      if (n != 0) return 1;
      return send_raw(con, reply_frame(20, std::string(3000, 'x'))) ? 0 : 2;
    });
  });
  ASSERT_NE(peer_port, 0);
  ASSERT_EQ(0, record_with(tcp(peer_port)));
  nlnvb *reply = nullptr;
  EXPECT_EQ(NRIE_NAVFAIL, route(&reply));
  EXPECT_EQ(nullptr, reply);
  EXPECT_EQ(0, res.nsresns);
  EXPECT_EQ(0, rec()->nricdnca);
  EXPECT_EQ(0, wait_child(pid));
}

// The reply receive itself never writes past its buffer: a header that
// announces more than the buffer holds leaves the buffer untouched.
TEST_F(Navigator, ReplyReceiveLeavesTheBufferUntouchedWhenTooLong) {
  pid_t pid = serve(1, [&](nscxd *ans, int) {
    return navigator(ans, [&](nscxd *con, const Request &, int) {
      return send_raw(con, reply_frame(20, std::string(100, 'x'))) ? 0 : 2;
    });
  });
  ASSERT_NE(peer_port, 0);
  ASSERT_EQ(0, record_with(tcp(peer_port)));
  ASSERT_EQ(0, nrigcn(gd, gbu, rec()));
  ASSERT_EQ(0, nrgusr(gd, &rec()->nricdncn, 20, "(REQ=)", 6, 2048));
  char buf[65];
  memset(buf, 'Q', sizeof buf);
  size_t len = 0;
  uint8_t type = 0;
  EXPECT_EQ(-1, nrgupr(gd, &rec()->nricdncn, &len, &type, buf, 64));
  EXPECT_EQ(100u, len);
  EXPECT_EQ(20, type);
  EXPECT_EQ(std::string(65, 'Q'), std::string(buf, 65));
  nrigbcc(gd);
  EXPECT_EQ(0, wait_child(pid));
}

// Requests that fail before or without any exchange.
TEST_F(Navigator, RequestsThatCannotBeMade) {
  nlnvb *reply = nullptr;
  // No navigators configured.
  ASSERT_EQ(0, record_with(""));
  EXPECT_EQ(NRIE_NONAVIGATOR, route(&reply));
  nrigbd(gd);
  // Nobody listens: the navigator handle's session error comes back.
  ASSERT_EQ(0, record_with(tcp(closed_port())));
  EXPECT_EQ(NRIE_NAVFAIL, route(&reply));
  EXPECT_EQ(NSE_REFUSED, res.nsresns);
  EXPECT_EQ(0, rec()->nricdnca);
  // A request that does not fit 2048 bytes is not sent at all (were it
  // sent, the unreachable navigator would give 12217).
  std::string many = "(COMMUNITY_LIST=";
  for (int i = 0; i < 200; ++i) many += "(COMMUNITY=C" + std::to_string(i) + ")";
  nlnvb *big = tree(many + ")");
  EXPECT_EQ(NRIE_NVFAIL,
            nrigrt(gd, gbu, &res, NRI_REQ_ROUTE, big, nullptr, nullptr, nullptr, nullptr, &reply));
  EXPECT_EQ(nullptr, reply);
  nlnvdeb(big);
}

// Replies without an answer node are refused with 12197.
TEST_F(Navigator, RepliesWithoutAnAnswer) {
  const std::string replies[] = {
      "(DESCRIPTION=(REPLY=(ERR=1)(M=(RTE=x))))",
      "(DESCRIPTION=(OTHER=(M=(RTE=x))))",
      "(DESCRIPTION=(REPLY=(M=)))",
      "(DESCRIPTION=(REPLY=(M=(RTE=x)))",  // does not parse
  };
  pid_t pid = serve(1, [&](nscxd *ans, int) {
    return navigator(ans, [&](nscxd *con, const Request &, int n) {
      return send_raw(con, reply_frame(20, replies[n % 4])) ? 0 : 2;
    });
  });
  ASSERT_NE(peer_port, 0);
  ASSERT_EQ(0, record_with(tcp(peer_port)));
  for (const std::string &r : replies) {
    nlnvb *reply = nullptr;
    EXPECT_EQ(NRIE_NVFAIL, route(&reply)) << r;
    EXPECT_EQ(nullptr, reply);
    EXPECT_EQ(1, rec()->nricdnca) << r;
  }
  nrigbcc(gd);
  EXPECT_EQ(0, wait_child(pid));
}

// The navigator side's calls against the client's: a request that fits is
// received whole; one longer than the navigator's maximum is read, dropped
// and reported as type 11; a reply longer than the client's buffer size is
// announced by type 11 alone (146), which the client's receive refuses.
TEST_F(Navigator, NavigatorSideReceiveAndReply) {
  pid_t pid = serve(1, [&](nscxd *ans, int) {
    if (nsaccept(ans, nullptr) != 0) return 110;
    char buf[64];
    uint8_t type = 0;
    size_t size = 0, len = 0;
    if (nrgugc(gd, ans, &type, &size, sizeof buf, buf, &len) != 0) return 1;
    if (type != 9 || size != 2048 || std::string(buf, len) != "hello") return 2;
    if (nrguscr(gd, ans, 9, "world", 5, size) != 0) return 3;
    if (nrgugc(gd, ans, &type, &size, sizeof buf, buf, &len) != -1) return 4;
    if (type != NRI_MSG_OVERFLOW || len != 100) return 5;
    if (nrguscr(gd, ans, NRI_MSG_OVERFLOW, nullptr, 0, size) != 0) return 6;
    if (nrgugc(gd, ans, &type, &size, sizeof buf, buf, &len) != 0) return 7;
    if (size != 4 || len != 0) return 8;
    if (nrguscr(gd, ans, 9, "too long", 8, size) != NRI_SEND_OVERFLOW) return 9;
    return 0;
  });
  ASSERT_NE(peer_port, 0);
  ASSERT_EQ(0, record_with(tcp(peer_port)));
  ASSERT_EQ(0, nrigcn(gd, gbu, rec()));
  nscxd *cxd = &rec()->nricdncn;
  char buf[2048];
  size_t len = 0;
  uint8_t type = 0;
  ASSERT_EQ(0, nrgusr(gd, cxd, 9, "hello", 5, 2048));
  ASSERT_EQ(0, nrgupr(gd, cxd, &len, &type, buf, sizeof buf));
  EXPECT_EQ("world", std::string(buf, len));
  const std::string hundred(100, 'h');
  ASSERT_EQ(0, nrgusr(gd, cxd, 9, hundred.data(), hundred.size(), 2048));
  EXPECT_EQ(-1, nrgupr(gd, cxd, &len, &type, buf, sizeof buf));
  EXPECT_EQ(NRI_MSG_OVERFLOW, type);
  ASSERT_EQ(0, nrgusr(gd, cxd, 9, nullptr, 0, 4));
  EXPECT_EQ(-1, nrgupr(gd, cxd, &len, &type, buf, sizeof buf));
  EXPECT_EQ(NRI_MSG_OVERFLOW, type);
  EXPECT_EQ(8u, len);
  nrigbcc(gd);
  EXPECT_EQ(0, wait_child(pid));
}

// A connection manager's address: a descriptor text is taken as it is; a
// name is asked of a navigator with a request of type 9; a name that would
// add elements to the request is refused.
TEST_F(Navigator, ConnectionManagerAddress) {
  const std::string cm = "(ADDRESS=(PROTOCOL=tcp)(HOST=cm)(PORT=9)(CMANAGER_NAME=M))";
  pid_t pid = serve(1, [&](nscxd *ans, int) {
    return navigator(ans, [&](nscxd *con, const Request &r, int) {
      if (r.type != 9 || r.text != "(REQ=(TYPE=9)(CMANAGER_NAME=M))") return 1;
      return send_raw(con, reply_frame(9, reply_text(cm))) ? 0 : 2;
    });
  });
  ASSERT_NE(peer_port, 0);
  ASSERT_EQ(0, record_with(tcp(peer_port)));
  nlnvb *got = nullptr;
  ASSERT_EQ(0, nrguga(gd, gbu, "(ADDRESS=(PROTOCOL=tcp)(HOST=h)(PORT=1))", &got));
  EXPECT_EQ("(ADDRESS=(PROTOCOL=tcp)(HOST=h)(PORT=1))", text(got));
  nlnvdeb(got);
  EXPECT_EQ(0, rec()->nricdnca);
  EXPECT_EQ(-1, nrguga(gd, gbu, "M)(FADRL=(FG=x)", &got));
  EXPECT_EQ(nullptr, got);
  ASSERT_EQ(0, nrguga(gd, gbu, "M", &got));
  EXPECT_EQ(cm, text(got));
  nlnvdeb(got);
  nrigbcc(gd);
  EXPECT_EQ(0, wait_child(pid));
}

// A route whose first hop is NONE ends in the client's own network: the
// descriptor's address in the reply's destination community is used
// directly.
TEST_F(Navigator, FirstHopNoneFallsBackToTheLocalCommunities) {
  const std::string none =
      "(RTE=(FADRL=(FC=)(FG=))(HOPS=(HOP=(GADR=NONE)))(DCNME=(COMMUNITY=X)))";
  pid_t pid = serve(1, [&](nscxd *ans, int) {
    return navigator(ans, [&](nscxd *con, const Request &r, int) {
      if (r.text.find("(DCNMES=(COMMUNITY=X))") == std::string::npos) return 1;
      return send_raw(con, reply_frame(20, reply_text(none))) ? 0 : 2;
    });
  });
  ASSERT_NE(peer_port, 0);
  ASSERT_EQ(0, record_with(tcp(peer_port), "NAVIGATION = true\n"));
  nlnvb *desc = tree("(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=x)(PORT=5)(COMMUNITY=X)))");
  nlnvb *skel = tree("(DESCRIPTION=)");
  EXPECT_EQ(NRI_DIRECT, nric2a(gd, gbu, desc, skel, &res)) << res.nsresnr;
  EXPECT_EQ("(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=x)(PORT=5)(COMMUNITY=X)))", text(skel));
  EXPECT_EQ("(FADRL=(FC=(X=))(FG=))", text(rec()->nricdfal));
  nlnvdeb(desc);
  nlnvdeb(skel);
  nrigbcc(gd);
  EXPECT_EQ(0, wait_child(pid));
}

}  // namespace
