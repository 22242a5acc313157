// evcolladm HOME: creates HOME/evcoll/admin with the three administration
// files of trace collection (collect.dat, facility.dat, regid.dat), empty,
// through the library's create operations, so that an installation's
// programs can register facilities and collections there. The files grow
// as they fill; the room made here is a start. Exit status 0, or 1 with a
// message on standard error.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <initializer_list>

#include "trace/regid/registration_ids.h"
#include "trace/registry/registry.h"

namespace {

constexpr uint32_t kRecords = 32;  // records each file starts with

// Makes the directory when missing: true when it exists afterwards.
bool make_dir(const char *path) {
  return mkdir(path, 0777) == 0 || errno == EEXIST;
}

bool report(const char *file, epcstatvec *sv) {
  if (sv == nullptr) return true;
  fprintf(stderr, "evcolladm: %s cannot be created (status %d)\n", file, epcstat_first(sv));
  epcstat_free(sv);
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    fprintf(stderr, "usage: evcolladm HOME\n");
    return 1;
  }
  const char *home = argv[1];
  char dir[4096];
  bool ok = snprintf(dir, sizeof dir, "%s/evcoll", home) < static_cast<int>(sizeof dir) &&
            make_dir(dir) &&
            snprintf(dir, sizeof dir, "%s/evcoll/admin", home) < static_cast<int>(sizeof dir) &&
            make_dir(dir);
  if (!ok) {
    fprintf(stderr, "evcolladm: %s/evcoll/admin cannot be made\n", home);
    return 1;
  }
  // The create operations find their files below TUMBIX_HOME, or where
  // the EPC_ variables name them: only the home given here counts.
  setenv("TUMBIX_HOME", home, 1);
  for (const char *v : {"EPC_COL", "EPC_FAC", "EPC_REGID"}) unsetenv(v);
  epcregctx col{}, fac{};
  epcridctx rid{};
  ok = report("collect.dat", epccol_create(&col, kRecords)) &&
       report("facility.dat", epcfac_create(&fac, kRecords)) &&
       report("regid.dat", epcrid_create(&rid, kRecords));
  return ok ? 0 : 1;
}
