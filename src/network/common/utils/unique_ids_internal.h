// The process's last unique identifier, for the tests of the counting that
// follows the first one.
#ifndef MORVEX_NETWORK_COMMON_UNIQUE_IDS_INTERNAL_H
#define MORVEX_NETWORK_COMMON_UNIQUE_IDS_INTERNAL_H

#include "network/common/utils/network_utils.h"

// Byte 8 is 0xE0 once the process issued an identifier.
extern "C" nluid_t nluilast;

#endif  // MORVEX_NETWORK_COMMON_UNIQUE_IDS_INTERNAL_H
