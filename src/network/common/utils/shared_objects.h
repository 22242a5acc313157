// The registry of shared objects loaded by name and version: the transport
// stack loads its adapters through it. A look-up opens
// "lib<name>.so.<major>.<minor>" (found the way the dynamic loader finds
// libraries), finds its initialisation function "<name>ini" and keeps the
// open object under the key "<name>:<major>.<minor>", so a later look-up of
// the same name and version does not open the file again. The colon keeps
// keys apart that would otherwise read alike ("tcp1" 2.3 and "tcp" 12.3). What the
// initialisation function does is the loading layer's business.
#ifndef MORVEX_NETWORK_COMMON_SHARED_OBJECTS_H
#define MORVEX_NETWORK_COMMON_SHARED_OBJECTS_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/common/hash/hash_table.h"

#ifdef __cplusplus
extern "C" {
#endif

// Codes of facility 1.
enum {
  SNLSO_MISSING = 700,   // a missing argument
  SNLSO_NOMEMORY = 701,  // no memory for an entry
  SNLSO_VERSION = 751,   // major or minor version above 999
  SNLSO_OPEN = 752,      // the shared object cannot be opened
  SNLSO_NOINIT = 753,    // its initialisation function is missing
  SNLSO_PUT = 754,       // the registry cannot take the entry
  SNLSO_NAME = 755,      // name longer than 128 characters
  SNLSO_ABSENT = 756,    // no such entry
};

enum {
  SNLSO_NAME_MAX = 128,     // characters of a name
  SNLSO_VERSION_MAX = 999,  // largest major or minor version
  SNLSO_KEY_SIZE = 137,     // a key: name, colon, two versions and a dot, and its NUL
};

// An initialisation function, as found; the loading layer knows its real
// type.
typedef void (*snlsofunc)(void);

// A registry entry.
typedef struct snlsoent {
  void *handle_snlsoent;                 // the open shared object
  uint16_t maj_snlsoent;                 // major version
  uint16_t min_snlsoent;                 // minor version
  snlsofunc ini_snlsoent;                // its initialisation function
  char key_snlsoent[SNLSO_KEY_SIZE];     // "<name>:<major>.<minor>"
  char des_snlsoent[SNLSO_NAME_MAX + 1]; // the name
} snlsoent;

// A record of the listing.
typedef struct snlso_entry {
  char des_snlso_entry[SNLSO_NAME_MAX + 1];  // the name
  uint16_t maj_snlso_entry;
  uint16_t min_snlso_entry;
} snlso_entry;

// A new, empty registry; NULL when memory is short.
nlhth *snlsocr_create(void);
// The initialisation function of name at major.minor, loading the object
// on first use. 0, 700, 701, 751-755.
int32_t snlsolk_lookup(nlstdgd *gd, nlhth *registry, const char *name, uint32_t major,
                       uint32_t minor, snlsofunc *function);
// Closes the object of name at major.minor and forgets it. 0, 700, 751,
// 755, 756.
int32_t snlsorm_remove(nlstdgd *gd, nlhth *registry, const char *name, uint32_t major,
                       uint32_t minor);
// Closes every object and frees the registry. 0, or 700 for a NULL registry.
int32_t snlsodx_destroy(nlstdgd *gd, nlhth *registry);
// The entries as an array the caller frees, their number in *count; NULL
// (count 0) when the registry is NULL or empty or memory is short.
snlso_entry *snlsols_list(nlhth *registry, uint32_t *count);
// Calls function with each entry. 0, or -1 for a NULL argument.
int32_t snlsomp_mapfunc(nlhth *registry, void (*function)(snlsoent *entry));
// Prints the entry to the standard output.
void snlsopr_printelement(snlsoent *entry);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_SHARED_OBJECTS_H
