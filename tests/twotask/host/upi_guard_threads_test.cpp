// The connection guard of a threaded logon: a second thread that enters a
// host while another thread's call is under way is refused with 24302 when
// the logon asked for that, and the holder's call completes undisturbed.
#include <gtest/gtest.h>
#include <string.h>
#include <time.h>

#include <thread>

#include "callif/heaps/heaps.h"
#include "testbed/standin/standin_fixture.h"
#include "twotask/host/upi.h"

namespace standintest {
namespace {

using UpiGuard = StandinSuite;

TEST_F(UpiGuard, ASecondThreadOnABusyGuardedHostGets24302) {
  EXPECT_EQ(0, in_child(*home, [] {
    SI_CHECK(kpummModeInit(KPUMM_THREADED) == 0 && kpummtsf() != 0, 1);
    setenv("TUMBIX_STANDIN", "--level 3 --slow 400", 1);
    alignas(16) uint8_t area[MORVEX_HDA_SIZE];
    hstdef *h = upiinh(area);
    // A threaded process needs the caller's own host context.
    SI_CHECK(upilog(nullptr, "scott", -1, "tiger", -1, nullptr, 0, 0, 0x8) == 24301, 2);
    SI_CHECK(upilog(h, "scott", -1, "tiger", -1, nullptr, 0, 0, 0x8) == 0, 3);
    hstex1 *ext = h->hsteun.hstext;
    SI_CHECK((ext->hx1flg & 0xE) == 0xE, 4);
    int32_t first = -1;
    std::thread holder([&] {
      char text[80];
      first = upiver(h, text, sizeof text);
    });
    // Wait (bounded) until the holder is inside its slow call.
    struct timespec nap = {0, 5000000L};
    for (int i = 0; i < 1000 && __atomic_load_n(&ext->hx1mxcn[2], __ATOMIC_ACQUIRE) == 0; ++i)
      nanosleep(&nap, nullptr);
    char text[80];
    const int32_t second = upiver(h, text, sizeof text);
    holder.join();
    SI_CHECK(second == 24302, 5);
    SI_CHECK(first == 81000, 6);
    // Free again: the same thread enters.
    SI_CHECK(upiver(h, text, sizeof text) == 81000, 7);
    SI_CHECK(upilof(h) == 0, 8);
    return 0;
  }, 60));
}

}  // namespace
}  // namespace standintest
