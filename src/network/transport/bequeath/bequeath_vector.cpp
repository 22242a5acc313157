// The bequeath adapter's operation vector and its init function.
#include "network/transport/bequeath/bequeath_adapter.h"

extern "C" {

// Copies a constant operation table into the adapter node, its entries matched to the slots of
// ntvec by position alone.
const char ntp_description[] = "Tumbix Bequeath NT Protocol Adapter";

const ntvec ntpvec = {
    ntpbnd2addr, ntpaddr2bnd, ntpcon,  ntpdisc, ntpwr,   ntprd,   ntpctl,  ntpgrant, ntpwt,
    ntpmoredata, ntptst,      ntpcan,  ntpwru,  ntprdu,  ntpsig,  ntpwrto, ntprdfr,  ntpnoop,
    ntpexp,      ntpwr,       ntprd,   ntpmwr,  ntpmrd,  ntpwrcl, ntprdcl,
};

void ntpini(nlstdgd *, ntpa *node) {
  node->ntpavec = ntpvec;
  node->ntpadsc = ntp_description;
  node->ntpadscl = sizeof ntp_description - 1;
  // Comes last because the banner is made from the description set above.
  ntpabanner(node);
}

}  // extern "C"
