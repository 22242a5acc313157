// The pickler's resumable entry points met with a run state they never
// leave behind: each stops with its own assertion code in the error area
// named for the thread.
#include <gtest/gtest.h>
#include <stdint.h>

#include <vector>

#include "kernel/errors/kernel_errors.h"
#include "kernel/kernel_fixture.h"
#include "objects/pickler/context/pickler_assert.h"
#include "objects/pickler/pickle/pickling.h"
#include "objects/pickler/pickler_formats.h"
#include "objects/pickler/pickler_support.h"
#include "objects/pickler/unpickle/unpickling.h"

namespace {

using picklertest::Allocs;
using picklertest::pair_alloc;
using picklertest::pair_free;
using picklertest::pair_realloc;

class EngineStates : public kerneltest::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // The two allocator sets share the same functions and differ only in the context passed, lt or
    // st, so leaks are told apart by which live list is not empty.
    pctx = kopeini(&lt, pair_alloc, pair_realloc, pair_free, &st, pair_alloc, pair_realloc, pair_free, nullptr);
    ASSERT_NE(pctx, nullptr);
    // {SINT32, SINT16}
    const uint32_t o = koptcadt(pctx);
    koptadelt(pctx, o, kopt32sint(pctx));
    koptadelt(pctx, o, kopt16sint(pctx));
    // The buffer needs its size before koptinit can write into it. The generator is reset only
    // after the bytes are in tds, which the tests use from then on.
    tds.resize(koptsize(pctx, o));
    koptinit(pctx, tds.data());
    koptreset(pctx);
    // Distinct numbers for the internal and the fatal error let the test tell which is which in
    // the error stack.
    vec.kgsfvslt[KGESF_INT].kgsfvnum = 700;
    vec.kgsfvslt[KGESF_FTL].kgsfvnum = 701;
    ctx->kgefac = nullptr;
  }
  void TearDown() override {
    kopedst(pctx);
    EXPECT_TRUE(lt.live.empty());
    EXPECT_TRUE(st.live.empty());
    KernelTest::TearDown();
  }
  Allocs lt;
  Allocs st;
  kopectx* pctx = nullptr;
  std::vector<uint8_t> tds;
};

TEST_F(EngineStates, AStepAnEntryPointNeverLeavesIsItsAssertion) {
  const picklertest::Fdo fdo = picklertest::native_fdo();
  uint8_t image[64] = {};
  void* img = image;
  void* object = nullptr;
  int16_t* nulls = nullptr;
  uint32_t attrno = 0;
  uint8_t status = 0;
  kopefcs cbs{};
  const struct {
    const char* what;
    // For kopeupic the value is packed: the stage from bit 16 up, the engine's step in bits 8 to
    // 15, a value reader's step in the low byte. So 3u << 16 | 5u << 8 is 0x30500, stage 3 with
    // engine step 5; the stage is accepted and the engine rejects the step. At stage 0 the lower
    // fields must be zero.
    uint32_t jval;
    int entry;  // 0 kopepic, 1 kopenpic, 2 kopedicreate, 3 kopeupic, 4 kopenupic
    int32_t code;
  } cases[] = {
      {"pickling at an unknown step", 99, 0, KOPU_A_PICKLE_STEP},
      {"null-image writing at an unknown step", 9, 1, KOPU_A_NULLW_STEP},
      {"prefix-only image writing at an unknown step", 9, 2, KOPU_A_DIC_STEP},
      {"unpickling at an unknown stage", 9u << 16, 3, KOPU_A_UPIC_STAGE},
      {"unpickling begun with the engine's step set", 1u << 8, 3, KOPU_A_UPIC_STAGE},
      {"unpickling begun with a value reader's step set", 4u, 3, KOPU_A_UPIC_STAGE},
      {"the unpickling engine at an unknown step", 3u << 16 | 5u << 8, 3, KOPU_A_UNPICKLE_STEP},
      {"null-image reading at an unknown step", 9, 4, KOPU_A_NULLR_STEP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pctx->rs_kopectx.jval_koper = c.jval;
    // The entry points receive only pctx, so the context their assertions are raised in is set
    // beforehand; the previous one is kept to be put back.
    kgsmp* const before = koputilsetpg(ctx);
    const int rc = kerneltest::protect(ctx, [&] {
      switch (c.entry) {
        case 0:
          kopepic(pctx, 0, image, tds.data(), fdo.data(), fdo.data(), nullptr, nullptr, &cbs, &img, nullptr, 0, 0,
                  &attrno, &status);
          break;
        case 1:
          kopenpic(pctx, nullptr, tds.data(), &cbs, &img, nullptr, 0, &status);
          break;
        case 2:
          kopedicreate(pctx, nullptr, image, 0, image, 1, &status);
          break;
        case 3:
          kopeupic(pctx, image, nullptr, 0, tds.data(), fdo.data(), fdo.data(), nullptr, nullptr, &cbs, &object, 0,
                   &attrno, &status);
          break;
        default:
          kopenupic(pctx, image, nullptr, 0, tds.data(), &cbs, &nulls, &status);
          break;
      }
    });
    // Stands outside the protected block, so it also runs when an error has jumped out of the
    // call.
    koputilsetpg(before);
    EXPECT_EQ(rc, 701) << "a fatal internal error";
    // The fatal error is the newest entry, with the internal error 700 beneath it.
    EXPECT_EQ(kgegec(ctx, 2), 700);
    EXPECT_EQ(num_item(1, 2), static_cast<uintptr_t>(c.code));
    // Clears the stack, so positions 1 and 2 in the next round belong to that round's error.
    kgeres(ctx);
    // The bad state must not outlast the case, as the same pctx is later destroyed in TearDown.
    pctx->rs_kopectx.jval_koper = 0;
  }
}

}  // namespace
