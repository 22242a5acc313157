// A transport adapter loaded from a shared object ("libntd.so.1.0", init
// function "ntdini"), standing in for a protocol the library has no
// built-in adapter for. It converts addresses and refuses everything else
// with 504, which is all a test of loading needs. With NTD_FAIL_INIT set
// in the environment its init reports failure.
#include <stdlib.h>

#include "network/transport/framework/transport.h"

namespace {

const char ntd_description[] = "DECnet test adapter";

void ntd_refuse(ntres *res) {
  if (res == nullptr) return;
  res->ntresop = NTOP_RES_OPEN;
  res->ntresnt[0] = NTE_UNSUPP;
  res->ntresnt[1] = 0;
  res->ntresnt[2] = 0;
}

int ntd_b2a(nlstdgd *, nlnvb *, ntaddr *, ntres *) { return 0; }
int ntd_a2b(nlstdgd *, nlnvb *, ntaddr *, ntres *) { return 0; }
int ntd_con(int, ntaddr *, ntvec **, ntcxd *, ntinfo *, ntres *res) {
  ntd_refuse(res);
  return -1;
}
int ntd_dsc(ntcxd *, int) { return 0; }
int ntd_wr(ntcxd *cxd, const uint8_t *, size_t *, int) {
  ntd_refuse(cxd->ntcxdres);
  return -1;
}
int ntd_rd(ntcxd *cxd, uint8_t *, size_t *, int) {
  ntd_refuse(cxd->ntcxdres);
  return -1;
}
int ntd_ctl(ntcxd *cxd, int, ntctrl *) {
  ntd_refuse(cxd->ntcxdres);
  return -1;
}
int ntd_grt(ntcxd *, void *) { return 0; }
int ntd_wt(nlstdgd *, ntcxd **, int, int, ntres *res) {
  ntd_refuse(res);
  return -1;
}
int ntd_md(ntcxd *, int *result) {
  *result = 0;
  return 0;
}
int ntd_tst(nlstdgd *, struct ntcts *, int, ntres *res) {
  ntd_refuse(res);
  return -1;
}
int ntd_can(ntcxd *cxd) {
  ntd_refuse(cxd->ntcxdres);
  return -1;
}
int ntd_wru(ntcxd *cxd, const uint8_t *, size_t *) {
  ntd_refuse(cxd->ntcxdres);
  return -1;
}
int ntd_rdu(ntcxd *cxd, uint8_t *, size_t *) {
  ntd_refuse(cxd->ntcxdres);
  return -1;
}
int ntd_sig(ntcxd *cxd, int, int) {
  ntd_refuse(cxd->ntcxdres);
  return -1;
}
int ntd_wrto(ntcxd *cxd, const uint8_t *, size_t *, ntaddr *) {
  ntd_refuse(cxd->ntcxdres);
  return -1;
}
int ntd_rfr(ntcxd *cxd, uint8_t *, size_t *, ntaddr *) {
  ntd_refuse(cxd->ntcxdres);
  return -1;
}
int ntd_mhwk(nlstdgd *, const char *, char *, size_t) { return -1; }
int ntd_exp(ntcxd *, int *handle) {
  *handle = -1;
  return 0;
}

const ntvec ntdvec = {ntd_b2a, ntd_a2b, ntd_con, ntd_dsc, ntd_wr,  ntd_rd,  ntd_ctl,
                      ntd_grt, ntd_wt,  ntd_md,  ntd_tst, ntd_can, ntd_wru, ntd_rdu,
                      ntd_sig, ntd_wrto, ntd_rfr, ntd_mhwk, ntd_exp, ntd_wr, ntd_rd,
                      ntd_wr,  ntd_rd,  ntd_wr,  ntd_rd};

}  // namespace

extern "C" __attribute__((visibility("default"))) void ntdini(nlstdgd *, ntpa *node) {
  if (getenv("NTD_FAIL_INIT") != nullptr) {
    node->ntpaerr = NTE_NOTINIT;
    return;
  }
  node->ntpavec = ntdvec;
  node->ntpadsc = ntd_description;
  node->ntpadscl = sizeof ntd_description - 1;
}
