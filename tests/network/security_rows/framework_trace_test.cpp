// The framework's trace lines on a trace file hung in the process's
// network global context (in a child process): the round counter, each
// service's banner, and failures with their numbers.
#include <gtest/gtest.h>

#include <string>

#include "core/child_check.h"
#include "network/common/trace/trace_support.h"
#include "network/security/services/services.h"
#include "network/security_rows/test_rows.h"

namespace {

using tracetest::TraceFile;
using tracetest::TraceTest;

int32_t drop_send(void *, const void *, size_t len) { return static_cast<int32_t>(len); }
int32_t no_receive(void *, void *, size_t) { return -1; }

class FrameworkTrace : public TraceTest {};

TEST_F(FrameworkTrace, SetUpNegotiationAndFailuresAreTraced) {
  TraceFile f(dir_.path().string(), "na.trc");
  expect_in_child([&] {
    nlstdgd *hold = nullptr;
    nlstdini(&hold);
    hold->nlsgdnec = mc_;
    nldtcx *cx = make(f, "support");
    CHILD_CHECK(cx != nullptr);
    hold->nlsgdntc = cx;
    auto has = [&](const std::string &line) { return f.text().find(line) != std::string::npos; };

    naconinfo info;
    nainfoini(&info);
    info.mode_naconinfo = 5;
    nactx *ctx = nullptr;
    CHILD_CHECK(nainit(NA_ROLE_CLIENT, 0, nullptr, drop_send, no_receive, &info, &ctx) ==
                NAE_BAD_MODE);
    CHILD_CHECK(has("nainit: invalid connection mode: 0x5\n"));
    CHILD_CHECK(has("nainit: failed with error 12695\n"));

    // A client whose peer has no supervisor is done after its first packet.
    info.mode_naconinfo = 0;
    CHILD_CHECK(nainit(NA_ROLE_CLIENT, 0, nullptr, drop_send, no_receive, &info, &ctx) == 0);
    naconinfo peer;
    nainfoini(&peer);
    peer.nosupervisor_naconinfo = 1;
    CHILD_CHECK(naconnect(&ctx, &peer) == 0);
    CHILD_CHECK(has("naconnect: >>>>>>> PASS: 0\n"));
    CHILD_CHECK(has("naconnect: no supervisor available on the other side - disabling\n"));
    CHILD_CHECK(has("naconnect: Quorvane/Network Security: encryption service for Linux: "
                    "Version 8.0.5.0.0 - Production\n"));
    CHILD_CHECK(has("nacomsn: Version transmitted: "));
    CHILD_CHECK(nacontrol(ctx, NA_SVC_SUPERVISOR, 3) == NAE_NO_SUCH_SERVICE);
    CHILD_CHECK(has("nacontrol: failed with error 12677\n"));
    // An answer of "no control operation" is no failure.
    CHILD_CHECK(nacontrol(ctx, NA_SVC_AUTHENTICATION, 3) == NAE_NOT_SUPPORTED);
    CHILD_CHECK(!has("failed with error 12630"));
    CHILD_CHECK(nadisc(&ctx) == 0);
    CHILD_CHECK(has("nadisc: exit\n"));
    hold->nlsgdntc = nullptr;
    nlepe e{};
    nldtdestroy(&e, &cx);
  });
}

}  // namespace
