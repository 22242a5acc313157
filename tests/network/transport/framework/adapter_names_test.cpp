// Names of characteristic and option bits, and the default addresses.
#include <unistd.h>

#include "network/transport/transport_fixture.h"

namespace {

// Checks how words become bits and which addresses stand in by default. Single words go through
// nts2cha for characteristics and nts2opt for options, whole lists through ntl2cha, and a word
// that is not known adds no bit. The address tests read one protocol's text from ntdagda, where
// the tcp text still holds a %s, then the list from ntdagdal, where this machine's host name has
// taken its place.
TEST(BitNames, Characteristics) {
  struct {
    const char *name;
    uint16_t bit;
  } cases[] = {
      {"pakstr", 0x0001}, {"ASYNC", 0x0002},  {"callback", 0x0004}, {"spawner", 0x0010},
      {"tdu4rd", 0x0020}, {"cnfmrls", 0x0040}, {"test", 0x0100},    {"fdx", 0x0200},
      {"urg", 0x0400},    {"sigurg", 0x0800}, {"sigpipe", 0x1000},  {"sigio", 0x2000},
      {"handoff", 0x4000}, {"grant", 0x8000}, {"urgent", 0x0400},   {"ur", 0},
      {"", 0},            {"noblock", 0},
  };
  // A longer word matches by its beginning, a shorter one does not: "urgent" gives the 0x0400 of
  // "urg", but "ur" gives 0.
  for (const auto &c : cases) EXPECT_EQ(nts2cha(c.name), c.bit) << c.name;
  EXPECT_EQ(nts2cha(nullptr), 0);
}

TEST(BitNames, Options) {
  EXPECT_EQ(nts2opt("noblock"), 0x01);
  EXPECT_EQ(nts2opt("Async"), 0x02);
  EXPECT_EQ(nts2opt("callback"), 0x04);
  EXPECT_EQ(nts2opt("broken"), 0x40);
  EXPECT_EQ(nts2opt("fdx"), 0);
}

TEST(BitNames, Lists) {
  std::string long64 = "sigurg" + std::string(58, 'x');  // 64 characters
  std::string long63 = "sigurg" + std::string(57, 'x');  // 63: matches by its beginning
  struct {
    std::string text;
    // The bits of the words found, joined: sigurg 0x0800, urg 0x0400 and fdx 0x0200 make 0x0E00.
    uint16_t mask;
  } cases[] = {
      {"sigurg, urg, fdx", 0x0E00},
      {"\tsigurg,urg  fdx", 0x0E00},
      {"urg ,fdx", 0x0400},  // a space then a comma: an empty word ends the list
      {"", 0},
      {long64, 0},
      {long64 + " fdx", 0x0200},  // the over-long word counts as unknown, not cut
      {long63, 0x0800},
      {"a b c d e f g h i j k l m n o fdx", 0x0200},    // 16th word
      {"a b c d e f g h i j k l m n o p fdx", 0},       // 17th word is not read
  };
  for (const auto &c : cases) EXPECT_EQ(ntl2cha(c.text.c_str()), c.mask) << c.text;
  EXPECT_EQ(ntl2cha(nullptr), 0);
}

class DefaultAddresses : public TransportTest {};

TEST_F(DefaultAddresses, ByProtocol) {
  const char *text = nullptr;
  size_t len = 0;
  EXPECT_EQ(ntdagda(gd, "ipc", &text, &len), 0);
  EXPECT_STREQ(text, "(ADDRESS=(PROTOCOL=ipc)(KEY=PNPKEY))");
  EXPECT_EQ(len, strlen(text));
  EXPECT_EQ(ntdagda(gd, "tcp", &text, &len), 0);
  EXPECT_STREQ(text, "(ADDRESS=(PROTOCOL=tcp)(PORT=1521)(HOST=%s))");
  // Unlike the bit names, protocol names match by case, so "TCP" fails where "tcp" passed. A
  // failure also overwrites the text and length left by the call before.
  for (const char *p : {"TCP", "beq", ""}) {
    EXPECT_EQ(ntdagda(gd, p, &text, &len), 1) << p;
    EXPECT_STREQ(text, "");
    EXPECT_EQ(len, 0u);
  }
}

TEST_F(DefaultAddresses, ListOfInstalledAdapters) {
  char host[300];
  ASSERT_EQ(gethostname(host, sizeof host), 0);
  std::string expect = std::string("(ADDRESS_LIST=(ADDRESS=(PROTOCOL=ipc)(KEY=PNPKEY))") +
                       "(ADDRESS=(PROTOCOL=tcp)(PORT=1521)(HOST=" + host + ")))";
  char buf[512];
  size_t len = 0;
  ASSERT_EQ(ntdagdal(gd, buf, sizeof buf, &len), 0);
  EXPECT_EQ(std::string(buf, len), expect);
  EXPECT_EQ(buf[len], '\0');
  EXPECT_EQ(ntdagdal(gd, buf, 15, &len), 2);
  EXPECT_EQ(ntdagdal(gd, buf, 14, &len), 2);
  EXPECT_EQ(ntdagdal(gd, buf, expect.size() + 1, &len), 2);  // no room for the terminator
  // Two bytes more than the text are enough, one byte more is refused.
  EXPECT_EQ(ntdagdal(gd, buf, expect.size() + 2, &len), 0);
  EXPECT_EQ(ntdagdal(gd, nullptr, 100, &len), 2);
  EXPECT_EQ(ntdagdal(gd, buf, 0, &len), 2);
}

}  // namespace
