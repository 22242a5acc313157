// What the stand-in server puts on the wire, over ttcpeer's in-memory
// transport where every byte each side hands over is kept: the negotiation
// messages and a commit with its status against bytes written out by hand
// (client and server share the marshalling code, so their agreeing alone
// would prove nothing), and hostile client bytes, each of which ends in an
// error status or a closed connection with the server intact.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "standin/standin.h"
#include "standin_sql.h"
#include "ttcpeer/ttcpeer.h"
#include "objects/refs/object_refs.h"
#include "twotask/callbacks/image_transfer.h"
#include "twotask/callbacks/object_transfer.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/logon/credential_encryption.h"
#include "twotask/twotask_pair.h"

namespace {

// The x86_64 build's platform text, 23 characters with the closing blank.
const char kPlatform[] = "Linuxx86_64/Linux-5.10 ";

// A status record as this platform lays it out when both sides are the
// same platform (its 48-byte image, integers least significant byte
// first): rows 0, error `err` at offset 4, the call's sequence number at 41.
std::vector<uint8_t> Status(int err, int seq) {
  std::vector<uint8_t> s(49, 0);
  s[0] = 4;  // message type: status
  s[1 + 4] = static_cast<uint8_t>(err & 0xFF);
  s[1 + 5] = static_cast<uint8_t>(err >> 8);
  s[1 + 41] = static_cast<uint8_t>(seq);
  return s;
}

// The stand-in's calls over an in-memory link, the server in a thread of
// its own, unnegotiated as the program starts it.
struct Wire {
  ttcpeer_link *link = ttcpeer_link_new(4096, 4096);
  standin_session session;
  ttcpeer *peer = nullptr;
  std::unique_ptr<ttcpeer_client> client{new ttcpeer_client};

  explicit Wire(int level) {
    standin_session_init(&session, nullptr, standin_seed_users(), "");
    peer = ttcpeer_new(level, 0, standin_handle, &session);
    ttcpeer_require_negotiation(peer);
    ttcpeer_memory_limit(peer, STANDIN_CALL_MEMORY);
    ttcpeer_attach(link, TTCPEER_SERVER, ttcpeer_host(peer));
    ttcpeer_timeout(link, 2000);
  }
  ~Wire() {
    ttcpeer_link_close(link);
    ttcpeer_client_fini(client.get());
    ttcpeer_release(peer);
    ttcpeer_link_free(link);
  }
  std::vector<uint8_t> sent(int side) { return ttcpeer_sent(link, side); }
};

TEST(StandinWire, NegotiationCommitAndStatusMatchTheBytesWrittenByHand) {
  Wire w(4);
  std::thread server([&] { ttcpeer_serve(w.peer); });
  ttcpeer_client_fresh(w.client.get(), w.link, 870);
  ASSERT_EQ(0, ttcpeer_client_logon(w.client.get(), "scott", "tiger"));
  const std::vector<uint8_t> client = w.sent(TTCPEER_CLIENT);
  const std::vector<uint8_t> srv = w.sent(TTCPEER_SERVER);
  // Message 1: the type, the versions the client speaks best first ended
  // by 0, the platform text and its 0.
  const std::vector<uint8_t> one = Cat({B({1, 5, 4, 3, 2, 1, 0}), Text(kPlatform)});
  // Message 2 between same platforms at level 4: the type, then the
  // client's character set ids (in and out, each least significant byte
  // first) and its flags.
  const std::vector<uint8_t> two = B({2, 0x66, 0x03, 0x66, 0x03, 0x00});
  ASSERT_GE(client.size(), one.size() + two.size());
  EXPECT_EQ(one, std::vector<uint8_t>(client.begin(), client.begin() + one.size()));
  EXPECT_EQ(two, std::vector<uint8_t>(client.begin() + one.size(),
                                      client.begin() + one.size() + two.size()));
  // The server's message 1: the type, its one chosen level and a 0, its
  // platform text (this build's, never the 32-bit one), the character set
  // block; no descriptor below level 5. Its message 2 is the type alone.
  const std::vector<uint8_t> reply = Cat({B({1, 4, 0}), Text(kPlatform), Block870(), B({2})});
  ASSERT_GE(srv.size(), reply.size());
  EXPECT_EQ(reply, std::vector<uint8_t>(srv.begin(), srv.begin() + reply.size()));
  // The logon took calls 1 and 2; the commit is call 3: message 3, code
  // 14, sequence 3, no record. Its status carries no error and sequence 3.
  ttcpeer_clear_sent(w.link);
  ASSERT_EQ(0, ttcpeer_client_call(w.client.get(), 14, nullptr, nullptr));
  EXPECT_EQ(B({3, 14, 3}), w.sent(TTCPEER_CLIENT));
  EXPECT_EQ(Status(0, 3), w.sent(TTCPEER_SERVER));
  // A rollback refused after the logoff: the status names 1012 and the
  // error text follows.
  ASSERT_EQ(0, ttcpeer_client_call(w.client.get(), 9, nullptr, nullptr));
  ttcpeer_clear_sent(w.link);
  EXPECT_EQ(1012, ttcpeer_client_call(w.client.get(), 15, nullptr, nullptr));
  EXPECT_EQ(B({3, 15, 5}), w.sent(TTCPEER_CLIENT));
  const std::vector<uint8_t> refused = w.sent(TTCPEER_SERVER);
  const std::vector<uint8_t> status = Status(1012, 5);
  ASSERT_GT(refused.size(), status.size());
  EXPECT_EQ(status, std::vector<uint8_t>(refused.begin(), refused.begin() + status.size()));
  const std::string text(refused.begin() + status.size(), refused.end());
  EXPECT_NE(std::string::npos, text.find("ZEL-01012: not logged on"));
  ttcpeer_link_close(w.link);
  server.join();
}

// ---------------------------------------------------------------------------
// Hostile client bytes, fed to the server all at once before the link
// closes; the server runs in this thread and must come back.

// What a client sends for the negotiation at level 4 and a first call, as
// the library's client sends them, recorded once.
struct Recorded {
  std::vector<uint8_t> one, two;     // negotiation messages 1 and 2
  std::vector<uint8_t> version;      // a version call (59)
  std::vector<uint8_t> logon;        // phase one of the logon (82) for SCOTT
  std::vector<uint8_t> long_logon;   // the same with a user name of 5000 bytes
};

const Recorded &recorded() {
  static const Recorded r = [] {
    Recorded out;
    Wire w(4);
    std::thread server([&] { ttcpeer_serve(w.peer); });
    ttcpeer_client_fresh(w.client.get(), w.link, 870);
    char text[80];
    uint16_t len = 0;
    uint32_t num = 0;
    verdef v{text, sizeof text, &len, &num};
    EXPECT_EQ(0, ttcpeer_client_call(w.client.get(), 59, &v, nullptr));
    std::vector<uint8_t> all = w.sent(TTCPEER_CLIENT);
    out.one.assign(all.begin(), all.begin() + 31);
    out.two.assign(all.begin() + 31, all.begin() + 37);
    out.version.assign(all.begin() + 37, all.end());
    ttcpeer_clear_sent(w.link);
    ttcpeer_identity t;
    char key[KZSR_KEY_DIGITS + 1];
    uint16_t keylen = 0;
    lon2df one;
    kzsrlcra(&t.rec, "scott", 5, 0, key, KZSR_KEY_DIGITS, &keylen, &one);
    EXPECT_EQ(0, ttcpeer_client_call(w.client.get(), 82, &one, nullptr));
    out.logon = w.sent(TTCPEER_CLIENT);
    ttcpeer_clear_sent(w.link);
    std::string name(5000, 'A');
    lon2df big = one;
    big.lonusr = &name[0];
    big.lonusrl = static_cast<int32_t>(name.size());
    EXPECT_EQ(KZSR_ERR_LOGON, ttcpeer_client_call(w.client.get(), 82, &big, nullptr));
    out.long_logon = w.sent(TTCPEER_CLIENT);
    ttcpeer_link_close(w.link);
    server.join();
    return out;
  }();
  return r;
}

// Serves the client's turns to the end: the server's replies.
std::vector<uint8_t> serve_turns(std::initializer_list<std::vector<uint8_t>> turns) {
  Wire w(4);
  for (const auto &t : turns) ttcpeer_feed(w.link, t.data(), t.size());
  ttcpeer_link_close(w.link);
  ttcpeer_serve(w.peer);
  ttcpeer_client_fresh(w.client.get(), w.link, 870);  // so that ~Wire can finish it
  return w.sent(TTCPEER_SERVER);
}

// The server's replies after its answers to the negotiation (message 1 of
// 64 bytes with the block, message 2 of one).
std::vector<uint8_t> after_negotiation(const std::vector<uint8_t> &replies) {
  const size_t n = 3 + sizeof kPlatform + Block870().size() + 1;
  return replies.size() <= n ? std::vector<uint8_t>() : std::vector<uint8_t>(replies.begin() + n, replies.end());
}

// The error of the first status among the replies, 0 when none came.
int first_status_error(const std::vector<uint8_t> &after) {
  if (after.size() < 7 || after[0] != 4) return 0;
  return after[5] | (after[6] << 8);
}

TEST(StandinWire, RecordedClientTurnsAreAnswered) {
  const Recorded &r = recorded();
  ASSERT_EQ(1, r.one.at(0));
  ASSERT_EQ(2, r.two.at(0));
  const std::vector<uint8_t> after = after_negotiation(serve_turns({r.one, r.two, r.version}));
  // Message 8 with the outputs, then a status without error.
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(8, after[0]);
}

TEST(StandinWire, HostileClientBytesGetAProtocolErrorAndTheServerEndsCleanly) {
  const Recorded &r = recorded();
  ASSERT_GT(r.long_logon.size(), 5000u);
  auto cut = [](const std::vector<uint8_t> &v, size_t drop) {
    return std::vector<uint8_t>(v.begin(), v.end() - static_cast<long>(drop));
  };
  // The version call asking for 2 GiB of text: message 3, code 59, the
  // sequence, the text pointer's presence byte, then its room (4 bytes,
  // least significant first).
  ASSERT_EQ(B({3, 59, 1, 1, 80, 0, 0, 0}), std::vector<uint8_t>(r.version.begin(), r.version.begin() + 8));
  std::vector<uint8_t> huge = r.version;
  huge[4] = huge[5] = huge[6] = 0xFF;
  huge[7] = 0x7F;
  struct Case {
    const char *name;
    std::vector<std::vector<uint8_t>> turns;
    bool answered;  // a status with an error comes back, else the connection closes
  };
  const Case cases[] = {
      {"nothing at all", {}, false},
      {"a truncated message 1", {B({1, 5, 4})}, false},
      {"a message of no known type", {B({99, 1, 2, 3})}, false},
      {"a call before negotiation", {r.version}, false},
      {"a call after message 1 alone", {r.one, r.version}, false},
      {"message 2 before message 1", {r.two, r.version}, false},
      {"a truncated call", {r.one, r.two, B({3, 59})}, false},
      {"a truncated version record", {r.one, r.two, cut(r.version, 4)}, false},
      {"a function code past the table", {r.one, r.two, B({3, 200, 1})}, true},
      {"an unused function code", {r.one, r.two, B({3, 0, 1})}, true},
      {"a logon whose lengths run past the data", {r.one, r.two, cut(r.logon, 3)}, false},
      {"a logon with a user name of 5000 bytes", {r.one, r.two, r.long_logon}, true},
      {"an output room of 2 GiB", {r.one, r.two, huge}, true},
      {"a call, then one cut short", {r.one, r.two, r.version, B({3, 59, 2, 1})}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Wire w(4);
    for (const auto &t : c.turns) ttcpeer_feed(w.link, t.data(), t.size());
    ttcpeer_link_close(w.link);
    // The server comes back: the client is gone once its turns are read.
    ttcpeer_serve(w.peer);
    ttcpeer_client_fresh(w.client.get(), w.link, 870);
    const std::vector<uint8_t> after = after_negotiation(w.sent(TTCPEER_SERVER));
    if (c.answered) {
      EXPECT_NE(0, first_status_error(after));
    } else {
      EXPECT_EQ(0, first_status_error(after));
    }
  }
}

// A call whose nested record fails below its top (a self-sized integer of
// more than 5 bytes) leaves the frames of its routines on the stack; the
// status that follows must start from a clear stack, not resume them.
TEST(StandinWire, AFailedNestedRecordLeavesNoFramesForTheStatus) {
  // Message 3, code 121, sequence 0x38, then a record whose nested record
  // carries an integer of 0x79 bytes.
  const std::vector<uint8_t> call = B({3, 0x79, 0x38, 0x36, 0, 0, 0, 0, 1, 3, 0, 0x79});
  // A server as the program starts it, already negotiated (as a client
  // that negotiated finds it), at level 5; the status it sends for the call
  // must be the one a server with nothing on its stack sends for 3120.
  auto server = [](ttcpeer_link *link, standin_session *session, bool other_platform) {
    standin_session_init(session, nullptr, standin_seed_users(), "");
    ttcpeer *peer = ttcpeer_new(5, 0, standin_handle, session);
    ttcpeer_memory_limit(peer, STANDIN_CALL_MEMORY);
    if (other_platform) ttcpeer_platform(peer, standin_other_platform);
    ttcpeer_attach(link, TTCPEER_SERVER, ttcpeer_host(peer));
    return peer;
  };
  for (bool other_platform : {false, true}) {
    SCOPED_TRACE(other_platform);
    ttcpeer_link *link = ttcpeer_link_new(2048, 2048);
    ttcpeer_timeout(link, 2000);
    standin_session session;
    ttcpeer *peer = server(link, &session, other_platform);
    ttcpeer_feed(link, call.data(), call.size());
    ttcpeer_link_close(link);
    EXPECT_EQ(1, ttcpeer_serve(peer));
    const std::vector<uint8_t> sent = ttcpeer_sent(link, TTCPEER_SERVER);

    ttcpeer_link *clean_link = ttcpeer_link_new(2048, 2048);
    standin_session clean_session;
    ttcpeer *clean = server(clean_link, &clean_session, other_platform);
    ttcpeer_call status{};
    status.peer = clean;
    status.hst = ttcpeer_host(clean);
    oerdef oer{};
    oer.oercseq = 0x38;
    oer.oerrcd = TTC_ERR_INTEGER;
    ASSERT_EQ(0, ttcpeer_send_status(&status, &oer, nullptr, 0));
    ttcpeer_flush(status.hst);
    const std::vector<uint8_t> want = ttcpeer_sent(clean_link, TTCPEER_SERVER);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(4, want[0]);
    EXPECT_EQ(want, sent);
    ttcpeer_release(clean);
    ttcpeer_link_free(clean_link);
    ttcpeer_release(peer);
    ttcpeer_link_free(link);
  }
}

// The REF receive areas of the server's connection while they are live,
// and how many it took.
std::atomic<int> g_ref_live{0}, g_ref_made{0};
bool is_ref_area(const char *comment) { return strcmp(comment, "ttcr2i REF image") == 0; }
void *ref_counted_malloc(void *, size_t size, const char *comment) {
  void *mem = malloc(size);
  if (mem != nullptr && is_ref_area(comment)) {
    ++g_ref_made;
    ++g_ref_live;
  }
  return mem;
}
void ref_counted_free(void *, void *mem, const char *comment) {
  if (is_ref_area(comment)) --g_ref_live;
  free(mem);
}

// A bind described as a REF whose value the connection ends in the middle
// of: the server comes back, and the area it took to receive the REF into
// goes back with the call instead of staying behind with its frame.
TEST(StandinWire, ARefBindCutShortLeavesNoReceiveAreaBehind) {
  // What a client sends, turn by turn: the negotiation (messages 1 and 2),
  // a plain logon, and an all-in-one call whose one bind is described as a
  // REF, its 1500 bytes sent raw.
  std::vector<uint8_t> negotiation, logon, call;
  {
    Wire w(5);
    std::string why;
    EXPECT_EQ(0, standin_data_open(&w.session, ":memory:", &why)) << why;
    std::thread server([&] { ttcpeer_serve(w.peer); });
    ttcpeer_client_fresh(w.client.get(), w.link, 870);
    EXPECT_EQ(0, ttcpeer_client_plain_logon(w.client.get(), "scott", "tiger"));
    negotiation = w.sent(TTCPEER_CLIENT);
    ttcpeer_clear_sent(w.link);
    standinsql::Stmt s;
    // A REF image: its length field (1498), then its bytes.
    s.bind(23, std::string("\x05\xDA", 2) + std::string(1498, 'R'), 2000);
    s.e[0].kpuucoac.oacdty = 110;
    // The server has no object layer to make the REF: the call fails, its
    // bytes are what counts.
    EXPECT_EQ(TTC_ERR_UNSUPPORTED, standinsql::All(w.client.get(), 1, "insert into t values (:1)", s, standinsql::EXECUTE));
    call = w.sent(TTCPEER_CLIENT);
    ttcpeer_link_close(w.link);
    server.join();
    standin_data_close(&w.session);
  }
  ASSERT_GT(negotiation.size(), 37u);
  logon.assign(negotiation.begin() + 37, negotiation.end());
  const std::string run(16, 'R');
  const auto at = std::search(call.begin(), call.end(), run.begin(), run.end());
  ASSERT_NE(call.end(), at);
  ASSERT_GT(call.end() - at, 1498);
  // The call up to 700 bytes into the REF, and no more.
  call.erase(at + 700, call.end());
  g_ref_live = 0;
  g_ref_made = 0;
  {
    Wire w(5);
    std::string why;
    ASSERT_EQ(0, standin_data_open(&w.session, ":memory:", &why)) << why;
    hstdef *h = ttcpeer_host(w.peer);
    h->hstmalc = ref_counted_malloc;
    h->hstmfre = ref_counted_free;
    for (const auto &t : {std::vector<uint8_t>(negotiation.begin(), negotiation.begin() + 31),
                          std::vector<uint8_t>(negotiation.begin() + 31, negotiation.begin() + 37), logon, call})
      ttcpeer_feed(w.link, t.data(), t.size());
    ttcpeer_link_close(w.link);
    ttcpeer_serve(w.peer);
    ttcpeer_client_fresh(w.client.get(), w.link, 870);  // so that ~Wire can finish it
    standin_data_close(&w.session);
    EXPECT_EQ(1, g_ref_made.load());  // the server began to receive the REF
  }
  EXPECT_EQ(0, g_ref_live.load());
}

// A bind of REF bytes (111) after a value whose bytes are still in the
// server's receive area: the REF's routine gets a record of its own whose
// element is the area, never the area's bytes as a record (the fuzz target
// found the server reading a client's bytes as addresses). The REF is read
// to its end and refused as a type the stand-in does not take, and the
// server goes on.
TEST(StandinWire, RefBytesAfterAnotherValueAreReadIntoTheAreaAndRefused) {
  Wire w(5);
  std::string why;
  ASSERT_EQ(0, standin_data_open(&w.session, ":memory:", &why)) << why;
  std::thread server([&] { ttcpeer_serve(w.peer); });
  ttcpeer_client_fresh(w.client.get(), w.link, 870);
  EXPECT_EQ(0, ttcpeer_client_plain_logon(w.client.get(), "scott", "tiger"));
  standinsql::Stmt s;
  s.bind(23, std::string(64, 'A'), 64);
  s.bind(23, std::string(20, 'B'), 40);
  s.e[1].kpuucoac.oacdty = 111;
  EXPECT_EQ(STANDIN_E_TYPE, standinsql::All(w.client.get(), 1, "insert into t values (:1, :2)", s, standinsql::EXECUTE));
  // The stream is in step: the next call is answered.
  EXPECT_EQ(0, ttcpeer_client_call(w.client.get(), 14, nullptr, nullptr));
  ttcpeer_link_close(w.link);
  server.join();
  standin_data_close(&w.session);
}

}  // namespace

namespace {

// The live allocations of the server's connection.
std::mutex g_live_mu;
std::set<void *> g_live;
void *live_malloc(void *, size_t size, const char *) {
  void *mem = malloc(size);
  std::lock_guard<std::mutex> l(g_live_mu);
  if (mem != nullptr) g_live.insert(mem);
  return mem;
}
void live_free(void *, void *mem, const char *) {
  {
    std::lock_guard<std::mutex> l(g_live_mu);
    g_live.erase(mem);
  }
  free(mem);
}

// What a client of level 4 between hosts of one platform sends: a code-92
// call of the operation (its lists not yet appended), and one list entry.
std::vector<uint8_t> ObjectCall(int32_t op) {
  ttcpeer_link *link = ttcpeer_link_new(2048, 2048);
  ttcpeer_timeout(link, 1);  // nobody answers
  std::unique_ptr<ttcpeer_client> c(new ttcpeer_client);
  ttcpeer_client_init(c.get(), link, 4, 1);
  uint16_t refl = 0, fdol = 0;
  okodef rec = {};
  rec.okooper = op;
  rec.okorfr = &refl;
  rec.okofdl = &fdol;
  ttcpeer_client_call(c.get(), 92, &rec, nullptr);
  std::vector<uint8_t> sent = ttcpeer_sent(link, TTCPEER_CLIENT);
  ttcpeer_client_fini(c.get());
  ttcpeer_link_free(link);
  return sent;
}
template <class Record>
std::vector<uint8_t> Entry(Record *r, uint8_t type) {
  ttcpeer_link *link = ttcpeer_link_new(2048, 2048);
  std::unique_ptr<ttcpeer_side> side(new ttcpeer_side);
  ttcpeer_side_init(side.get(), link, TTCPEER_CLIENT, 4, 1);
  EXPECT_EQ(0, ttcmove(&side->hst, r, sizeof *r, type, TTC_SEND, nullptr));
  ttcpeer_flush(&side->hst);
  std::vector<uint8_t> sent = ttcpeer_sent(link, TTCPEER_CLIENT);
  ttcpeer_side_fini(side.get());
  ttcpeer_link_free(link);
  return sent;
}

// A stand-in session as the logon leaves it (its logged_on flag set
// directly), its server preset at level 4 between hosts of one platform.
struct LoggedOn {
  ttcpeer_link *link = ttcpeer_link_new(2048, 2048);
  standin_session session;
  ttcpeer *peer = nullptr;
  LoggedOn() {
    ttcpeer_timeout(link, 2000);
    standin_session_init(&session, nullptr, standin_seed_users(), "");
    session.logged_on = true;
    std::string why;
    EXPECT_EQ(0, standin_data_open(&session, ":memory:", &why)) << why;
    peer = ttcpeer_new(4, 1, standin_handle, &session);
    ttcpeer_memory_limit(peer, STANDIN_CALL_MEMORY);
  }
  ~LoggedOn() {
    ttcpeer_release(peer);
    standin_data_close(&session);
    ttcpeer_link_free(link);
  }
  LoggedOn(const LoggedOn &) = delete;
  LoggedOn &operator=(const LoggedOn &) = delete;
  // Serves the client's one turn: the number of calls served.
  int serve(const std::vector<uint8_t> &turn) {
    ttcpeer_attach(link, TTCPEER_SERVER, ttcpeer_host(peer));
    ttcpeer_feed(link, turn.data(), turn.size());
    ttcpeer_link_close(link);
    return ttcpeer_serve(peer);
  }
};

}  // namespace

// A name or lock list whose entry the client's message ends in the middle
// of: the server comes back, and the fields of the entry that arrived
// before the end go back with the call (the fuzz target found them left
// behind).
TEST(StandinWire, AnObjectListEntryCutShortLeavesNothingItReceived) {
  char schema[] = "SCOTT", name[] = "EMP";
  uint8_t scope[12], oid[36], snapshot[20];
  memset(scope, 0x5C, sizeof scope);
  memset(oid, 0x0D, sizeof oid);
  memset(snapshot, 0x55, sizeof snapshot);
  kokonp n = {};
  n.nsp_kokonp = 1;
  n.sch_kokonp = schema;
  n.scl_kokonp = 5;
  n.scp_kokonp = scope;
  n.scpl_kokonp = sizeof scope;
  n.txt_kokonp = name;
  n.txtl_kokonp = 3;
  n.rfp_kokonp = oid;
  n.rfpl_kokonp = sizeof oid;
  kokolh k = {};
  k.oid_kokolh = oid;
  k.oidl_kokolh = sizeof oid;
  k.snp_kokolh = snapshot;
  k.snpl_kokolh = sizeof snapshot;
  k.lvl_kokolh = 1;
  const struct {
    int32_t op;
    std::vector<uint8_t> entry;
  } cases[] = {{3, Entry(&n, 149)}, {4, Entry(&k, 137)}};
  for (const auto &c : cases) {
    const std::vector<uint8_t> call = ObjectCall(c.op);
    ASSERT_GT(call.size(), 3u);
    ASSERT_GT(c.entry.size(), 40u);
    for (size_t cut = 1; cut < c.entry.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "operation " << c.op << ", " << cut << " bytes of the entry");
      {
        LoggedOn server;
        hstdef *h = ttcpeer_host(server.peer);
        h->hstmalc = live_malloc;
        h->hstmfre = live_free;
        std::vector<uint8_t> turn(call);
        turn.insert(turn.end(), c.entry.begin(), c.entry.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(1, server.serve(turn));
      }
      std::lock_guard<std::mutex> l(g_live_mu);
      EXPECT_TRUE(g_live.empty()) << g_live.size() << " allocations left";
      g_live.clear();
    }
  }
}

// A flushed object whose REF is a key REF with a key longer than the REF:
// the server reads no id past the REF's bytes and refuses the object as a
// malformed list (the fuzz target found it reading the key's length from
// the REF and copying that much).
TEST(StandinWire, AFlushedRefWhoseKeyRunsPastItIsRefused) {
  // A REF of 36 bytes: set, a key REF, whose key length says 0x4F00.
  uint8_t ref[36] = {};
  uint8_t key[30];
  memset(key, 0x4B, sizeof key);
  korfpini(ref, 0, key, sizeof key, 0, nullptr, 0);
  ASSERT_EQ(sizeof ref, korfplen(ref));
  uint8_t image[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const uint16_t keylen : {uint16_t{30}, uint16_t{31}, uint16_t{0x4F00}}) {
    SCOPED_TRACE(keylen);
    ref[4] = static_cast<uint8_t>(keylen >> 8);
    ref[5] = static_cast<uint8_t>(keylen);
    kpctoh h = {};
    h.oid_kpctoh = ref;
    h.oidl_kpctoh = sizeof ref;
    h.len_kpctoh = sizeof image;
    h.flgs_kpctoh = 16;  // a new object
    std::vector<uint8_t> turn = ObjectCall(5);
    {
      ttcpeer_link *link = ttcpeer_link_new(2048, 2048);
      std::unique_ptr<ttcpeer_side> side(new ttcpeer_side);
      ttcpeer_side_init(side.get(), link, TTCPEER_CLIENT, 4, 1);
      ASSERT_EQ(0, kpctos(&side->hst, &h, image, &kpctobufcb));
      ttcpeer_flush(&side->hst);
      const std::vector<uint8_t> entry = ttcpeer_sent(link, TTCPEER_CLIENT);
      turn.insert(turn.end(), entry.begin(), entry.end());
      ttcpeer_side_fini(side.get());
      ttcpeer_link_free(link);
    }
    LoggedOn server;
    EXPECT_EQ(1, server.serve(turn));
    const std::vector<uint8_t> sent = ttcpeer_sent(server.link, TTCPEER_SERVER);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(keylen == 30 ? 0 : TTC_ERR_PROTOCOL, first_status_error(sent));
  }
}
