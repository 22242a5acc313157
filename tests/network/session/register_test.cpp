// Listener registration against scripted listeners in child processes on
// 127.0.0.1: the command each listener receives, the reply it gives (a
// refuse, or an accept on a persistent connection), address lists with
// failing entries, the set-up errors, and the one-off debug handle.
#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <vector>

#include "core/os/os_alloc.h"
#include "network/session/connect/fake_listener.h"
#include "network/session/events/session_events.h"
#include "network/session/register/session_register.h"
#include "network/session/session_fixture.h"

namespace {

// The identifier the scripted listeners hand out as SERVICE_ID. Its text form is 35 characters
// long (12+1+4+1+4+1+12), the length the command-size check in the first test counts on.
const char kSid[] = "0102A3B4C5D6-E7F8-0910-111213141516";

// The connect data of a received CONNECT: inline, or in DATA packets after
// it. Empty when the packet is no CONNECT.
std::string read_connect_data(int fd) {
  std::string p;
  if (read_packet(fd, &p) != NSPTCN) return "";
  const uint8_t *b = reinterpret_cast<const uint8_t *>(p.data());
  // nspcnprs fills cn from the packet. A null cdp means the connect data did not travel inside the
  // CONNECT, and cdl then says how many bytes still have to be collected.
  nspcn cn{};
  if (nspcnprs(b, p.size(), nspget16(b + 8), &cn) != 0) return "";
  if (cn.cdp != nullptr) return std::string(reinterpret_cast<const char *>(cn.cdp), cn.cdl);
  std::string data;
  while (data.size() < cn.cdl) {
    if (read_packet(fd, &p) != NSPTDA) return "";
    // The text of a DATA packet starts at offset 10, so the first ten bytes are dropped from each
    // packet before the pieces are joined. The loop ends once cdl bytes are there.
    data += p.substr(10);
  }
  return data;
}

// A DATA packet's message: 2-byte big-endian length, then the text.
std::string read_message(int fd) {
  std::string p;
  if (read_packet(fd, &p) != NSPTDA || p.size() < 12) return "";
  const uint8_t *b = reinterpret_cast<const uint8_t *>(p.data());
  const size_t n = nspget16(b + 10);
  // The length must account for the whole packet: a 5-byte text needs exactly 17 bytes. A mismatch
  // gives an empty string, the same as a wrong packet type.
  return p.size() == 12 + n ? p.substr(12) : "";
}

// False when the packet could not be built (length 0) or could not be sent. Header and data
// together have to fit the 600-byte buffer.
bool send_refuse(int fd, const std::string &data) {
  uint8_t buf[600] = {};
  size_t n = nsprfbld(buf, sizeof buf, 0, 0, reinterpret_cast<const uint8_t *>(data.data()),
                      static_cast<uint16_t>(data.size()));
  return n != 0 && send_packet(fd, buf, n, NSPTRF);
}

bool send_accept_data(int fd, const std::string &data) {
  uint8_t buf[600] = {};
  nspac ac{};
  ac.vsn = 310;
  ac.sdu = 2048;
  ac.tdu = 32767;
  ac.adl_data = static_cast<uint16_t>(data.size());
  size_t n = nspacbld(buf, sizeof buf, &ac, reinterpret_cast<const uint8_t *>(data.data()), 1);
  return n != 0 && send_packet(fd, buf, n, NSPTAC);
}

// Sends text through the pipe: 4-byte length, then the bytes.
void report(int fd, const std::string &text) {
  uint32_t n = static_cast<uint32_t>(text.size());
  // Runs in the listener's child, so a failed write ends that child with status 90, which finish()
  // then returns to the test. The length goes in native byte order, since both ends of the pipe
  // are on one machine.
  if (write(fd, &n, sizeof n) != sizeof n || write(fd, text.data(), n) != static_cast<ssize_t>(n))
    _exit(90);
}

// The next text reported through the pipe, waiting at most five seconds.
std::string take_report(int fd) {
  uint32_t n = 0;
  if (!read_exact(fd, reinterpret_cast<uint8_t *>(&n), sizeof n)) return "<none>";
  std::string text(n, '\0');
  if (n != 0 && !read_exact(fd, reinterpret_cast<uint8_t *>(&text[0]), n)) return "<short>";
  return text;
}

class RegisterTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The listening socket and the pipe must exist before serve() forks, because the child
    // inherits both. A call made before the child reaches take() waits in the socket's queue.
    ASSERT_TRUE(fake.open());
    ASSERT_EQ(0, pipe(reports));
  }
  void TearDown() override {
    // The handle goes before the children are waited for: a child holds its connection until the
    // other end closes it or five seconds pass without data. This also runs after tests that ended
    // with a null handle.
    nsgidsty(&hdl);
    close(reports[0]);
    close(reports[1]);
    // Only children that no finish() call has reaped are still in the list, so none is waited for
    // twice.
    for (pid_t pid : children) wait_child(pid);
    SessionTest::TearDown();
  }
  // Runs part(fd, reports) on each of `connections` connections to the fake
  // listener in a child process.
  template <typename Part>
  void serve(Part part, int connections = 1) {
    pid_t pid = fork();
    if (pid == 0) {
      close(reports[0]);
      int rc = 0;
      // Connections are served strictly one after the other, and the first nonzero result stops
      // the loop and becomes the exit status: 100 when no connection came, otherwise whatever part
      // returned.
      for (int c = 0; c < connections && rc == 0; ++c) {
        int fd = fake.take();
        rc = fd < 0 ? 100 : part(fd, reports[1]);
        // Hold the connection until the caller has closed its end.
        uint8_t byte;
        struct pollfd p = {fd, POLLIN, 0};
        // Bytes that still arrive are read and dropped. The loop ends at end of file, on a read
        // error, or after five seconds of silence, so a caller that never closes cannot hang the
        // child.
        while (fd >= 0 && poll(&p, 1, 5000) == 1 && read(fd, &byte, 1) > 0) {
        }
        if (fd >= 0) close(fd);
      }
      // _exit leaves the forked copy without running the exit handlers or the remaining tests of
      // the parent process.
      _exit(rc);
    }
    children.push_back(pid);
  }
  // Returns the exit status of the child started last and removes it from the list. It needs a
  // preceding serve() whose child has not been waited for yet.
  int finish() {
    int rc = wait_child(children.back());
    children.pop_back();
    return rc;
  }
  std::string own() const { return "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1555))"; }
  // Registration information for one listener address.
  nsgirinf info(const std::string &address, uint16_t flags = 0) {
    lsn = address;
    addrs[0] = &lsn[0];
    ownadr = own();
    nsgirinf r{};
    r.flags_nsgirinf = flags;
    r.lsnnum_nsgirinf = 1;
    r.lsnadr_nsgirinf = addrs;
    r.ownadr_nsgirinf = &ownadr[0];
    r.serv_nsgirinf = service;
    return r;
  }
  FakeListener fake;
  int reports[2] = {-1, -1};
  std::vector<pid_t> children;
  nsgihdl *hdl = nullptr;
  std::string lsn, ownadr;
  char *addrs[1] = {nullptr};
  char service[7] = "TUMBIX";
  char pidinfo[8] = "PID:42";
  char display[18] = "PRESPAWNED SERVER";
};

// A listener that reports the command and refuses with reply.
auto refuser(const std::string &reply) {
  return [reply](int fd, int out) {
    std::string cmd = read_connect_data(fd);
    // The command is reported before the reply is sent, so the test can read it even when the
    // refusal fails. An empty command is reported too, but it gets no refusal and makes the child
    // exit with 1.
    report(out, cmd);
    return !cmd.empty() && send_refuse(fd, reply) ? 0 : 1;
  };
}

TEST_F(RegisterTest, RefuseWithServiceIdAndTimeoutIsStored) {
  serve(refuser(std::string("(DESCRIPTION=(TMP=)(VSNNUM=0)(ERR=0)(SERVICE_ID=") + kSid +
                ")(TIMEOUT=30))"));
  nsgirinf r = info(fake.address());
  nsgidat dat{0, 1, 1, 0, pidinfo, display};
  // A refusal is the ordinary answer to a registration that keeps no connection: the call returns
  // 0, the listener counts as a success, and its state goes back to idle.
  ASSERT_EQ(0, nsgireg(&hdl, &r, &dat, gd, gbu));
  ASSERT_NE(nullptr, hdl);
  EXPECT_EQ(1, hdl->sucnum_nsgihdl);
  EXPECT_EQ(30, hdl->timeout_nsgihdl);
  char text[NLUID_TEXT_SIZE];
  nluits(&hdl->servid_nsgihdl[0], text);
  EXPECT_STREQ(kSid, text);
  EXPECT_EQ(NSGIRES_IDLE, hdl->res_nsgihdl[0].state_nsgires);
  EXPECT_EQ(1, hdl->res_nsgihdl[0].curadr_nsgires);
  // The command carries the own address, the load and the identity; the
  // identifier sent was this server's own one, made for the listener.
  std::string cmd = take_report(reports[0]);
  const std::string head = "(CONNECT_DATA=(COMMAND=service_register)" + own() +
                           "(LOAD=0)(MAXLOAD=1)(SHUTDOWN_NOTIFY=ON)(FLAGS=0)(SERVICE=TUMBIX)"
                           "(INFO=PID:42)(DISPLAY=PRESPAWNED SERVER)(SERVICE_ID=";
  EXPECT_EQ(head, cmd.substr(0, head.size()));
  // After the head come the 35 characters of the identifier and the two parentheses that close
  // SERVICE_ID and CONNECT_DATA, and nothing else.
  EXPECT_EQ(head.size() + 35 + 2, cmd.size()) << cmd;
  EXPECT_EQ(std::string("))"), cmd.substr(cmd.size() - 2));
  EXPECT_NE(std::string(kSid), cmd.substr(head.size(), 35));
  EXPECT_EQ(0, finish());
}

TEST_F(RegisterTest, AddressListTriesUntilOneAnswers) {
  serve(refuser(std::string("(DESCRIPTION=(SERVICE_ID=") + kSid + "))"));
  const std::string closed1 = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" +
                              std::to_string(testsupport::loopback_closed_port()) + "))";
  const std::string closed2 = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" +
                              std::to_string(testsupport::loopback_closed_port()) + "))";
  nsgirinf r = info("(ADDRESS_LIST=" + closed1 + closed2 + fake.address() + ")");
  nsgidat dat{};
  ASSERT_EQ(0, nsgireg(&hdl, &r, &dat, gd, gbu));
  ASSERT_NE(nullptr, hdl);
  // The current address counts from one: two closed ports were tried first, so the third entry
  // answered. The kept connect address below is that single entry, not the whole list.
  EXPECT_EQ(3, hdl->res_nsgihdl[0].curadr_nsgires);
  EXPECT_EQ(0, hdl->res_nsgihdl[0].res_nsgires);
  EXPECT_EQ(fake.address(), std::string(reinterpret_cast<char *>(hdl->cnda_nsgihdl[0].nscndbuf),
                                        hdl->cnda_nsgihdl[0].nscndlen));
  EXPECT_NE(std::string::npos, take_report(reports[0]).find("(COMMAND=service_register)"));
  EXPECT_EQ(0, finish());
}

TEST_F(RegisterTest, AnUnreachableListenerDoesNotStopTheOthers) {
  serve(refuser(std::string("(DESCRIPTION=(SERVICE_ID=") + kSid + "))"));
  const std::string closed = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" +
                             std::to_string(testsupport::loopback_closed_port()) + "))";
  nsgirinf r = info(closed);
  std::string second = fake.address();
  char *both[2] = {addrs[0], &second[0]};
  r.lsnadr_nsgirinf = both;
  r.lsnnum_nsgirinf = 2;
  nsgidat dat{};
  // One listener that answers is enough for a result of 0. The failure of the other is found only
  // in its own res_nsgihdl entry, where the network error sits beside NSGI_NOADDR.
  ASSERT_EQ(0, nsgireg(&hdl, &r, &dat, gd, gbu));
  ASSERT_NE(nullptr, hdl);
  EXPECT_EQ(2, hdl->lsnnum_nsgihdl);
  EXPECT_EQ(1, hdl->sucnum_nsgihdl);
  EXPECT_EQ(NSGI_NOADDR, hdl->res_nsgihdl[0].res_nsgires);
  EXPECT_EQ(NSE_REFUSED, hdl->res_nsgihdl[0].ns_nsgires.nsresns);
  EXPECT_EQ(0, hdl->res_nsgihdl[1].res_nsgires);
  // Each listener has an identifier of its own until one is assigned.
  EXPECT_NE(0, memcmp(&hdl->servid_nsgihdl[0], &hdl->servid_nsgihdl[1], sizeof(nluid_t)));
  EXPECT_EQ(0, finish());
}

TEST_F(RegisterTest, NoAddressAnsweringEndsTheHandle) {
  const std::string closed = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" +
                             std::to_string(testsupport::loopback_closed_port()) + "))";
  nsgirinf r = info("(ADDRESS_LIST=" + closed + closed + ")");
  nsgidat dat{};
  // Here the only listener fails on both of its addresses, so the call itself returns NSGI_NOADDR
  // and leaves no handle behind.
  EXPECT_EQ(NSGI_NOADDR, nsgireg(&hdl, &r, &dat, gd, gbu));
  EXPECT_EQ(nullptr, hdl);
}

// A persistent registration: the listener accepts and keeps the
// connection; later commands come over it as data messages.
TEST_F(RegisterTest, PersistentBlockedWithoutNotifySendsFlags3) {
  serve([](int fd, int out) {
    std::string cmd = read_connect_data(fd);
    report(out, cmd);
    if (!send_accept_data(fd, std::string("(DESCRIPTION=(SERVICE_ID=") + kSid + "))")) return 1;
    // Both messages are read from the connection that was accepted above. This child takes no
    // second connection, so a command sent by a new call would never be reported.
    report(out, read_message(fd));  // the reload
    report(out, read_message(fd));  // the withdrawal
    return 0;
  });
  nsgirinf r = info(fake.address(), NSGI_PERSISTENT);
  nsgidat dat{2, 8, 0, 1, nullptr, nullptr};
  ASSERT_EQ(0, nsgireg(&hdl, &r, &dat, gd, gbu)) << hdl;
  ASSERT_NE(nullptr, hdl);
  EXPECT_EQ(NSGIRES_PERSISTENT, hdl->res_nsgihdl[0].state_nsgires);
  std::string cmd = take_report(reports[0]);
  // The first two numbers of dat give LOAD and MAXLOAD. The next test, also persistent but with 1
  // and 0 as the last two numbers, gets FLAGS=2 and SHUTDOWN_NOTIFY=ON; 0 and 1 here turn the
  // notification off and make it 3.
  EXPECT_NE(std::string::npos, cmd.find("(LOAD=2)(MAXLOAD=8)(SHUTDOWN_NOTIFY=OFF)(FLAGS=3)")) << cmd;
  char text[NLUID_TEXT_SIZE];
  nluits(&hdl->servid_nsgihdl[0], text);
  EXPECT_STREQ(kSid, text);

  ASSERT_EQ(0, nsgirld(&hdl, 5));
  cmd = take_report(reports[0]);
  EXPECT_NE(std::string::npos, cmd.find("(LOAD=5)(MAXLOAD=8)(SHUTDOWN_NOTIFY=OFF)(FLAGS=3)")) << cmd;
  // From the accept onwards the commands carry the identifier the listener assigned, no longer the
  // one made by this side.
  EXPECT_NE(std::string::npos, cmd.find(std::string("(SERVICE_ID=") + kSid + ")")) << cmd;

  ASSERT_EQ(0, nsgiunr(&hdl));
  // Withdrawing keeps the handle: the connection's context is cleared, the state is idle again,
  // and the quit flag does not stay set for later commands.
  ASSERT_NE(nullptr, hdl);
  EXPECT_EQ(NSGIRES_IDLE, hdl->res_nsgihdl[0].state_nsgires);
  EXPECT_EQ(nullptr, hdl->cxd_nsgihdl[0].nscxdptr[NSCXD_CTX]);
  EXPECT_EQ(0u, hdl->flags_nsgihdl & NSGI_QUIT);
  cmd = take_report(reports[0]);
  EXPECT_EQ(0u, cmd.find("(CONNECT_DATA=(COMMAND=service_quit)(SERVICE=TUMBIX)")) << cmd;
  EXPECT_EQ(0, finish());
}

// Data from the listener on the persistent connection: the next command
// goes by a new call instead.
TEST_F(RegisterTest, PersistentConnectionWithListenerDataIsCalledAgain) {
  serve(
      [](int fd, int out) {
        std::string cmd = read_connect_data(fd);
        report(out, cmd);
        return send_accept_data(fd, std::string("(DESCRIPTION=(SERVICE_ID=") + kSid + "))") ? 0 : 1;
      },
      2);
  nsgirinf r = info(fake.address(), NSGI_PERSISTENT);
  nsgidat dat{1, 8, 1, 0, nullptr, nullptr};
  ASSERT_EQ(0, nsgireg(&hdl, &r, &dat, gd, gbu));
  EXPECT_NE(std::string::npos, take_report(reports[0]).find("(LOAD=1)"));
  // Sets by hand the event bit that stands for data from the listener, so the reload finds it
  // without the script having to send anything. The child turns to the second connection only once
  // the first has closed or fallen silent for five seconds.
  hdl->cxd_nsgihdl[0].nscxdsel = NSEV_INCOMING_SEND;
  ASSERT_EQ(0, nsgirld(&hdl, 4));
  std::string cmd = take_report(reports[0]);
  EXPECT_NE(std::string::npos, cmd.find("(LOAD=4)(MAXLOAD=8)(SHUTDOWN_NOTIFY=ON)(FLAGS=2)")) << cmd;
  EXPECT_EQ(NSGIRES_PERSISTENT, hdl->res_nsgihdl[0].state_nsgires);
  // Destroyed before finish(), because the child is still holding the second connection.
  nsgidsty(&hdl);
  EXPECT_EQ(0, finish());
}

TEST_F(RegisterTest, AddressWithoutParenthesisIsRefusedBeforeSending) {
  nsgirinf r = info("ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" +
                    std::to_string(fake.port) + ")");
  nsgidat dat{};
  EXPECT_EQ(NSGIE_BADADDR, nsgireg(&hdl, &r, &dat, gd, gbu));
  EXPECT_EQ(nullptr, hdl);
  struct pollfd p = {fake.fd, POLLIN, 0};
  // A listening socket polls readable when a connection is queued. No child is accepting here, so
  // a call made by mistake would still be waiting and be noticed.
  EXPECT_EQ(0, poll(&p, 1, 100)) << "a connection reached the listener";
}

TEST_F(RegisterTest, SetUpErrors) {
  struct Case {
    const char *name;
    std::string address;
    bool own, service, global;
    int32_t expect;
  } cases[] = {
      {"own address", fake.address(), false, true, true, NSGIE_NOOWNADDR},
      {"service", fake.address(), true, false, true, NSGIE_NOSERVICE},
      {"global", fake.address(), true, true, false, NSGIE_NOGLOBAL},
      {"unparsable address", "(ADDRESS=(PROTOCOL=tcp)", true, true, true, NSGIE_BADADDR},
  };
  // Each case spoils one input and leaves the others good, so the code returned can only come from
  // that input. The last address lacks its final closing parenthesis.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    nsgirinf r = info(c.address);
    if (!c.own) r.ownadr_nsgirinf = nullptr;
    if (!c.service) r.serv_nsgirinf = nullptr;
    nsgidat dat{};
    EXPECT_EQ(c.expect, nsgireg(&hdl, &r, &dat, gd, c.global ? gbu : nullptr));
    EXPECT_EQ(nullptr, hdl);
  }
  struct pollfd p = {fake.fd, POLLIN, 0};
  EXPECT_EQ(0, poll(&p, 1, 50)) << "a connection reached the listener";
  // The failed registrations left hdl null, which both calls report as a bad handle.
  EXPECT_EQ(NSGIE_BADHANDLE, nsgiunr(&hdl));
  EXPECT_EQ(NSGIE_BADHANDLE, nsgirld(&hdl, 1));
}

TEST_F(RegisterTest, SecondRegistrationInformationIsRefused) {
  serve(refuser(std::string("(DESCRIPTION=(SERVICE_ID=") + kSid + "))"));
  nsgirinf r = info(fake.address());
  nsgidat dat{};
  ASSERT_EQ(0, nsgireg(&hdl, &r, &dat, gd, gbu));
  // The handle already has its registration information, so passing it again fails, but unlike a
  // failed first registration this keeps the handle.
  EXPECT_EQ(NSGI_FAIL, nsgireg(&hdl, &r, nullptr, gd, gbu));
  EXPECT_NE(nullptr, hdl);
  EXPECT_EQ(0, finish());
}

// Every allocation that fails ends the call with 1405 and no handle.
TEST_F(RegisterTest, AllocationFailuresLeaveNoHandle) {
  const std::string closed = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" +
                             std::to_string(testsupport::loopback_closed_port()) + "))";
  int nomem = 0;
  for (uint32_t n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    nsgirinf r = info(closed);
    nsgidat dat{0, 1, 1, 0, pidinfo, display};
    // Armed only after info() has run, so the count starts with the registration call, and
    // disarmed before the checks so that nothing later is hit.
    slallocfailnth(n);
    int32_t rc = nsgireg(&hdl, &r, &dat, gd, gbu);
    slallocfailnth(0);
    EXPECT_EQ(nullptr, hdl);
    if (rc == NSGIE_NOMEM) ++nomem;
    else EXPECT_TRUE(rc == NSGI_NOADDR || rc == NSGI_FAIL) << rc;
  }
  // At least 8 of the 12 runs must end in NSGIE_NOMEM. The rest may return NSGI_NOADDR, as the
  // closed port gives without any allocation failure, or NSGI_FAIL.
  EXPECT_GE(nomem, 8);
}

// Without a handle the debug command goes through a one-off handle with a
// session global of its own, gone again afterwards.
TEST_F(RegisterTest, DebugWithoutHandleUsesItsOwnGlobal) {
  serve(refuser("(DESCRIPTION=(ERR=0))"));
  nsgbl *list = static_cast<nsgbl *>(gd->nlsgdns);
  ASSERT_NE(nullptr, list);
  // The number of session globals is compared after the successful call and again after the two
  // refused ones, so a one-off global left behind on any of these paths would show.
  const int32_t globals = list->nsgblucn;
  ASSERT_EQ(0, nsgidbg(&hdl, fake.address().c_str(), gd));
  EXPECT_EQ(nullptr, hdl);
  EXPECT_EQ(globals, list->nsgblucn);
  std::string cmd = take_report(reports[0]);
  EXPECT_EQ(0u, cmd.find("(CONNECT_DATA=(COMMAND=debug)(SERVICE=debug)(SERVICE_ID=")) << cmd;
  EXPECT_NE(std::string::npos, cmd.find(")(CLASS=DEBUG))")) << cmd;
  EXPECT_EQ(0, finish());
  EXPECT_EQ(NSGIE_NOGLOBAL, nsgidbg(&hdl, fake.address().c_str(), nullptr));
  EXPECT_EQ(NSGIE_BADADDR, nsgidbg(&hdl, "no-parenthesis", gd));
  EXPECT_EQ(globals, list->nsgblucn);
}

TEST_F(RegisterTest, DebugOnAHandleKeepsItsFlags) {
  serve(refuser(std::string("(DESCRIPTION=(SERVICE_ID=") + kSid + "))"), 2);
  nsgirinf r = info(fake.address());
  nsgidat dat{};
  ASSERT_EQ(0, nsgireg(&hdl, &r, &dat, gd, gbu));
  // Takes the registration's command out of the pipe, so the next report read is the debug
  // command.
  take_report(reports[0]);
  // With a handle, neither address nor global is passed: the command goes to the registered
  // listener and names the handle's service, TUMBIX, where the one-off form says debug.
  ASSERT_EQ(0, nsgidbg(&hdl, nullptr, nullptr));
  ASSERT_NE(nullptr, hdl);
  EXPECT_EQ(0, hdl->flags_nsgihdl);
  EXPECT_EQ(0u, take_report(reports[0]).find("(CONNECT_DATA=(COMMAND=debug)(SERVICE=TUMBIX)"));
  EXPECT_EQ(0, finish());
}

// A non-blocking registration is completed by the event layer's report.
TEST_F(RegisterTest, NonBlockingCallCompletes) {
  serve(refuser(std::string("(DESCRIPTION=(SERVICE_ID=") + kSid + ")(TIMEOUT=7))"));
  nsgirinf r = info(fake.address(), NSGI_NOBLOCK);
  nsgidat dat{};
  ASSERT_EQ(0, nsgireg(&hdl, &r, &dat, gd, gbu));
  ASSERT_NE(nullptr, hdl);
  nscxd *cxd = &hdl->cxd_nsgihdl[0];
  // The call has returned 0 although the listener's answer has not been processed. The identifier
  // and time-out are checked only after nsgicomp.
  ASSERT_EQ(NSGIRES_CALLING, hdl->res_nsgihdl[0].state_nsgires);
  {
    // A command while the call is under way is refused and keeps the handle.
    EXPECT_EQ(NSGIE_PENDING, nsgirld(&hdl, 1));
    ASSERT_NE(nullptr, hdl);
    bool done = false;
    // With nothing ready each round sleeps 10 ms, so 500 rounds allow the call about five seconds
    // before the test gives up.
    for (int round = 0; round < 500 && !done; ++round) {
      nscxd **ready = nullptr;
      int32_t n = 0;
      nsres err{};
      ASSERT_EQ(0, nsevwait(gbu, &ready, &n, 1, &err)) << err.nsresns;
      if (n == 0) usleep(10000);
      for (int32_t k = 0; k < n; ++k)
        if (ready[k] == cxd && (cxd->nscxdsel & NSEV_CALL_COMPLETE) != 0) done = true;
    }
    ASSERT_TRUE(done);
    // The event only announces that the call is complete; nsgicomp then takes in the reply, which
    // moves the state from calling to idle and stores the time-out of 7 and the assigned
    // identifier.
    EXPECT_EQ(0, nsgicomp(cxd));
  }
  EXPECT_EQ(NSGIRES_IDLE, hdl->res_nsgihdl[0].state_nsgires);
  EXPECT_EQ(7, hdl->timeout_nsgihdl);
  char text[NLUID_TEXT_SIZE];
  nluits(&hdl->servid_nsgihdl[0], text);
  EXPECT_STREQ(kSid, text);
  EXPECT_EQ(0, finish());
}

}  // namespace
