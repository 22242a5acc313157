// A generic context that can register facilities: the kernel fixture with a
// globalization context and the process heap that facility records are
// carved from. Every facility registered is ended with the test.
#ifndef MORVEX_TESTS_KERNEL_ERRORS_FACILITY_FIXTURE_H
#define MORVEX_TESTS_KERNEL_ERRORS_FACILITY_FIXTURE_H

#include "kernel/kernel_fixture.h"
#include "nls/boot/nls_loader.h"

namespace kerneltest {

// The kernel fixture with a globalization context, which the message and
// facility code reads texts through.
class NlsKernelTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    uint32_t status = 99;
    table = lxlinit(nullptr, 0, &status);
    ASSERT_NE(table, nullptr);
    lxinitc(&glo, table, nullptr, 0);
    ctx->kgelxg = &glo;
  }
  void TearDown() override {
    if (table) lxdunld(&lxldcbk, table);
    KernelTest::TearDown();
  }
  void** table = nullptr;
  lxglo glo{};
};

class FacilityTest : public NlsKernelTest {
 protected:
  void SetUp() override {
    NlsKernelTest::SetUp();
    if (HasFatalFailure()) return;
    uint32_t sw2 = 0;
    ASSERT_EQ(kpummini(ctx, top.get(), &sw2, nullptr, "process heap"), 0);
    ctx->kgsfpt = &vec;  // keep the test's vector
    ctx->kgsdtf = &sw;
    ctx->kgsmpg = top.get();
  }
  void TearDown() override {
    kgefaf(ctx);
    kghfrh(ctx, top.get());
    NlsKernelTest::TearDown();
  }
  HeapMem top{KPUMM_BUCKETS};
};

}  // namespace kerneltest

#endif  // MORVEX_TESTS_KERNEL_ERRORS_FACILITY_FIXTURE_H
