// The transport vector every open copies into its context, and the version
// record the version query answers with.
#include "network/interface/connection/ni_connection.h"
#include "network/interface/transfer/ni_transfer.h"

extern "C" {

// Every word is 0: the entries find their connection through the cursor.
const ifcvdf niotniov = {
    nioqsn, 0,  // send
    nioqrc, 0,  // receive
    nioqwa, 0,  // wait
    nioqbr, 0,  // break
    nioqts, 0,  // test
    nioqrs, 0,  // reset
    nioqds, 0,  // disconnect
    nullptr, 0, // flush: none
};

const nivsn niqvsn = {10002, 1, nullptr};

}  // extern "C"
