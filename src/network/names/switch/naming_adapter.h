// A naming adapter as the switch sees it: a row of the adapter table, the
// adapter's table of eleven operations, and the record the switch keeps
// for each adapter. Every adapter is reached through its operation table;
// a null slot means the adapter does not offer that operation.
#ifndef MORVEX_NETWORK_NAMES_NAMING_ADAPTER_H
#define MORVEX_NETWORK_NAMES_NAMING_ADAPTER_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/names/client/names_client_context.h"
#include "network/names/data/names_data.h"

#ifdef __cplusplus
extern "C" {
#endif

struct nnfgsvc;
struct nncimd;

// The callback of the sec operation: (user data, index, name, name length,
// records, record count); non-zero stops the walk.
typedef int32_t (*nnfgseccb)(void *user, int32_t index, const char *name, size_t namelen,
                             nncirr *records, uint32_t count);

// The operation table, slots in their fixed order.
typedef struct nnfgctab {
  // 0 qnm: query a name for a list of record types.
  int32_t (*qnm)(nlstdgd *gbl, struct nnfgsvc *svc, const char *name, size_t len,
                 const char *const *types, uint32_t ntypes, uint16_t flags, uint16_t *status,
                 uint32_t *count, char *qname, size_t qsize, size_t *qlen);
  // 1 del: delete a name.
  int32_t (*del)(nlstdgd *gbl, struct nnfgsvc *svc, const char *name, size_t len, uint16_t flags,
                 uint16_t *status);
  // 2 ren: rename a name.
  int32_t (*ren)(nlstdgd *gbl, struct nnfgsvc *svc, const char *name, size_t len,
                 const char *newname, size_t newlen, uint16_t flags, uint16_t *status);
  // 3 upd: update the records of a name.
  int32_t (*upd)(nlstdgd *gbl, struct nnfgsvc *svc, const char *name, size_t len,
                 const struct nncimd *mods, uint16_t nmods, uint16_t *status, char *qname,
                 size_t qsize, size_t *qlen);
  // 4 ans: fetch answers of the last query.
  int32_t (*ans)(nlstdgd *gbl, struct nnfgsvc *svc, nncirr *array, uint32_t max, uint32_t *count);
  // 5 sec: walk a section of the last answer.
  int32_t (*sec)(nlstdgd *gbl, struct nnfgsvc *svc, int32_t section, nnfgseccb callback,
                 void *user);
  // 6 qua: qualify a name with the default domain.
  int32_t (*qua)(nlstdgd *gbl, struct nnfgsvc *svc, char *buf, size_t size, size_t *len,
                 int32_t flag);
  // 7 vdn: validate a domain name.
  int32_t (*vdn)(nlstdgd *gbl, struct nnfgsvc *svc, const char *name, size_t len);
  // 8 sdd: set the default domain.
  int32_t (*sdd)(nlstdgd *gbl, struct nnfgsvc *svc, const char *domain, size_t len);
  // 9 gdd: get the default domain.
  int32_t (*gdd)(nlstdgd *gbl, struct nnfgsvc *svc, char *buf, size_t size, size_t *len);
  // 10 dei: de-initialise the adapter.
  int32_t (*dei)(nlstdgd *gbl, struct nnfgsvc *svc);
} nnfgctab;

// The boot function of an adapter: stores its operation table and clears
// its adapter context.
typedef void (*nnfgbootfn)(nlstdgd *gbl, struct nnfgsvc *svc);

// A row of the adapter table.
typedef struct nnfgtrow {
  const char *name_nnfgtrow;      // the adapter's name ("QRMNAMES" ...)
  nnfgbootfn boot_nnfgtrow;       // its boot function
  const char *bootname_nnfgtrow;  // the boot function's name as text (read by nobody)
  const char *prefix_nnfgtrow;    // the adapter's prefix (read by nobody)
} nnfgtrow;

// The switch's record of one adapter.
typedef struct nnfgsvc {
  const nnfgtrow *row_nnfgsvc;  // the adapter's table row; its first word is the name
  uint32_t namelen_nnfgsvc;     // name length
  nnfgbootfn boot_nnfgsvc;      // boot function
  const nnfgctab *ops_nnfgsvc;  // operation table, set by the boot function
  void *adctx_nnfgsvc;          // the adapter's private context; null until it makes one
  nncpctx *nncctx_nnfgsvc;      // the names client context, the same for all adapters
} nnfgsvc;

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_NAMES_NAMING_ADAPTER_H
