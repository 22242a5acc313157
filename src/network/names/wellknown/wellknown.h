// Where the names client finds names servers when it is not told: the
// discovery list, a parameter file of names servers ordered by how fast
// they answered a ping, and the well-known addresses every installed
// transport offers.
//
// Both talk to the transports and the session layer through a session
// global of their own, made for the occasion and ended before they return.
#ifndef MORVEX_NETWORK_NAMES_WELLKNOWN_H
#define MORVEX_NETWORK_NAMES_WELLKNOWN_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"

#ifdef __cplusplus
extern "C" {
#endif

struct nsgbu;

// The host name the well-known names servers are reached by: a deployment
// choice. TCP/IP tries the hosts stem0 to stem4, SPX the stem as service.
#define NNGWK_HOST_STEM "namesrv"

// Addresses an address table holds.
#define NNGWK_MAXADDR 10
// Bytes of a transport name in a table, with its NUL.
#define NNGWK_TRANSPORT 12

// One transport's well-known addresses. A list of tables is a chain
// through next, newest first.
typedef struct nngwktab {
  char transport_nngwktab[NNGWK_TRANSPORT];
  char *addr_nngwktab[NNGWK_MAXADDR];  // each allocated, NUL-terminated
  int32_t count_nngwktab;
  struct nngwktab *next_nngwktab;
} nngwktab;

// Items of nngwkinfo.
enum { NNGWK_HOST = 1, NNGWK_TEMPLATE = 2, NNGWK_DEFAULT = 4 };

// What nngwkinfo answers for an item: a text, or (any other item) the
// row's address count.
typedef union nngwkval {
  const char *text;
  const int32_t *count;
} nngwkval;

int32_t nngwkinfo(const char *transport, int32_t item, nngwkval *value);

// Table builders: 0 when the list (or table) is not empty, else -1.
int32_t nngwkmwt_make_wk_table(nlstdgd *gbl, nngwktab **list, int32_t verify);
int32_t nngwkbat_build_addr_table(nlstdgd *gbl, struct nsgbu *sgbl, const char *transport,
                                  int32_t verify, const char *template_text, nngwktab **table);
int32_t nngwkmnw_make_ns_wellknown(nlstdgd *gbl, nngwktab **list);
int32_t nngwkgpa_get_part_addr(nlstdgd *gbl, nngwktab **list);

// List helpers.
nngwktab *nngwkatl_add_table_to_list(nlstdgd *gbl, nngwktab **list, const char *transport,
                                     nngwktab *table);
// Appends a copy of address, creating the table on first use: 0, or -1
// when the table is full or memory runs out.
int32_t nngwkaat_add_addr_to_table(nlstdgd *gbl, nngwktab **table, const char *address);
// One allocated text for the whole list (the caller frees it), or null
// for an empty list.
char *nngwkt2l_table_to_list(const nngwktab *list);
int32_t nngwkfad_free_adtab(nngwktab *list);

// Discovery list records.
#define NNGD_NAME 256
#define NNGD_ADDR 512
// Ping time of a server that did not answer (centiseconds).
#define NNGD_NOTIME 120u

typedef struct nngdrec {
  char name_nngdrec[NNGD_NAME];  // at most 255 characters, NUL-terminated
  int32_t namelen_nngdrec;
  char addr_nngdrec[NNGD_ADDR];
  int32_t addrlen_nngdrec;
  uint32_t ping_nngdrec;          // centiseconds
} nngdrec;

// Reads at most *count records into records[] (each allocated; the caller
// frees them); *count becomes the number read. 0, or -1 when the file
// could not be walked.
int32_t nngdrdl_read_discovery_list(nlstdgd *gbl, nngdrec **records, int32_t *count);
// Pings, sorts and writes the list. Operating-system failures of the
// writer are raised on the network error stack.
void nngdwdl_write_discovery_list(nlstdgd *gbl, nngdrec **records, int32_t count);
// 0 with *time the elapsed centiseconds (or 120), or the session error of
// a failed ping.
int32_t nngdpns_ping_ns(struct nsgbu *sgbl, const char *address, uint32_t *time);
int nngdscm_srv_compare_metrics(const void *a, const void *b);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_NAMES_WELLKNOWN_H
