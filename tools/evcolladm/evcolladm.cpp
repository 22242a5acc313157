// evcolladm HOME: creates HOME/evcoll/admin with the three administration
// files of trace collection (collect.dat, facility.dat, regid.dat), empty,
// through the library's create operations, so that an installation's
// programs can register facilities and collections there. A file that is
// already there is kept as it is: it holds the installation's registered
// facilities and collections. The files grow as they fill; the room made
// here is a start. Exit status 0, or 1 with a message on standard error
// that names the path and the reason.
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

// Makes the directory when missing: true when it is a directory afterwards.
bool make_dir(const char *path) {
  if (mkdir(path, 0777) != 0 && errno != EEXIST) {
    fprintf(stderr, "evcolladm: cannot make %s: %s\n", path, strerror(errno));
    return false;
  }
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
    fprintf(stderr, "evcolladm: %s is not a directory\n", path);
    return false;
  }
  return true;
}

// One administration file and the operation that creates it.
struct AdminFile {
  const char *name;
  epcstatvec *(*create)();
};

epcstatvec *create_collect() {
  epcregctx ctx{};
  return epccol_create(&ctx, kRecords);
}
epcstatvec *create_facility() {
  epcregctx ctx{};
  return epcfac_create(&ctx, kRecords);
}
epcstatvec *create_regid() {
  epcridctx ctx{};
  return epcrid_create(&ctx, kRecords);
}

const AdminFile kFiles[] = {
    {"collect.dat", create_collect},
    {"facility.dat", create_facility},
    {"regid.dat", create_regid},
};

// Creates the file at path unless a non-empty one is there: false, said,
// when it cannot.
bool ensure(const char *path, const AdminFile &file) {
  struct stat st;
  if (lstat(path, &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      fprintf(stderr, "evcolladm: %s is there and is not a regular file\n", path);
      return false;
    }
    // An empty file was never made whole: it is made again.
    if (st.st_size > 0) return true;
  }
  errno = 0;
  epcstatvec *sv = file.create();
  if (sv == nullptr) return true;
  int err = errno;
  fprintf(stderr, "evcolladm: cannot create %s: %s (status %d)\n", path,
          err != 0 ? strerror(err) : "the file could not be written whole", epcstat_first(sv));
  epcstat_free(sv);
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  static const char usage[] =
      "usage: evcolladm HOME\n"
      "  creates HOME/evcoll/admin/collect.dat, facility.dat and regid.dat,\n"
      "  keeping those that are there already\n";
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(usage, stdout);
    return 0;
  }
  // A home does not start with "-" here: such an argument is a switch this
  // program does not have, and creating a directory of that name would hide
  // the mistake.
  if (argc == 2 && argv[1][0] == '-') {
    fprintf(stderr, "evcolladm: unknown switch %s\n%s", argv[1], usage);
    return 2;
  }
  if (argc != 2 || argv[1][0] == '\0') {
    fputs(usage, stderr);
    return 1;
  }
  const char *home = argv[1];
  char dir[4096];
  if (snprintf(dir, sizeof dir, "%s/evcoll/admin", home) >= static_cast<int>(sizeof dir) - 16) {
    fprintf(stderr, "evcolladm: %s is too long a path\n", home);
    return 1;
  }
  char evcoll[4096];
  snprintf(evcoll, sizeof evcoll, "%s/evcoll", home);
  if (!make_dir(evcoll) || !make_dir(dir)) return 1;
  // The create operations find their files below TUMBIX_HOME, or where
  // the EPC_ variables name them: only the home given here counts.
  setenv("TUMBIX_HOME", home, 1);
  for (const char *v : {"EPC_COL", "EPC_FAC", "EPC_REGID"}) unsetenv(v);
  bool ok = true;
  for (const AdminFile &file : kFiles) {
    char path[4200];
    snprintf(path, sizeof path, "%s/%s", dir, file.name);
    ok = ensure(path, file) && ok;
  }
  return ok ? 0 : 1;
}
