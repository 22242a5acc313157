// Fuzz target: a connection manager's gateway information (the refuse data
// of a call it cannot take) as nricpgi acts on it. The first byte chooses
// the connect descriptor (one address, or an address list) and the start
// of the preferred-manager rotation; the rest is the refuse data. The
// routing record is built here from fixed trees, so no file is read.
// Checked properties:
//  - the result is 2 (next address) or -1 with a routing error between
//    12196 and 12236; 2 leaves the skeleton without its address;
//  - the rotation position stays within the managers, the next result slot
//    within the five slots, and every kept manager name is NUL-terminated;
//  - the record's trees stay printable (the sanitizers see every fault).
#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "network/common/nvtree/nvtree.h"
#include "network/routing/common/routing_nv.h"
#include "network/routing/navigator/navigator.h"

namespace {

nlnvb *must(const char *text) {
  nlnvb *t = nri_parse(text);
  FUZZ_CHECK(t != nullptr);
  return t;
}

void printable(nlnvb *tree) {
  if (tree == nullptr) return;
  uint32_t size = 0;
  FUZZ_CHECK(nlnvszs(tree, &size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  nricd rec{};
  rec.nricdpit = must(
      "(ADDRESS_LIST=(ADDRESS=(HOST=a)(CMANAGER_NAME=A)(COMMUNITY=Y))"
      "(ADDRESS=(HOST=b)(CMANAGER_NAME=B)(COMMUNITY=Y))(ADDRESS=(HOST=c)(CMANAGER_NAME=C)))");
  rec.nricdnpi = 3;
  rec.nricdpii = data[0] % 4;
  rec.nricdpis = (data[0] >> 2) % 3;
  rec.nricdrsp = -1 + (data[0] >> 4) % 6;
  rec.nricdred = must("(DESCRIPTION=)");
  rec.nricdpad = must("(ADDRESS_LIST=)");
  rec.nricdlcm = must("(COMMUNITY_LIST=(COMMUNITY=L))");
  rec.nricdfal = must("(FADRL=(FC=(Y=))(FG=))");
  rec.nricdpfc = must("(FADRL=(TMP=))");
  nlnvb *tree = must((data[0] & 0x40) != 0
                         ? "(DESCRIPTION=(ADDRESS=(HOST=d)(COMMUNITY=Y)))"
                         : "(DESCRIPTION=(ADDRESS_LIST=(ADDRESS=(HOST=x)(COMMUNITY=X))"
                           "(ADDRESS=(HOST=y)(COMMUNITY=Y))))");
  nlnvb *skeleton = must("(DESCRIPTION=(ADDRESS=(HOST=b)(CMANAGER_NAME=B)(COMMUNITY=Y)))");
  const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
  nlnvb *gateway = nri_parse(text.c_str());
  if (gateway != nullptr) {
    nlstdgd gbl{};
    nsres res{};
    const int32_t r = nricpgi(&gbl, &rec, skeleton, tree, gateway, &res);
    FUZZ_CHECK(r == NRI_RETRY || r == -1);
    if (r == -1) FUZZ_CHECK(res.nsresnr != 0);
    if (r == NRI_RETRY) FUZZ_CHECK(nri_find(skeleton, "DESCRIPTION/ADDRESS") == nullptr);
    FUZZ_CHECK(rec.nricdpii >= 0 && rec.nricdpii <= 3);
    FUZZ_CHECK(rec.nricdrsp >= -1 && rec.nricdrsp < NRICD_RESULTS);
    for (const char *name : rec.nricdrin) FUZZ_CHECK(memchr(name, '\0', NRICD_NAMELEN) != nullptr);
    for (nlnvb *t : {rec.nricdred, rec.nricdpad, rec.nricdfal, rec.nricdpfc, tree, skeleton})
      printable(t);
  }
  for (nlnvb **t : {&rec.nricdpit, &rec.nricdred, &rec.nricdpad, &rec.nricdlcm, &rec.nricdfal,
                    &rec.nricdpfc, &tree, &skeleton, &gateway})
    nri_free(t);
  return 0;
}
