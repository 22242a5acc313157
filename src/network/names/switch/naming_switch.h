// The naming adapter switch: turns a service name into a connect
// descriptor by trying the naming adapters along the search path until one
// answers, and forwards the names-service operations to the adapter that
// is current. Its state hangs off the network global context (slot
// nnfg_nlstdgd); every entry returns 0 or an error number that is also
// recorded on the network error stack (NNC 8 or NNF 23).
#ifndef MORVEX_NETWORK_NAMES_NAMING_SWITCH_H
#define MORVEX_NETWORK_NAMES_NAMING_SWITCH_H

#include <stddef.h>
#include <stdint.h>

#include "network/names/switch/naming_adapter.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NNFG_CHECK 0x5AA59696u
#define NNFGTENT 4
// Largest name the search path qualifies (its work buffer holds one more).
#define NNFG_WORKNAME 255
// Most answers fetched for one resolution.
#define NNFG_MAXANS 64

// NNF error numbers.
enum {
  NNFE_NOTADDR = 1,     // answer of another data syntax than address
  NNFE_NOADAPTER = 2,   // no adapter, or null name arguments
  NNFE_UNKNOWN = 3,     // adapter name unknown
  NNFE_NOOP = 4,        // operation not offered by the current adapter
  NNFE_STOPPED = 416,   // enumeration stopped by the callback
};

// The naming global.
typedef struct nnfggbl {
  uint32_t check_nnfggbl;       // NNFG_CHECK while valid, 0 after release
  nnfgsvc *svc_nnfggbl;         // one record per adapter, in table order
  uint32_t count_nnfggbl;       // number of adapter records
  nnfgsvc *cur_nnfggbl;         // the adapter operations are forwarded to
  nnfgsvc **path_nnfggbl;       // search path, null-terminated; null until needed
  uint32_t state_nnfggbl;       // 1 once initialised
  nncpctx *nncctx_nnfggbl;      // names client context
  uint32_t anscount_nnfggbl;    // answers the last query reported; bounds nnfganc
} nnfggbl;

// Adapter table (NNFGTENT rows and an all-null row).
extern const nnfgtrow nnfgtable[NNFGTENT + 1];
// Record types asked for when a name is turned into an address.
extern const char *const nnfunm_attr[2];

// An adapter's name and length, as nnfsgis fills them.
typedef struct nnfgitem {
  const char *name_nnfgitem;
  uint32_t len_nnfgitem;
} nnfgitem;

// The callback of nnfganc: (user data, index, answer); non-zero stops.
typedef int32_t (*nnfgancb)(void *user, int32_t index, nncirr *answer);

// Entries.
int32_t nnfsn2a(nlstdgd *gbl, char *name, size_t name_size, size_t *name_len, char *desc,
                size_t desc_size, size_t *desc_len, char *qname, size_t qname_size,
                size_t *qname_len);
int32_t nnfun2a(nlstdgd *gbl, char *name, size_t name_size, size_t *name_len, char *desc,
                size_t desc_size, size_t *desc_len, char *qname, size_t qname_size,
                size_t *qname_len);
int32_t nnfsdei(nlstdgd *gbl);
int32_t nnfgdei(nlstdgd *gbl);
int32_t nnfsinit(nlstdgd *gbl);
int32_t nnfsgetsw(nlstdgd *gbl);
int32_t nnfsgan_get_adapter_no(nlstdgd *gbl, uint32_t *count);
int32_t nnfsgis_get_installed_service(nlstdgd *gbl, nnfgitem *items);
int32_t nnfsgsrv_get_service(nlstdgd *gbl, const char **name, uint32_t *len);
int32_t nnfggsrv(nlstdgd *gbl, const char **name, uint32_t *len);
int32_t nnfgssrv(nlstdgd *gbl, const char **name, uint32_t *len);
int32_t nnfgainit(nlstdgd *gbl);
int32_t nnfgast(nlstdgd *gbl, nnfggbl **global, nnfgsvc **adapter, uint32_t slot, const void **fn);
int32_t nnfgsrsp(nlstdgd *gbl, const char *const *names, uint32_t count);
int32_t nnfgrwsp(nlstdgd *gbl, char *name, size_t name_size, size_t *name_len,
                 const char *const *types, uint32_t ntypes, uint16_t flags, uint16_t *status,
                 uint32_t *count, char *qname, size_t qname_size, size_t *qname_len);
int32_t nnfganc(nlstdgd *gbl, nnfgancb callback, void *user);
// Notes the answer count of the last query (what nnfganc hands out at most).
void nnfgnoteans(nlstdgd *gbl, uint32_t count);

// The operation switch: each forwards to the current adapter.
int32_t nnfgqnm(nlstdgd *gbl, const char *name, size_t len, const char *const *types,
                uint32_t ntypes, uint16_t flags, uint16_t *status, uint32_t *count, char *qname,
                size_t qsize, size_t *qlen);
int32_t nnfgdnm(nlstdgd *gbl, const char *name, size_t len, uint16_t flags, uint16_t *status);
int32_t nnfgrnm(nlstdgd *gbl, const char *name, size_t len, const char *newname, size_t newlen,
                uint16_t flags, uint16_t *status);
int32_t nnfgurr(nlstdgd *gbl, const char *name, size_t len, const struct nncimd *mods,
                uint16_t nmods, uint16_t *status, char *qname, size_t qsize, size_t *qlen);
int32_t nnfgans(nlstdgd *gbl, nncirr *array, uint32_t max, uint32_t *count);
int32_t nnfgsec(nlstdgd *gbl, int32_t section, nnfgseccb callback, void *user);
int32_t nnfgqdn(nlstdgd *gbl, char *buf, size_t size, size_t *len);
int32_t nnfgvdn(nlstdgd *gbl, const char *name, size_t len);
int32_t nnfgsdd(nlstdgd *gbl, const char *domain, size_t len);
int32_t nnfggdd(nlstdgd *gbl, char *buf, size_t size, size_t *len);

// Boot functions of the adapters.
void nnftboot(nlstdgd *gbl, nnfgsvc *svc);
void nnfoboot(nlstdgd *gbl, nnfgsvc *svc);
void nnfhboot(nlstdgd *gbl, nnfgsvc *svc);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_NAMES_NAMING_SWITCH_H
