// Packed records: the buffer's layout (the packer's descriptor padded, the
// self-describing word, the value), values packed and unpacked again, with
// their own descriptor or the built-in one, converted for a target and read
// from a packer of another representation. The fixture's hooks check that
// ncropkf frees everything unpacking allocated.
#include <string.h>

#include "network/rpc/interp/interpreter.h"
#include "network/rpc/registry/registry.h"
#include "interp_fixture.h"

namespace {

using namespace rpctest;

// A record with a followed text, two integers and a double.
struct Rec {
  char *name;
  uint32_t n;
  uint16_t s;
  double d;
};

const ncrftypc kText[] = {{NCRF_K_TEXT, 1, nullptr, nullptr, 1}, {0, 0, nullptr, nullptr, 0}};
const ncrftypc kRec[] = {
    {NCRF_K_RECORD | NCRF_T_POINTERS, 1, nullptr, nullptr, sizeof(Rec)},
    {NCRF_K_PTR, 0, kText, nullptr, offsetof(Rec, name)},
    {NCRF_K_B4, 1, nullptr, nullptr, offsetof(Rec, n)},
    {NCRF_K_B2, 1, nullptr, nullptr, offsetof(Rec, s)},
    {NCRF_K_DOUBLE, 1, nullptr, nullptr, offsetof(Rec, d)},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    {0, 0, nullptr, nullptr, 0},
};
// The same value carrying its descriptor.
const ncrftypc kSelf[] = {{NCRF_T_SELFDESC, 1, kRec, nullptr, sizeof(void *)},
                          {0, 0, nullptr, nullptr, 0}};

class Packing : public RpcTest {
 protected:
  void SetUp() override {
    RpcTest::SetUp();
    value.name = name;
  }
  uint32_t padded_descriptor() {
    const bytes d = native_descriptor();
    const ncrfid *f = native();
    const uint32_t unit = (f->b4_align > f->struct_align ? f->b4_align : f->struct_align) + 1;
    return static_cast<uint32_t>((d.size() + unit - 1) / unit * unit);
  }
  char name[8] = "abacus";
  Rec value{nullptr, 0x01020304u, 0xbeef, 2.5};
  uint8_t buf[512] = {};
  uint32_t len = 0;
  void *ctx = nullptr;
};

TEST_F(Packing, APackedValueUnpacksWithItsDescriptor) {
  ASSERT_EQ(ncropkl(gcx, nullptr, &value, sizeof value, kRec, 1, 0x6, buf, sizeof buf, &len, &ctx),
            0u);
  ASSERT_NE(ctx, nullptr);
  // The layout: the native descriptor with its padded length, zero padding,
  // the word 0, then the value.
  const bytes d = native_descriptor();
  const uint32_t p = padded_descriptor();
  EXPECT_EQ(buf[0], p);
  EXPECT_EQ(memcmp(buf + 1, d.data() + 1, d.size() - 1), 0);
  for (uint32_t i = static_cast<uint32_t>(d.size()); i < p; ++i) EXPECT_EQ(buf[i], 0) << i;
  uint32_t word = 7;
  memcpy(&word, buf + p, 4);
  EXPECT_EQ(word, 0u);
  EXPECT_GT(len, p + 4 + sizeof(Rec));
  ASSERT_EQ(ncropkf(&ctx), 0u);
  EXPECT_EQ(ctx, nullptr);

  Rec back{};
  uint32_t used = 0;
  ASSERT_EQ(ncropkl(gcx, nullptr, buf, len, kRec, 0, 0x6, &back, sizeof back, &used, &ctx), 0u);
  EXPECT_EQ(used, len);
  ASSERT_NE(back.name, nullptr);
  EXPECT_STREQ(back.name, "abacus");
  EXPECT_EQ(back.n, value.n);
  EXPECT_EQ(back.s, value.s);
  EXPECT_EQ(back.d, 2.5);
  // The text belongs to the packing until it ends.
  EXPECT_GT(hooks.count(NCRM_CLASS_USER), 0u);
  ASSERT_EQ(ncropkf(&ctx), 0u);
  EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);
}

TEST_F(Packing, WordOneWithoutADescriptorUsesTheBuiltInOne) {
  ASSERT_EQ(ncropkl(gcx, nullptr, &value, sizeof value, kSelf, 1, 0x6, buf, sizeof buf, &len, &ctx),
            0u);
  uint32_t word = 0;
  memcpy(&word, buf + padded_descriptor(), 4);
  EXPECT_EQ(word, 1u);
  ASSERT_EQ(ncropkf(&ctx), 0u);
  // Neither a descriptor nor one that describes itself: the value's own
  // descriptor is read from the buffer and the value lands in a new block.
  const ncrftypc *given[] = {nullptr, kRec};
  for (const ncrftypc *g : given) {
    Rec *back = nullptr;
    uint32_t used = 0;
    ASSERT_EQ(ncropkl(gcx, nullptr, buf, len, g, 0, 0x6, &back, sizeof back, &used, &ctx), 0u);
    EXPECT_EQ(used, len);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->name, "abacus");
    EXPECT_EQ(back->n, value.n);
    EXPECT_EQ(back->d, 2.5);
    ASSERT_EQ(ncropkf(&ctx), 0u);
  }
  EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);
}

TEST_F(Packing, AValuesOwnDescriptorNeverSizesABlockBeyondTheRecord) {
  ASSERT_EQ(ncropkl(gcx, nullptr, &value, sizeof value, kSelf, 1, 0x6, buf, sizeof buf, &len, &ctx),
            0u);
  ASSERT_EQ(ncropkf(&ctx), 0u);
  // The descriptor travels ahead of the value: its first element (a record
  // with pointers) says how large the value is. Claim a gigabyte.
  const uint32_t type = NCRF_K_RECORD | NCRF_T_POINTERS;
  uint8_t *at = nullptr;
  for (uint32_t i = padded_descriptor() + 4; i + sizeof(ncrftypc) <= len && at == nullptr; ++i)
    if (memcmp(buf + i, &type, 4) == 0) at = buf + i;
  ASSERT_NE(at, nullptr);
  uint32_t size = 0;
  memcpy(&size, at + offsetof(ncrftypc, siz), 4);
  ASSERT_EQ(size, sizeof(Rec));
  const uint32_t huge = 1u << 30;
  memcpy(at + offsetof(ncrftypc, siz), &huge, 4);
  hooks.largest_of[NCRM_CLASS_USER] = 0;
  const size_t held = hooks.count(NCRM_CLASS_USER);
  Rec *back = nullptr;
  uint32_t used = 0;
  // The block grows only as the value's bytes arrive: the record ends
  // first.
  EXPECT_EQ(ncropkl(gcx, nullptr, buf, len, nullptr, 0, 0x6, &back, sizeof back, &used, &ctx),
            NCRO_E_PACKSHORT);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_LT(hooks.largest_of[NCRM_CLASS_USER], 1u << 20);
  // Nothing received is left (the plan of the arrived descriptor stays in
  // the global context's cache until it ends).
  EXPECT_EQ(hooks.count(NCRM_CLASS_USER), held);
}

TEST_F(Packing, ABufferTooSmallIsRefusedAndKeepsNothing) {
  ASSERT_EQ(ncropkl(gcx, nullptr, &value, sizeof value, kRec, 1, 0x6, buf, sizeof buf, &len, &ctx),
            0u);
  ASSERT_EQ(ncropkf(&ctx), 0u);
  const size_t held = hooks.held.size();
  for (uint32_t size : {0u, padded_descriptor() + 3, len - 1}) {
    uint8_t small[512];
    uint32_t n = 0;
    EXPECT_EQ(ncropkl(gcx, nullptr, &value, sizeof value, kRec, 1, 0x6, small, size, &n, &ctx),
              NCRO_E_PACKSHORT)
        << size;
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(hooks.held.size(), held);
  }
  // A truncated buffer does not unpack.
  Rec back{};
  uint32_t used = 0;
  EXPECT_EQ(ncropkl(gcx, nullptr, buf, len - 3, kRec, 0, 0x6, &back, sizeof back, &used, &ctx),
            NCRO_E_PACKSHORT);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(hooks.held.size(), held);
  // Converting needs a target with a representation.
  EXPECT_EQ(ncropkl(gcx, nullptr, &value, sizeof value, kRec, 1, 0x7, buf, sizeof buf, &len, &ctx),
            NCRO_E_PACKREP);
}

// Packed here for an i386 target, the value is in the i386 representation;
// headed by the i386 descriptor, as an i386 packer writes it, it unpacks
// here into the native layout.
TEST_F(Packing, ValuesPackedForAForeignTargetUnpackUnderItsRepresentation) {
  ncrfid i386{};
  ASSERT_EQ(ncrfgnid(gcx, kI386Descriptor.data(), 32, &i386, nullptr, nullptr), 0u);
  ncrfctx *tcx = nullptr;
  ASSERT_EQ(ncrfcctx(gcx, &tcx, nullptr, &i386), 0u);
  ncroscx target{};
  target.fmt = tcx;
  ASSERT_EQ(ncropkl(gcx, &target, &value, sizeof value, kRec, 1, 0x7, buf, sizeof buf, &len, &ctx),
            0u);
  ASSERT_EQ(ncropkf(&ctx), 0u);
  const uint32_t p = padded_descriptor();
  // The value: an i386 record (4-byte pointer cell, the integers, the
  // double at offset 12), then the text.
  const bytes body(buf + p + 4, buf + len);
  ASSERT_GE(body.size(), 20u + 7u);
  EXPECT_EQ(bytes(body.begin() + 4, body.begin() + 8), (bytes{4, 3, 2, 1}));
  EXPECT_EQ(bytes(body.begin() + 8, body.begin() + 10), (bytes{0xef, 0xbe}));

  // As an i386 packer writes it: its descriptor (32 bytes, a multiple of its
  // alignment), the word, the value.
  uint8_t foreign[512];
  memcpy(foreign, kI386Descriptor.data(), 32);
  memset(foreign + 32, 0, 4);
  memcpy(foreign + 36, body.data(), body.size());
  const uint32_t flen = static_cast<uint32_t>(36 + body.size());
  Rec back{};
  uint32_t used = 0;
  ASSERT_EQ(ncropkl(gcx, nullptr, foreign, flen, kRec, 0, 0x6, &back, sizeof back, &used, &ctx),
            0u);
  EXPECT_EQ(used, flen);
  ASSERT_NE(back.name, nullptr);
  EXPECT_STREQ(back.name, "abacus");
  EXPECT_EQ(back.n, value.n);
  EXPECT_EQ(back.s, value.s);
  EXPECT_EQ(back.d, 2.5);
  ASSERT_EQ(ncropkf(&ctx), 0u);
  ncrf_free_context(&tcx);
  ncrf_free_tables(gcx->mctx, &i386);
}

}  // namespace
