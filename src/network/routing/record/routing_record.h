// The routing record: one per process, hung from nlsgdnr of the network
// global context. It is built on the first routed connect from the
// navigation file "qrmnav.zel" (navigators, preferred connection managers,
// local communities, load balancing) and the connection-manager file
// "corvane.zel" (an IPC navigator beside a local connection manager), lives
// across all connects and is freed only by nrigbd. Every tree is a name-value
// tree the record owns.
#ifndef MORVEX_NETWORK_ROUTING_RECORD_H
#define MORVEX_NETWORK_ROUTING_RECORD_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/common/errors/error_record.h"
#include "network/common/nvtree/nvtree.h"
#include "network/common/params/params.h"
#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// Result slots kept for the failed attempts of one connect, and the length
// of the connection-manager name kept with each.
#define NRICD_RESULTS 5
#define NRICD_NAMELEN 64
// The working size of navigator texts: the navigator list is composed in a
// buffer of this size and must fit it.
#define NRI_TEXTMAX 2048

// nricdflag bits.
enum {
  NRICD_NOBALANCE = 0x1,  // client-side load balancing disabled
};

typedef struct nricd {
  uint16_t nricdflag;    // NRICD_NOBALANCE
  nlnvb *nricdpit;       // preferred manager addresses: ADDRESS_LIST, each ADDRESS with its CMANAGER_NAME
  nlnvb *nricdpnv;       // navigator addresses: NAVIGATOR_LIST of ADDRESS
  nlnvb *nricdred;       // redirect holder (DESCRIPTION=), an ADDRESS once a manager redirects
  nlnvb *nricdpad;       // pending addresses (ADDRESS_LIST=)
  nlnvb *nricdlcm;       // local communities: COMMUNITY_LIST
  nlnvb *nricdfal;       // failover list (FADRL=(FC=)(FG=)) with a copy of the local communities
  nlnvb *nricdinm;       // local manager name; nothing in this library sets it
  nlnvb *nricdilc;       // local manager community; nothing in this library sets it
  nlnvb *nricdpfc;       // (FADRL=(TMP=)) with FADR entries of managers that redirected
  int32_t nricdrdi;      // not used
  int32_t nricdpii;      // position among the preferred manager addresses in one connect
  int32_t nricdpis;      // start index among them
  int32_t nricdnpi;      // their number
  int32_t nricdnlc;      // number of local communities
  int32_t nricdpni;      // number (from 1) of the navigator connected to
  int32_t nricdsrt;      // cleared after each connect
  int32_t nricdadi;      // cleared after each connect
  int32_t nricdrdu;      // cleared after each connect
  int32_t nricdlda;      // not used
  int32_t nricdrsp;      // next result slot, -1 when none
  uint8_t nricdrlc;      // 1: route locally (NAVIGATION not true); 0: navigation in use
  uint8_t nricdnca;      // 1 while the navigator connection is open
  nscxd nricdncn;        // session handle of the navigator connection
  nsres nricdres[NRICD_RESULTS];                 // results of failed attempts of one connect
  char nricdrin[NRICD_RESULTS][NRICD_NAMELEN];   // manager name of each result
} nricd;

// Builds the record from "qrmnav.zel" and "corvane.zel": nrigbni(gbl,
// "qrmnav.zel", 10, 1).
int32_t nrigbi(nlstdgd *gbl);
// Builds the record from the named navigation file, reading the
// connection-manager file when readcm is non-zero. 0 when the record exists
// or was built; 12208 or 12214 with the record kept; any other routing
// error with no record.
int32_t nrigbni(nlstdgd *gbl, const char *file, size_t len, int32_t readcm);
// Closes the navigator connection when it is open.
void nrigbcc(nlstdgd *gbl);
// Frees the record with its trees and clears nlsgdnr.
void nrigbd(nlstdgd *gbl);

// Reads a parameter file found through QRM_ADMIN, "/etc" and the
// installation home's network/admin directory into *table (created). 0,
// 111 when the file is not found, 103 when it cannot be read; on failure
// *table is null.
int32_t nruipt(nlstdgd *gbl, nlepe *pe, nlpatab **table, const char *file, size_t len);
// Makes sure *tree has its list form: left alone when it has the path
// (e.g. "NAVIGATOR_LIST/ADDRESS"); wrapped into the parsed wrapper (e.g.
// "(NAVIGATOR_LIST=)") when its top is the single element; -1 otherwise or
// when the wrapping fails (the tree is then unchanged).
int32_t nruscl(nlstdgd *gbl, nlepe *pe, nlnvb **tree, const char *path, size_t pathlen,
               const char *element, size_t elemlen, const char *wrapper, size_t wraplen);

// The version banner of the routing layer: the product line (when product
// is given) with a newline and a tab, the substrate's line and a newline,
// then a tab, the banner and a newline for each transport adapter the
// session layer reports. *len gives the buffer size and receives the
// text's length (the text is NUL-terminated). Returns the length, or -1
// when an adapter's banner does not fit, the text does not fit, or the
// session layer reports 12539.
int32_t nruvers(nlstdgd *gbl, nsgbu *sg, const char *product, size_t plen, uint32_t version,
                uint32_t status, char *buf, size_t *len);
// The network substrate's banner line ("QRM" 8.0.5.0.0, production) into
// buf; *len gives the size and receives the length (0 when it does not fit).
void nrtnsvrs(nlstdgd *gbl, char *buf, size_t *len);

#ifdef __cplusplus
}

static_assert(sizeof(((nricd *)nullptr)->nricdres) == NRICD_RESULTS * sizeof(nsres),
              "five result records");
static_assert(sizeof(((nricd *)nullptr)->nricdrin) == NRICD_RESULTS * NRICD_NAMELEN,
              "five names of 64 characters");
#endif

#endif  // MORVEX_NETWORK_ROUTING_RECORD_H
