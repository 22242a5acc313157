// gytcon and niqname from the outside: the text a driver's open is handed
// for each kind of connect string, the answers for bad ones, and what the
// front end keeps for a connection it opened. Each test runs in a child
// with a temporary home; the open is a driver table of the test's own.
#include <unistd.h>

#include <string>

#include "network/interface/frontend/frontend_internal.h"
#include "network/interface/frontend_fixture.h"
#include "network/interface/process/ni_process.h"
#include "network/interface/startup/ni_startup.h"
#include "network/session/global/session.h"

namespace {

using namespace fronttest;

const char *test_user() { return "tester"; }
const char *blank_user() { return "a b\tc(d)=#e"; }

std::string host_name() {
  char buf[4097] = {};
  slerc err = {};
  size_t n = slghst(&err, buf, sizeof buf);
  return std::string(buf, n);
}

// The CID the completion adds for user u on this host.
std::string cid(const std::string &u = "tester") {
  return "(CID=(PROGRAM=)(HOST=" + host_name() + ")(USER=" + u + "))";
}

TEST_F(FrontEnd, ADescriptorBetweenBlanksLosesItsPrefixAndIsCompleted) {
  expect_in_child([&] {
    setup(plain_params, names_file);
    snigun_set_source(test_user);
    const char text[] = "   QRM:(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=h)(PORT=1)))  ";
    CHILD_CHECK(open_captured(text, -1) == 0);
    CHILD_CHECK(captured.calls == 1);
    CHILD_CHECK(captured.text == "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=h)(PORT=1))"
                                 "(CONNECT_DATA=" + cid() + "))");
    // Only the open's own flags go on; a caller's table gets no connect information.
    CHILD_CHECK(captured.flags == GYTCON_CLIENT);
    CHILD_CHECK(captured.ci == nullptr);
  });
}

TEST_F(FrontEnd, BadTextsAnswerTheirErrors) {
  expect_in_child([&] {
    setup(plain_params, names_file);
    snigun_set_source(test_user);
    const std::string long_name(255, 's');
    const std::string long_desc = "(DESCRIPTION=(ADDRESS=(HOST=" + std::string(4100, 'h') + ")))";
    struct {
      std::string text;
      int32_t rc;
    } cases[] = {
        {"qrm:", NIF_NONAME},
        {"  QRM:  ", NIF_NONAME},
        {long_name, NIF_TOOLONG},
        {"nosuch", NIF_NONAME},
        {"flat", NIF_NONAME},
        {"(DESCRIPTION=(HO=1)(ADDRESS=(HOST=h)))", NIF_HOPS},
        {"(DESCRIPTION=(ADDRESS=(HOST=h))", NIF_SYNTAX},
        {long_desc, NIF_TOOLONG},
        {"FOO:bar", NIF_NOPREFIX},
    };
    for (const auto &c : cases) {
      CHILD_CHECK_CASE(open_captured(c.text.c_str(), static_cast<int32_t>(c.text.size())) == c.rc,
                       c.text.substr(0, 40).c_str());
    }
    CHILD_CHECK(captured.calls == 0);
  });
}

TEST_F(FrontEnd, TheFirstPrefixOpensTheDescriptorAsItIs) {
  expect_in_child([&] {
    setup(plain_params, names_file);
    const char desc[] = "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=h)(PORT=1)))";
    std::string text = std::string("QRM_TWO_TASK:  ") + desc;
    CHILD_CHECK(open_captured(text.c_str(), static_cast<int32_t>(text.size())) == 0);
    CHILD_CHECK(captured.text == desc);
    // The built-in tables answer to the same prefixes.
    CHILD_CHECK(std::string(gyttab[0].ifcfnm) == "QRM_TWO_TASK:");
    CHILD_CHECK(std::string(gyttab[0].ifcprf) == "QRM:");
    CHILD_CHECK(gyttab[0].ifcfun == nioqrm && gyttab[1].ifcfun == nullptr);
    CHILD_CHECK(gytdfn == gyttab && gytdfh == gyttab);
    CHILD_CHECK(gyttabsz == sizeof gyttab);
    // A prefix of another row, matched without regard to case, a long text.
    std::string longer = "cap:" + std::string(5000, 'x');
    CHILD_CHECK(open_captured(longer.c_str(), -1) == 0);
    CHILD_CHECK(captured.text == std::string(5000, 'x'));
  });
}

TEST_F(FrontEnd, AServiceNameIsResolvedAndCompleted) {
  expect_in_child([&] {
    setup(plain_params, names_file);
    snigun_set_source(blank_user);
    CHILD_CHECK(open_captured("sales", -1) == 0);
    CHILD_CHECK(captured.text == "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=db1)(PORT=1521))"
                                 "(CONNECT_DATA=(SID=S)" + cid("a?b?c?d???e") + "))");
  });
}

// An atom runs to its ")", so a plain CONNECT_DATA value may hold text that
// reads like an address; the completion replaces the value and the real
// address stays (the fuzzer's input: bytes 0xFF around the text).
TEST_F(FrontEnd, APlainConnectDataValueIsReplacedAndTheAddressesStay) {
  expect_in_child([&] {
    setup(plain_params, names_file);
    snigun_set_source(test_user);
    for (const std::string &text :
         {"(DESCRIPTION=(CONNECT_DATA=pla" + std::string(51, '\xff') + "(ADDRESS=" +
              std::string(61, '\xff') + "in)(ADDRESS=(HOST=h)))",
          std::string("(DESCRIPTION=(CONNECT_DATA=x(ADDRESS=y)(ADDRESS=(HOST=h)))")}) {
      CHILD_CHECK(open_captured(text.c_str(), static_cast<int32_t>(text.size())) == 0);
      CHILD_CHECK(captured.text == "(DESCRIPTION=(ADDRESS=(HOST=h))(CONNECT_DATA=" + cid() + "))");
    }
  });
}

// Double quotes around an atom are lost when a tree prints: a quoted atom
// that reads back alone completes into a text without them, and one that
// does not (")") makes the copy that completing a description list takes
// fail, so the open is refused and its driver not called. A single
// description is completed in place and printed as it stands.
TEST_F(FrontEnd, DoubleQuotedAtomsLoseTheirQuotes) {
  expect_in_child([&] {
    setup(plain_params, names_file);
    snigun_set_source(test_user);
    CHILD_CHECK(open_captured("(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=\"h\")(PORT=1)))", -1) == 0);
    CHILD_CHECK(captured.text == "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=h)(PORT=1))"
                                 "(CONNECT_DATA=" + cid() + "))");
    captured = captured_open{};
    CHILD_CHECK(open_captured("(DESCRIPTION_LIST=(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)"
                              "(HOST=\")\")(PORT=1))))", -1) == NIF_NONAME);
    CHILD_CHECK(captured.calls == 0);
    nlnvb *tree = nullptr;
    nlnvse se{};
    static const char list[] = "(DESCRIPTION_LIST=(DESCRIPTION=(ADDRESS=(HOST=\")\"))))";
    CHILD_CHECK(nlnvcrb(list, sizeof list - 1, &tree, &se) == 0);
    nlnvb *const before = tree;
    CHILD_CHECK(niqnam_complete(nullptr, &tree) == NLNVE_BADCOPY);
    CHILD_CHECK(tree == before);
    nlnvdeb(tree);
  });
}

TEST_F(FrontEnd, DedicatedServerAndRegistrationGoIntoEveryDescription) {
  expect_in_child([&] {
    setup(std::string(plain_params) + "use_dedicated_server = on\nwirlex.client_registration = reg1\n",
          names_file);
    snigun_set_source(test_user);
    CHILD_CHECK(open_captured("pair", -1) == 0);
    const std::string tail = cid() + "(SERVER=dedicated)(CLIENT_REGISTRATION=reg1))";
    CHILD_CHECK(captured.text == "(DESCRIPTION_LIST="
                                 "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=a)(PORT=1))(CONNECT_DATA=" + tail + ")"
                                 "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=b)(PORT=2))(CONNECT_DATA=" + tail + "))");
  });
}

TEST_F(FrontEnd, AutomaticIpcPutsTheLocalAddressFirst) {
  expect_in_child([&] {
    setup(std::string(plain_params) + "automatic_ipc = on\n", names_file);
    snigun_set_source(test_user);
    CHILD_CHECK(open_captured("sales", -1) == 0);
    CHILD_CHECK(captured.text == "(DESCRIPTION=(CONNECT_DATA=(SID=S)" + cid() + ")"
                                 "(ADDRESS_LIST=(ADDRESS=(PROTOCOL=ipc)(KEY=sales))"
                                 "(ADDRESS=(PROTOCOL=tcp)(HOST=db1)(PORT=1521))))");
    // Every address of a description stays behind the IPC address.
    CHILD_CHECK(open_captured("twohosts", -1) == 0);
    CHILD_CHECK(captured.text == "(DESCRIPTION=(ADDRESS_LIST=(ADDRESS=(PROTOCOL=ipc)(KEY=twohosts))"
                                 "(ADDRESS=(PROTOCOL=tcp)(HOST=x)(PORT=1))"
                                 "(ADDRESS=(PROTOCOL=tcp)(HOST=y)(PORT=2)))"
                                 "(CONNECT_DATA=" + cid() + "))");
    // A descriptor given by the user is not rewritten.
    CHILD_CHECK(open_captured("(DESCRIPTION=(ADDRESS=(HOST=h)))", -1) == 0);
    CHILD_CHECK(captured.text == "(DESCRIPTION=(ADDRESS=(HOST=h))(CONNECT_DATA=" + cid() + "))");
    // A list given as a plain value cannot be rewritten either.
    CHILD_CHECK(open_captured("flat", -1) == NIF_NONAME);
  });
}

TEST_F(FrontEnd, AutomaticIpcKeepsASourceRoutedDescriptionAndDropsNone) {
  expect_in_child([&] {
    setup(std::string(plain_params) + "automatic_ipc = on\n", names_file);
    snigun_set_source(test_user);
    CHILD_CHECK(open_captured("routed", -1) == 0);
    const std::string cd = "(CONNECT_DATA=" + cid() + ")";
    // Rebuilt from the last description to the first.
    CHILD_CHECK(captured.text ==
                "(DESCRIPTION_LIST="
                "(DESCRIPTION=(ADDRESS_LIST=(ADDRESS=(PROTOCOL=ipc)(KEY=routed))"
                "(ADDRESS=(PROTOCOL=tcp)(HOST=c)(PORT=5)))" + cd + ")"
                "(DESCRIPTION=(SOURCE_ROUTE=yes)(ADDRESS=(PROTOCOL=tcp)(HOST=hop1)(PORT=3))"
                "(ADDRESS=(PROTOCOL=tcp)(HOST=hop2)(PORT=4))" + cd + ")"
                "(DESCRIPTION=(ADDRESS_LIST=(ADDRESS=(PROTOCOL=ipc)(KEY=routed))"
                "(ADDRESS=(PROTOCOL=tcp)(HOST=a)(PORT=1)))" + cd + "))");
  });
}

TEST_F(FrontEnd, NoTextCallsTheCallersFirstRowWithNone) {
  expect_in_child([&] {
    setup(plain_params, names_file);
    setenv("TWO_TASK", "sales", 1);  // a caller's table does not read it
    CHILD_CHECK(open_captured(nullptr, 0) == 0);
    CHILD_CHECK(captured.calls == 1 && captured.null_text);
    // The conversion routine table is handed out with every call.
    void *vec[3] = {};
    ifccdf cur{};
    int32_t maxlen = 0, oserr = 0;
    const ttcrtn *ttc = nullptr;
    const ifcdef empty[] = {{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
    CHILD_CHECK(gytcon(nullptr, 0, GYTCON_CLIENT | GYTCON_TABLE, vec, &cur, &maxlen, &oserr, &ttc,
                       empty) == NIF_NOTABLE);
    CHILD_CHECK(ttc == gytttc);
  });
}

// A connection opened from a text that is not a descriptor (here a service
// name resolved to another driver's prefix) keeps the front end's hold on
// the network global context and its session global.
TEST_F(FrontEnd, AConnectionKeepsItsGlobalContextAndSessionGlobal) {
  expect_in_child([&] {
    setup(plain_params, std::string(names_file) + "alias = CAP:target\n");
    nlstdgd *gd = nullptr;
    CHILD_CHECK(nigini1(&gd, 1, nullptr) == 0);
    nsind ind{};
    ind.mxs_nsind = 256;
    nsgbu *sg = nullptr;
    CHILD_CHECK(nsgblini(gd, &sg, &ind) != nullptr);
    nictx conn{};
    conn.nictxgh = gd;
    conn.nictxpg = sg;
    capture_connection = &conn;
    const niqbl *bl = static_cast<const niqbl *>(gd->nlsgdgyt);
    const int32_t uses = bl->niqblct;
    CHILD_CHECK(open_captured("alias", -1) == 0);
    CHILD_CHECK(captured.text == "target");
    CHILD_CHECK(captured.cursor != nullptr);
    CHILD_CHECK(sg->nsgbumgc == NS_MAGIC);
    CHILD_CHECK(bl->niqblct == uses + 1);
    // A failed open gives the hold back.
    capture_answer = 12154;
    CHILD_CHECK(open_captured("alias", -1) == 12154);
    CHILD_CHECK(bl->niqblct == uses + 1);
    CHILD_CHECK(sg->nsgbumgc == NS_MAGIC);
    nsgbltrm(sg);
  });
}

TEST_F(FrontEnd, NiqnameAnswersWithoutAClientFlagAndWithoutAnOutputSlot) {
  expect_in_child([&] {
    setup(plain_params, names_file);
    snigun_set_source(test_user);
    char out[NIQNAME_OUTSZ];
    size_t len = 99;
    const char desc[] = "(DESCRIPTION=(ADDRESS=(HOST=h)))";
    CHILD_CHECK(niqname(nullptr, 0, desc, sizeof desc - 1, out, &len, nullptr) == 0);
    CHILD_CHECK(std::string(out, len) == desc && out[len] == '\0');
    CHILD_CHECK(niqname(nullptr, 1, desc, sizeof desc - 1, out, nullptr, nullptr) == 0);
    CHILD_CHECK(niqname(nullptr, 1, "", 0, out, &len, nullptr) == NIF_NONAME && len == 0);
    CHILD_CHECK(niqname(nullptr, 1, "sales", 5, out, &len, nullptr) == 0);
    CHILD_CHECK(std::string(out, len) ==
                "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=db1)(PORT=1521))(CONNECT_DATA=(SID=S)" +
                    cid() + "))");
  });
}

}  // namespace
