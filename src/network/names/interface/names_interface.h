// The names client interface: the requests a program sends to names
// servers (query a name for records of given types, delete, rename, update
// a name's records) and the reading of the last response (its answers and
// its sections). The calls for qualifying names, the default domain, data
// buffers and the release of the client are declared with the names client
// (network/names/client/names_client.h) and belong to this interface too.
//
// Every call takes the network global context first, gets (or creates) the
// names client context and returns 0 or an NNC error number that is also
// recorded on the network error stack. Records handed out point into the
// last response: they stay valid until the next request.
#ifndef MORVEX_NETWORK_NAMES_INTERFACE_H
#define MORVEX_NETWORK_NAMES_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#include "network/names/client/names_client.h"
#include "network/names/data/names_data.h"

#ifdef __cplusplus
extern "C" {
#endif

// Request options (the caller's 16-bit option word).
enum {
  NNCI_OPT_AUTHREQUIRED = 0x0001,  // ask for an authoritative answer
  NNCI_OPT_NOFORWARD = 0x0002,     // leave ForwardingDesired clear
  NNCI_OPT_UPDCREATE = 0x0008,     // Update: options bit 0
  NNCI_OPT_UPDDEREF = 0x0004,      // Update: options bit 1
  NNCI_OPT_TRACE = 0x0010,         // ask the server to trace the request
  NNCI_OPT_RENFLAG = 0x0020,       // Rename: message flag bit 7
};
// Message flags only this interface sets.
enum {
  NNCI_MSGF_CHANGE = 0x0040,  // bit 6: Delete, Rename and Update
  NNCI_MSGF_RENAME = 0x0080,  // bit 7: Rename with NNCI_OPT_RENFLAG
};
// NNC errors of this interface.
enum {
  NNCIE_BADSECTION = 415,  // unknown section
  NNCIE_STOPPED = 416,     // the section callback stopped the walk
  NNCIE_BADUPDATE = 421,   // update kind above 5, or current and new data differ in syntax
  NNCIE_BADRRTYPE = 422,   // record type name is not valid domain text
};
// Status word bits.
enum { NNCI_ST_AUTH = 0x0001, NNCI_ST_THIRD = 0x0002 };
// Sections of the last response.
enum { NNCI_SEC_SECOND = 1, NNCI_SEC_FIRST = 2, NNCI_SEC_THIRD = 3, NNCI_SEC_FOURTH = 4 };
// The largest update kind.
#define NNCI_MAXKIND 5

// A modify descriptor: what an Update changes.
typedef struct nncimd {
  uint32_t type_nncimd;           // 1 Remove, 2 Add, 3 Replace, 4 Insert-replace, 5 No-op
  const char *rrtype_nncimd;      // record type name
  uint32_t rrtypesize_nncimd;     // its length (0: NUL-terminated)
  const nncidbuf *currdata_nncimd;  // current data, or null
  const nncidbuf *newdata_nncimd;   // new data, or null
} nncimd;

// Declared for callers; no call of this library fills them.
typedef struct nncinad {
  char dname_nncinad[255];
  uint32_t dnamesiz_nncinad;
  nnciadr *addr_nncinad;
} nncinad;
typedef struct nncidblink {
  uint32_t cstrsize_nncidblink;
  uint32_t usersize_nncidblink;
  uint32_t passsize_nncidblink;
  char user_nncidblink[32];
  char passwd_nncidblink[32];
  char cstr_nncidblink[4096];
} nncidblink;

// The callback of nncisec: (user data, object index from 0, object name,
// name length, the object's TTL, its records, their count); non-zero stops.
typedef int32_t (*nncisecfn)(void *user, int32_t index, const char *name, size_t namelen,
                             uint32_t ttl, nncirr *records, uint32_t count);

// Query: name (length 0: NUL-terminated) for the record types named.
// Answer count, TTL and the canonical name's length may each be null.
int32_t nnciqnm(nlstdgd *gbl, const char *name, size_t len, const char *const *types,
                uint32_t ntypes, uint16_t options, uint16_t *status, uint32_t *count,
                uint32_t *ttl, char *cname, size_t csize, size_t *clen);
// Copies up to max answers of the last response, always from the first.
int32_t nncians(nlstdgd *gbl, nncirr *array, uint32_t max, uint32_t *count);
int32_t nncidnm(nlstdgd *gbl, const char *name, size_t len, uint16_t options, uint16_t *status);
int32_t nnciunm(nlstdgd *gbl, const char *name, size_t len, const char *newname, size_t newlen,
                uint32_t ttl, uint16_t options, uint16_t *status);
int32_t nnciurr(nlstdgd *gbl, const char *name, size_t len, uint32_t ttl, const nncimd *mod,
                uint16_t options, uint16_t *status, char *cname, size_t csize, size_t *clen);
// Walks one object array of the last response.
int32_t nncisec(nlstdgd *gbl, int32_t section, nncisecfn callback, void *user);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_NAMES_INTERFACE_H
