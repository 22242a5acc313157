// The table of the four security services, in the order the framework
// visits them; a service is known on the wire by its id. Rows carry the
// service's id and name; the services' operations join each row as the
// services are built.
#ifndef MORVEX_NETWORK_SECURITY_SERVICE_TABLE_H
#define MORVEX_NETWORK_SECURITY_SERVICE_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include "network/security/common/security_records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct nasvc {
  uint32_t id_nasvc;        // NA_SVC_*
  const char *name_nasvc;   // "supervisor", "authentication", ...
  uint32_t namelen_nasvc;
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
