// The TCP/IP adapter's operation vector and its init and delete functions.
#include "network/transport/tcp/tcp_adapter.h"

extern "C" {

const char ntt_description[] = "TCP/IP NT Protocol Adapter";

const ntvec nttvec = {
    nttbnd2addr, nttaddr2bnd, nttcon,  nttdisc, nttwr,   nttrd,        nttctl,
    nttgrant,    nttwt,       snttmoredata, sntseltst, nttcan, nttwru, nttrdu,
    nttsig,      nttwrto,     nttrdfr, nttmhwk, nttexp,  nttwr,        nttrd,
    nttmwr,      nttmrd,      nttwrcl, nttrdcl,
};

void nttini(nlstdgd *, ntpa *node) {
  node->ntpavec = nttvec;
  node->ntpadsc = ntt_description;
  node->ntpadscl = sizeof ntt_description - 1;
  ntpabanner(node);
  node->ntpadel = nttdel;
}

// Releases the adapter's valid-node data and protocol parameters.
void nttdel(nlstdgd *gd, ntpa *node) { ntvldl(gd, node); }

}  // extern "C"
