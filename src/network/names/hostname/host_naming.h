// The host-name adapter: its boot function is in the switch's adapter
// table; these are its operating-system services and context maker.
#ifndef MORVEX_NETWORK_NAMES_HOST_NAMING_H
#define MORVEX_NETWORK_NAMES_HOST_NAMING_H

#include <stddef.h>
#include <stdint.h>

#include "network/names/switch/naming_switch.h"

#ifdef __cplusplus
extern "C" {
#endif

// The service-name and domain-name buffers, and the descriptor buffer.
#define NNFH_NAMESIZE 64
#define NNFH_DESCSIZE 4096

int32_t nnfhinit(nlstdgd *gbl, nnfgsvc *svc);
// 0 when the name resolves as a host, else -1.
int32_t snnfhghn_gethostbyname(const char *name);
// The system's domain name into buf (set empty first): 0, or -1 for a
// null buffer, size 0, a failing system call or a name that does not fit.
int32_t snnfhgdn_getdomainname(char *buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_NAMES_HOST_NAMING_H
