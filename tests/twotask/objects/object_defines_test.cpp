// Received values converted into object defines: an object-layer date, an
// object string within the room its memory has, a REF image made the
// element's REF, and REF bytes into an element's own buffer only when they
// fit it.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "objects/datatypes/datatypes.h"
#include "objects/heap/object_heap.h"
#include "objects/kernel_services/object_kernel_services.h"
#include "objects/object_env_fixture.h"
#include "twotask/callbacks/image_transfer.h"
#include "twotask/column/define_conversion.h"
#include "twotask/twotask_pair.h"

namespace twotask_objtest {

struct DefineOut {
  uint32_t len = 0xEEEE;
  int32_t untrunc = 77;
  uint8_t piece = 0;
  uint32_t bytes = 0;
};

std::vector<uint8_t> g_define_ref;  // the REF image kokocrf was given
korfc g_define_rec = {};

int32_t define_fake_crf(vtuenv *, void *, const korfp *ref, korfc **place, uint16_t) {
  g_define_ref.assign(ref, ref + korfplen(ref));
  *place = &g_define_rec;
  return 0;
}

class ObjectDefines : public objtest::ObjectEnv {
 protected:
  void SetUp() override {
    objtest::ObjectEnv::SetUp();
    p.A()->hstoenv = env;
    vec.kokocrf = define_fake_crf;
    p.A()->hstosc = &vec;
    // Server and client text in one set: strings arrive as they are.
    ttclx *lx = hst_lx(p.A());
    lx->ttc8scst = static_cast<uint16_t>(lx->ttclcst);
  }
  int32_t Convert(uint16_t dty, void *dst, uint32_t capacity, const std::vector<uint8_t> &src, DefineOut *o) {
    return kpcxk2u(p.A(), nullptr, dty, dst, capacity, src.data(), static_cast<uint32_t>(src.size()),
                   &o->len, &o->untrunc, &o->piece, &o->bytes, 0);
  }
  TwoTaskPair p{64, 64, 5};
  kooosc vec = {};
};

// A transfer record of two elements whose lengths are 4-byte slots.
struct RefColumn {
  void *inst[2] = {nullptr, nullptr};
  uint32_t len[2] = {0, 0};
  kpcoc k = {};
  RefColumn() {
    k.pgvpp_kpcoc = inst;
    k.pgvsp_kpcoc = len;
    k.pvs_kpcoc = sizeof(void *);
    k.lens_kpcoc = sizeof(uint32_t);
    k.fac_kpcoc = 1;
  }
};

}  // namespace twotask_objtest

using twotask_objtest::ObjectDefines;
using twotask_objtest::DefineOut;
using twotask_objtest::RefColumn;
using twotask_objtest::g_define_ref;
using twotask_objtest::g_define_rec;

TEST_F(ObjectDefines, ADateBecomesTheObjectLayersEightByteDate) {
  ldxg date;
  memset(&date, 0xAB, sizeof date);
  DefineOut o;
  ASSERT_EQ(0, Convert(156, &date, sizeof date, B({120, 126, 12, 16, 16, 5, 6}), &o));
  EXPECT_EQ(8u, o.len);
  EXPECT_EQ(2026, date.ldxgye);
  EXPECT_EQ(12, date.ldxgmo);
  EXPECT_EQ(16, date.ldxgda);
  EXPECT_EQ(15, date.ldxgtim.ldximhh);
  EXPECT_EQ(4, date.ldxgtim.ldximmm);
  EXPECT_EQ(5, date.ldxgtim.ldximss);
  // Fewer than seven bytes are no date: refused, the host date kept.
  ldxg kept = date;
  EXPECT_EQ(KPCX_ERR_ODATE, Convert(156, &date, sizeof date, B({120, 126, 12}), &o));
  EXPECT_EQ(0, memcmp(&kept, &date, sizeof date));
}

TEST_F(ObjectDefines, AnObjectStringTakesItsRoomFromTheObjectHeap) {
  kolvstr *s = kolvrsz(ctx, 40, KOHD_DEFAULT, nullptr);
  ASSERT_NE(nullptr, s);
  DefineOut o;
  // The capacity argument is not the room: the heap's size of the string is.
  ASSERT_EQ(0, Convert(155, s, 5, std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', ',', ' ', 'o', 'b', 'j'}, &o));
  EXPECT_EQ(10u, o.len);
  EXPECT_EQ(10u, s->len_kolvstr);
  EXPECT_STREQ("hello, obj", s->data_kolvstr);
  const size_t size = kohlnm(ctx, s, nullptr, nullptr);
  ASSERT_GT(size, 5u);
  const uint32_t room = static_cast<uint32_t>(size - 5);  // length field and zero byte
  const std::vector<uint8_t> longer(room + 30, 'y');
  ASSERT_EQ(0, Convert(155, s, 40, longer, &o));
  EXPECT_EQ(room, o.len);
  EXPECT_EQ(room, s->len_kolvstr);
  EXPECT_EQ(static_cast<int32_t>(longer.size()), o.untrunc);
  EXPECT_EQ(std::string(room, 'y'), std::string(s->data_kolvstr));
}

TEST_F(ObjectDefines, ARefImageBecomesTheElementsRef) {
  RefColumn c;
  // A REF image: its 2-byte length, then that many bytes.
  const std::vector<uint8_t> ref = {0, 4, 1, 2, 3, 4};
  DefineOut cut;
  // One whose length field names more bytes than came is refused before
  // the object layer reads past them.
  EXPECT_EQ(TTC_ERR_PROTOCOL, Convert(110, &c.k, 0, B({0, 9, 1, 2}), &cut));
  EXPECT_EQ(TTC_ERR_PROTOCOL, Convert(110, &c.k, 0, B({7}), &cut));
  EXPECT_TRUE(g_define_ref.empty());
  DefineOut o;
  ASSERT_EQ(0, Convert(110, &c.k, 0, ref, &o));
  EXPECT_EQ(0u, o.len);
  EXPECT_EQ(ref, g_define_ref);
  EXPECT_EQ(&g_define_rec, c.inst[1]);
  EXPECT_EQ(nullptr, c.inst[0]);
  // Without an object layer there is no one to make it.
  p.A()->hstosc = nullptr;
  RefColumn none;
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, Convert(110, &none.k, 0, ref, &o));
  EXPECT_EQ(nullptr, none.inst[1]);
}

TEST_F(ObjectDefines, RefBytesGoIntoTheElementsOwnBufferOnlyWhenTheyFit) {
  RefColumn c;
  uint8_t buffer[6];
  memset(buffer, 0xEE, sizeof buffer);
  c.inst[1] = buffer;
  c.len[1] = 4;  // the buffer the caller gave holds four bytes
  DefineOut o;
  EXPECT_EQ(KPCX_ERR_REFROOM, Convert(111, &c.k, 0, B({0, 4, 9, 9, 9, 9}), &o));
  EXPECT_EQ(std::vector<uint8_t>(6, 0xEE), std::vector<uint8_t>(buffer, buffer + 6));
  EXPECT_EQ(4u, c.len[1]);
  ASSERT_EQ(0, Convert(111, &c.k, 0, B({0, 2, 7, 8}), &o));
  EXPECT_EQ(B({0, 2, 7, 8, 0xEE, 0xEE}), std::vector<uint8_t>(buffer, buffer + 6));
  EXPECT_EQ(4u, c.len[1]);
  EXPECT_EQ(0u, c.len[0]);
  // An element with no buffer and no service context to allocate one from.
  RefColumn bare;
  EXPECT_EQ(TTC_ERR_NOMEM, Convert(111, &bare.k, 0, B({0, 2, 7, 8}), &o));
  EXPECT_EQ(nullptr, bare.inst[1]);
}
