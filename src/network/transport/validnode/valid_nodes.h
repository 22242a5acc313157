// Valid-node checking: a listening TCP/IP endpoint that accepts connections
// only from the hosts of an invited list, or from every host but those of an
// excluded list. The lists come from the protocol parameter file
// (protocol.zel: "<protocol>.validnode_checking", "<protocol>.invited_nodes",
// "<protocol>.excluded_nodes"), are loaded once per adapter into a record
// that hangs from the adapter node, are consulted for every accepted peer
// and are loaded again on request (control 1017).
//
// Checking must never be silently lost: when it is asked for and its lists
// cannot be used (neither list given, a damaged file, no memory), the record
// says so and only the loopback host 127.0.0.1 is let in until a later load
// succeeds. A file that cannot be read at all means no checking.
#ifndef MORVEX_NETWORK_TRANSPORT_VALID_NODES_H
#define MORVEX_NETWORK_TRANSPORT_VALID_NODES_H

#include <stddef.h>
#include <stdint.h>

#include "network/transport/framework/transport.h"

#ifdef __cplusplus
extern "C" {
#endif

// Longest entry a list holds (dotted text, or a host name's dotted address).
// Longer entries are skipped and traced: cutting one could make it match a
// different host.
#define NTVL_ENTRYMAX (NTVL_ENTRYSIZE - 1u)

// What the record asks of a peer (ntvlmode).
enum {
  NTVL_OFF = 0,       // checking off: every peer is accepted
  NTVL_INVITED = 1,   // only the invited entries (and 127.0.0.1) are accepted
  NTVL_EXCLUDED = 2,  // every peer but the excluded entries is accepted
  NTVL_LOOPBACK = 3,  // checking asked for, lists unusable: only 127.0.0.1
};

// Which list ntvllhs fills.
enum { NTVL_LIST_INVITED = 1, NTVL_LIST_EXCLUDED = 2 };

// The peer every mode but NTVL_EXCLUDED lets in.
#define NTVL_LOOPBACK_PEER "127.0.0.1"

// The adapter's data: ntvlin (loads unless loaded; data left unusable by an
// earlier load is loaded again; 0, or -1 with 503: checking was asked for
// and cannot be done, and only 127.0.0.1 may connect), ntvldyl (control
// 1017: release and load again), ntvldl (release) and nttvlser (the accept
// step's check of a peer socket address: its IPv4 address as dotted text,
// checked with ntvlser and traced; another family is refused whenever
// checking is on) are declared with the framework.

// Loads the data of protocol into vl (empty on entry): 0, or 503 with
// ntvlmode NTVL_LOOPBACK when checking is asked for and cannot be done.
int32_t ntvllt(nlstdgd *gd, ntvlst *vl, const char *protocol);
// Parses a list value ("(a, b, host)") and appends its entries to the list
// named by which; 0, or -1 when memory runs out.
int32_t ntvllhs(nlstdgd *gd, ntvlst *vl, const char *value, size_t len, int32_t which);
// Frees the lists and the table of a record and clears it (the record stays).
void ntvlclr(ntvlst *vl);
// Whether the character begins a host name (a letter).
int32_t ntvlisname(int c);
// The dotted text of the host's first IPv4 address into out (at least 16
// bytes); empty when the host database does not know the name.
void ntvlmkaddr(const char *host, char *out, size_t size);

// The check of a peer given as dotted text: NTVL_ACCEPT or NTVL_REFUSE.
// No record (not loaded) accepts.
int32_t ntvlser(const char *peer, const ntvlst *vl);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TRANSPORT_VALID_NODES_H
