// evcolladm HOME: creates HOME/evcoll/admin with the three administration
// files of trace collection (collect.dat, facility.dat, regid.dat), empty,
// through the library's create operations, so that an installation's
// programs can register facilities and collections there. HOME must
// exist: it is the installation home, which this program does not make. A
// file that is already there is kept as it is: it holds the installation's
// registered facilities and collections. Such a file is checked first, its
// size and header against what the library made, and a damaged one is
// named with the reason and still kept: what it holds, and whether to
// remove it, is the administrator's to decide. The files grow as they
// fill; the room made here is a start. Exit status 0, or 1 with a message
// on standard error that names the path and the reason.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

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

// One administration file: its name, the size of its records and the
// operation that creates it.
struct AdminFile {
  const char *name;
  uint32_t recsize;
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
    {"collect.dat", EPCCOL_RECSIZE, create_collect},
    {"facility.dat", EPCFAC_RECSIZE, create_facility},
    {"regid.dat", EPCRID_RECSIZE, create_regid},
};

// Checks a file that is there, of size bytes, against what the create
// operations make: a header whose format and creation words are 1 and
// whose file size is the file's own, followed by whole records. False,
// with the reason in why, when the file is damaged (cut short, grown by
// something else, or not one of these files at all): a program that opens
// it fails, and the library does not mend it.
bool sound(const char *path, int64_t size, const AdminFile &file, char *why, size_t room) {
  if (size < int64_t{EPCIO_HDRSIZE}) {
    snprintf(why, room, "it has %lld bytes, less than its %u-byte header",
             static_cast<long long>(size), EPCIO_HDRSIZE);
    return false;
  }
  epciohdr h;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  const ssize_t got = fd < 0 ? -1 : pread(fd, &h, sizeof h, 0);
  const int err = errno;
  if (fd >= 0) close(fd);
  if (got != static_cast<ssize_t>(sizeof h)) {
    snprintf(why, room, "its header cannot be read: %s",
             got < 0 ? strerror(err) : "the file is shorter than it was");
    return false;
  }
  const uint32_t format = epcget32(h.format), creation = epcget32(h.creation);
  const uint32_t said = epcget32(h.fsize);
  if (format != 1 || creation != 1) {
    snprintf(why, room, "its header is not that of a trace collection file "
             "(format word %u, creation word %u, where both are 1)", format, creation);
  } else if (said != size) {
    snprintf(why, room, "its header gives %u bytes, the file has %lld", said,
             static_cast<long long>(size));
  } else if ((size - EPCIO_HDRSIZE) % file.recsize != 0) {
    snprintf(why, room, "its %lld bytes after the header are not whole %u-byte records",
             static_cast<long long>(size - EPCIO_HDRSIZE), file.recsize);
  } else {
    return true;
  }
  return false;
}

// Creates the file at path unless a non-empty one is there, which is
// checked: false, said, when it cannot be created or is damaged.
bool ensure(const char *path, const AdminFile &file) {
  struct stat st;
  if (lstat(path, &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      fprintf(stderr, "evcolladm: %s is there and is not a regular file\n", path);
      return false;
    }
    // An empty file was never made whole: it is made again.
    if (st.st_size > 0) {
      char why[256];
      if (sound(path, st.st_size, file, why, sizeof why)) return true;
      fprintf(stderr,
              "evcolladm: %s is damaged: %s; it is left as it is (remove it and run "
              "evcolladm again to make an empty one)\n",
              path, why);
      return false;
    }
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
      "  creates HOME/evcoll/admin/collect.dat, facility.dat and regid.dat, where\n"
      "  HOME is the installation home, a folder that must exist already; files\n"
      "  that are there are kept as they are, and one that is damaged is named\n"
      "  (status 1)\n";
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
  // The home is the installation's: made here, a mistyped one would hold
  // files that no program reads.
  struct stat st;
  if (stat(home, &st) != 0 && errno == ENOENT) {
    fprintf(stderr, "evcolladm: %s does not exist: HOME must be an existing folder\n%s", home,
            usage);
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
