// The saved client address: copied into the caller's counted buffer, cut
// to its size, and nothing when none is saved.
#include <gtest/gtest.h>

#include <string>

#include "network/session/listen/session_listen.h"

namespace {

TEST(ListenSavedAddress, CopiesCutsOrReportsNone) {
  const std::string text = "(ADDRESS=(PROTOCOL=tcp)(HOST=10.0.0.7)(PORT=4100))";
  nssavedaddr rec{};
  rec.nssavtxt = text.c_str();
  rec.nssavlen = text.size();
  char buf[80];
  nlstrret out{buf, sizeof buf, 0, 0};
  EXPECT_EQ(nsgetsavedclientaddress(&rec, &out), 0);
  EXPECT_EQ(std::string(buf, out.strlen_nlstrret), text);
  EXPECT_EQ(out.truncated_nlstrret, 0);
  nlstrret small{buf, 10, 0, 0};
  EXPECT_EQ(nsgetsavedclientaddress(&rec, &small), 0);
  EXPECT_EQ(small.strlen_nlstrret, 10u);
  EXPECT_EQ(small.truncated_nlstrret, 1);
  EXPECT_EQ(std::string(buf, 10), text.substr(0, 10));
  nssavedaddr none{};
  out.strlen_nlstrret = 99;
  EXPECT_EQ(nsgetsavedclientaddress(&none, &out), 0);
  EXPECT_EQ(out.strlen_nlstrret, 0u);
  EXPECT_EQ(nsgetsavedclientaddress(nullptr, &out), 0);
  EXPECT_EQ(nsgetsavedclientaddress(&rec, nullptr), 0);
}

}  // namespace
