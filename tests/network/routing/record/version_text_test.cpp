// The routing layer's version banner: product line, substrate line and one
// line per adapter, as the session layer's adapter lookup answers.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "network/routing/record/record_internal.h"
#include "network/session/global/session_errors.h"

namespace {

// What the fake lookup answers for adapters 1, 2 and 3.
struct answer {
  int32_t rc;
  const char *text;
};
answer g_answers[3];
int g_asked;

int32_t fake_lookup(nsgbu *, int32_t index, int32_t, char *text, size_t size, size_t *length) {
  ++g_asked;
  const answer &a = g_answers[index - 1];
  size_t n = strlen(a.text);
  if (n + 1 > size) return NSE_BUFSIZE;
  memcpy(text, a.text, n + 1);
  *length = n;
  return a.rc;
}

std::string banner(int32_t *rc, size_t size = 1024, const char *product = "Test Product") {
  g_asked = 0;
  char buf[1024];
  size_t len = size;
  *rc = nruvers_from(nullptr, nullptr, product, product != nullptr ? strlen(product) : 0,
                     0x01200300u, 0, buf, &len, fake_lookup);
  if (*rc < 0) return "<failed>";
  EXPECT_EQ(static_cast<size_t>(*rc), len);
  EXPECT_EQ(strlen(buf), len);
  return std::string(buf, len);
}

const char kProduct[] = "Test Product for Linux: Version 1.2.0.3.0 - Production\n\t";
const char kSubstrate[] = "QRM for Linux: Version 8.0.5.0.0 - Production\n";

TEST(RoutingVersion, FirstAdapterAtTheLimitGivesThreeLines) {
  g_answers[0] = {NSE_NOSLOT, "TCP/IP adapter"};
  g_answers[1] = {0, "IPC adapter"};
  g_answers[2] = {0, "third adapter"};
  int32_t rc = 0;
  EXPECT_EQ(std::string(kProduct) + kSubstrate + "\tTCP/IP adapter\n", banner(&rc));
  EXPECT_EQ(1, g_asked);
}

TEST(RoutingVersion, EachAdapterAnswerShapesTheList) {
  struct row {
    answer answers[3];
    const char *adapters;  // the adapter lines; null: the call fails
  } rows[] = {
      {{{0, "a1"}, {0, "a2"}, {0, "a3"}}, "\ta1\n\ta2\n\ta3\n"},
      {{{NSE_NOTINIT, "a1"}, {0, "a2"}, {NSE_NOTINIT, "a3"}}, "\ta2\n"},
      {{{0, "a1"}, {NSE_BADGLOBAL, "a2"}, {0, "a3"}}, "\ta1\n"},
      {{{0, "a1"}, {NSE_BUFSIZE, "a2"}, {0, "a3"}}, nullptr},
  };
  for (const row &r : rows) {
    memcpy(g_answers, r.answers, sizeof g_answers);
    int32_t rc = 0;
    const std::string got = banner(&rc);
    if (r.adapters == nullptr) {
      EXPECT_EQ(-1, rc);
    } else {
      EXPECT_EQ(std::string(kProduct) + kSubstrate + r.adapters, got);
    }
  }
}

TEST(RoutingVersion, WithoutProductTheSubstrateComesFirst) {
  g_answers[0] = {NSE_NOSLOT, "a1"};
  int32_t rc = 0;
  EXPECT_EQ(std::string(kSubstrate) + "\ta1\n", banner(&rc, 1024, nullptr));
}

// Every write is bounded by the caller's buffer: a banner that does not
// fit fails and leaves an empty text.
TEST(RoutingVersion, BannerThatDoesNotFitFails) {
  g_answers[0] = {0, "a1"};
  g_answers[1] = {0, "a2"};
  g_answers[2] = {0, "a3"};
  const size_t whole = strlen(kProduct) + strlen(kSubstrate) + 12;
  int32_t rc = 0;
  EXPECT_EQ(static_cast<size_t>(whole), banner(&rc, whole + 1).size());
  banner(&rc, whole);
  EXPECT_EQ(-1, rc);
  banner(&rc, 10);
  EXPECT_EQ(-1, rc);
}

// Through the session layer: without a usable session global no adapter
// is listed.
TEST(RoutingVersion, SessionLayerWithoutGlobalListsNoAdapter) {
  char buf[512];
  size_t len = sizeof buf;
  EXPECT_EQ(static_cast<int32_t>(strlen(kProduct) + strlen(kSubstrate)),
            nruvers(nullptr, nullptr, "Test Product", 12, 0x01200300u, 0, buf, &len));
  EXPECT_EQ(std::string(kProduct) + kSubstrate, std::string(buf, len));
}

TEST(RoutingVersion, SubstrateLine) {
  char buf[128];
  size_t len = sizeof buf;
  nrtnsvrs(nullptr, buf, &len);
  EXPECT_EQ(std::string(kSubstrate, strlen(kSubstrate) - 1), std::string(buf, len));
  len = 20;
  nrtnsvrs(nullptr, buf, &len);
  EXPECT_EQ(0u, len);
}

}  // namespace
