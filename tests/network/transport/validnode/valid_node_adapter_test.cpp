// The valid-node data of an adapter node: loaded once by the opens, loaded
// again while it is unusable or on request (control 1017), released with
// the adapter; a record that cannot even be allocated still lets only the
// loopback host in.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "core/child_check.h"
#include "core/os/os_alloc.h"
#include "network/transport/validnode/valid_nodes.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

std::string first_invited(const ntpa &pa) {
  return pa.ntpavl != nullptr && pa.ntpavl->ntvlinv != nullptr ? pa.ntpavl->ntvlinv->ntvlndtxt : "";
}

TEST(ValidNodeAdapter, LoadedOnceReloadedOnRequestReleasedAtTheEnd) {
  testsupport::temp_dir t;
  expect_in_child([&] {
    const std::string admin = t / "admin", file = admin + "/protocol.zel";
    CHILD_CHECK(mkdir(admin.c_str(), 0777) == 0);
    setenv("QRM_ADMIN", admin.c_str(), 1);
    nlstdgd gd{};
    ntpa pa{};
    ntres res{};
    // No file: loaded, checking off, and kept by later opens.
    CHILD_CHECK(ntvlin(&gd, &pa, "tcp", &res) == 0 && res.ntresnt[0] == 0);
    ntvlst *first = pa.ntpavl;
    CHILD_CHECK(first != nullptr && first->ntvlmode == NTVL_OFF);
    testsupport::spit(file, "tcp.validnode_checking = yes\ntcp.invited_nodes = (127.0.0.3)\n");
    CHILD_CHECK(ntvlin(&gd, &pa, "tcp", nullptr) == 0 && pa.ntpavl == first);
    // Control 1017 reads the file again.
    CHILD_CHECK(ntvldyl(&gd, &pa, "tcp", &res) == 0);
    CHILD_CHECK(pa.ntpavl->ntvlmode == NTVL_INVITED && first_invited(pa) == "127.0.0.3");
    // Unusable: 503, loopback only, and the next open tries again.
    testsupport::spit(file, "tcp.validnode_checking = yes\n");
    CHILD_CHECK(ntvldyl(&gd, &pa, "tcp", &res) == -1 && res.ntresnt[0] == 503);
    CHILD_CHECK(pa.ntpavl != nullptr && pa.ntpavl->ntvlmode == NTVL_LOOPBACK);
    CHILD_CHECK(ntvlser("127.0.0.3", pa.ntpavl) == NTVL_REFUSE);
    CHILD_CHECK(ntvlser("127.0.0.1", pa.ntpavl) == NTVL_ACCEPT);
    CHILD_CHECK(ntvlin(&gd, &pa, "tcp", &res) == -1 && res.ntresnt[0] == 503);
    testsupport::spit(file, "tcp.validnode_checking = yes\ntcp.invited_nodes = (127.0.0.4)\n");
    CHILD_CHECK(ntvlin(&gd, &pa, "tcp", &res) == 0 && res.ntresnt[0] == 0);
    CHILD_CHECK(pa.ntpavl->ntvlmode == NTVL_INVITED && first_invited(pa) == "127.0.0.4");
    CHILD_CHECK(ntvldl(&gd, &pa) == 0 && pa.ntpavl == nullptr);
    CHILD_CHECK(ntvldl(&gd, &pa) == 0);
    CHILD_CHECK(ntvldl(&gd, nullptr) == 0);
  });
}

TEST(ValidNodeAdapter, NoRecordStillChecks) {
  testsupport::temp_dir t;
  expect_in_child([&] {
    const std::string admin = t / "admin";
    CHILD_CHECK(mkdir(admin.c_str(), 0777) == 0);
    setenv("QRM_ADMIN", admin.c_str(), 1);
    testsupport::spit(admin + "/protocol.zel", "tcp.validnode_checking = no\n");
    nlstdgd gd{};
    ntpa pa{};
    ntres res{};
    slallocfailnth(1);
    CHILD_CHECK(ntvlin(&gd, &pa, "tcp", &res) == -1);
    slallocfailnth(0);
    CHILD_CHECK(res.ntresnt[0] == 503 && pa.ntpavl != nullptr);
    CHILD_CHECK(ntvlser("10.0.0.1", pa.ntpavl) == NTVL_REFUSE);
    CHILD_CHECK(ntvlser("127.0.0.1", pa.ntpavl) == NTVL_ACCEPT);
    // The next open loads the file: checking is off.
    CHILD_CHECK(ntvlin(&gd, &pa, "tcp", &res) == 0 && pa.ntpavl->ntvlmode == NTVL_OFF);
    CHILD_CHECK(ntvlser("10.0.0.1", pa.ntpavl) == NTVL_ACCEPT);
    slallocfailnth(1);
    CHILD_CHECK(ntvldyl(&gd, &pa, "tcp", &res) == -1);
    slallocfailnth(0);
    CHILD_CHECK(ntvldl(&gd, &pa) == 0 && pa.ntpavl == nullptr);
  });
}

}  // namespace
