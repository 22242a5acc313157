/* A program built outside the tree against an installed libmorvex that
 * starts trace collection for one facility in the installed home and stops
 * it again. It prints "init=<status>" and "drop=<status>"; the install test
 * runs it as a user who does not own the installation. Run as "collect
 * keep", it ends through _exit after "init=<status>", so that no exit
 * handler drops the facility: facility.dat keeps the record as it keeps
 * that of a program still running. The entry points are not public ones,
 * so they are declared here. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int32_t epc_init(uint32_t version, uint32_t prodid, uint32_t facnum, const char *factext,
                 const char *regtext, uint32_t *callerbuf, uint32_t **retbuf, uint32_t maxevent,
                 uint32_t buftype, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4,
                 uint32_t *handle);
int32_t epc_drop_fac(uint32_t version, uint32_t prodid, uint32_t facnum, const char *factext,
                     uint32_t *handle);

/* The interface version every call takes. */
enum { INTERFACE_VERSION = 2 };

int main(int argc, char **argv) {
  uint32_t handle = 0;
  int32_t init = epc_init(INTERFACE_VERSION, 192216243, 115, "V3.0", "QRM", NULL, NULL, 14, 0, 0,
                          0, 0, 0, &handle);
  printf("init=%d\n", (int)init);
  if (init != 0) return 1;
  if (argc > 1 && strcmp(argv[1], "keep") == 0) {
    fflush(stdout);
    _exit(0);
  }
  int32_t drop = epc_drop_fac(INTERFACE_VERSION, 0, 0, NULL, &handle);
  printf("drop=%d\n", (int)drop);
  return drop == 0 ? 0 : 1;
}
