/*
 * Exercises the kernel services that give the object environment its top heaps, error numbers and
 * text output, against a client that counts what it hands out. The fixture links an environment, a
 * context and three heaps by hand, so a heap request travels from the context through the
 * environment to the client's functions. Tests then start heaps with kogmini, allocate from them
 * and compare the client's counters. A test that makes the client give memory must set extents,
 * because teardown checks the number of frees against it.
 */
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "kernel/kernel_fixture.h"
#include "objects/kernel_services/object_kernel_services.h"

namespace {

using kerneltest::protect;

// A client that counts its memory and keeps its output.
struct Client {
  // Running total of the bytes requested; frees do not lower it, and the 16 bytes of slack are not
  // counted.
  size_t allocated = 0;
  int frees = 0;
  // Must keep its value while blocks are out, since client_free uses it to find the address malloc
  // returned.
  bool misalign = false;
  std::string out;
  int flushes = 0;
};

void* client_alloc(void* c, size_t size) {
  auto* cl = static_cast<Client*>(c);
  cl->allocated += size;
  // The slack keeps the full requested size usable after the pointer is moved on by 2.
  char* p = static_cast<char*>(malloc(size + 16));
  return cl->misalign ? p + 2 : p;
}
void client_free(void* c, void* p) {
  auto* cl = static_cast<Client*>(c);
  cl->frees++;
  // A block handed out misaligned started two bytes further on.
  free(cl->misalign ? static_cast<char*>(p) - 2 : p);
}
void client_output(void* c, const char* text, size_t len) { static_cast<Client*>(c)->out.append(text, len); }
void client_flush(void* c) { static_cast<Client*>(c)->flushes++; }

const koosf client_functions = {client_alloc, client_free, client_output, client_flush};

// The environment block as the object environment lays it out: header,
// context, shared and session parts, and the three top heaps.
class ObjectEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    env = static_cast<vtuenv*>(calloc(1, sizeof(vtuenv)));
    ctx = static_cast<kgsmp*>(calloc(1, sizeof(kgsmp)));
    sga = static_cast<kgsms*>(calloc(1, sizeof(kgsms)));
    uga = static_cast<kgsmu*>(calloc(1, sizeof(kgsmu)));
    env->pga_vtuenv = ctx;
    env->clientsf_vtuenv = &client_functions;
    env->clienctx_vtuenv = &client;
    ctx->kgsmsp = sga;
    ctx->kgsmup = uga;
    ctx->kgsmpg = pga_heap.get();
    sga->kgsmsg = sga_heap.get();
    uga->kgsmug = uga_heap.get();
    // The way back from the context to the environment, and through it to the client's functions
    // and counters.
    ctx->kgsmp2 = env;
    kgefpi(ctx);
    ctx->kgsfpt = &kogsfv;
    ctx->kgsdtf = &zero;
  }
  void TearDown() override {
    // The session heap goes first: its extents are chunks of the process heap, so freeing that one
    // earlier would pull the memory from under it. The context and environment must outlive all
    // three calls.
    kghfrh(ctx, uga_heap.get());
    kghfrh(ctx, pga_heap.get());
    kghfrh(ctx, sga_heap.get());
    EXPECT_EQ(static_cast<size_t>(client.frees), extents) << "every extent goes back to the client";
    free(uga);
    free(sga);
    free(ctx);
    free(env);
  }

  Client client;
  vtuenv* env = nullptr;
  kgsmp* ctx = nullptr;
  kgsms* sga = nullptr;
  kgsmu* uga = nullptr;
  uint32_t zero = 0;
  // Number of blocks the client is expected to get back by the end of teardown; stays 0 for a test
  // that allocates nothing.
  size_t extents = 0;
  kerneltest::HeapMem pga_heap{KOGM_BUCKETS}, sga_heap{KOGM_BUCKETS}, uga_heap{KOGM_BUCKETS};
};

TEST_F(ObjectEnvironment, TopHeaps) {
  kogmini(env, KOGM_PROCESS, 0, nullptr);
  kogmini(env, KOGM_SHARED, 100000, nullptr);
  kogmini(env, 3, 0, nullptr);  // nothing
  kogmini(env, KOGM_SESSION, 0, nullptr);
  EXPECT_EQ(ctx->kghpga.kghpgpsz, skgmmpsz());
  const struct {
    kghds* h;
    const char* name;
    int16_t alt;
    kghds* parent;
  } cases[] = {{pga_heap.get(), "top-most PGA", KGSMV_PGA, nullptr},
               {sga_heap.get(), "top-most SGA", KGSMV_SGA, nullptr},
               {uga_heap.get(), "top-most UGA", KGSMV_NONE, pga_heap.get()}};
  for (const auto& c : cases) {
    EXPECT_STREQ(c.h->kghdscom, c.name);
    EXPECT_EQ(c.h->kghdsalt, c.alt) << c.name;
    EXPECT_EQ(c.h->kghdsprt, c.parent) << c.name;
    EXPECT_EQ(c.h->kghdsfrn, KOGM_BUCKETS);
    // The bucket table lies directly behind the heap descriptor. Its sizes run from 256 in entry 0
    // to 256 * 2^15 = 8388608 in entry 15, each with 32 added.
    const kghbk* bk = reinterpret_cast<const kghbk*>(c.h + 1);
    EXPECT_EQ(bk[0].kghbksiz, 256 + 32);
    EXPECT_EQ(bk[15].kghbksiz, 8388608 + 32);
  }
  EXPECT_EQ(env->sgaavail_vtuenv, 100000);
  // Each top heap gets its memory where its vector entry says.
  kghalf(ctx, pga_heap.get(), 100, 0, nullptr, "process");
  kghalf(ctx, uga_heap.get(), 100, 0, nullptr, "session");
  EXPECT_EQ(client.allocated, 4144u);  // the session heap's extent is a chunk of the process heap
  kghalf(ctx, sga_heap.get(), 100, 0, nullptr, "shared");
  EXPECT_EQ(client.allocated, 2 * 4144u);
  // Only the shared heap draws on the allowance: the client has given 8288 bytes by now, but just
  // 4144 are deducted, leaving 95856.
  EXPECT_EQ(env->sgaavail_vtuenv, 100000 - 4144);
  extents = 2;
}

TEST_F(ObjectEnvironment, SharedMemoryAllowance) {
  kogmini(env, KOGM_SHARED, 5000, nullptr);
  kghalf(ctx, sga_heap.get(), 3000, 0, nullptr, "fits");
  // The whole extent is charged, not the 3000 bytes asked for, so 856 remain. A second 3000 bytes
  // do not fit in the first extent and need another, which 856 cannot cover.
  EXPECT_EQ(env->sgaavail_vtuenv, 5000 - 4144);
  // The next extent is beyond the allowance: nothing is taken from the
  // client and the heap reports out of memory.
  const size_t before = client.allocated;
  EXPECT_EQ(protect(ctx, [&] { kghalf(ctx, sga_heap.get(), 3000, 0, nullptr, "too much"); }), 4030);
  EXPECT_EQ(client.allocated, before);
  EXPECT_EQ(env->sgaavail_vtuenv, 5000 - 4144);
  EXPECT_EQ(sga_heap.get()->kghdsxsz, 1);
  int32_t size = 0;
  void* p = nullptr;
  // Called directly, the shared allocator reports refusal by returning null and setting size to 1,
  // without raising an error; p is left null.
  EXPECT_EQ(kogmasg(ctx, nullptr, 10000, 10000, &size, &p, 0, nullptr, "x"), nullptr);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(p, nullptr);
  extents = 1;
}

TEST_F(ObjectEnvironment, MisalignedClientMemoryIsRefused) {
  kogmini(env, KOGM_PROCESS, 0, nullptr);
  // Set before the first allocation, so the block is shifted and unshifted by the same rule.
  client.misalign = true;
  EXPECT_NE(protect(ctx, [&] { kghalf(ctx, pga_heap.get(), 100, 0, nullptr, "x"); }), 0);
  int kind = -1;
  uintptr_t value = 0;
  ASSERT_EQ(kgegep(ctx, 1, 1, &kind, &value, nullptr), 1);
  EXPECT_EQ(value, static_cast<uintptr_t>(KOG_E_ALIGN));
  EXPECT_EQ(kgegec(ctx, 1), 21500);  // the vector's internal error number
  extents = 1;                       // the refused block went back
}

TEST_F(ObjectEnvironment, VectorsAndOutput) {
  const kgsfve* s = kogsfv.kgsfvslt;
  EXPECT_EQ(*s[KGSF_MSFP].kgsfvmsp, kogmsfv);
  EXPECT_EQ(s[200].kgsfvnum, 10020);
  EXPECT_EQ(s[219].kgsfvnum, 21500);
  EXPECT_EQ(s[220].kgsfvnum, 21503);
  EXPECT_EQ(s[232].kgsfvnum, 4030);
  EXPECT_EQ(s[233].kgsfvnum, 4031);
  EXPECT_EQ(s[234].kgsfvnum, 10235);
  EXPECT_EQ(s[22].kgsfvfat, &kogcrsh);
  EXPECT_EQ(kgsmvent(ctx, 32)->kgsmvxal, &kogmapg);
  EXPECT_EQ(kgsmvent(ctx, 36)->kgsmvxfr, &kogmfpg);
  EXPECT_EQ(kgsmvent(ctx, 40)->kgsmvxal, &kogmasg);
  EXPECT_EQ(kgsmvent(ctx, 44)->kgsmvxfr, &kogmfsg);
  EXPECT_EQ(kgsmvent(ctx, 48)->kgsmvtxt, nullptr);
  EXPECT_STREQ(kgsmvent(ctx, 16)->kgsmvtxt, "KGL handles");

  EXPECT_EQ(kogwrf(ctx, "%s-%05d", "ZEL", 42), 9);
  std::string longer(300, 'x');
  // The return value is the length written, not the length formatted: 300 characters are cut to
  // 255, and no line end is added in the output.
  EXPECT_EQ(kogwrf(ctx, "%s", longer.c_str()), 255);  // one line of at most 255
  s[KGSF_FLS].kgsfvfls(ctx);
  EXPECT_EQ(client.out, "ZEL-00042" + std::string(255, 'x'));
  EXPECT_EQ(client.flushes, 1);
}

}  // namespace
