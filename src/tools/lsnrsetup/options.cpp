// lsnrsetup's command line, and the program around ncuxip.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "network/common/files/file_names.h"
#include "tools/lsnrsetup/lsnrsetup.h"

const char ncuxusage1[] =
    "usage: lsnrsetup -s SID -h HOME [-d DOMAIN] [-p PASSWORD]   (lsnrsetup --help tells more)\n";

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

// What one argument is.
enum class ncuxarg { option, help, unknown, stray };

ncuxarg ncuxkindof(const char *arg) {
  if (arg[0] != '-') return ncuxarg::stray;
  // "-help" would be -h with the home "elp": whoever types it wants help.
  if (strcmp(arg, "--help") == 0 || strcmp(arg, "-help") == 0) return ncuxarg::help;
  if (arg[1] != '\0' && strchr("sdhp", arg[1]) != nullptr) return ncuxarg::option;
  return ncuxarg::unknown;
}

}  // namespace

void ncuxargs(int argc, char **argv, ncuxopt *opt) {
  memset(opt, 0, sizeof *opt);
  // The argument that ended the password's, if the last one read was -p:
  // one that is not understood right after it may be the rest of a
  // password typed with a blank.
  bool after_password = false;
  // Whether the last argument read was an option with its value attached.
  bool after_attached = false;
  for (int i = 1; i < argc; ++i) {
    char *arg = argv[i];
    if (arg == nullptr) continue;
    ncuxarg kind = ncuxkindof(arg);
    if (kind != ncuxarg::option) {
      if (kind == ncuxarg::help) {
        opt->ncuxohelp = 1;
      } else {
        if (after_password) memset(arg, ' ', strlen(arg));
        if (opt->ncuxobad == 0) {
          opt->ncuxobad = i;
          opt->ncuxobadpwd = after_password;
          opt->ncuxobadatt = after_attached && kind == ncuxarg::stray;
        }
      }
      after_password = after_attached = false;
      continue;
    }
    const char **slot = nullptr;
    switch (arg[1]) {
      case 's': slot = &opt->ncuxosid; break;
      case 'd': slot = &opt->ncuxodom; break;
      case 'h': slot = &opt->ncuxohome; break;
      default: break;  // 'p'
    }
    char *value = nullptr;
    after_attached = arg[2] != '\0';
    if (arg[2] != '\0')
      value = arg + 2;
    else if (i + 1 < argc)
      value = argv[++i];
    if (slot != nullptr) {
      *slot = value;
      after_password = false;
    } else {
      ncuxsetpwd(opt, value);
      after_password = true;
    }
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
    "  Registers database SID with the network listener in its configuration\n"
    "  file listener.zel: writes the file when there is none, else adds the\n"
    "  database's IPC address to its LISTENER entry and its SID entry to its\n"
    "  SID_LIST_LISTENER entry. A database registered already is left as it is.\n"
    "  Each switch is one letter, its value the next argument (-s DB1) or\n"
    "  attached to it (-sDB1).\n"
    "    -s SID       the database's system identifier\n"
    "    -h HOME      the database's installation home, an absolute path, written\n"
    "                 into its SID entry (it does not choose where the file goes)\n"
    "    -d DOMAIN    its domain: the SID entry's global name becomes SID.DOMAIN\n"
    "    -p PASSWORD  the listener password, for a file that has none yet; the\n"
    "                 file holds only its obscured form\n"
    "  The file is listener.zel in the folder named by QRM_ADMIN when that is\n"
    "  set, else in network/admin below the installation home (TUMBIX_HOME,\n"
    "  else the home this copy was installed with), else in the current folder.\n";

// The usage, then where the file is for this environment.
void ncuxhelp() {
  fputs(kUsage, stdout);
  nlfn fn = ncuxdescriptor();
  char path[NCUX_PATHSZ] = {};
  size_t len = 0;
  slerc err = {};
  char shown[NCUX_PATHSZ + 16];
  if (nlfncons(&err, &fn, path, sizeof path - 1, &len) == 0 && len != 0) {
    ncuxshown(path, shown, sizeof shown);
    printf("  Here that is %s%s.\n", shown, ncuxwhere(path));
  }
}

}  // namespace

int ncuxmain(int argc, char **argv) {
  ncuxopt opt;
  ncuxargs(argc, argv, &opt);
  int status = 0;
  if (opt.ncuxohelp != 0) {
    // The usage asked for changes nothing, whatever else the line holds.
    ncuxhelp();
  } else if (opt.ncuxobad != 0) {
    // A command line not understood is refused before a file is touched:
    // "-sid DB1" would register the SID "id", "-x" would be passed over.
    const char *arg = argv[opt.ncuxobad];
    if (opt.ncuxobadpwd != 0)
      ncuxsay("argument %d, after the password, is not understood (not shown: it may be part of "
              "the password)",
              opt.ncuxobad);
    else if (arg[0] == '-')
      ncuxsay("unknown switch %s", arg);
    else if (opt.ncuxobadatt != 0)
      // The switch before it had its value attached: a long switch the
      // tool read as one letter and a value.
      ncuxsay("unexpected argument \"%s\": %.2s takes \"%s\" as its value (a switch is one letter, "
              "its value the next argument: %.2s %s)",
              arg, argv[opt.ncuxobad - 1], argv[opt.ncuxobad - 1] + 2, argv[opt.ncuxobad - 1],
              arg);
    else
      ncuxsay("unexpected argument \"%s\"", arg);
    fputs(ncuxusage1, stderr);
    status = 2;
  } else if (opt.ncuxofail != 0) {
    // A password that was given but could not be kept must not be left out
    // of the file silently.
    ncuxsay("nothing written: no memory to keep the password");
    status = 1;
  } else {
    status = ncuxip(opt.ncuxosid, opt.ncuxodom, opt.ncuxohome, opt.ncuxopwd) != 0 ? 1 : 0;
  }
  ncuxoptclr(&opt);
  return status;
}
