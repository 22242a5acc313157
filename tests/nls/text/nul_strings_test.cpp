// NUL-terminated copy, join and compare under a language handle.
#include <gtest/gtest.h>

#include "nls/text/nul_strings.h"
#include "nls/text_services_fixture.h"

namespace {

using nlstext::B;
using nlstext::bytes;
using nlstext::SI;
using nlstext::SO;

using nlstext::U;

// Tests get the context and their handles from the base fixture.
class NulStrings : public nlstext::TextServices {};

TEST_F(NulStrings, Copy) {
  lxhnd h = plain("US7ASCII");
  uint8_t dst[8];
  memset(dst, 0xEE, sizeof dst);
  // Both the result and the read count include the NUL, so an empty string gives 1.
  EXPECT_EQ(lxscop(dst, U(""), &h, &ctx), 1u);
  EXPECT_EQ(ctx.lxglobrd, 1u);
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(dst[1], 0xEE);
  EXPECT_EQ(lxscop(dst, U("abc"), &h, &ctx), 4u);
  EXPECT_STREQ(reinterpret_cast<char*>(dst), "abc");
}

TEST_F(NulStrings, JoinMergesMultiByteRuns) {
  lxhnd dbcs = plain("JA16DBCS");
  // The zero bytes at the end are both the terminator of the first string and the room for the
  // joined one.
  bytes dst = {SO, 0x42, 0xC1, SI, 0, 0, 0, 0, 0, 0};
  const bytes src = {SO, 0x42, 0xC2, SI, 0};
  // The closing shift-in of the destination and the opening shift-out of the source cancel out.
  // The result counts what was added from the source, 42 C2, the shift-in and the NUL, while the
  // write count of 7 covers the whole joined string.
  EXPECT_EQ(lxscat(dst.data(), src.data(), &dbcs, &ctx), 4u);
  EXPECT_EQ(bytes(dst.begin(), dst.begin() + 7), (bytes{SO, 0x42, 0xC1, 0x42, 0xC2, SI, 0}));
  EXPECT_EQ(ctx.lxglobrd, 5u) << "the dropped shift-out counts";
  EXPECT_EQ(ctx.lxglobwr, 7u);

  // In a set without shift states both bytes stay.
  lxhnd ascii = plain("US7ASCII");
  bytes plain_dst = {'a', SI, 0, 0, 0, 0, 0};
  const bytes plain_src = {SO, 'b', 0};
  EXPECT_EQ(lxscat(plain_dst.data(), plain_src.data(), &ascii, &ctx), 3u);
  EXPECT_EQ(bytes(plain_dst.begin(), plain_dst.begin() + 5), (bytes{'a', SI, SO, 'b', 0}));
  EXPECT_EQ(ctx.lxglobwr, 5u);

  bytes empty(8, 0);
  // There is no closing shift-in to merge with, so all five source bytes are copied.
  EXPECT_EQ(lxscat(empty.data(), src.data(), &dbcs, &ctx), 5u) << "an empty destination keeps the shift-out";
}

TEST_F(NulStrings, Compare) {
  lxhnd h = plain("US7ASCII");
  EXPECT_EQ(lxscmp(U("abc"), U("abc"), &h, &ctx), 0);
  EXPECT_EQ(lxscml(U("abc"), U("abc"), &h, &ctx), 0);
  // The second function ignores case; the first does not, and puts "abc" after "ABC".
  EXPECT_EQ(lxscml(U("abc"), U("ABC"), &h, &ctx), 0);
  EXPECT_GT(lxscmp(U("abc"), U("ABC"), &h, &ctx), 0);
  EXPECT_LT(lxscmp(U("ab"), U("abc"), &h, &ctx), 0);
  lxhnd french = sorted("WE8ISO8859P1", "CANADIAN_FRENCH");
  // With a sort in the handle, the accent on the last letter places the word after the plain one.
  EXPECT_LT(lxscmp(U("cote"), U("cot\xE9"), &french, &ctx), 0);
}

}  // namespace
