// Pieces of the pre-spawned server shared by its files.
#ifndef MORVEX_NETWORK_INTERFACE_PRESPAWN_PRESPAWN_INTERNAL_H
#define MORVEX_NETWORK_INTERFACE_PRESPAWN_PRESPAWN_INTERNAL_H

#include <stddef.h>

#include "network/interface/prespawn/ni_prespawn.h"

// Fills out with the partial form of the listener's address text: its last
// character (the closing parenthesis) replaced by "(PARTIAL=yes))", so the
// endpoint listens on any free port of that address. false when the text
// does not end in ")" or the result does not fit size (with its NUL).
bool niqps_partial(const char *addr, size_t len, char *out, size_t size, size_t *outlen);

// 1 when the listener's connect data asks this server to shut down: its
// CONNECT_DATA/COMMAND or DESCRIPTION/CONNECT_DATA/COMMAND is "shutdown"
// in any case.
bool niqps_shutdown_asked(const char *data, size_t len);

#endif  // MORVEX_NETWORK_INTERFACE_PRESPAWN_PRESPAWN_INTERNAL_H
