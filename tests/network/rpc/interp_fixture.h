// What the interpreter's tests share: a conversion context over a memory
// stream, owned by a call context whose memory flags a test sets, and the
// i386 representation decoded from its descriptor.
#ifndef MORVEX_TESTS_NETWORK_RPC_INTERP_FIXTURE_H
#define MORVEX_TESTS_NETWORK_RPC_INTERP_FIXTURE_H

#include "network/rpc/interp/interpreter.h"
#include "network/rpc/interp/layout.h"
#include "network/rpc/rpc_fixture.h"

namespace rpctest {

// The descriptor of a 32-bit little-endian IEEE machine (the i386).
inline const bytes kI386Descriptor = {0x20, 0x08, 0xff, 0x03, 0x01, 0x00, 0x12, 0x34,
                                      0x34, 0x34, 0x34, 0x34, 0x38, 0x10, 0x10, 0x32,
                                      0x10, 0x32, 0x10, 0x32, 0x10, 0x32, 0x10, 0x32,
                                      0x54, 0x76, 0x00, 0x38, 0x10, 0x32, 0x54, 0x76};

class InterpTest : public RpcTest {
 protected:
  void SetUp() override {
    RpcTest::SetUp();
    ASSERT_EQ(ncrsmcmem(gcx, &mem, in, 0, out, sizeof out), 0u);
    ASSERT_EQ(ncrsmctx(gcx, &s, mem, NCRS_WRITE), 0u);
    ASSERT_EQ(ncrfcctx(gcx, &cx, s, nullptr), 0u);
    call.gcx = gcx;
    cx->ncroup = &call;
    cx->ncroupk = NCRF_OWNER_CALL;
    ASSERT_EQ(ncrfgnid(gcx, kI386Descriptor.data(), 32, &i386, nullptr, nullptr), 0u);
  }
  void TearDown() override {
    for (ncrfimp *p : plans) ncrf_plan_free(gcx->mctx, p);
    ncrf_free_tables(gcx->mctx, &i386);
    ncrf_free_context(&cx);
    ncrsctrm(&s);
    ncrsmtmem(&mem);
    RpcTest::TearDown();
  }
  bytes written() const { return bytes(out, out + (s->outpos - out)); }
  // Makes the stream read the given bytes.
  void reading(const bytes &input) {
    ncrsctrm(&s);
    ncrsmtmem(&mem);
    if (!input.empty()) memcpy(in, input.data(), input.size());
    ASSERT_EQ(ncrsmcmem(gcx, &mem, in, static_cast<uint32_t>(input.size()), out, sizeof out), 0u);
    ASSERT_EQ(ncrsmctx(gcx, &s, mem, NCRS_READ), 0u);
    cx->channel = s;
  }
  // Lays a descriptor out for a representation (mode 0), keeping the plan
  // until the test ends.
  ncrfimp *layout(const ncrftypc *desc, const ncrfid *rep, uint32_t *size, uint8_t mode = 0) {
    ncrfimp *plan = nullptr;
    uint8_t m = mode;
    EXPECT_EQ(ncrfosz(cx, desc, size, &m, rep, &plan), 0u);
    if (plan != nullptr) plans.push_back(plan);
    return plan;
  }
  uint8_t in[4096] = {};
  uint8_t out[4096] = {};
  ncrsmem *mem = nullptr;
  ncrsctx *s = nullptr;
  ncrfctx *cx = nullptr;
  ncroccx call{};
  ncrfid i386{};
  std::vector<ncrfimp *> plans;
};

// Short forms of descriptor elements.
inline ncrftypc el(uint32_t type, int32_t count, uint32_t siz, const ncrftypc *ptr = nullptr) {
  return ncrftypc{type, count, ptr, nullptr, siz};
}
inline ncrftypc end_of_desc() { return ncrftypc{0, 0, nullptr, nullptr, 0}; }

}  // namespace rpctest

#endif  // MORVEX_TESTS_NETWORK_RPC_INTERP_FIXTURE_H
