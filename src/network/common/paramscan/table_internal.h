// Inside the typed parameter table: its record, shared by the loading and
// the lookup files.
#ifndef MORVEX_NETWORK_COMMON_PARAM_SCAN_TABLE_INTERNAL_H
#define MORVEX_NETWORK_COMMON_PARAM_SCAN_TABLE_INTERNAL_H

#include "network/common/hash/hash_table.h"
#include "network/common/paramscan/param_scan_internal.h"

// Buffer a file's path is built in.
#define NLPU_PATHBUF 8192u

struct nlputab {
  nlhth *hash_nlputab;       // lower-cased key -> header entry
  nlpuent *cursor_nlputab;   // sequential reading: header last handed out
  uint32_t seqpos_nlputab;   // sequential reading: position in the hash table
};

#endif  // MORVEX_NETWORK_COMMON_PARAM_SCAN_TABLE_INTERNAL_H
