// The IPC adapter's operation vector and its init function.
#include "network/transport/ipc/ipc_adapter.h"

extern "C" {

const char ntus_description[] = "Unix Domain Socket IPC NT Protocol Adaptor";

const ntvec ntusvec = {
    ntusb2ad, ntusad2b, ntusconn, ntusdisc, ntuswrte, ntusread, ntusctrl, ntusgrnt, ntuswait,
    ntusmdat, sntseltst, ntuscanl, ntuswrug, ntusrdug, ntussigl, ntuswrot, ntusrdfr, ntusnoop,
    ntusexpt, ntuswrte, ntusread, ntusmwrt, ntusmred, ntusdgwr, ntusdgrd,
};

void ntusini(nlstdgd *, ntpa *node) {
  node->ntpavec = ntusvec;
  node->ntpadsc = ntus_description;
  node->ntpadscl = sizeof ntus_description - 1;
  ntpabanner(node);
  // Open operation 7 makes the directory again should it go missing.
  sntusini();
}

}  // extern "C"
