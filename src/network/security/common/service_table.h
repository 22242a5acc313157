// The table of the four security services, in the order the framework
// visits them; a service is known on the wire by its id. Each row carries
// the service's id and name and the operations the framework drives it
// through. The table itself is defined alone in a source file of the
// services framework, so that a test program can link rows of its own in
// its place.
#ifndef MORVEX_NETWORK_SECURITY_SERVICE_TABLE_H
#define MORVEX_NETWORK_SECURITY_SERVICE_TABLE_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "network/security/common/security_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// What a service's info operation reports.
typedef struct naversion {
  uint32_t release_naversion;  // the service's release number, 0 for none
  uint32_t status_naversion;   // status word of the version line
} naversion;

// A caller's allocator for saved contexts: (data, size) -> memory or null,
// and its release (data, memory).
typedef void *(*naallocf)(void *data, size_t size);
typedef void (*nafreef)(void *data, void *ptr);

// The operation slots of a row, in the row's order. Every operation
// returns 0 or an error number (the supervisor's disconnect returns 1).
typedef int32_t (*nasvcgini)(nagbl *gbl);                  // 1 global init
typedef int32_t (*nasvcgtrm)(nagbl *gbl);                  // 2 global term
typedef int32_t (*nasvcini)(nactx *ctx, uint32_t *wanted,  // 3 init
                            uint32_t *required);
typedef int32_t (*nasvcinf)(nactx *ctx, naversion *ver);   // 4 info
typedef int32_t (*nasvcadi)(nactx *ctx, const char **name, // 5 adapter info
                            uint32_t *namelen, naversion *ver);
typedef int32_t (*nasvccon)(nactx *ctx, uint32_t *done);   // 6, 7 client, server connect
typedef int32_t (*nasvccco)(nactx *ctx);                   // 8 connect complete
typedef int32_t (*nasvcscx)(nactx *ctx, naallocf alloc,    // 9 save context
                            nafreef release, void *data, nactx *saved,
                            uint32_t *out_saved);
typedef int32_t (*nasvcfcx)(nactx *ctx, nafreef release,   // 10 free context
                            void *data, nactx *saved);
typedef int32_t (*nasvcusr)(nactx *ctx);                   // 11, 12 set user info, type
typedef int32_t (*nasvcctl)(nactx *ctx, int32_t request,   // 15 control
                            va_list args);
typedef int32_t (*nasvcdis)(nactx *ctx);                   // 16 disconnect

// One row: id, name and the 16 slots (13 and 14 are empty in every row).
// A null slot is an operation the service does not have; the framework
// skips it.
typedef struct nasvc {
  uint32_t id_nasvc;        // NA_SVC_*
  const char *name_nasvc;   // "supervisor", "authentication", ...
  uint32_t namelen_nasvc;
  nasvcgini gini_nasvc;
  nasvcgtrm gtrm_nasvc;
  nasvcini init_nasvc;
  nasvcinf info_nasvc;
  nasvcadi adinfo_nasvc;
  nasvccon ccn_nasvc;
  nasvccon scn_nasvc;
  nasvccco cco_nasvc;
  nasvcscx scx_nasvc;
  nasvcfcx fcx_nasvc;
  nasvcusr sui_nasvc;
  nasvcusr sut_nasvc;
  void (*spare13_nasvc)(void);
  void (*spare14_nasvc)(void);
  nasvcctl ctl_nasvc;
  nasvcdis dis_nasvc;
} nasvc;

extern const nasvc nasvcs[nasvcnum];

// The row of a service id, or null for an id no row has.
const nasvc *nasvcfind(uint32_t id);

// The service's name into buf: at most size - 1 bytes of it, or of
// "UNKNOWN (<id>)" for an id no row has. With len the length is stored
// there and no terminator is written; without it a NUL follows the name.
// Returns buf.
char *nam_gss(uint32_t id, char *buf, size_t size, size_t *len);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SECURITY_SERVICE_TABLE_H
