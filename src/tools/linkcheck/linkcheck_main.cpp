// linkcheck: proves that a program links against the static client
// library, with the variants of linkcheck_variants.cpp in place of the
// library's entries. It ends at once, through the normal exit path, with
// status 0 whatever its arguments: no library operation runs, so no signal
// handler is installed and no connection is opened. --help says so.
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0) {
      fputs("usage: linkcheck\n"
            "  exits at once with status 0: that it runs proves a program links\n"
            "  against the client library; any arguments are ignored\n",
            stdout);
      break;
    }
  }
  return 0;
}
