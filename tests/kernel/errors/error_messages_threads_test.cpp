// Kernel error messages formatted by several threads at once through one
// registered facility, whose message handle they share: each message is
// judged found or missing by its own lookup, not by another thread's.
#include <string.h>

#include <atomic>
#include <string>

#include "core/messages/message_files.h"
#include "kernel/errors/facility_fixture.h"
#include "support/run_together.h"

namespace {

class ErrorMessagesThreads : public kerneltest::FacilityTest {};

// One thread formats a message the file has while another formats one it
// lacks, both with an argument: the first must never gain the missing
// message's argument list, nor the second lose it. The facility's handle
// has a small cache, so the lookups also move its nodes.
TEST_F(ErrorMessagesThreads, FoundAndMissingMessagesThroughOneHandle) {
  kgefa* zel = kgefaa(ctx, "VIZUV", "zel", 0, nullptr, "AMERICAN_AMERICA.US7ASCII", nullptr, 1024,
                      0, 0);
  ASSERT_NE(zel, nullptr);
  ASSERT_EQ(zel->kgefamhd->lmshderr, static_cast<uint32_t>(LMSE_OK));
  ctx->kgefac = zel;
  const struct {
    int32_t number;
    const char* want;
  } cases[] = {
      {KGE_E_FRAME, "ZEL-17099: error frames closed out of order"},
      {17098, "ZEL-17098: Message 17098 not found;  product=VIZUV; facility=ZEL; arguments: [7]"},
  };
  std::atomic<int> wrong{0};
  std::string first_wrong[2];
  testsupport::run_together(2, 60, [&](int t) {
    for (int i = 0; i < 300; i++) {
      char buf[256];
      kgemem1(ctx, buf, sizeof buf, zel, cases[t].number, KGENUM(7));
      if (strcmp(buf, cases[t].want) == 0) continue;
      ++wrong;
      if (first_wrong[t].empty()) first_wrong[t] = buf;
    }
  });
  EXPECT_EQ(wrong.load(), 0) << first_wrong[0] << " | " << first_wrong[1];
}

}  // namespace
