// The host data representation table: how this host lays out its numbers
// (bits per byte, type sizes, byte order of integers and floats, the
// floating-point format), probed once per process and hung off the network
// global. Layers that exchange binary data with peers read the working form
// (words and byte maps); the compact descriptor is what travels to a peer,
// byte for byte, and must not change.
#ifndef MORVEX_NETWORK_COMMON_HOST_DATA_H
#define MORVEX_NETWORK_COMMON_HOST_DATA_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  NLIF_SIZES = 8,         // type sizes held (size 1 .. size 8)
  NLIF_CODES = 10,        // representation codes held (code 1 .. code 10)
  NLIF_DESC_SIZE = 128,   // room of the compact descriptor
  NLIF_MAP4_ENTRIES = 4,  // entries of each 4-byte byte map
  NLIF_MAP8_ENTRIES = 8,  // entries of the double-float byte map
  // The byte-map block: two 4-byte integer maps, the single-float map and
  // the double-float map, one after the other.
  NLIF_MAPBLOCK_SIZE = 3 * NLIF_MAP4_ENTRIES + NLIF_MAP8_ENTRIES,
};

// Flag bits.
enum {
  NLIF_FLOAT_FORMAT = 0x07u,  // floating-point format code of the format test
  NLIF_ODD_CODE = 0x20u,      // a representation code is not of the form 2^k-1
  NLIF_FLAG_BIT26 = 1u << 26, // shown in the descriptor beside NLIF_NO_MAP8
  NLIF_NO_MAP8 = 1u << 27,    // no 8-byte integer map in the descriptor
};

// Floating-point format codes of the format test (2.0 as a double, its two
// most significant bytes).
enum {
  NLIF_FMT_NONE = 0,
  NLIF_FMT_40_00 = 1,  // 0x40 0x00: the binary double of this platform
  NLIF_FMT_41_00 = 2,
  NLIF_FMT_40_20 = 3,
  NLIF_FMT_41_XX = 4,
  NLIF_FMT_40_XX = 5,
};

// The table, allocated zero-filled and owned by the global context
// (ncrf_nlstdgd).
typedef struct nliftab {
  uint32_t flags_nliftab;                // NLIF_* flag bits
  uint32_t bpb_nliftab;                  // bits per byte
  uint32_t size_nliftab[NLIF_SIZES];     // sizes 1..8 in bytes
  uint32_t code_nliftab[NLIF_CODES];     // representation codes 1..10
  uint32_t map2_nliftab[2];              // 2-byte integer: byte index of significance 1, 2
  uint32_t map4_nliftab[4];              // 4-byte integer, likewise
  uint32_t map8_nliftab[8];              // 8-byte integer, likewise
  uint8_t *int4map_nliftab;              // byte maps into one block (index: significance - 1):
  uint8_t *int4bmap_nliftab;             //   second 4-byte integer map
  uint8_t *fltmap_nliftab;               //   single float
  uint8_t *dblmap_nliftab;               //   double float
  uint8_t desc_nliftab[NLIF_DESC_SIZE];  // compact descriptor; byte 0 is its length
  // The remote-call layer's native representation record, built over this
  // table on that layer's first use (system allocator) and freed with the
  // table. It points into the byte-map block and owns nothing else.
  void *ncrf_nliftab;
} nliftab;

// Builds the table into gd->ncrf_nlstdgd, or completes one whose byte-map
// block could not be had before. 0 when the table exists or was built; 1
// when memory runs out (the table then stays attached without its block).
int32_t nlifigbl(nlstdgd *gd);
// Frees the table and clears gd->ncrf_nlstdgd; nothing when there is none.
void nliftgbl(nlstdgd *gd);

// Writes the compact descriptor of a table's working form into out (room
// for NLIF_DESC_SIZE bytes) and returns its length. The four byte-map
// pointers must be set.
size_t nlif_encode(const nliftab *t, uint8_t *out);

// The byte map of a float whose +1.0 and -1.0 images are given (size
// bytes each, at most 8): map[i] = the significance, from 0, of byte i.
// Exposed so the mapping can be checked for byte orders other than the
// host's.
void nlif_float_map(const uint8_t *plus, const uint8_t *minus, size_t size, uint8_t *map);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_HOST_DATA_H
