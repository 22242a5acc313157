// The routing layer's conversation with navigators (route servers that know
// which connection manager leads to which community) and its handling of
// connection managers that refuse or fail.
//
// A route request is a name-value text sent over a session to the first
// navigator that answers; the reply names the first hop and an updated
// failover list. The navigator connection is the session handle nricdncn
// of the routing record; nricdnca is 1 while it is open and nricdpni holds
// the number (from 1) of the navigator it reached. It opens on the first
// request, stays open between requests and is closed after a failed
// exchange and by nrigbcc/nrigbd.
//
// Framing on the navigator session (host byte order, little-endian here):
//   request: type (1 byte), buffer size (2 bytes, 2048), length (2 bytes),
//            text (length bytes, may be absent)
//   reply:   type (1 byte), length (2 bytes), text (length bytes)
// Type 11 in a reply announces that the peer could not take or give the
// message. Every message is followed by a flushing send.
#ifndef MORVEX_NETWORK_ROUTING_NAVIGATOR_H
#define MORVEX_NETWORK_ROUTING_NAVIGATOR_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/common/nvtree/nvtree.h"
#include "network/routing/record/routing_record.h"
#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// Request types.
enum {
  NRI_REQ_CMANAGER = 9,   // address of a connection manager by name
  NRI_REQ_ROUTE = 20,     // route by the local communities
  NRI_REQ_ROUTEFAL = 22,  // route by the failover list's communities
};

// Message types of the framing besides the request types.
enum {
  NRI_MSG_OVERFLOW = 11,  // the peer could not take or give the message
};

// Sizes of the framing: the request and reply texts are held in buffers of
// NRI_TEXTMAX bytes; a navigator address is printed into at most
// NRI_NAVADDR_MAX bytes; connection-manager names keep NRICD_NAMELEN.
enum {
  NRI_NAVADDR_MAX = 512,
  NRI_SEND_OVERFLOW = 146,  // nrguscr: only the overflow notice was sent
};

// Results of nricpgi and nricfg besides -1.
enum {
  NRI_RETRY = 2,  // the skeleton's address is gone: select the next one
};

// Builds and sends a route request carrying the present trees, in the
// order communities, destinations, local manager community, local manager
// name, failover list. 0 with *reply a copy of the answer node (the caller
// frees it), or a routing error: 12211 without navigators, 12217 when no
// navigator answers, 12197 for a request that does not fit or an
// incomplete reply.
int32_t nrigrt(nlstdgd *gbl, nsgbu *sg, nsres *res, uint32_t type, nlnvb *communities,
               nlnvb *destinations, nlnvb *manager, nlnvb *community, nlnvb *failover,
               nlnvb **reply);

// One request/reply exchange with one reconnect: 0 with *reply the parsed
// reply text (the caller frees it), or 12211, 12217 or 12197. A failure
// with a session error copies the navigator handle's result into res.
int32_t nrignr(nlstdgd *gbl, nsgbu *sg, uint32_t type, const char *text, size_t length,
               nlnvb **reply, nsres *res);

// Connects to the first reachable navigator of the record: 0 or -1.
int32_t nrigcn(nlstdgd *gbl, nsgbu *sg, nricd *rec);

// Sends a request: type, buffer size, length and text, then a flushing
// send. 0 or -1.
int32_t nrgusr(nlstdgd *gbl, nscxd *cxd, uint8_t type, const char *text, size_t length,
               size_t bufsize);

// Receives a reply into buffer (maximum bytes): 0 with *length and *type,
// or -1 for a type 11 reply, a reply longer than maximum (its text is not
// read) or a receive error.
int32_t nrgupr(nlstdgd *gbl, nscxd *cxd, size_t *length, uint8_t *type, char *buffer,
               size_t maximum);

// Navigator side: receives a request into buffer (maximum bytes). 0 with
// *type, the peer's buffer size and *length; -1 on a receive error, or
// with *type 11 when the text was longer than maximum (it is read and
// dropped).
int32_t nrgugc(nlstdgd *gbl, nscxd *cxd, uint8_t *type, size_t *bufsize, size_t maximum,
               char *buffer, size_t *length);

// Navigator side: sends a reply, or only type 11 and the length when the
// text is longer than the peer's maximum (result 146). 0, 146 or -1.
int32_t nrguscr(nlstdgd *gbl, nscxd *cxd, uint8_t type, const char *text, size_t length,
                size_t maximum);

// Writes "(ADDRESS=(PARTIAL=YES)" with the printed children of the address
// list from the last to the first and ")" into buffer; *length gives the
// buffer's size and receives the text's length. 0 or -1.
int32_t nrguea(nlstdgd *gbl, nlnvb *list, char *buffer, size_t *length);

// The address of a connection manager: a name beginning with "(" is parsed
// as it is; any other is asked of a navigator (request type 9). 0 with
// *tree (the caller frees it), or -1.
int32_t nrguga(nlstdgd *gbl, nsgbu *sg, const char *name, nlnvb **tree);

// Gateway information of a connection manager's refusal (gateway: its
// parsed connect data). NRI_RETRY when the next address is to be selected,
// -1 (error in res->nsresnr) when the connect ends, or nricfg's result.
int32_t nricpgi(nlstdgd *gbl, nricd *rec, nlnvb *skeleton, nlnvb *tree, nlnvb *gateway,
                nsres *res);

// Marks the skeleton's connection manager as failed for its community in
// the failover list and removes the address from the skeleton. NRI_RETRY,
// or -1 with 12202 (no manager name, community or failover list) or 12218
// (already failed for that community).
int32_t nricfg(nlstdgd *gbl, nricd *rec, nlnvb *skeleton, nsres *res);

// Removes from FC the communities for which FG records a failed manager,
// so that they may be tried again through another manager.
void nrifcd(nlstdgd *gbl, nlnvb *fg, nlnvb *fc);

// Keeps a failed attempt's result and its connection manager's name (cut
// to 63 characters, NUL-terminated) in the record's result slot nricdrsp
// (0 when negative), then advances nricdrsp while it is 3 or less, so that
// the last slot keeps the latest result.
void nri_keep_result(nricd *rec, const nsres *res, const char *manager, size_t len);

// Closes the navigator connection of the record when it is open.
void nri_navigator_close(nlstdgd *gbl, nricd *rec);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_ROUTING_NAVIGATOR_H
