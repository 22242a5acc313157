// Streams: records between two peers over a socket pair, loopback TCP and
// session connections ("QRM", "BNS"), each peer in a child process whose
// life alarm() bounds and whose end the parent awaits within a bound; and
// the memory, datagram and file streams, and the socket functions.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "network/rpc/rpc_fixture.h"
#include "network/session/connect/session_connect.h"
#include "network/session/global/session.h"
#include "network/session/listen/session_listen.h"
#include "network/session/open/session_close.h"
#include "network/transport/framework/transport.h"
#include "support/child_wait.h"
#include "support/temp_dir.h"

namespace {

using namespace rpctest;


bytes stream_pattern(size_t n, uint8_t seed) {
  bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

uint32_t put(ncrsctx *s, const bytes &b) {
  return s->operations->putbytes(s, b.data(), static_cast<uint32_t>(b.size()));
}

uint32_t get(ncrsctx *s, bytes *b, size_t n) {
  b->assign(n, 0);
  return s->operations->getbytes(s, b->data(), static_cast<uint32_t>(n));
}

// The side that writes first: a record longer than any buffer, then two
// short ones, the last as the stream turns to reading; then it reads the
// answer. Padding counts in a record's length, so the records whose end the
// reader probes are whole alignment units.
int writer_first(ncrsctx *s) {
  s->mode = NCRS_WRITE;
  PEER_CHECK(put(s, stream_pattern(20000, 1)) == 0);
  PEER_CHECK(ncrsrend(s, 0) == 0);
  PEER_CHECK(put(s, text_bytes("0123456789AB")) == 0);
  PEER_CHECK(ncrsrend(s, 0) == 0);
  PEER_CHECK(put(s, text_bytes("abc")) == 0);
  PEER_CHECK(ncrsrend(s, 1) == 0);
  s->mode = NCRS_READ;
  bytes got;
  PEER_CHECK(ncrsrnxt(s) == 0);
  PEER_CHECK(get(s, &got, 30000) == 0);
  PEER_CHECK(got == stream_pattern(30000, 2));
  return 0;
}

// The side that reads first: the long record reassembled in pieces, no byte
// past a record's end, then the answer.
int reader_first(ncrsctx *s) {
  s->mode = NCRS_READ;
  bytes got, part;
  PEER_CHECK(ncrsrnxt(s) == 0);
  for (size_t n : {7000, 7000, 6000}) {
    PEER_CHECK(get(s, &part, n) == 0);
    got.insert(got.end(), part.begin(), part.end());
  }
  PEER_CHECK(got == stream_pattern(20000, 1));
  uint8_t more = 0;
  PEER_CHECK(s->operations->getbytes(s, &more, 1) == NCRS_E_PASTEND);
  PEER_CHECK(ncrsrnxt(s) == 0);
  // A record of a whole number of alignment units carries no padding.
  PEER_CHECK(get(s, &got, 12) == 0 && got == text_bytes("0123456789AB"));
  PEER_CHECK(s->operations->getbytes(s, &more, 1) == NCRS_E_PASTEND);
  PEER_CHECK(ncrsrnxt(s) == 0);
  PEER_CHECK(get(s, &got, 3) == 0 && got == text_bytes("abc"));
  s->mode = NCRS_WRITE;
  PEER_CHECK(put(s, stream_pattern(30000, 2)) == 0);
  PEER_CHECK(ncrsrend(s, 1) == 0);
  return 0;
}

// Runs a side over a stream of the named back-end, then ends the stream.
int run_side(ncrogcx *gcx, const char *backend, void *arg, bool first) {
  ncrsctx *s = nullptr;
  PEER_CHECK(ncrscctx(gcx, &s, backend, arg, NCRS_FRESH, 0) == 0);
  const int rc = first ? writer_first(s) : reader_first(s);
  PEER_CHECK(ncrsctrm(&s) == 0);
  return rc;
}

// Forks a peer whose life is bounded.
pid_t stream_fork_peer(const std::function<int()> &body) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  alarm(20);
  _exit(body());
}

void set_timeout(int fd) {
  struct timeval tv = {10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

using Streams = RpcTest;

TEST_F(Streams, RecordsBetweenTwoPeersOverASocketPair) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const pid_t a = stream_fork_peer([&] { close(sv[1]); set_timeout(sv[0]); return run_side(gcx, "SOC", &sv[0], true); });
  const pid_t b = stream_fork_peer([&] { close(sv[0]); set_timeout(sv[1]); return run_side(gcx, "SOC", &sv[1], false); });
  close(sv[0]);
  close(sv[1]);
  EXPECT_EQ(testsupport::wait_child_for(a, 30), 0);
  EXPECT_EQ(testsupport::wait_child_for(b, 30), 0);
}

TEST_F(Streams, RecordsBetweenTwoPeersOverLoopbackTcp) {
  ncrssock lsn{};
  uint16_t port = 0;
  ASSERT_EQ(sncrsssbs_serv_listen_socket(&lsn, &port, 0), 0);
  ASSERT_NE(port, 0);
  EXPECT_EQ(lsn.alen, 16u);
  EXPECT_EQ(lsn.alen2, 20u);
  const pid_t a = stream_fork_peer([&] {
    close(lsn.fd);
    ncrssock rec{};
    PEER_CHECK(sncrsscbs_clnt_bind_socket(&rec, "127.0.0.1", port, 0) == 0);
    set_timeout(rec.fd);
    return run_side(gcx, "SOC", &rec.fd, true);
  });
  const pid_t b = stream_fork_peer([&] {
    struct pollfd p = {lsn.fd, POLLIN, 0};
    PEER_CHECK(poll(&p, 1, 10000) == 1);
    ncrssock rec{};
    PEER_CHECK(sncrsssbs_serv_accept_socket(&rec, &lsn) == 0);
    close(lsn.fd);
    set_timeout(rec.fd);
    return run_side(gcx, "SOC", &rec.fd, false);
  });
  close(lsn.fd);
  EXPECT_EQ(testsupport::wait_child_for(a, 30), 0);
  EXPECT_EQ(testsupport::wait_child_for(b, 30), 0);
}

// Session connections over loopback TCP: a listener made here, a client and
// the answering side in child processes.
class SessionStreams : public RpcTest {
 protected:
  void SetUp() override {
    RpcTest::SetUp();
    ntgblini(gd, nullptr);
    if (gd->nlsgdnpe == nullptr) {
      gd->nlsgdnpe = &stack;
      own_stack = true;
    }
    nsind ind{};
    ind.mxs_nsind = 4;
    ASSERT_NE(nsgblini(gd, &gbu, &ind), nullptr);
  }
  void TearDown() override {
    nsgbltrm(gbu);
    if (own_stack) gd->nlsgdnpe = nullptr;
    ntgbltrm(gd);
    RpcTest::TearDown();
  }
  // The client asks for client_sdu; the answering side for 2048, which
  // negotiation takes.
  void run(const char *backend, uint32_t client_sdu) {
    std::string text = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=0))";
    nscnd address{static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()),
                  reinterpret_cast<uint8_t *>(&text[0])};
    nscxd lsn{};
    ASSERT_EQ(nslisten(gbu, &lsn, &address, nullptr, nullptr), 0);
    auto *lctx = static_cast<nsctx *>(lsn.nscxdptr[NSCXD_CTX]);
    const uint16_t port = ntohs(lctx->nsctxntx->ntinfo_nsntx.ntinfsad.ntaddu.ntaddutcp.nttadport);
    ASSERT_NE(port, 0);
    const pid_t a = stream_fork_peer([&] {
      std::string to = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" + std::to_string(port) + "))";
      nscnd where{static_cast<uint32_t>(to.size()), static_cast<uint32_t>(to.size()),
                  reinterpret_cast<uint8_t *>(&to[0])};
      nscxd cxd{};
      cxd.nscxdgbd.nsgbdgbh = gbu;
      nsinf inf{};
      inf.nsinfsdu = client_sdu;
      PEER_CHECK(nscall(gbu, &cxd, &where, nullptr, nullptr, &inf, nullptr) == 0);
      const int rc = run_side(gcx, backend, &cxd, true);
      nsclose(&cxd, 0, 0);
      return rc;
    });
    const pid_t b = stream_fork_peer([&] {
      nscxd ans{};
      nsinf info{};
      info.nsinfsdu = 2048;
      PEER_CHECK(nsanswer(gbu, &ans, nullptr, &info, nullptr, &lsn) == 0);
      PEER_CHECK(nsaccept(&ans, nullptr) == 0);
      const int rc = run_side(gcx, backend, &ans, false);
      nsclose(&ans, 0, 0);
      return rc;
    });
    EXPECT_EQ(testsupport::wait_child_for(a, 30), 0);
    EXPECT_EQ(testsupport::wait_child_for(b, 30), 0);
    nsclose(&lsn, 0, 0);
  }
  nlepe stack{};
  bool own_stack = false;
  nsgbu *gbu = nullptr;
};

TEST_F(SessionStreams, RecordsOverASessionConnectionWithBuffersOfTheirOwn) { run("QRM", 4096); }

TEST_F(SessionStreams, RecordsOverASessionConnectionInItsSessionBuffers) {
  // A client that asked for a larger SDU keeps larger receive buffers: the
  // stream's in-place buffer follows them.
  run("BNS", 4096);
}

TEST_F(Streams, SocketBuffersAreAtLeast8192Bytes) {
  // The first fragment of a long record fills the output buffer: its length
  // word tells the buffer's size.
  const bytes d = native_descriptor();
  for (uint32_t length : {100u, 8192u, 10000u}) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    set_timeout(sv[1]);
    ncrsctx *s = nullptr;
    ASSERT_EQ(ncrscctx(gcx, &s, "SOC", &sv[0], NCRS_WRITE, length), 0u);
    ASSERT_EQ(put(s, stream_pattern(30000, 3)), 0u);
    const uint32_t size = length > 8192 ? length : 8192;
    uint8_t head[64];
    ASSERT_EQ(recv(sv[1], head, d.size() + 4, MSG_WAITALL), static_cast<ssize_t>(d.size() + 4));
    EXPECT_EQ(bytes(head, head + d.size()), d);
    EXPECT_EQ(bytes(head + d.size(), head + d.size() + 4), word(size - d.size() - 4)) << length;
    ASSERT_EQ(ncrsctrm(&s), 0u);
    close(sv[0]);
    close(sv[1]);
  }
}

TEST_F(Streams, TwoShortMessagesGoOutInOneSocketWrite) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ncrsctx *s = nullptr;
  ASSERT_EQ(ncrscctx(gcx, &s, "SOC", &sv[0], NCRS_WRITE, 0), 0u);
  ASSERT_EQ(put(s, text_bytes("first")), 0u);
  ASSERT_EQ(ncrsrend(s, 0), 0u);
  ASSERT_EQ(put(s, text_bytes("second")), 0u);
  ASSERT_EQ(ncrsrend(s, 0), 0u);
  struct pollfd p = {sv[1], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);  // nothing sent before the flush
  ASSERT_EQ(s->operations->flush(s), 0u);
  const bytes want = cat({native_descriptor(), word(0x80000008), text_bytes("first"), {0, 0, 0},
                          word(0x80000008), text_bytes("second"), {0, 0}});
  bytes got(want.size() + 1);
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  ASSERT_EQ(recv(sv[1], got.data(), got.size(), MSG_DONTWAIT), static_cast<ssize_t>(want.size()));
  got.resize(want.size());
  EXPECT_EQ(got, want);
  ASSERT_EQ(ncrsctrm(&s), 0u);
  close(sv[0]);
  close(sv[1]);
}

TEST_F(Streams, AnUnknownBackEndIsRefused) {
  const size_t before = hooks.held.size();
  ncrsctx *s = reinterpret_cast<ncrsctx *>(0x1);
  EXPECT_EQ(ncrscctx(gcx, &s, "XYZ", nullptr, NCRS_FRESH, 0), NCRS_E_NOBACKEND);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(ncrscctx(gcx, &s, nullptr, nullptr, NCRS_FRESH, 0), NCRS_E_NOBACKEND);
  // A socket that is neither a stream nor a datagram socket.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
  EXPECT_EQ(ncrscctx(gcx, &s, "SOC", &sv[0], NCRS_FRESH, 0), NCRS_E_SOCKTYPE);
  close(sv[0]);
  close(sv[1]);
  EXPECT_EQ(hooks.held.size(), before);
}

using RecordReading = RpcTest;

// What a writer produced, read back through a recorder a few bytes at a
// time: length words and the descriptor are split across reads.
TEST_F(RecordReading, RecordsReadBackWhateverTheReadSizes) {
  Recorder out;
  {
    RecordStream w(gcx, &out, NCRS_WRITE, 96);
    ASSERT_EQ(w.put(std::string(300, 'x')), 0u);
    ASSERT_EQ(ncrsrend(w.s, 0), 0u);
    ASSERT_EQ(w.put("tail"), 0u);
    ASSERT_EQ(ncrsrend(w.s, 0), 0u);
    ASSERT_EQ(w.s->operations->flush(w.s), 0u);
  }
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{7}, size_t{64}, SIZE_MAX}) {
    Recorder in;
    in.input = out.all();
    in.chunk = chunk;
    RecordStream r(gcx, &in, NCRS_READ, 96);
    ASSERT_EQ(ncrsrnxt(r.s), 0u) << chunk;
    bytes got(300);
    ASSERT_EQ(r.s->operations->getbytes(r.s, got.data(), 300), 0u) << chunk;
    EXPECT_EQ(got, bytes(300, 'x'));
    uint8_t x;
    EXPECT_EQ(r.s->operations->getbytes(r.s, &x, 1), NCRS_E_PASTEND) << chunk;
    ASSERT_EQ(ncrsrnxt(r.s), 0u);
    bytes tail(4);
    ASSERT_EQ(r.s->operations->getbytes(r.s, tail.data(), 4), 0u);
    EXPECT_EQ(tail, text_bytes("tail"));
    // The writer padded "tail" to 4: no more bytes in the record, and the
    // transport has nothing more.
    EXPECT_EQ(r.s->operations->getbytes(r.s, &x, 1), NCRS_E_PASTEND);
    ASSERT_EQ(ncrsrnxt(r.s), 0u);
    EXPECT_EQ(r.s->operations->getbytes(r.s, &x, 1), NCRS_E_EOF);
    EXPECT_EQ(ncrf_is_native(native(), ncrsrfid(r.s)), 1);
  }
}

TEST_F(RecordReading, SkippingAndTakingBytesInPlace) {
  Recorder out;
  {
    RecordStream w(gcx, &out, NCRS_WRITE, 512);
    ASSERT_EQ(w.put("0123456789"), 0u);
    ASSERT_EQ(ncrsrend(w.s, 0), 0u);
    ASSERT_EQ(w.put("abcdef"), 0u);
    ASSERT_EQ(ncrsrend(w.s, 1), 0u);
  }
  Recorder in;
  in.input = out.all();
  RecordStream r(gcx, &in, NCRS_READ, 512);
  ASSERT_EQ(ncrsrnxt(r.s), 0u);
  ASSERT_EQ(r.s->operations->skip(r.s, 4), 0u);
  const uint8_t *p = r.s->operations->getbuf(r.s, 3);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(bytes(p, p + 3), text_bytes("456"));
  EXPECT_EQ(r.s->operations->getbuf(r.s, 9), nullptr);  // more than the record holds
  // Moving on skips the rest of the record, padding included.
  ASSERT_EQ(ncrsrnxt(r.s), 0u);
  bytes got(6);
  ASSERT_EQ(r.s->operations->getbytes(r.s, got.data(), 6), 0u);
  EXPECT_EQ(got, text_bytes("abcdef"));
  EXPECT_EQ(r.s->operations->skip(r.s, 1), NCRS_E_PASTEND);
  EXPECT_EQ(ncrsrdat(r.s), 0);
}

TEST_F(RecordReading, AWouldBlockWhileReadingAHeaderLeavesTheStreamClean) {
  Recorder out;
  {
    RecordStream w(gcx, &out, NCRS_WRITE, 512);
    ASSERT_EQ(w.put("abc"), 0u);
    ASSERT_EQ(ncrsrend(w.s, 1), 0u);
  }
  Recorder in;
  const bytes written = out.all();
  in.input = bytes(written.begin(), written.begin() + 32 + 2);  // half a length word
  in.would_block = true;
  RecordStream r(gcx, &in, NCRS_READ, 512);
  EXPECT_EQ(ncrsrnxt(r.s), 0u);
  uint8_t x;
  EXPECT_EQ(r.s->operations->getbytes(r.s, &x, 1), NCRS_E_WOULDBLOCK);
  EXPECT_EQ(r.s->operations->getbytes(r.s, &x, 1), NCRS_E_PASTEND);
}

TEST_F(RecordReading, PeersWhoseLengthWordsCannotBeReadAreRefused) {
  // A descriptor whose 4-byte integers have a byte position outside them.
  bytes d = native_descriptor();
  d[15] = 0x92;  // significance 2 at position 2, significance 3 at position 9
  Recorder in;
  in.input = cat({d, word(0x80000001), {'z'}});
  RecordStream r(gcx, &in, NCRS_READ, 512);
  EXPECT_EQ(ncrsrnxt(r.s), NCRS_E_PASTEND);
  // A malformed descriptor.
  Recorder bad;
  bad.input = {10, 8, 0xff, 3, 1, 0, 0x12, 0x34, 0x34, 0x34};
  RecordStream r2(gcx, &bad, NCRS_READ, 512);
  EXPECT_EQ(ncrsrnxt(r2.s), NCRF_E_BADREP);
  // A peer of the other byte order: its length words are read its way.
  bytes be = native_descriptor();
  be[15] = 0x01;
  be[14] = 0x23;
  Recorder big;
  big.input = cat({be, {0x80, 0x00, 0x00, 0x02}, {'h', 'i'}});
  RecordStream r3(gcx, &big, NCRS_READ, 512);
  ASSERT_EQ(ncrsrnxt(r3.s), 0u);
  bytes got(2);
  ASSERT_EQ(r3.s->operations->getbytes(r3.s, got.data(), 2), 0u);
  EXPECT_EQ(got, text_bytes("hi"));
}

TEST_F(RecordReading, PositionsWithinTheBufferedWindow) {
  Recorder rec;
  RecordStream w(gcx, &rec, NCRS_WRITE, 512);
  const int64_t start = w.s->operations->getpos(w.s);
  EXPECT_EQ(start, 36);  // descriptor and the first length word
  ASSERT_EQ(w.put("abcdef"), 0u);
  EXPECT_EQ(w.s->operations->getpos(w.s), 42);
  EXPECT_EQ(w.s->operations->setpos(w.s, 38), 0u);
  ASSERT_EQ(w.put("XY"), 0u);
  EXPECT_EQ(w.s->operations->setpos(w.s, 35), NCRS_E_NOTAVAIL);  // into the length word
  EXPECT_EQ(w.s->operations->setpos(w.s, 512), NCRS_E_NOTAVAIL);
  EXPECT_EQ(w.s->operations->setpos(w.s, 42), 0u);
  ASSERT_EQ(ncrsrend(w.s, 1), 0u);
  EXPECT_EQ(rec.writes[0], cat({native_descriptor(), word(0x80000006), text_bytes("abXYef")}));
  w.s->mode = NCRS_FREE;
  EXPECT_EQ(w.s->operations->getpos(w.s), -1);
  EXPECT_EQ(w.s->operations->setpos(w.s, 0), NCRS_E_NOPOS);
}

TEST_F(Streams, MemoryStreams) {
  uint8_t in[4] = {1, 2, 3, 4};
  uint8_t out[4] = {};
  ncrsmem *mem = nullptr;
  ASSERT_EQ(ncrsmcmem(gcx, &mem, in, 4, out, 4), 0u);
  ncrsctx *s = nullptr;
  ASSERT_EQ(ncrscctx(gcx, &s, "NLM", mem, NCRS_READ, 0), 0u);
  EXPECT_EQ(s->is_rec, 0u);
  uint8_t got[8];
  ASSERT_EQ(s->operations->getbytes(s, got, 3), 0u);
  EXPECT_EQ(s->operations->getpos(s), 3);
  EXPECT_EQ(s->operations->getbytes(s, got, 2), NCRS_E_EOF);
  EXPECT_EQ(s->operations->skip(s, 1), NCRS_E_NOTAVAIL);
  EXPECT_EQ(s->operations->setpos(s, 1), 0u);
  EXPECT_EQ(s->operations->getbuf(s, 3), in + 1);
  EXPECT_EQ(s->operations->getbuf(s, 1), nullptr);
  EXPECT_EQ(s->operations->setpos(s, 5), NCRS_E_NOTAVAIL);
  ASSERT_EQ(ncrsmctx(gcx, &s, mem, NCRS_WRITE), 0u);
  ASSERT_EQ(s->operations->putbytes(s, "ab", 2), 0u);
  EXPECT_EQ(s->operations->putbytes(s, "cde", 3), NCRS_E_WRITE);
  EXPECT_EQ(s->operations->flush(s), 0u);
  EXPECT_EQ(out[1], 'b');
  ASSERT_EQ(ncrsmctx(gcx, &s, mem, NCRS_FREE), 0u);
  EXPECT_EQ(s->operations->getpos(s), -1);
  EXPECT_EQ(s->operations->setpos(s, 0), NCRS_E_NOPOS);
  ASSERT_EQ(ncrsctrm(&s), 0u);
  EXPECT_EQ(s, nullptr);
  ASSERT_EQ(ncrsmtmem(&mem), 0u);
}

TEST_F(Streams, DatagramStreams) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, sv), 0);
  ncrsctx *tx = nullptr, *rx = nullptr;
  ASSERT_EQ(ncrscctx(gcx, &tx, "SOC", &sv[0], NCRS_WRITE, 100), 0u);
  ASSERT_EQ(ncrscctx(gcx, &rx, "SOC", &sv[1], NCRS_READ, 100), 0u);
  EXPECT_EQ(tx->is_rec, 0u);
  EXPECT_EQ(ncrsdgfs(tx), 8192u);
  EXPECT_EQ(tx->operations->putbytes(tx, "x", 1), NCRS_E_NOTAVAIL);
  EXPECT_EQ(tx->operations->getbytes(tx, nullptr, 1), NCRS_E_NOTAVAIL);
  EXPECT_EQ(tx->operations->skip(tx, 1), NCRS_E_NOTAVAIL);
  EXPECT_EQ(tx->operations->flush(tx), NCRS_E_DGFLUSH);
  ncrssadr peer{};
  // Nothing buffered: nothing sent.
  EXPECT_EQ(ncrsdsto(tx, &peer), 0u);
  // A datagram whose window is full still arrives whole, with its tail.
  const bytes full = stream_pattern(8192, 5);
  memcpy(tx->outpos, full.data(), full.size());
  tx->outpos += full.size();
  EXPECT_EQ(tx->outpos, tx->outlmt);
  ASSERT_EQ(ncrsdsto(tx, &peer), 0u);
  EXPECT_EQ(tx->operations->getpos(tx), 0);
  struct pollfd p = {sv[1], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  ncrssadr from{};
  ASSERT_EQ(ncrsdrnt(rx, &from), 0u);
  ASSERT_EQ(rx->inlmt - rx->inpos, 8192);
  EXPECT_EQ(bytes(rx->inpos, rx->inlmt), full);
  const bytes d = native_descriptor();
  EXPECT_EQ(bytes(rx->inlmt, rx->inlmt + d.size()), d);
  // A datagram whose tail claims more descriptor than it holds.
  const uint8_t forged[3] = {1, 2, 9};
  ASSERT_EQ(send(sv[0], forged, 3, 0), 3);
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  EXPECT_EQ(ncrsdrnt(rx, &from), NCRF_E_BADREP);
  EXPECT_EQ(rx->inpos, rx->inlmt);
  // A datagram longer than the receiver's buffer is refused, not cut.
  const bytes huge = stream_pattern(9000, 1);
  ASSERT_EQ(send(sv[0], huge.data(), huge.size(), 0), 9000);
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  EXPECT_EQ(ncrsdrnt(rx, &from), NCRS_E_RECVFROM);
  // A new buffer of the current direction.
  uint8_t *b = tx->operations->getbuf(tx, 50);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(tx->outpos, b);
  EXPECT_EQ(tx->outlmt, b + 50);
  EXPECT_EQ(ncrsctrm(&tx), 0u);
  EXPECT_EQ(ncrsctrm(&rx), 0u);
  close(sv[0]);
  close(sv[1]);
}

TEST_F(Streams, RecordsWrittenToAFileAreReadBack) {
  testsupport::temp_dir dir("rpcfile");
  const std::string path = dir / "records";
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ncrsctx *s = nullptr;
  ASSERT_EQ(ncrscctx(gcx, &s, "NLF", f, NCRS_WRITE, 0), 0u);
  ASSERT_EQ(put(s, stream_pattern(10000, 9)), 0u);
  ASSERT_EQ(ncrsrend(s, 0), 0u);
  ASSERT_EQ(put(s, text_bytes("end")), 0u);
  ASSERT_EQ(ncrsrend(s, 0), 0u);
  ASSERT_EQ(s->operations->flush(s), 0u);
  ASSERT_EQ(ncrsctrm(&s), 0u);
  fclose(f);
  f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ncrscctx(gcx, &s, "NLF", f, NCRS_READ, 0), 0u);
  bytes got;
  ASSERT_EQ(ncrsrnxt(s), 0u);
  ASSERT_EQ(get(s, &got, 10000), 0u);
  EXPECT_EQ(got, stream_pattern(10000, 9));
  ASSERT_EQ(ncrsrnxt(s), 0u);
  ASSERT_EQ(get(s, &got, 3), 0u);
  EXPECT_EQ(got, text_bytes("end"));
  ASSERT_EQ(ncrsrnxt(s), 0u);
  EXPECT_EQ(get(s, &got, 1), NCRS_E_EOF);  // the end of the file
  ASSERT_EQ(ncrsctrm(&s), 0u);
  fclose(f);
}

TEST(SocketFunctions, ClientServerAndNonBlocking) {
  ncrssock lsn{};
  uint16_t port = 0;
  ASSERT_EQ(sncrsssbs_serv_listen_socket(&lsn, &port, 0), 0);
  ncrssock cli{};
  ASSERT_EQ(sncrsscbs_clnt_bind_socket(&cli, "127.0.0.1", port, 0), 0);
  EXPECT_EQ(cli.dgram, 0u);
  EXPECT_EQ(ntohs(cli.addr.sin_port), port);
  ncrssock srv{};
  ASSERT_EQ(sncrsssbs_serv_accept_socket(&srv, &lsn), 0);
  EXPECT_NE(srv.fd, lsn.fd);
  // Vector transfers take one to eight segments.
  char a[] = "ab", b[] = "cde";
  struct iovec seg[9] = {{a, 2}, {b, 3}};
  EXPECT_EQ(sncrsswv(&cli.fd, seg, 2), 5);
  EXPECT_EQ(sncrsswv(&cli.fd, seg, 0), 0);
  EXPECT_EQ(sncrsswv(&cli.fd, seg, 9), 0);
  char r1[2], r2[3];
  struct iovec in[2] = {{r1, 2}, {r2, 3}};
  struct pollfd p = {srv.fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  EXPECT_EQ(sncrssrv(&srv.fd, in, 2), 5);
  EXPECT_EQ(std::string(r2, 3), "cde");
  // Non-blocking: a read with nothing there would block.
  ASSERT_EQ(sncrssnbl_non_blocking(srv.fd, 1), 0);
  uint8_t x;
  EXPECT_EQ(ncrssrd(&srv.fd, &x, 1), -1);
  EXPECT_EQ(sncrsswbl_would_block(), 1);
  ASSERT_EQ(sncrssnbl_non_blocking(srv.fd, 0), 0);
  // A closed peer: a read sees the end, a write fails without a signal.
  close(cli.fd);
  EXPECT_EQ(ncrssrd(&srv.fd, &x, 1), 0);
  const bytes big = stream_pattern(1 << 20, 1);
  EXPECT_LT(ncrsswrt(&srv.fd, big.data(), static_cast<uint32_t>(big.size())),
            static_cast<int64_t>(big.size()));
  close(srv.fd);
  close(lsn.fd);
  // Nobody listening: the client fails and keeps no socket.
  const uint16_t closed = port;
  ncrssock none{};
  EXPECT_EQ(sncrsscbs_clnt_bind_socket(&none, "127.0.0.1", closed, 0), 1);
  EXPECT_EQ(sncrsscbs_clnt_bind_socket(&none, "no.such.host.invalid", closed, 0), 1);
  // A datagram client needs no peer to bind.
  ASSERT_EQ(sncrsscbs_clnt_bind_socket(&none, "127.0.0.1", closed, 1), 0);
  EXPECT_EQ(none.dgram, 1u);
  close(none.fd);
}

}  // namespace
