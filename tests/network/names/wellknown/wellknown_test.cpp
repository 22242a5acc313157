// The well-known address tables and the discovery list, over the built-in
// transports: tables built without and with verification, pings answered
// by a scripted listener in a child process, and the list written, read
// back and handed to the names client.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "network/names/wellknown/wellknown.h"
#include "network/session/connect/fake_listener.h"
#include "network/session/global/session_errors.h"
#include "network/session/session_fixture.h"
#include "support/file_text.h"
#include "support/loopback.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

// Exercises the address tables from single rows up to whole lists, then the pings, and last the
// discovery list that is ordered by those pings. Tables are chained through their next pointer and
// released by one call on the head. Tests that need an answering server open a FakeListener first
// and then fork a child that refuses the pings, so the parent has to collect that child with
// wait_child to learn whether the ping data was right. The discovery tests add a private home
// directory, in which the writer and the reader meet through one file.
std::vector<std::string> addresses(const nngwktab *t) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < t->count_nngwktab; ++i) out.emplace_back(t->addr_nngwktab[i]);
  return out;
}

std::string tcp_address(int n) {
  return "(ADDRESS=(PROTOCOL=tcp)(HOST=" NNGWK_HOST_STEM + std::to_string(n) + ")(PORT=1575))";
}

TEST(WellKnownRows, InfoAnswersByTransportIgnoringCase) {
  nngwkval v{};
  ASSERT_EQ(0, nngwkinfo("TCP", NNGWK_HOST, &v));
  EXPECT_STREQ(NNGWK_HOST_STEM, v.text);
  ASSERT_EQ(0, nngwkinfo("tcp", NNGWK_DEFAULT, &v));
  EXPECT_STREQ("(ADDRESS=(PROTOCOL=tcp)(HOST=)(PORT=1575))", v.text);
  ASSERT_EQ(0, nngwkinfo("Spx", NNGWK_TEMPLATE, &v));
  EXPECT_STREQ("(ADDRESS=(PROTOCOL=spx)(SERVICE=%s))", v.text);
  // The count decides how a template is filled in: with 5, tcp gets hosts numbered 0 to 4, while
  // with 1, spx gets the bare stem without a number, as the table tests below show.
  ASSERT_EQ(0, nngwkinfo("tcp", 3, &v));
  EXPECT_EQ(5, *v.count);
  ASSERT_EQ(0, nngwkinfo("spx", 3, &v));
  EXPECT_EQ(1, *v.count);
  EXPECT_EQ(-1, nngwkinfo("ipc", NNGWK_HOST, &v));
}

TEST(WellKnownLists, OneTextForAList) {
  EXPECT_EQ(nullptr, nngwkt2l_table_to_list(nullptr));
  EXPECT_EQ(-1, nngwkfad_free_adtab(nullptr));
  nngwktab *list = nullptr, *a = nullptr, *b = nullptr;
  ASSERT_EQ(0, nngwkaat_add_addr_to_table(nullptr, &a, "(ADDRESS=(PROTOCOL=tcp)(HOST=a)(PORT=1))"));
  // The call returns the previous head, so the first table added gives null and the second gives
  // a. The new table becomes the head of the list.
  EXPECT_EQ(nullptr, nngwkatl_add_table_to_list(nullptr, &list, "tcp", a));
  char *one = nngwkt2l_table_to_list(list);
  // A single address comes back bare; the ADDRESS_LIST wrapper appears once there are two. The
  // text is allocated and belongs to the caller, who frees it.
  EXPECT_STREQ("(ADDRESS=(PROTOCOL=tcp)(HOST=a)(PORT=1))", one);
  free(one);
  ASSERT_EQ(0, nngwkaat_add_addr_to_table(nullptr, &b, "(ADDRESS=(PROTOCOL=spx)(SERVICE=b))"));
  EXPECT_EQ(a, nngwkatl_add_table_to_list(nullptr, &list, "spx", b));
  EXPECT_STREQ("spx", list->transport_nngwktab);
  char *both = nngwkt2l_table_to_list(list);
  // Newest table first.
  EXPECT_STREQ("(ADDRESS_LIST=(ADDRESS=(PROTOCOL=spx)(SERVICE=b))"
               "(ADDRESS=(PROTOCOL=tcp)(HOST=a)(PORT=1)))",
               both);
  free(both);
  // Frees both tables through the head, so a and b must not be freed or used on their own
  // afterwards.
  EXPECT_EQ(0, nngwkfad_free_adtab(list));
}

TEST(WellKnownLists, ATableHoldsTenAddresses) {
  nngwktab *t = nullptr;
  for (int i = 0; i < NNGWK_MAXADDR; ++i) ASSERT_EQ(0, nngwkaat_add_addr_to_table(nullptr, &t, "x"));
  // A full table refuses the next address with -1 and keeps its count, so nothing already stored
  // is lost.
  EXPECT_EQ(-1, nngwkaat_add_addr_to_table(nullptr, &t, "y"));
  EXPECT_EQ(NNGWK_MAXADDR, t->count_nngwktab);
  nngwkfad_free_adtab(t);
}

class WellKnownTest : public SessionTest {
 protected:
  // Runs a listener child that refuses every ping it gets (up to count)
  // with reason 0 after checking the connect data; its exit status is the
  // number of pings that did not carry the ping data.
  pid_t refusing_listener(FakeListener *l, int count) {
    // The listener must already be open here: the child inherits its socket, and a ping that
    // arrives before take() runs waits in the queue.
    pid_t pid = fork();
    if (pid != 0) return pid;
    int bad = 0;
    for (int i = 0; i < count; ++i) {
      int fd = l->take();
      std::string p;
      if (fd < 0 || read_packet(fd, &p) != NSPTCN ||
          p.find("(CONNECT_DATA=(COMMAND=ping))") == std::string::npos) {
        // A wrong or missing packet still uses up one of the count turns, so a bad ping shows in
        // the exit status and does not keep the child waiting for another.
        ++bad;
        if (fd >= 0) close(fd);
        continue;
      }
      uint8_t buf[64] = {};
      size_t n = nsprfbld(buf, sizeof buf, 0, 0, nullptr, 0);
      if (n == 0 || !send_packet(fd, buf, n, NSPTRF)) ++bad;
      close(fd);
    }
    // Leaves without running destructors or the test framework's exit work, which belong to the
    // parent process.
    _exit(bad);
  }
};

TEST_F(WellKnownTest, TablesOfTheInstalledTransports) {
  nngwktab *list = nullptr;
  ASSERT_EQ(0, nngwkmwt_make_wk_table(gd, &list, 0));
  // Of beq, ipc and tcp only TCP/IP has a row.
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(nullptr, list->next_nngwktab);
  EXPECT_STREQ("tcp", list->transport_nngwktab);
  // Six addresses are expected: the default one first, then the five numbered hosts.
  std::vector<std::string> want = {"(ADDRESS=(PROTOCOL=tcp)(HOST=)(PORT=1575))"};
  for (int i = 0; i < 5; ++i) want.push_back(tcp_address(i));
  EXPECT_EQ(want, addresses(list));
  nngwkfad_free_adtab(list);

  nngwktab *spx = nullptr;
  ASSERT_EQ(0, nngwkbat_build_addr_table(gd, gbu, "spx", 0, "(ADDRESS=(PROTOCOL=spx)(SERVICE=%s))",
                                         &spx));
  EXPECT_EQ(std::vector<std::string>{"(ADDRESS=(PROTOCOL=spx)(SERVICE=" NNGWK_HOST_STEM "))"},
            addresses(spx));
  nngwkfad_free_adtab(spx);
  nngwktab *none = nullptr;
  // A transport without a row fails even though the caller supplies a template.
  EXPECT_EQ(-1, nngwkbat_build_addr_table(gd, gbu, "ipc", 0, "%s", &none));
}

TEST_F(WellKnownTest, PartialAddressesLeaveOutLocalTransports) {
  // Beq and ipc are installed as well but get no partial address, so the list is a single table
  // with one entry.
  nngwktab *list = nullptr;
  ASSERT_EQ(0, nngwkgpa_get_part_addr(gd, &list));
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(nullptr, list->next_nngwktab);
  EXPECT_EQ(std::vector<std::string>{"(ADDRESS=(PARTIAL=yes)(PROTOCOL=tcp))"}, addresses(list));
  nngwkfad_free_adtab(list);
}

TEST_F(WellKnownTest, VerifiedTableKeepsOnlyAddressesThatAnswer) {
  // A template that points every numbered host at a port nobody listens
  // on: the verified table keeps none of them.
  uint16_t port = testsupport::loopback_closed_port();
  ASSERT_NE(0, port);
  // The host name replaces %s inside the trailing X part, outside the ADDRESS, so the substitution
  // leaves the host and port to be called unchanged.
  std::string tpl = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" + std::to_string(port) +
                    "))(X=%s)";
  nngwktab *t = nullptr;
  // With verification on, a table that would end up empty is reported as -1 and the output pointer
  // stays null, so there is nothing to free.
  EXPECT_EQ(-1, nngwkbat_build_addr_table(gd, gbu, "spx", 1, tpl.c_str(), &t));
  EXPECT_EQ(nullptr, t);
}

TEST_F(WellKnownTest, PingsAreTimedOnlyWhenAListenerAnswers) {
  FakeListener l;
  ASSERT_TRUE(l.open());
  pid_t pid = refusing_listener(&l, 1);
  uint32_t time = 0;
  // A refusal counts as an answer: the ping returns 0 and a time below NNGD_NOTIME, although no
  // session was opened.
  EXPECT_EQ(0, nngdpns_ping_ns(gbu, l.address().c_str(), &time));
  EXPECT_LT(time, NNGD_NOTIME);
  EXPECT_EQ(0, wait_child(pid));

  uint16_t port = testsupport::loopback_closed_port();
  std::string dead = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" + std::to_string(port) + "))";
  EXPECT_EQ(NSE_REFUSED, nngdpns_ping_ns(gbu, dead.c_str(), &time));
  // The variable still held the time of the successful ping, so this also shows that a failed ping
  // overwrites it.
  EXPECT_EQ(NNGD_NOTIME, time);
}

// The discovery list lives in the installation home: each test points
// TUMBIX_HOME at a directory of its own.
class DiscoveryTest : public WellKnownTest {
 protected:
  // The names directory has to exist before a list is written, because the writer does not create
  // it.
  void SetUp() override {
    WellKnownTest::SetUp();
    std::filesystem::create_directories(home_.path() / "network" / "names");
  }
  std::string list_path() const { return (home_.path() / "network" / "names" / ".sdns.zel").string(); }
  // The lengths come from the full strings while snprintf cuts the copies to the fields, so both
  // texts must fit their fields. The caller frees the record.
  static nngdrec *record(const std::string &name, const std::string &addr) {
    nngdrec *r = static_cast<nngdrec *>(calloc(1, sizeof(nngdrec)));
    snprintf(r->name_nngdrec, sizeof r->name_nngdrec, "%s", name.c_str());
    r->namelen_nngdrec = static_cast<int32_t>(name.size());
    snprintf(r->addr_nngdrec, sizeof r->addr_nngdrec, "%s", addr.c_str());
    r->addrlen_nngdrec = static_cast<int32_t>(addr.size());
    return r;
  }
  // Reads up to max records: their names and addresses.
  std::vector<std::pair<std::string, std::string>> read(int32_t max, int32_t *rc = nullptr) {
    std::vector<nngdrec *> recs(static_cast<size_t>(max));
    // Goes in as the room in recs and comes back as the number of records read. The reader
    // allocates the records, and the loop below frees them after copying.
    int32_t count = max;
    int32_t r = nngdrdl_read_discovery_list(gd, recs.data(), &count);
    if (rc != nullptr) *rc = r;
    std::vector<std::pair<std::string, std::string>> out;
    for (int32_t i = 0; i < count; ++i) {
      out.emplace_back(std::string(recs[i]->name_nngdrec, recs[i]->namelen_nngdrec),
                       std::string(recs[i]->addr_nngdrec, recs[i]->addrlen_nngdrec));
      free(recs[i]);
    }
    return out;
  }
  // Must stay declared before env_, which takes its path from it.
  testsupport::temp_dir home_{"discovery"};
  testsupport::scoped_env env_{"TUMBIX_HOME", home_.path().string()};
};

TEST_F(DiscoveryTest, WriterSortsByPingAndReaderReadsItBack) {
  FakeListener l;
  ASSERT_TRUE(l.open());
  uint16_t port = testsupport::loopback_closed_port();
  std::string dead = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" + std::to_string(port) + "))";
  // One ping is enough, because the other record's address leads to a closed port and never
  // reaches this child.
  pid_t pid = refusing_listener(&l, 1);
  // The unreachable server comes first and leaves last.
  nngdrec *recs[] = {record("slow.world", dead), record("fast.world", l.address())};
  // Pings both servers and reorders the pointer array itself, so from here on recs[0] is the fast
  // record and recs[1] the slow one.
  nngdwdl_write_discovery_list(gd, recs, 2);
  EXPECT_EQ(0, wait_child(pid));
  EXPECT_EQ(NNGD_NOTIME, recs[1]->ping_nngdrec);
  EXPECT_STREQ("fast.world", recs[0]->name_nngdrec);
  // The writer puts a local IPC entry named "/" ahead of the sorted servers, so two records give
  // three lines, and three records when read back.
  EXPECT_EQ("/ = (ADDRESS=(PROTOCOL=IPC)(KEY=KELDIR))\nfast.world = " + l.address() +
                "\nslow.world = " + dead + "\n",
            testsupport::slurp(list_path()));
  free(recs[0]);
  free(recs[1]);
  // No temporary file is left beside the list.
  int files = 0;
  for (auto &e : std::filesystem::directory_iterator(home_.path() / "network" / "names")) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(1, files);

  auto got = read(5);
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ("/", got[0].first);
  EXPECT_EQ("(ADDRESS=(PROTOCOL=IPC)(KEY=KELDIR))", got[0].second);
  EXPECT_EQ("fast.world", got[1].first);
  EXPECT_EQ(l.address(), got[1].second);
  EXPECT_EQ("slow.world", got[2].first);
}

TEST_F(DiscoveryTest, ReaderStopsAtItsMaximumAndSkipsWhatDoesNotFit) {
  std::string text;
  for (int i = 0; i < 8; ++i)
    text += "ns" + std::to_string(i) + " = (ADDRESS=(PROTOCOL=tcp)(HOST=h" + std::to_string(i) +
            ")(PORT=1))\n";
  // A name longer than a record holds is left out, not cut.
  text = std::string(300, 'n') + " = (ADDRESS=(PROTOCOL=tcp)(HOST=long)(PORT=1))\n" + text;
  testsupport::spit(list_path(), text);
  auto got = read(5);
  ASSERT_EQ(5u, got.size());
  // The overlong name at the top takes up none of the five places: ns0 to ns4 are returned, and
  // ns5 to ns7 are left unread.
  for (int i = 0; i < 5; ++i) EXPECT_EQ("ns" + std::to_string(i), got[static_cast<size_t>(i)].first);
  EXPECT_EQ("(ADDRESS=(PROTOCOL=tcp)(HOST=h4)(PORT=1))", got[4].second);
}

TEST_F(DiscoveryTest, AMissingListGivesNoServers) {
  int32_t rc = 0;
  auto got = read(5, &rc);
  // On failure the reader must also set the count to 0. It went in as 5, and read() would
  // otherwise follow five null pointers.
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(-1, rc);
}

}  // namespace
