// linkcheck: proves that a program links against the static client
// library, with the variants of linkcheck_variants.cpp in place of the
// library's entries. It ends at once, through the normal exit path: no
// library operation runs, so no signal handler is installed and no
// connection is opened. With no arguments, or words that are not switches,
// the status is 0; --help (or -h) prints the usage with 0. A switch it does
// not know is a mistake the caller should hear of, as with the other
// programs of the installation: it is named with the usage on standard
// error and the status is 2.
#include <stdio.h>
#include <string.h>

namespace {

const char kUsage[] =
    "usage: linkcheck\n"
    "  exits at once with status 0: that it runs proves a program links\n"
    "  against the client library; words that are not switches are ignored,\n"
    "  --help prints this text, and any other switch ends with status 2\n";

bool is_help(const char *arg) { return strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0; }

}  // namespace

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (is_help(argv[i])) {
      fputs(kUsage, stdout);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') {
      fprintf(stderr, "linkcheck: unknown switch %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  return 0;
}
