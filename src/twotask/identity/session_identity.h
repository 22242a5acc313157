// The identity items a logon reports about the client. So far only the
// registration of the network driver's description: the program-name item
// reports it in parentheses once a network driver has connected.
#ifndef MORVEX_TWOTASK_SESSION_IDENTITY_H
#define MORVEX_TWOTASK_SESSION_IDENTITY_H

#include "core/os/os_services.h"

#ifdef __cplusplus
extern "C" {
#endif

// Clears the error record and registers the description of the network
// driver in use (a reference: the text must outlive the process's logons).
void sisvttd(slerc *err, const char *desc);

// The registered driver description, or null before any connect.
const char *sigttd(void);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_SESSION_IDENTITY_H
