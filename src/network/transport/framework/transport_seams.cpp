// Readiness tests, signal ownership and valid-node checking are built in
// their own folders (readiness/, validnode/); until they are, these
// answers keep every caller on a clean "not available" path: the select
// test and the signal calls fail, and no valid-node data is ever loaded.
// This file goes away when those folders land.
#include <errno.h>

#include "network/transport/framework/transport.h"

extern "C" {

void ntcttrm(nlstdgd *) {}

int sntseltst(nlstdgd *, struct ntcts *, int, ntres *res) {
  if (res != nullptr) {
    res->ntresop = NTOP_RES_TEST;
    res->ntresnt[0] = NTE_UNSUPP;
    res->ntresnt[1] = 0;
    res->ntresnt[2] = 0;
  }
  return -1;
}

int sntsgclm(int, int) {
  errno = ENOSYS;
  return -1;
}

int sntsgasy(int, int) {
  errno = ENOSYS;
  return -1;
}

int ntvlin(nlstdgd *, ntpa *, const char *, ntres *) { return 0; }

int ntvldyl(nlstdgd *, ntpa *, const char *, ntres *) { return 0; }

int ntvldl(nlstdgd *, ntpa *adapter) {
  if (adapter != nullptr) adapter->ntpavl = nullptr;
  return 0;
}

int nttvlser(nlstdgd *, const struct sockaddr_in *, ntvlst *) { return NTVL_ACCEPT; }

}  // extern "C"
