/* A program for the spawner's tests to start. Its first argument names a
 * file; it writes there, one per line, "argv <text>" for each argument
 * (argv[0] first), "env <entry>" for each environment entry, and
 * "leader <0|1>" telling whether it leads its own session. The file is
 * written under another name and renamed, so a reader that finds it finds
 * it whole. */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  char tmp[4096];
  if (snprintf(tmp, sizeof tmp, "%s.part", argv[1]) >= (int)sizeof tmp) return 2;
  FILE *f = fopen(tmp, "w");
  if (f == NULL) return 2;
  for (int i = 0; i < argc; ++i) fprintf(f, "argv %s\n", argv[i]);
  for (char **e = environ; *e != NULL; ++e) fprintf(f, "env %s\n", *e);
  fprintf(f, "leader %d\n", getsid(0) == getpid() ? 1 : 0);
  if (fclose(f) != 0) return 2;
  return rename(tmp, argv[1]) == 0 ? 0 : 2;
}
