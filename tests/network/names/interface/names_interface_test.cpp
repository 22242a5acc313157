// The names client interface without a names server: requests whose input
// is refused before anything is sent, and the reading of answers and
// sections when there is no response.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "network/names/interface/names_interface.h"
#include "network/names/message/names_message.h"
#include "network/names/names_fixture.h"

namespace {

using namestest::E;

class NamesInterface : public namestest::NamesTest {
 protected:
  // Messages of the pool still in use.
  int32_t in_use() {
    // A client without a pool yet counts as zero messages in use.
    auto *pool = static_cast<nngtpool *>(client()->msgpool_nncpctx);
    return pool != nullptr ? pool->inuse_nngtpool : 0;
  }
};

// Passed where no section exists, so that merely being called fails the test.
int32_t never_called(void *, int32_t, const char *, size_t, uint32_t, nncirr *, uint32_t) {
  ADD_FAILURE() << "callback without a response";
  return 1;
}

// Every refusal records its error with the offending text and gives the
// message back to the pool; the status word is cleared all the same.
TEST_F(NamesInterface, RefusedRequestsGiveTheMessageBack) {
  params("names.default_domain = region1\n");
  nncidbuf *text = nullptr;
  nncidbuf *domain = nullptr;
  ASSERT_EQ(0, nnciitx(&gd, NNCI_STX_TEXT, "t", 0, &text));
  ASSERT_EQ(0, nnciidn(&gd, "d.e", 0, &domain));
  // The first type is valid and the second is not, so the error must name "x..y", which shows that
  // the check goes past the first entry.
  const char *bad_type[] = {"a.smd", "x..y"};
  nncimd kind6{6, "a.smd", 0, nullptr, text};
  // Both buffers are present but differ in syntax, text against domain name, which a replace
  // refuses.
  nncimd mismatch{NNGTU_REPLACE, "a.smd", 0, text, domain};
  nncimd badtype{NNGTU_ADD, "x..y", 0, nullptr, text};
  struct {
    const char *what;
    int32_t want;
    std::string arg;
  } cases[] = {
      {"query bad name", NNCE_BADNAME, "a..b"},   {"query bad type", NNCIE_BADRRTYPE, "x..y"},
      {"rename bad new", NNCE_BADNAME, "b..c"},   {"update kind 6", NNCIE_BADUPDATE, "6"},
      {"update syntaxes", NNCIE_BADUPDATE, "1"},  {"update bad type", NNCIE_BADRRTYPE, "x..y"},
      {"update nothing", NNCIE_BADUPDATE, "0"},   {"delete bad name", NNCE_BADNAME, "a..b"},
      {"query no name", NNCE_BADNAME, ""},
  };
  for (const auto &c : cases) {
    // Without this, an error left by the previous case could satisfy the checks below.
    clear_errors();
    // The outputs start nonzero so that a zero afterwards proves the call cleared them.
    uint16_t status = 0xffff;
    uint32_t count = 7;
    uint32_t ttl = 7;
    std::string w = c.what;
    int32_t rc = -1;
    // The label picks the call. A new case needs its own branch, because an unmatched label falls
    // through to the delete at the end. The case without a name passes null with length 5 and
    // still expects a bad name, with empty error text.
    if (w == "query bad name")
      rc = nnciqnm(&gd, "a..b", 0, nullptr, 0, 0, &status, &count, &ttl, nullptr, 0, nullptr);
    else if (w == "query no name")
      rc = nnciqnm(&gd, nullptr, 5, nullptr, 0, 0, &status, &count, &ttl, nullptr, 0, nullptr);
    else if (w == "query bad type")
      rc = nnciqnm(&gd, "a.b", 0, bad_type, 2, 0, &status, &count, &ttl, nullptr, 0, nullptr);
    else if (w == "rename bad new")
      rc = nnciunm(&gd, "a.b", 0, "b..c", 0, 0, 0, &status);
    else if (w == "update kind 6")
      rc = nnciurr(&gd, "a.b", 0, 0, &kind6, 0, &status, nullptr, 0, nullptr);
    else if (w == "update syntaxes")
      rc = nnciurr(&gd, "a.b", 0, 0, &mismatch, 0, &status, nullptr, 0, nullptr);
    else if (w == "update bad type")
      rc = nnciurr(&gd, "a.b", 0, 0, &badtype, 0, &status, nullptr, 0, nullptr);
    else if (w == "update nothing")
      rc = nnciurr(&gd, "a.b", 0, 0, nullptr, 0, &status, nullptr, 0, nullptr);
    else
      rc = nncidnm(&gd, "a..b", 0, 0, &status);
    EXPECT_EQ(c.want, rc) << w;
    EXPECT_EQ(E(NNC_FACILITY, c.want), err()) << w;
    EXPECT_EQ(c.arg, arg1()) << w;
    EXPECT_EQ(0, status) << w;
    EXPECT_EQ(0, in_use()) << w;
    // Only the query calls receive count and ttl; in the other cases both keep their 7.
    if (w.rfind("query", 0) == 0) {
      EXPECT_TRUE(count == 0 && ttl == 0) << w;
    }
  }
  // The test owns both buffers. The update cases borrow them through the descriptors above, so
  // they are freed once, after the loop.
  nncifdb(&gd, text);
  nncifdb(&gd, domain);
}

// Each request takes the next message id.
TEST_F(NamesInterface, EveryRequestTakesTheNextId) {
  params("other = 1\n");
  nncpsrvblk *st = client()->srvblk_nncpctx;
  uint16_t first = st->msgid_nncpsrvblk;
  uint16_t status = 0;
  // Both requests are refused for their name, yet each still uses up an id. The query also accepts
  // null for the count and ttl it would return.
  nnciqnm(&gd, "a..b", 0, nullptr, 0, 0, &status, nullptr, nullptr, nullptr, 0, nullptr);
  nncidnm(&gd, "a..b", 0, 0, &status);
  // The cast keeps the sum in 16 bits, as the counter is: from 65535 the expected id is 1, not
  // 65537.
  EXPECT_EQ(static_cast<uint16_t>(first + 2), st->msgid_nncpsrvblk);
}

TEST_F(NamesInterface, NoResponseMeansNoAnswersAndNoSections) {
  params("other = 1\n");
  nncirr out[2];
  uint32_t count = 9;
  // Having no response is not an error here: the call returns 0 and overwrites the 9 with a count
  // of 0.
  EXPECT_EQ(0, nncians(&gd, out, 2, &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(0, nncisec(&gd, 1, never_called, nullptr));
  // Section 1 was accepted just above even without a response, while these numbers are refused, so
  // the section number is checked whether or not there is anything to read. Numbering doesn't
  // start at 0.
  for (int32_t section : {0, 5, -1}) {
    clear_errors();
    EXPECT_EQ(NNCIE_BADSECTION, nncisec(&gd, section, never_called, nullptr)) << section;
    EXPECT_EQ(E(NNC_FACILITY, NNCIE_BADSECTION), err());
  }
}

}  // namespace
