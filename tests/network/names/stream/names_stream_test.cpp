// Names streams against fake names servers in other processes: reuse of a
// connection, eviction from a full pool, the connect text of a remote-call
// description, the peer's version from the connect reply, the wait's
// rounding and a connection that a server resets.
#include <time.h>

#include "network/names/stream/stream_fixture.h"
#include "network/session/global/session_errors.h"
#include "support/loopback.h"

namespace {

using streamtest::Addr;
using streamtest::Script;
using streamtest::StreamTest;
using streamtest::tcp;
using ertest::guarded;


// The two parts are subtracted as signed numbers, so a negative nanosecond part corrects the
// seconds: from 1.9 s to 3.1 s gives 2 - 0.8 = 1.2. CLOCK_MONOTONIC keeps a change of the wall
// clock out of the limits the tests set.
double seconds_since(const timespec &t0) {
  timespec t1;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  return static_cast<double>(t1.tv_sec - t0.tv_sec) + static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e9;
}

// Reuse is shown from three sides: the same stream pointer and serial, the trace of the second
// get, and the single connect line the server noted.
TEST_F(StreamTest, TwoRequestsReuseOneConnection) {
  run([&] {
    const uint16_t port = serve(Script{});
    ASSERT_NE(0, port);
    trace_on();
    nngsini_init_streams(&ctx, 3);
    Addr a(tcp(port));
    // Asks only whether the address has an open stream. It is 0 before the first get and 1 after
    // it, and opens nothing itself, as the server counts one connection in all.
    EXPECT_EQ(0, nngsiso_stream_openp(&ctx, &a.a));
    nngsstrm *s1 = nullptr;
    ASSERT_EQ(0, get(a, &s1));
    ASSERT_NE(nullptr, s1);
    EXPECT_EQ(NNGS_CONNECTED | NNGS_READY, s1->flags_nngsstrm);
    EXPECT_EQ(NNGS_DEFAULT_VERSION, s1->peerver_nngsstrm);
    ASSERT_EQ(0, send_query(s1, 11));
    EXPECT_EQ(11, answer(s1));
    EXPECT_EQ(1, nngsiso_stream_openp(&ctx, &a.a));

    nngsstrm *s2 = nullptr;
    ASSERT_EQ(0, get(a, &s2));
    EXPECT_EQ(s1, s2);
    // The serial tells connections apart where a pointer cannot, since a slot can be used again.
    // Still 1 here means no second connection was made in the same slot.
    EXPECT_EQ(1u, s2->serial_nngsstrm);
    ASSERT_EQ(0, send_query(s2, 12));
    EXPECT_EQ(12, answer(s2));
    // The count belongs to the stream and a second get does not reset it: one write and one read
    // for each of the queries 11 and 12.
    EXPECT_EQ(4, s2->msgcnt_nngsstrm) << "two messages written and two read";
    const std::string t = trace_text();
    EXPECT_NE(std::string::npos, t.find("nngsget_get_stream: stream 1 to " + a.now() + " was open")) << t;
    EXPECT_NE(std::string::npos, t.find("nngsget2_get_stream_phase2: stream 1 ready, peer version 5")) << t;
    EXPECT_EQ(std::string::npos, t.find("Inconsistent")) << t;

    // The pool goes before finish(0), so the client's end is closed when the server's result is
    // collected. The context's pointer to the pool must be null afterwards.
    nngsdei_deinit_streams(&ctx);
    EXPECT_EQ(nullptr, ctx.strpool_nncpctx);
    ASSERT_EQ(0, finish(0));
    const auto lines = seen(0);
    EXPECT_EQ(1, count(lines, "connect ")) << "one connection for both requests";
    EXPECT_EQ(2, count(lines, "message version 5"));
  });
}

// Four servers compete for three slots. The first three gets fill slots 0 to 2 in order, and the
// fourth has to push one out.
TEST_F(StreamTest, FullPoolEvictsTheFirstSlot) {
  run([&] {
    uint16_t ports[4];
    for (uint16_t &p : ports) {
      p = serve(Script{});
      ASSERT_NE(0, p);
    }
    trace_on();
    nngsini_init_streams(&ctx, 3);
    Addr a0(tcp(ports[0])), a1(tcp(ports[1])), a2(tcp(ports[2])), a3(tcp(ports[3]));
    Addr *addrs[4] = {&a0, &a1, &a2, &a3};
    nngsstrm *s[4] = {};
    for (int i = 0; i < 3; i++) {
      ASSERT_EQ(0, get(*addrs[i], &s[i])) << i;
      EXPECT_EQ(&pool()->slots_nngsgbl[i], s[i]) << i;
      EXPECT_TRUE(s[i]->flags_nngsstrm & NNGS_READY) << i;
    }
    ASSERT_EQ(0, get(a3, &s[3]));
    EXPECT_EQ(&pool()->slots_nngsgbl[0], s[3]) << "the first slot is evicted and reused";
    // s[0] and s[3] now point to the same slot, so only the serial shows the new connection: 1 to
    // 3 went to the first three, 4 to this one. A caller still holding s[0] would be using the
    // stream to a3.
    EXPECT_EQ(4u, s[3]->serial_nngsstrm);
    EXPECT_EQ(a3.now(), std::string(s[3]->addr_nngsstrm.copy_nngsaddr));
    const std::string t = trace_text();
    EXPECT_NE(std::string::npos, t.find("nngsgts_get_stream_cache: evicting stream 1\n")) << t;
    EXPECT_NE(std::string::npos, t.find("nngscls_close_stream: closing stream 1, mode 1\n")) << t;
    // The evicted address is forgotten, while the two untouched ones and the newcomer are found.
    EXPECT_EQ(0, nngsiso_stream_openp(&ctx, &a0.a));
    EXPECT_EQ(1, nngsiso_stream_openp(&ctx, &a1.a));
    EXPECT_EQ(1, nngsiso_stream_openp(&ctx, &a2.a));
    EXPECT_EQ(1, nngsiso_stream_openp(&ctx, &a3.a));
    // The evicted server sees its connection end while the others keep theirs.
    EXPECT_EQ(0, finish(0));
    EXPECT_EQ(2, static_cast<int>(seen(0).size())) << "connect, then end";
    // Server 1 has not been finished and its connection is still held, so its lines are read while
    // it runs and must not contain an end.
    EXPECT_EQ(1, count(seen(1), "connect ")) ;
    EXPECT_EQ(0, count(seen(1), "end"));
  });
}

// The get may rewrite the caller's address: with RPC=yes in the connect data, only the ADDRESS
// part is left in it, and both the text and its length change.
TEST_F(StreamTest, RemoteCallDescriptionConnectsToItsAddressOnly) {
  run([&] {
    Script two;
    // Both cases use the same server, one connection each.
    two.connects = 2;
    const uint16_t port = serve(two);
    ASSERT_NE(0, port);
    nngsini_init_streams(&ctx, 3);
    struct Case {
      std::string text;
      std::string connects_to;
    } cases[] = {
        {"(DESCRIPTION=(CONNECT_DATA=(RPC=yes)(SID=ns))" + tcp(port) + ")", tcp(port)},
        // Without RPC the description stays whole.
        {"(DESCRIPTION=" + tcp(port) + "(CONNECT_DATA=(SID=ns)))",
         "(DESCRIPTION=" + tcp(port) + "(CONNECT_DATA=(SID=ns)))"},
    };
    for (auto &c : cases) {
      Addr a(c.text);
      nngsstrm *s = nullptr;
      ASSERT_EQ(0, get(a, &s)) << c.text;
      // now() is read after the get, so it shows the text as the get left it, not the one the case
      // started with.
      EXPECT_EQ(c.connects_to, a.now()) << c.text;
      EXPECT_EQ(c.connects_to.size(), a.a.len2_nngsaddr);
      EXPECT_EQ(c.connects_to, std::string(s->addr_nngsstrm.copy_nngsaddr));
      // The shortened text finds its stream again.
      nngsstrm *again = nullptr;
      ASSERT_EQ(0, get(a, &again));
      EXPECT_EQ(s, again);
      // Ends this case's connection before the next case connects to the same server.
      nngscls_close_stream(&ctx, s, NNGS_CLOSE_FAILED);
    }
    ASSERT_EQ(0, finish(0));
    const auto lines = seen(0);
    ASSERT_EQ(2, count(lines, "connect "));
    // The first line belongs to the first case. The server must not see the RPC part either, so
    // the shortening has to come before the connect.
    EXPECT_EQ(std::string::npos, lines[0].find("RPC")) << lines[0];
  });
}

// The accept data "4" replaces the default version on the stream, and the query that follows is
// written in version 4, as the server's own line confirms.
TEST_F(StreamTest, ConnectReplySetsThePeerVersion) {
  run([&] {
    Script sc;
    sc.accept_data = "4";
    Addr *a = nullptr;
    nngsstrm *s = stream_to(sc, &a);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(4, s->peerver_nngsstrm);
    EXPECT_EQ(nullptr, s->reply_nngsstrm.data_nngsrpl) << "the reply data is freed once read";
    ASSERT_EQ(0, send_query(s, 7));
    EXPECT_EQ(7, answer(s));
    nngsdei_deinit_streams(&ctx);
    ASSERT_EQ(0, finish(0));
    EXPECT_EQ(1, count(seen(0), "message version 4"));
  });
}

TEST_F(StreamTest, WaitRoundsToWholeSeconds) {
  run([&] {
    // Hundredths of a second and the whole seconds expected. Halves round up (149 gives 1, 150
    // gives 2, 250 gives 3), a positive wait never drops below 1, and 0 gives -1 instead of a
    // rounded value.
    const struct {
      int32_t cs;
      int32_t s;
    } cases[] = {{30, 1}, {149, 1}, {150, 2}, {1, 1}, {250, 3}, {0, -1}};
    for (const auto &c : cases) EXPECT_EQ(c.s, nngswts_wait_seconds(c.cs)) << c.cs;

    // A server that answers nothing: a wait of 30 cs ends after a second.
    Addr *a = nullptr;
    // No query is sent on this stream, so nothing arrives during the wait.
    nngsstrm *s = stream_to(Script{}, &a);
    ASSERT_NE(nullptr, s);
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    // Starts at -1 so that the 0 checked below must come from the call.
    int32_t readable = -1;
    ASSERT_EQ(0, guarded(cx_, [&] { readable = snngscv_client_event_wait(&ctx, s, 30); }));
    const double took = seconds_since(t0);
    EXPECT_EQ(0, readable);
    // A wait of the bare 0.3 s would fail here. The upper limit leaves room for a slow machine.
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 3.0);
  });
}

TEST_F(StreamTest, ABufferedAnswerIsReadableAtOnce) {
  run([&] {
    Script sc;
    sc.twice = true;
    Addr *a = nullptr;
    nngsstrm *s = stream_to(sc, &a);
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(0, send_query(s, 5));
    EXPECT_EQ(5, answer(s));
    // The second copy arrived with the first: the wait must not go to the
    // socket, which has nothing more.
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    EXPECT_EQ(5, answer(s));
    // Waits are rounded to at least one second, so a wait on the silent socket could not end below
    // this limit.
    EXPECT_LT(seconds_since(t0), 1.0);
  });
}

TEST_F(StreamTest, AnAnswerThatStopsHalfWayFailsTheRead) {
  run([&] {
    Script sc;
    sc.half = true;
    Addr *a = nullptr;
    nngsstrm *s = stream_to(sc, &a);
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(0, send_query(s, 9));
    int32_t readable = 0;
    // Up to three seconds for the first half to arrive, so that the read below finds a partial
    // answer and not an empty socket.
    ASSERT_EQ(0, guarded(cx_, [&] { readable = snngscv_client_event_wait(&ctx, s, 300); }));
    ASSERT_NE(0, readable);
    // The BER reader takes what the callback gives as the bytes it asked
    // for: a peer that sent fewer must fail the read, not leave the rest of
    // the buffer as it was.
    uint8_t buf[512];
    EXPECT_EQ(NSE_PARTIAL, nngsrd_read_stream(s, buf, sizeof buf));
    // Through the message reader: it fails at once and closes the stream.
    ASSERT_EQ(0, send_query(s, 10));
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    EXPECT_EQ(-1, answer(s));
    EXPECT_LT(seconds_since(t0), 2.0);
    // Cleared flags mark the slot as free, which is why the address is no longer reported as open.
    EXPECT_EQ(0u, s->flags_nngsstrm) << "a failed read closes the stream";
    EXPECT_EQ(0, nngsiso_stream_openp(&ctx, &a->a));
  });
}

// The server resets the first connection after one answer and accepts a second one. The failed
// write is reported to the caller, and it takes a new get to reconnect; query 2 is not sent again.
TEST_F(StreamTest, ResetConnectionIsClosedAndTheNextRequestReconnects) {
  run([&] {
    Script sc;
    sc.connects = 2;
    sc.reset_after = 1;
    Addr *a = nullptr;
    nngsstrm *s = stream_to(sc, &a);
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(0, send_query(s, 1));
    EXPECT_EQ(1, answer(s));
    // The server resets the connection: once that reached us, the next write
    // fails.
    int32_t readable = 0;
    // A reset counts as readable, so this wait returns once it has arrived. Without it the write
    // could be accepted locally before the reset came in, and would then not fail.
    ASSERT_EQ(0, guarded(cx_, [&] { readable = snngscv_client_event_wait(&ctx, s, 300); }));
    ASSERT_NE(0, readable);
    EXPECT_EQ(NNCE_STREAMFAIL, send_query(s, 2));
    EXPECT_EQ(0, nngsiso_stream_openp(&ctx, &a->a)) << "a stream whose write failed is not offered again";

    nngsstrm *again = nullptr;
    ASSERT_EQ(0, get(*a, &again));
    EXPECT_EQ(2u, again->serial_nngsstrm) << "a new connection";
    ASSERT_EQ(0, send_query(again, 3));
    EXPECT_EQ(3, answer(again));
    nngsdei_deinit_streams(&ctx);
    ASSERT_EQ(0, finish(0));
    const auto lines = seen(0);
    EXPECT_EQ(2, count(lines, "connect "));
    EXPECT_EQ(1, count(lines, "reset"));
  });
}

// A failed connect must leave nothing behind: no stream for the caller, no flags in the three
// slots and no address copy in the slot that was tried.
TEST_F(StreamTest, ConnectFailureRaisesThreeAndFreesTheSlot) {
  run([&] {
    nngsini_init_streams(&ctx, 3);
    Addr a(tcp(testsupport::loopback_closed_port()));
    nngsstrm *s = nullptr;
    EXPECT_EQ(NNCE_CONNECT, get(a, &s));
    EXPECT_EQ(nullptr, s);
    EXPECT_EQ(std::make_pair(static_cast<int>(NNC_FACILITY), static_cast<int>(NNCE_CONNECT)), err());
    EXPECT_EQ(a.now(), arg1());
    for (int i = 0; i < 3; i++) EXPECT_EQ(0u, pool()->slots_nngsgbl[i].flags_nngsstrm) << i;
    EXPECT_EQ(nullptr, pool()->slots_nngsgbl[0].addr_nngsstrm.copy_nngsaddr);

    Addr bad(tcp(1));
    bad.a.kind_nngsaddr = 2;
    // NLER_INTERNAL instead of NNCE_CONNECT shows that the address kind is refused, not that the
    // connection to port 1 failed.
    EXPECT_EQ(NLER_INTERNAL, get(bad, &s));
  });
}

// The third field of the result decides the error. Only when it is 0 does the fourth count:
// TRANSPORT with PARTIAL gives TRANSPORT, 0 with PARTIAL gives PARTIAL.
TEST_F(StreamTest, SessionErrorsGoOnTheStackUnderFacilityFour) {
  run([&] {
    const struct {
      nsres res;
      int32_t want;
    } cases[] = {
        {{NSOP_RECEIVE, 0, NSE_EOF, 0, {0, 0, 0}, 0}, NSE_EOF},
        {{NSOP_SEND, 0, NSE_TRANSPORT, NSE_PARTIAL, {0, 0, 0}, 0}, NSE_TRANSPORT},
        {{NSOP_SEND, 0, 0, NSE_PARTIAL, {0, 0, 0}, 0}, NSE_PARTIAL},
    };
    for (const auto &c : cases) {
      // Reset before each case, so that err() shows this case's error and not the one before.
      cx_->nlercxcd = 0;
      EXPECT_EQ(c.want, nngsxne_xlate_ns_err(&ctx, &c.res, 0));
      if (c.res.nsresns != 0) {
        EXPECT_EQ(std::make_pair(static_cast<int>(NNGS_NS_FACILITY), static_cast<int>(c.want)), err());
      }
    }
    nsres eof{NSOP_RECEIVE, 0, NSE_EOF, 0, {0, 0, 0}, 0};
    // With a last argument of 1 the error is raised instead of returned. The lambda drops the
    // return value, so guarded can only have NSE_EOF from the raise.
    EXPECT_EQ(NSE_EOF, guarded(cx_, [&] { nngsxne_xlate_ns_err(&ctx, &eof, 1); }));
  });
}

}  // namespace
