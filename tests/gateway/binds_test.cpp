/*
 * Checks the calls that bind C values to the placeholders of a statement: a null-terminated list
 * of strings, a text buffer and a number. The setup logs on, opens the cursor and parses a block
 * that joins the list it receives, so a test only has to bind both placeholders, execute and read
 * the joined text. Binding comes after parsing and before executing.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "gateway/gateway_database.h"
#include "gateway/gateway_fixture.h"

namespace {

// A request context with its connection logged on and a statement that
// takes a list and gives back what it received.
class Binds : public GatewayContextTest {
 protected:
  void SetUp() override {
    GatewayContextTest::SetUp();
    db_->add_procedure(
        {"join_items", {{"list", true, false}, {"joined", false, false}}, [](dbsim::Call &c) {
           std::string joined;
           for (const dbsim::Value &v : *c.values("list")) joined += "[" + v.as_text() + "]";
           c.set("joined", dbsim::Value::of_text(joined));
         }});
    wwwdbctx *db = ctx_->dbctx;
    ASSERT_EQ(olog(&db->lda, db->hda, "scott/tiger", -1, nullptr, -1, nullptr, -1, 0), 0);
    ASSERT_EQ(oopen(&db->cda, &db->lda, nullptr, -1, -1, nullptr, -1), 0);
    db->loggedon = 1;
    ASSERT_EQ(oparse(&db->cda, "begin join_items(:list, :joined); end;", -1, 0, 2), 0);
  }
  char joined_[64] = "";
};

TEST_F(Binds, AnArrayOfTextsInSlotsOfTheLongestPlusTwo) {
  char a[] = "a", bcd[] = "bcd", empty[] = "";
  char *list[] = {a, bcd, empty, nullptr};
  void *out[5] = {};
  ASSERT_EQ(wwwuab_ABind(ctx_, ":list", list, out), 0);
  // The longest text has 3 characters, so slots are 3 + 2 = 5 bytes wide and start at 0, 5 and 10.
  // out[0] holds the texts, out[1] the lengths, out[2] the indicators and out[4] the count.
  const char *values = static_cast<const char *>(out[0]);
  const uint16_t *lengths = static_cast<const uint16_t *>(out[1]);
  const int16_t *indicators = static_cast<const int16_t *>(out[2]);
  EXPECT_EQ(*static_cast<const uint32_t *>(out[4]), 3u);
  EXPECT_STREQ(values, "a");
  EXPECT_STREQ(values + 5, "bcd");
  EXPECT_STREQ(values + 10, "");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lengths[i], 5);
    EXPECT_EQ(indicators[i], 0);
  }
  ASSERT_EQ(wwwusb_SBind(ctx_, ":joined", joined_, sizeof joined_), 0);
  ASSERT_EQ(oexec(&ctx_->dbctx->cda), 0);
  EXPECT_STREQ(joined_, "[a][bcd][]");
}

TEST_F(Binds, AnEmptyListAndTheBindErrors) {
  char *none[] = {nullptr};
  void *out[5] = {};
  ASSERT_EQ(wwwuab_ABind(ctx_, ":list", none, out), 0);
  EXPECT_EQ(*static_cast<const uint32_t *>(out[4]), 0u);
  ASSERT_EQ(wwwusb_SBind(ctx_, ":joined", joined_, sizeof joined_), 0);
  ASSERT_EQ(oexec(&ctx_->dbctx->cda), 0);
  EXPECT_STREQ(joined_, "");
  int32_t n = 5;
  // A placeholder that the statement lacks gives the error number negated, -1036 for ZEL-01036.
  EXPECT_EQ(wwwunb_NBind(ctx_, ":nosuch", &n), -1036);
  char text[] = "abc";
  EXPECT_EQ(wwwusb_SBind(ctx_, ":nosuch", text, -1), -1036);
  // The cursor's error text names the error.
  std::string message = wwwuoec_ZelErrCDA(ctx_);
  EXPECT_EQ(message.compare(0, 10, "ZEL-01036:"), 0) << message;
}

}  // namespace
