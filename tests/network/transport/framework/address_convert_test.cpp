// ADDRESS text to bound addresses and back: the common keywords, parse
// failures, and the text a bound address prints as.
#include "core/os/os_alloc.h"
#include "network/transport/transport_fixture.h"

namespace {

class AddressConvert : public TransportTest {};

// The whole of a text literal, NULs inside it included.
template <size_t N>
std::string whole(const char (&text)[N]) {
  return std::string(text, N - 1);
}

TEST_F(AddressConvert, CommonKeywords) {
  ntaddr addr;
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(PARTIAL=YES)(QUEUESIZE=17)(DEV=eth0))", &addr), 0);
  EXPECT_EQ(addr.ntaddflg & NTADD_PARTIAL, NTADD_PARTIAL);
  EXPECT_EQ(addr.ntaddqsz, 17u);
  EXPECT_EQ(addr.ntaddnml, 4u);
  EXPECT_STREQ(addr.ntaddnam, "eth0");
  ASSERT_EQ(bind("(DESCRIPTION=(ADDRESS=(PRO=tcp)(PAR=yesterday)(HOST=127.0.0.1)))", &addr), 0);
  EXPECT_EQ(addr.ntaddflg & NTADD_PARTIAL, NTADD_PARTIAL);
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(PARTIAL=no)(HOST=127.0.0.1))", &addr), 0);
  EXPECT_EQ(addr.ntaddflg & NTADD_PARTIAL, 0);
}

TEST_F(AddressConvert, DevNameOf64CharactersIsDropped) {
  ntaddr addr;
  std::string dev63(63, 'd'), dev64(64, 'd');
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(PARTIAL=yes)(DEV=" + dev63 + "))", &addr), 0);
  EXPECT_EQ(addr.ntaddnml, 63u);
  EXPECT_EQ(std::string(addr.ntaddnam), dev63);
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(PARTIAL=yes)(DEV=" + dev64 + "))", &addr), 0);
  EXPECT_EQ(addr.ntaddnml, 0u);
  EXPECT_EQ(addr.ntaddnam[0], '\0');
}

// Text that does not parse whole, an ADDRESS nowhere on the search paths,
// and keywords the adapter does not know are bad addresses.
TEST_F(AddressConvert, BadTextsGive503) {
  const char *texts[] = {
      "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)",
      "(ADDRESS=(PROTOCOL=tcp)))",
      "ADDRESS=tcp",
      "",
      "(SOMETHING=(ADDRESS=(PROTOCOL=tcp)))",
      "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1)(COLOUR=blue))",
  };
  for (const char *text : texts) {
    ntaddr addr;
    EXPECT_EQ(bind(text, &addr), -1) << text;
    EXPECT_EQ(res.ntresnt[0], NTE_BADADDR) << text;
  }
}

TEST_F(AddressConvert, ParseOutOfMemoryGives501) {
  ntaddr addr;
  slallocfailnth(1);
  EXPECT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1))", &addr), -1);
  slallocfailnth(0);
  EXPECT_EQ(res.ntresnt[0], NTE_NOMEM);
}

TEST_F(AddressConvert, BoundAddressPrintsBack) {
  ntaddr addr;
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=TCP)(HOST=0x7f.0.0.1)(PORT=1521))", &addr), 0);
  char buf[128];
  size_t len = sizeof buf;
  ASSERT_EQ(ntacaddr2bnd(gd, &addr, buf, &len, &res), 0);
  EXPECT_EQ(std::string(buf, len), "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1521))");
  memcpy(addr.ntaddnam, "12", 3);
  addr.ntaddnml = 2;
  len = sizeof buf;
  ASSERT_EQ(ntacaddr2bnd(gd, &addr, buf, &len, &res), 0);
  EXPECT_EQ(std::string(buf, len),
            "(ADDRESS=(PROTOCOL=tcp)(DEV=12)(HOST=127.0.0.1)(PORT=1521))");
  len = 20;
  EXPECT_EQ(ntacaddr2bnd(gd, &addr, buf, &len, &res), -1);
  EXPECT_EQ(res.ntresnt[0], NTE_BUFSIZE);
  ntaddr none;
  memset(&none, 0, sizeof none);
  len = sizeof buf;
  EXPECT_EQ(ntacaddr2bnd(gd, &none, buf, &len, &res), -1);
  EXPECT_EQ(res.ntresnt[0], NTE_BADADDR);
}

// A DEV name that is no plain atom prints so that the text binds back to
// the same name.
TEST_F(AddressConvert, DevNamesThatNeedQuotesBindBackToThemselves) {
  const char *texts[] = {
      "(ADDRESS=(PROTOCOL=tcp)(DEV='(')(HOST=127.0.0.1)(PORT=1))",
      "(ADDRESS=(PROTOCOL=tcp)(DEV=\"a)b\")(HOST=127.0.0.1)(PORT=1))",
      "(ADDRESS=(PROTOCOL=tcp)(DEV='\"x')(HOST=127.0.0.1)(PORT=1))",
      "(ADDRESS=(PROTOCOL=tcp)(DEV=eth0)(HOST=127.0.0.1)(PORT=1))",
      // A single quote in a name that needs no quotes, or beside an
      // opening parenthesis inside it, prints as it stands.
      "(ADDRESS=(PROTOCOL=tcp)(DEV=\"a'b\")(HOST=127.0.0.1)(PORT=1))",
      "(ADDRESS=(PROTOCOL=tcp)(DEV=\"x'\")(HOST=127.0.0.1)(PORT=1))",
      "(ADDRESS=(PROTOCOL=tcp)(DEV=\"a'(b\")(HOST=127.0.0.1)(PORT=1))",
      "(ADDRESS=(PROTOCOL=tcp)(DEV=\"'(\")(HOST=127.0.0.1)(PORT=1))",
      "(ADDRESS=(PROTOCOL=tcp)(DEV=\"'a)\")(HOST=127.0.0.1)(PORT=1))",
  };
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    ntaddr addr, again;
    ASSERT_EQ(bind(text, &addr), 0);
    char buf[128];
    size_t len = sizeof buf;
    ASSERT_EQ(ntacaddr2bnd(gd, &addr, buf, &len, &res), 0);
    ASSERT_EQ(bind(std::string(buf, len), &again), 0) << std::string(buf, len);
    EXPECT_EQ(std::string(again.ntaddnam, again.ntaddnml), std::string(addr.ntaddnam, addr.ntaddnml));
  }
}

// A name that needs single quotes to print back and holds one itself, or
// one holding a NUL (where its printed form would end), cannot be printed
// so that it binds again: it is a bad address when bound, whatever the
// address's other keywords.
TEST_F(AddressConvert, DevNamesThatCannotPrintBackAreRefused) {
  const std::string texts[] = {
      "(ADD=(PRO=tcp)(DEV=\"('\"))",
      "(ADDRESS=(PROTOCOL=tcp)(DEV=\"('\")(HOST=127.0.0.1)(PORT=1))",
      "(ADDRESS=(PROTOCOL=tcp)(DEV=\"(a'b\")(HOST=127.0.0.1)(PORT=1))",
      "(ADDRESS=(PROTOCOL=tcp)(DEV=\"a'b)\")(HOST=127.0.0.1)(PORT=1))",
      "(ADDRESS=(PROTOCOL=tcp)(DEV=\")'\")(HOST=127.0.0.1)(PORT=1))",
      "(ADDRESS=(PROTOCOL=ipc)(DEV=\"('\")(KEY=k))",
      "(ADD=(PRO=tcp)(DEV=]'\\\t))",
      whole("(ADD=(PRO=tcp)(DEV=]'\\\t\0))"),
      whole("(ADDRESS=(PROTOCOL=tcp)(DEV=a\0b)(HOST=127.0.0.1)(PORT=1))"),
      whole("(ADDRESS=(PROTOCOL=tcp)(DEV=\"x\0\")(HOST=127.0.0.1)(PORT=1))"),
  };
  for (const std::string &text : texts) {
    ntaddr addr;
    EXPECT_EQ(bind(text, &addr), -1) << text;
    EXPECT_EQ(res.ntresnt[0], NTE_BADADDR) << text;
  }
}

TEST_F(AddressConvert, OpenWithoutAdapterGives508) {
  ntaddr addr;
  memset(&addr, 0, sizeof addr);
  ntcxd cxd;
  ntvec *vec = nullptr;
  EXPECT_EQ(ntconn(gd, NTOPEN_CONNECT, &addr, &vec, &cxd, nullptr, &res), -1);
  EXPECT_EQ(res.ntresnt[0], NTE_NOADAPTER);
  EXPECT_EQ(res.ntresnt[1], 0);
  EXPECT_EQ(res.ntresnt[2], 0);
  EXPECT_EQ(ntconn(gd, NTOPEN_CONNECT, nullptr, &vec, &cxd, nullptr, &res), -1);
  EXPECT_EQ(res.ntresnt[0], NTE_NOADAPTER);
}

}  // namespace
