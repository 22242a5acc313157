// The security services framework over the rows of this program: the set
// up of a connection, the negotiation between a client and a server
// context (synchronous over a socket pair, asynchronous step by step),
// control requests, banners, saved contexts and the security global. The
// framework starts the process's network global context, so every case
// runs in a child process.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "core/child_check.h"
#include "network/security/common/security_trace.h"
#include "network/security/supervisor/supervisor.h"
#include "network/security_rows/test_rows.h"

namespace {

using rowtest::rows;

// A connected pair of stream sockets; a receive waits at most 5 seconds.
struct Pair {
  // Starting at -1 lets the destructor tell an end that was never opened from descriptor 0, which
  // is a valid one.
  int fd[2] = {-1, -1};
  Pair() {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0) return;
    timeval tv{5, 0};
    // With the limit, a read whose peer never writes returns -1 instead of blocking, so a broken
    // negotiation ends in an error and the join in negotiate() still returns.
    for (int f : fd) setsockopt(f, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  // The contexts hold pointers to the elements of fd, not copies of the descriptors, so a Pair has
  // to outlive the use of its contexts.
  ~Pair() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
};

// The handle is the pointer given to nainit, here the address of one element of Pair::fd. A failed
// write comes back as -1 and a short one as the count written.
int32_t sock_send(void *h, const void *buf, size_t len) {
  return static_cast<int32_t>(write(*static_cast<int *>(h), buf, len));
}

// Passes on what read answers: 0 once the peer has closed its end, -1 on an error or when the
// receive limit runs out.
int32_t sock_receive(void *h, void *buf, size_t max) {
  return static_cast<int32_t>(read(*static_cast<int *>(h), buf, max));
}

// Sends go nowhere; receives fail.
int32_t drop_send(void *, const void *, size_t len) { return static_cast<int32_t>(len); }
// A context with this callback can finish only a negotiation that needs no reply, so a success
// also shows that nothing was read.
int32_t no_receive(void *, void *, size_t) { return -1; }

// The struct is a plain local, so nainfoini has to fill it before one field is changed. Mode 0
// names no mode; the first test shows that it ends up as NA_MODE_SYNC.
naconinfo info_with(uint32_t mode) {
  naconinfo info;
  nainfoini(&info);
  info.mode_naconinfo = mode;
  return info;
}

// A client context that reaches no peer.
nactx *lone_client(naconinfo info) {
  // The info is this function's own copy and ends with the call, so the context cannot lean on its
  // address. The null handle is fine because both callbacks ignore it.
  nactx *ctx = nullptr;
  int32_t err = nainit(NA_ROLE_CLIENT, 0, nullptr, drop_send, no_receive, &info, &ctx);
  return err == 0 ? ctx : nullptr;
}

TEST(SecurityFramework, ConnectionModes) {
  expect_in_child([] {
    struct Case {
      uint32_t mode;
      int32_t error;
      uint32_t in_force;
    } cases[] = {
        {0, 0, NA_MODE_SYNC},
        {NA_MODE_SYNC, 0, NA_MODE_SYNC},
        {NA_MODE_ASYNC, 0, NA_MODE_ASYNC},
        {5, NAE_BAD_MODE, 0},
    };
    for (const Case &c : cases) {
      // Each case gets a fresh info and context, so no mode carries over from the case before.
      naconinfo info = info_with(c.mode);
      // The pointer starts as a non-null dummy, so the null check after the refused mode 5 proves
      // that nainit cleared it.
      nactx *ctx = reinterpret_cast<nactx *>(1);
      CHILD_CHECK(nainit(NA_ROLE_CLIENT, 0, nullptr, drop_send, no_receive, &info, &ctx) ==
                  c.error);
      if (c.error != 0) {
        CHILD_CHECK(ctx == nullptr);
        continue;
      }
      CHILD_CHECK(ctx->progress_nactx == NACTX_PROGRESS_READY);
      naconinfo out;
      CHILD_CHECK(nagetctxinfo(ctx, &out) == 0);
      // Mode 0 is reported back as NA_MODE_SYNC: the context tells the mode in force, not the one
      // asked for.
      CHILD_CHECK(out.mode_naconinfo == c.in_force);
      CHILD_CHECK(nadisc(&ctx) == 0);
      CHILD_CHECK(ctx == nullptr);
    }
    // Every context gave its use of the global context back.
    CHILD_CHECK(nlstdgbl.nlsgdctl == 0);
  });
}

TEST(SecurityFramework, ServiceLevelsComeFromEachInit) {
  expect_in_child([] {
    // The rows are global, but this runs in the child's own copy of the process, so the settings
    // need no reset afterwards.
    rows.toy[NA_SVC_ENCRYPTION].wanted = 1;
    rows.toy[NA_SVC_CHECKSUM].required = 1;
    nactx *ctx = lone_client(info_with(0));
    CHILD_CHECK(ctx != nullptr);
    CHILD_CHECK(ctx->svccount_nactx == nasvcnum);
    // Pairs of service id and level in the order of the nasvcs rows: supervisor, authentication,
    // encryption, checksumming. A service that asks for nothing gets 1, the wanted encryption 2
    // and the required checksumming 3.
    const nasvclevel want[] = {{4, 1}, {1, 1}, {2, 2}, {3, 3}};
    CHILD_CHECK(memcmp(ctx->svclist_nactx, want, sizeof want) == 0);
    naconinfo out;
    nagetctxinfo(ctx, &out);
    // Only one service wants and only one requires, and that is enough to set the flag for the
    // whole context.
    CHILD_CHECK(out.wanted_naconinfo == 1 && out.required_naconinfo == 1);
    nadisc(&ctx);
  });
}

TEST(SecurityFramework, DisabledConnections) {
  expect_in_child([] {
    // Nothing required: naconnect answers 0 and the context is gone.
    naconinfo off = info_with(0);
    // The context below is set up with an enabled info; this one is handed to naconnect, so the
    // disabling is first seen there.
    off.disabled_naconinfo = 1;
    nactx *ctx = lone_client(info_with(0));
    CHILD_CHECK(ctx != nullptr);
    CHILD_CHECK(naconnect(&ctx, &off) == 0);
    // The answer 0 does not mean that there is a context: a caller has to test the pointer too
    // before using it.
    CHILD_CHECK(ctx == nullptr);
    // One disconnect shows that naconnect shut the services down itself, so no nadisc follows.
    CHILD_CHECK(rows.toy[NA_SVC_ENCRYPTION].disconnects == 1);

    // A required service: nainit or naconnect refuse.
    rows.toy[NA_SVC_AUTHENTICATION].required = 1;
    ctx = reinterpret_cast<nactx *>(1);
    // Here the info says disabled from the start, so the conflict with the required service shows
    // during set up.
    CHILD_CHECK(nainit(NA_ROLE_CLIENT, 0, nullptr, drop_send, no_receive, &off, &ctx) ==
                NAE_DISABLED_INIT);
    CHILD_CHECK(ctx == nullptr);
    ctx = lone_client(info_with(0));
    CHILD_CHECK(ctx != nullptr);
    // The same conflict found later: nainit passed with an enabled info, and naconnect refuses and
    // releases the context.
    CHILD_CHECK(naconnect(&ctx, &off) == NAE_DISABLED_CONNECT);
    CHILD_CHECK(ctx == nullptr);
    // The refused paths are counted as well: had one of them kept its use of the global context,
    // this would not be 0.
    CHILD_CHECK(nlstdgbl.nlsgdctl == 0);
    CHILD_CHECK(nlstdgbl.na_nlstdgd == nullptr);
  });
}

// Client and server over a socket pair; the server runs in a thread.
struct Negotiated {
  nactx *client = nullptr;
  nactx *server = nullptr;
  // Both errors start at -1, so a side whose naconnect never ran cannot be taken for a success,
  // which is 0.
  int32_t client_err = -1;
  int32_t server_err = -1;
};

// Sets up both contexts on the calling thread with default infos, then connects them with the
// infos given. The results stay in n, whose contexts the caller has to release when they are not
// null.
void negotiate(Pair &p, Negotiated &n, naconinfo cinfo, naconinfo sinfo) {
  naconinfo ci = info_with(0), si = info_with(0);
  CHILD_CHECK(nainit(NA_ROLE_CLIENT, 0, &p.fd[0], sock_send, sock_receive, &ci, &n.client) == 0);
  CHILD_CHECK(nainit(NA_ROLE_SERVER, 0, &p.fd[1], sock_send, sock_receive, &si, &n.server) == 0);
  // A synchronous naconnect waits for the other side's packet, so the two calls have to run at the
  // same time; one after the other on one thread, the first would wait until its receive limit.
  std::thread server([&] { n.server_err = naconnect(&n.server, &sinfo); });
  n.client_err = naconnect(&n.client, &cinfo);
  // The join comes before server_err is read and before the references caught by the lambda go out
  // of scope.
  server.join();
}

TEST(SecurityFramework, ASynchronousNegotiationRunsEveryService) {
  expect_in_child([] {
    // Makes the encryption toy's init hang a crypto record on each context, which the in-use check
    // at the end depends on.
    rows.toy[NA_SVC_ENCRYPTION].active = true;
    Pair p;
    Negotiated n;
    negotiate(p, n, info_with(0), info_with(0));
    CHILD_CHECK(n.client_err == 0);
    CHILD_CHECK(n.server_err == 0);
    CHILD_CHECK(n.client != nullptr && n.server != nullptr);
    // Both sides know the same connection id, and nothing is absent.
    CHILD_CHECK(memcmp(n.client->conid_nactx, n.server->conid_nactx, 8) == 0);
    CHILD_CHECK(n.server->absent_count_nactx == 0);
    // One packet each way: the client's first, the server's reply.
    CHILD_CHECK(n.client->round_nactx == 3);
    CHILD_CHECK(n.server->round_nactx == 2);
    // Both sides run in this process and share the counters. The one client calls each connect
    // operation twice, the server once, and both complete, so completes is 1 + 1 = 2.
    for (int id = 1; id <= 3; ++id) {
      CHILD_CHECK(rows.toy[id].client_connects == 2);
      CHILD_CHECK(rows.toy[id].server_connects == 1);
      CHILD_CHECK(rows.toy[id].completes == 2);
    }
    // Encryption is active: the connection is in use on both sides.
    naconinfo out;
    nagetctxinfo(n.client, &out);
    CHILD_CHECK(out.inuse_naconinfo == 1);
    nadisc(&n.client);
    nadisc(&n.server);
    CHILD_CHECK(nlstdgbl.nlsgdctl == 0);
  });
}

TEST(SecurityFramework, AnAsynchronousNegotiationTakesOneStepPerCall) {
  expect_in_child([] {
    // One thread plays both sides here, since each call does a single step and returns.
    Pair p;
    naconinfo ci = info_with(NA_MODE_ASYNC), si = info_with(NA_MODE_ASYNC);
    nactx *client = nullptr, *server = nullptr;
    CHILD_CHECK(nainit(NA_ROLE_CLIENT, 0, &p.fd[0], sock_send, sock_receive, &ci, &client) == 0);
    CHILD_CHECK(nainit(NA_ROLE_SERVER, 0, &p.fd[1], sock_send, sock_receive, &si, &server) == 0);
    // The order of the five calls matters: a receiving step reads from a blocking socket, so the
    // other side has to have sent first, or the call would wait out the receive limit.
    // NAE_IN_PROGRESS asks for another call and leaves the context in place.
    CHILD_CHECK(naconnect(&client, nullptr) == NAE_IN_PROGRESS);  // sent
    CHILD_CHECK(naconnect(&server, nullptr) == NAE_IN_PROGRESS);  // received
    CHILD_CHECK(naconnect(&server, nullptr) == 0);                // replied, done
    CHILD_CHECK(naconnect(&client, nullptr) == NAE_IN_PROGRESS);  // received
    CHILD_CHECK(naconnect(&client, nullptr) == 0);                // done
    CHILD_CHECK(client != nullptr && server != nullptr);
    CHILD_CHECK(memcmp(client->conid_nactx, server->conid_nactx, 8) == 0);
    // One completion for each side, as in the synchronous case.
    CHILD_CHECK(rows.toy[NA_SVC_CHECKSUM].completes == 2);
    nadisc(&client);
    nadisc(&server);
  });
}

TEST(SecurityFramework, APeersInternalErrorEndsTheNegotiation) {
  expect_in_child([] {
    // The client's checksum service reports an internal error in its
    // block: the client fails with it, the server sees 12676.
    rows.toy[NA_SVC_CHECKSUM].status = 2510;
    Pair p;
    Negotiated n;
    negotiate(p, n, info_with(0), info_with(0));
    CHILD_CHECK(n.client_err == NAE_INTERNAL);
    CHILD_CHECK(n.server_err == NAE_CLIENT_INTERNAL);
    // naconnect has released both contexts on failure, so calling nadisc here would have nothing
    // to work on.
    CHILD_CHECK(n.client == nullptr && n.server == nullptr);
    CHILD_CHECK(nlstdgbl.nlsgdctl == 0);
  });
}

// Without a supervisor on the other side a client needs no reply: all
// three services are done after its first packet.
nactx *connected_without_supervisor() {
  // Returns a connected context that the caller has to release with nadisc. It goes through
  // lone_client, so any attempt to read a reply would fail.
  naconinfo peer = info_with(0);
  peer.nosupervisor_naconinfo = 1;
  nactx *ctx = lone_client(info_with(0));
  CHILD_CHECK(ctx != nullptr);
  CHILD_CHECK(naconnect(&ctx, &peer) == 0);
  CHILD_CHECK(ctx != nullptr);
  CHILD_CHECK(ctx->active_count_nactx == 3);
  // The position matters to the banner test, where the first active service is the one left out.
  CHILD_CHECK(ctx->active_nactx[0]->id_nasvc == NA_SVC_AUTHENTICATION);
  return ctx;
}

TEST(SecurityFramework, ControlRequests) {
  expect_in_child([] {
    nactx *ctx = connected_without_supervisor();
    // Outside 1-5: refused before any service is asked.
    CHILD_CHECK(nacontrol(ctx, NA_SVC_ALL, 6) == NAE_BAD_REQUEST);
    CHILD_CHECK(nacontrol(ctx, NA_SVC_ALL, 0) == NAE_BAD_REQUEST);
    CHILD_CHECK(rows.toy[NA_SVC_ENCRYPTION].controls == 0);
    // To all: encryption and checksumming are asked, then authentication's
    // missing control operation shows.
    CHILD_CHECK(nacontrol(ctx, NA_SVC_ALL, 3) == NAE_NOT_SUPPORTED);
    CHILD_CHECK(rows.toy[NA_SVC_ENCRYPTION].requests == std::vector<int32_t>{3});
    CHILD_CHECK(rows.toy[NA_SVC_CHECKSUM].requests == std::vector<int32_t>{3});
    // To one.
    CHILD_CHECK(nacontrol(ctx, NA_SVC_CHECKSUM, 5) == 0);
    // The toy appends each request, so the 3 sent to all stays in front of the 5 sent to this
    // service alone.
    CHILD_CHECK(rows.toy[NA_SVC_CHECKSUM].requests == (std::vector<int32_t>{3, 5}));
    CHILD_CHECK(nacontrol(ctx, NA_SVC_AUTHENTICATION, 3) == NAE_NOT_SUPPORTED);
    // The supervisor has a row in nasvcs and no control operation either, yet the answer differs
    // from authentication's.
    CHILD_CHECK(nacontrol(ctx, NA_SVC_SUPERVISOR, 3) == NAE_NO_SUCH_SERVICE);
    // Request 4 takes the new transport handle first.
    int handle = 0;
    CHILD_CHECK(nacontrol(ctx, NA_SVC_ENCRYPTION, 4, &handle) == 0);
    // The address itself is kept, not the int behind it, so a handle has to live as long as the
    // context may use it.
    CHILD_CHECK(ctx->nacom_nactx->handle_nacomctx == &handle);
    nadisc(&ctx);
  });
}

// Handles are numbered from 1, because naba_register takes a 0 as a refusal.
uint32_t next_handle = 0;
std::vector<std::string> banners;
// Copies the text by its length, so the banner needs neither a terminator nor to outlive the call.
uint32_t keep_banner(void *, const char *text, size_t len) {
  banners.emplace_back(text, len);
  return ++next_handle;
}
uint32_t refuse_banner(void *, const char *, size_t) { return 0; }

TEST(SecurityFramework, BannersOfTheActiveServicesButTheFirst) {
  expect_in_child([] {
    rows.toy[NA_SVC_ENCRYPTION].adapter = "toy";
    nactx *ctx = connected_without_supervisor();
    uint32_t most = 0;
    CHILD_CHECK(nabagmn(ctx, &most) == 0);
    // An upper bound for sizing the array of handles: 6 leaves room for a service and an adapter
    // banner for each of the three active services.
    CHILD_CHECK(most == 6);
    uint32_t handles[6] = {};
    uint32_t count = 0;
    CHILD_CHECK(naba_register(ctx, keep_banner, nullptr, handles, &count) == 0);
    // Only 3 of the 6 places are used: encryption gives a service and an adapter banner,
    // checksumming has no adapter name and gives one, and authentication comes first and gives
    // none.
    CHILD_CHECK(count == 3);
    CHILD_CHECK(handles[0] == 1 && handles[2] == 3);
    // Made from the toy's info answer, its default release NA_RELEASE and status 0. The adapter
    // line differs because adinfo reports its own release and a beta status.
    const std::string version = " for Linux: Version 8.0.5.0.0 - Production";
    CHILD_CHECK(banners.size() == 3);
    CHILD_CHECK(banners[0] == "Quorvane/Network Security: encryption service" + version);
    CHILD_CHECK(banners[1] ==
                "Quorvane/Network Security: toy encryption service adapter for Linux: Version "
                "1.0.2.0.0 - Beta");
    CHILD_CHECK(banners[2] == "Quorvane/Network Security: crypto-checksumming service" + version);
    CHILD_CHECK(naba_register(ctx, refuse_banner, nullptr, handles, &count) ==
                NAE_BANNER_REFUSED);
    nadisc(&ctx);
  });
}

TEST(SecurityFramework, SavedContextsHaveTheirOwnKeyAndName) {
  expect_in_child([] {
    naconinfo info = info_with(0);
    char proto[] = "tcp";
    info.protocol_naconinfo = proto;
    info.protocol_len_naconinfo = 3;
    nactx *ctx = lone_client(info);
    CHILD_CHECK(ctx != nullptr);
    // The context keeps the name in a buffer of its own and clears the caller's pointer, so the
    // caller's array is not needed after nainit.
    CHILD_CHECK(ctx->info_nactx.protocol_naconinfo == nullptr);
    CHILD_CHECK(std::string(ctx->protocol_nactx, ctx->protocol_len_nactx) == "tcp");
    naconinfo peer = info_with(0);
    peer.nosupervisor_naconinfo = 1;
    CHILD_CHECK(naconnect(&ctx, &peer) == 0);
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CHILD_CHECK(nassky(ctx, key, 8) == 0);
    // These two belong together: what alloc hands out in nasvctx goes back through release in
    // nafrctx.
    auto alloc = [](void *, size_t n) -> void * { return malloc(n); };
    auto release = [](void *, void *p) { free(p); };
    // Nobody saves anything: no copy.
    nactx *saved = reinterpret_cast<nactx *>(1);
    CHILD_CHECK(nasvctx(ctx, alloc, release, nullptr, &saved) == 0);
    CHILD_CHECK(saved == nullptr);
    // The service was asked even though no copy came of it; its answer decides whether one is
    // made.
    CHILD_CHECK(rows.toy[NA_SVC_CHECKSUM].saves_called == 1);
    // A single service with something to save is enough to get a copy.
    rows.toy[NA_SVC_AUTHENTICATION].saves = true;
    CHILD_CHECK(nasvctx(ctx, alloc, release, nullptr, &saved) == 0);
    CHILD_CHECK(saved != nullptr);
    // The copy has no links to the globals, the transport or the service levels, which stay with
    // the live context.
    CHILD_CHECK(saved->gd_nactx == nullptr && saved->gbl_nactx == nullptr);
    CHILD_CHECK(saved->nacom_nactx == nullptr && saved->svclist_nactx == nullptr);
    // A different address with equal bytes shows a real copy, so releasing one context leaves the
    // other's key alone.
    CHILD_CHECK(saved->key_nactx != ctx->key_nactx);
    CHILD_CHECK(memcmp(saved->key_nactx, ctx->key_nactx, 8) == 0);
    CHILD_CHECK(saved->protocol_nactx != ctx->protocol_nactx);
    // Read without a length, so the saved name has to end in a zero byte.
    CHILD_CHECK(std::string(saved->protocol_nactx) == "tcp");
    // Freeing a saved context needs the live one as well, so this comes before nadisc.
    CHILD_CHECK(nafrctx(ctx, release, nullptr, &saved) == 0);
    CHILD_CHECK(saved == nullptr);
    // Encryption is asked to free its part although only authentication reported one, so a free
    // operation must cope with having saved nothing.
    CHILD_CHECK(rows.toy[NA_SVC_ENCRYPTION].frees_called == 1);
    nadisc(&ctx);
  });
}

TEST(SecurityFramework, TheSecurityGlobalIsSharedAndReleasedWithItsLastUser) {
  expect_in_child([] {
    nactx *a = lone_client(info_with(0));
    nactx *b = lone_client(info_with(0));
    CHILD_CHECK(a != nullptr && b != nullptr);
    // Kept aside because a and b are cleared by nadisc. It may be read only while one of them
    // still uses the global.
    nagbl *gbl = a->gbl_nactx;
    CHILD_CHECK(gbl != nullptr && gbl == b->gbl_nactx);
    CHILD_CHECK(nlstdgbl.na_nlstdgd == gbl);
    CHILD_CHECK(gbl->users_nagbl == 2);
    CHILD_CHECK(gbl->trclevel_nagbl == 3);
    CHILD_CHECK(gbl->trccb_nagbl == natrcb);
    CHILD_CHECK(gbl->gd_nagbl == &nlstdgbl);
    CHILD_CHECK(nadisc(&a) == 0);
    CHILD_CHECK(gbl->users_nagbl == 1);
    CHILD_CHECK(nadisc(&b) == 0);
    // The pointer in the global context is checked instead of gbl, whose memory may no longer be
    // read after the last user has gone.
    CHILD_CHECK(nlstdgbl.na_nlstdgd == nullptr);
  });
}

}  // namespace
