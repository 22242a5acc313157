// Object-layer strings received across the connection: the text lands
// within the room the object heap reports for the string's memory, the
// length field counts what the string holds, and a connection with no object
// layer to size it is refused before a byte is written.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "objects/datatypes/datatypes.h"
#include "objects/heap/object_heap.h"
#include "objects/kernel_services/object_kernel_services.h"
#include "objects/object_env_fixture.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/twotask_pair.h"

namespace twotask_objtest {

constexpr uint8_t kObjectString = 155;

class ObjectStrings : public objtest::ObjectEnv {
 protected:
  void SetUp() override {
    objtest::ObjectEnv::SetUp();
    p.A()->hstoenv = env;
  }
  // Side b sends one character value of the given text.
  void Feed(const std::string &text) {
    int32_t word = 0;
    ASSERT_EQ(0, ttcmove(p.B(), const_cast<char *>(text.data()), static_cast<int32_t>(text.size()),
                         TTC_T_CHR, TTC_SEND, &word));
    ttcpeer_flush(p.B());
  }
  int32_t Receive(kolvstr *s, int32_t *word) {
    *word = 0;
    return ttcmove(p.A(), s, 1, kObjectString, TTC_RECEIVE, word);
  }
  TwoTaskPair p{4096, 4096, 5};
};

}  // namespace twotask_objtest

using twotask_objtest::ObjectStrings;

TEST_F(ObjectStrings, ATextWithinTheRoomArrivesTerminatedWithItsLength) {
  kolvstr *s = kolvrsz(ctx, 40, KOHD_DEFAULT, nullptr);
  ASSERT_NE(nullptr, s);
  Feed("hello, object");
  int32_t word = 0;
  ASSERT_EQ(0, Receive(s, &word));
  EXPECT_EQ(13, word);
  EXPECT_EQ(13u, s->len_kolvstr);
  EXPECT_STREQ("hello, object", s->data_kolvstr);
}

TEST_F(ObjectStrings, ALongerTextStopsAtTheRoomTheObjectHeapReports) {
  kolvstr *s = nullptr;
  kolvats(ctx, "abc", 3, KOHD_DEFAULT, &s);
  ASSERT_NE(nullptr, s);
  const size_t size = kohlnm(ctx, s, nullptr, nullptr);
  ASSERT_GT(size, 4u);
  const uint32_t room = static_cast<uint32_t>(size - 4);
  // Bytes after the string's memory stay as they were: the heap's guard
  // (the sanitiser) would see any write past it.
  const std::string text(room + 50, 'x');
  Feed(text);
  int32_t word = 0;
  const int32_t e = Receive(s, &word);
  EXPECT_TRUE(e == 0) << e;
  EXPECT_NE(static_cast<int32_t>(room), word) << "the word tells the text did not fit";
  EXPECT_LE(s->len_kolvstr, room);
  EXPECT_EQ(std::string(s->len_kolvstr, 'x'), std::string(s->data_kolvstr, s->len_kolvstr));
}

TEST_F(ObjectStrings, ANullStringHasLengthZero) {
  kolvstr *s = nullptr;
  kolvats(ctx, "keep", 4, KOHD_DEFAULT, &s);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(0, ttcsndb(p.B(), B({0}).data(), 1));
  ttcpeer_flush(p.B());
  int32_t word = 0;
  const int32_t e = Receive(s, &word);
  EXPECT_TRUE(e == 0 || e == TTC_ERR_NULL) << e;
  EXPECT_EQ(0, word);
  EXPECT_EQ(0u, s->len_kolvstr);
}

TEST_F(ObjectStrings, NoObjectLayerToSizeItRefusesTheStringUntouched) {
  kolvstr *s = nullptr;
  kolvats(ctx, "keep", 4, KOHD_DEFAULT, &s);
  ASSERT_NE(nullptr, s);
  p.A()->hstoenv = nullptr;
  Feed("abc");
  int32_t word = 0;
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, Receive(s, &word));
  EXPECT_EQ(4u, s->len_kolvstr);
  EXPECT_STREQ("keep", s->data_kolvstr);
  EXPECT_EQ(TTC_ERR_WORD, ttcmove(p.A(), s, 1, 155, TTC_RECEIVE, nullptr));
}

TEST_F(ObjectStrings, AHostLengthOfZeroWritesNothingIntoTheMemory) {
  // Memory of one byte, too small for the 4-byte length field: the
  // sanitiser sees any write past it.
  std::vector<uint8_t> tiny(1, 0xAB);
  Feed("abc");
  int32_t word = 0;
  const int32_t e = ttcmove(p.A(), tiny.data(), 0, twotask_objtest::kObjectString, TTC_RECEIVE, &word);
  EXPECT_EQ(0, e);
  EXPECT_EQ(0xAB, tiny[0]);
  // No room: the word tells that the text goes on, and claims no byte.
  EXPECT_LE(word, 0);
}
