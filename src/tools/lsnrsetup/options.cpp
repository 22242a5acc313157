// lsnrsetup's command line, and the program around ncuxip.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tools/lsnrsetup/lsnrsetup.h"

namespace {

// Replaces the kept password with value, then blanks value where it stands
// in the argument vector (its length unchanged), so that a process listing
// no longer shows it. A null value leaves no password.
void ncuxsetpwd(ncuxopt *opt, char *value) {
  ncuxoptclr(opt);
  opt->ncuxofail = 0;
  if (value == nullptr) return;
  size_t len = strlen(value);
  char *copy = static_cast<char *>(malloc(len + 1));
  if (copy == nullptr) {
    opt->ncuxofail = 1;
  } else {
    memcpy(copy, value, len + 1);
    opt->ncuxopwd = copy;
    opt->ncuxopwl = len;
  }
  memset(value, ' ', len);
}

}  // namespace

void ncuxargs(int argc, char **argv, ncuxopt *opt) {
  memset(opt, 0, sizeof *opt);
  for (int i = 1; i < argc; ++i) {
    char *arg = argv[i];
    if (arg == nullptr || arg[0] != '-') continue;
    const char **slot = nullptr;
    switch (arg[1]) {
      case 's': slot = &opt->ncuxosid; break;
      case 'd': slot = &opt->ncuxodom; break;
      case 'h': slot = &opt->ncuxohome; break;
      case 'p': break;
      default: continue;
    }
    char *value = nullptr;
    if (arg[2] != '\0')
      value = arg + 2;
    else if (i + 1 < argc)
      value = argv[++i];
    if (slot != nullptr)
      *slot = value;
    else
      ncuxsetpwd(opt, value);
  }
}

void ncuxoptclr(ncuxopt *opt) {
  if (opt->ncuxopwd != nullptr) {
    explicit_bzero(opt->ncuxopwd, opt->ncuxopwl);
    free(opt->ncuxopwd);
  }
  opt->ncuxopwd = nullptr;
  opt->ncuxopwl = 0;
}

namespace {

const char kUsage[] =
    "usage: lsnrsetup -s SID -h HOME [-d DOMAIN] [-p PASSWORD]\n"
    "  registers database SID with the network listener: writes listener.zel\n"
    "  (in $QRM_ADMIN, else below HOME) or merges the database into it\n";

}  // namespace

int ncuxmain(int argc, char **argv) {
  // The options are single letters, and other letters are passed over as
  // the tool always did; a long switch is none of them. --help asks for the
  // usage and changes nothing; any other long switch is a mistyped command,
  // refused before a file is touched.
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (arg == nullptr || arg[0] != '-') continue;
    // The value of "-p" given apart may itself start with "--".
    if (arg[1] != '\0' && strchr("sdhp", arg[1]) != nullptr && arg[2] == '\0') {
      ++i;
      continue;
    }
    if (arg[1] != '-') continue;
    if (strcmp(arg, "--help") == 0) {
      fputs(kUsage, stdout);
      return 0;
    }
    fprintf(stderr, "lsnrsetup: unknown switch %s\n%s", arg, kUsage);
    return 2;
  }
  ncuxopt opt;
  ncuxargs(argc, argv, &opt);
  // A password that was given but could not be kept must not be left out
  // of the file silently.
  int32_t rc = opt.ncuxofail != 0 ? -1
                                  : ncuxip(opt.ncuxosid, opt.ncuxodom, opt.ncuxohome, opt.ncuxopwd);
  ncuxoptclr(&opt);
  return rc != 0 ? 1 : 0;
}
