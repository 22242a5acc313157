// The trace-collection hooks of a connection, the descriptor's address as
// a transport address, and message texts printed into the network log or
// collected into a record.
#include <gtest/gtest.h>

#include <string>

#include "core/child_check.h"
#include "network/common/diag/file_stream.h"
#include "network/common/messages/message_context.h"
#include "network/session/options/session_options.h"
#include "network/session/packets/packet_peer.h"
#include "support/child_wait.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "trace/items/cross_items.h"
#include "trace/process/facility_calls.h"

namespace {

class CollectionHooks : public PacketPeer {};

// Trace collection switched off in the process (EPC_DISABLED at
// registration): the hooks keep no item record and leave the items the
// connection already has. The switch is process-wide: a child.
TEST_F(CollectionHooks, CollectionOffKeepsTheContextsItems) {
  open_raw();
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("EPC_DISABLED", "TRUE", 1);
    uint32_t handle = 0;
    CHILD_CHECK(epc_init(EPC_VERSION, 1, 1, "V1", nullptr, nullptr, nullptr, 1, 0, 0, 0, 0, 0,
                         &handle) == EPC_ST_DISABLED);
    ctx.nsctxcfi.nsctxcfi0 = 5;
    ctx.nsctxcfi.nsctxcfi1 = 6;
    nsepcGetCFI(&ctx);
    CHILD_CHECK(ctx.nsctxcfp == nullptr);
    CHILD_CHECK(ctx.nsctxcfi.nsctxcfi0 == 5u);
    nsepcSetCFI(&ctx);
    CHILD_CHECK(ctx.nsctxcfp == nullptr);
    CHILD_CHECK(ctx.nsctxcfi.nsctxcfi1 == 6u);
    // The connection still gets an identifier of its own.
    const uint8_t zero[8] = {};
    nsepcIniCFI(&ctx);
    CHILD_CHECK(memcmp(ctx.nsctxcid, zero, sizeof zero) != 0);
    _exit(0);
  }
  EXPECT_EQ(0, testsupport::wait_child_for(pid, 20));
}

// With collection on, the hooks read the process's items 1 and 2 and set
// them from what the peer sent, through the address trace collection
// hands back.
TEST_F(CollectionHooks, ItemsComeFromAndGoToTheProcess) {
  open_raw();
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    uint32_t *items = nullptr;
    CHILD_CHECK(epc_cf_value(EPC_VERSION, 1, 11, 0, &items) == 0);
    items[1] = 12;
    nsepcGetCFI(&ctx);
    CHILD_CHECK(ctx.nsctxcfp == items);
    CHILD_CHECK(ctx.nsctxcfi.nsctxcfi0 == 11u && ctx.nsctxcfi.nsctxcfi1 == 12u);
    ctx.nsctxcfi.nsctxcfi0 = 21;
    ctx.nsctxcfi.nsctxcfi1 = 22;
    nsepcSetCFI(&ctx);
    CHILD_CHECK(items[0] == 21u && items[1] == 22u);
    _exit(0);
  }
  EXPECT_EQ(0, testsupport::wait_child_for(pid, 20));
}

TEST_F(CollectionHooks, SendFailureIsASendError) {
  open_raw();
  ASSERT_EQ(0, raw_fault(NTR_ON_WRITE, NTR_FAULT_EAGAIN, 1));
  EXPECT_EQ(-1, nsepcSndCFI(&ctx));
  EXPECT_EQ(NSOP_SEND, res.nsresop);
  EXPECT_EQ(NSE_WOULDBLOCK, res.nsresns);
  EXPECT_EQ(NSE_TRANSPORT, res.nsresns2);
}

TEST_F(CollectionHooks, DescriptorAddressToTransportAddress) {
  init_context(2048);
  const std::string good = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1521))";
  nscnd desc{static_cast<uint32_t>(good.size()), static_cast<uint32_t>(good.size()),
             reinterpret_cast<uint8_t *>(const_cast<char *>(good.data()))};
  ntaddr addr{};
  ASSERT_EQ(0, nsc2addr(&ctx.nsctxgbd, &desc, &addr, &res));
  EXPECT_EQ(0x01, addr.ntaddinf & 0x01);
  EXPECT_EQ(htons(1521), addr.ntaddu.ntaddutcp.nttadport);
  const std::string bad = "(ADDRESS=(PROTOCOL=nosuch))";
  nscnd bdesc{static_cast<uint32_t>(bad.size()), static_cast<uint32_t>(bad.size()),
              reinterpret_cast<uint8_t *>(const_cast<char *>(bad.data()))};
  EXPECT_EQ(-1, nsc2addr(&ctx.nsctxgbd, &bdesc, &addr, &res));
  EXPECT_EQ(NSE_ADAPTER_BASE + res.nsresnt[0], res.nsresns);
  EXPECT_EQ(NSE_TRANSPORT, res.nsresns2);
}

// A global context of its own with the trace texts' message file and a
// log file.
struct Logged {
  testsupport::temp_dir dir;
  testsupport::FileStream log;
  nlemcx *mcx = nullptr;
  nlstdgd gd{};
  Logged() : log(dir.path().string(), "net.log", 0, 0) {
    EXPECT_EQ(0, nleminz(nullptr, &mcx, nullptr, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(0, nlemfireg(nullptr, mcx, 35, "NETWORK", 7, "NLT", 3));
    gd.nlsgdnec = mcx;
    gd.nlsgdnls = log.h;
  }
  ~Logged() { nlemdestroy(nullptr, &mcx); }
};

TEST(MessagePrint, CollectsOrLogs) {
  Logged l;
  char area[64] = "so far: ";
  nsmgfcol col{NSMGF_COLLECT, area, sizeof area, 8};
  nsmgfprintf(&l.gd, &col, 35, 1005, NSMGF_ENDNL, "NETWORK", "x", 5L);
  EXPECT_STREQ("so far: x = 5\n", area);
  EXPECT_EQ(14u, col.nsmgfcollen);
  // A full area keeps its end.
  char small[6] = "";
  nsmgfcol tight{NSMGF_COLLECT, small, sizeof small, 0};
  nsmgfprintf(&l.gd, &tight, 35, 1005, 0, "NETWORK", "long", 12345L);
  EXPECT_STREQ("long ", small);
  EXPECT_EQ(5u, tight.nsmgfcollen);
  // Without a collecting record the text goes to the log.
  nsmgfcol idle{0, area, sizeof area, 0};
  nsmgfprintf(&l.gd, &idle, 35, 1005, NSMGF_PREFIX | NSMGF_ADDNL, "NETWORK", "y", 7L);
  nsmgfprintf(&l.gd, nullptr, 35, 1005, 0, "NETWORK", "z", 8L);
  const std::string text = testsupport::slurp(l.log.path());
  EXPECT_NE(std::string::npos, text.find("y = 7\n")) << text;
  EXPECT_NE(std::string::npos, text.find("01005")) << text;
  EXPECT_NE(std::string::npos, text.find("z = 8")) << text;
  // A message the file does not have is printed as the text that says so,
  // never as a format for the arguments.
  char missing[128] = "";
  nsmgfcol miss{NSMGF_COLLECT, missing, sizeof missing, 0};
  nsmgfprintf(&l.gd, &miss, 35, 1999, 0, "NETWORK", "%s%s%s");
  EXPECT_NE(nullptr, strstr(missing, "1999")) << missing;
  // Neither a log nor a record: nothing happens.
  l.gd.nlsgdnls = nullptr;
  nsmgfprintf(&l.gd, nullptr, 35, 1005, 0, "NETWORK", "w", 9L);
}

}  // namespace
