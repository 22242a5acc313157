// Format descriptors (FDO): for one platform, how each pickler type code is
// represented in memory - which native representation (map code) it uses,
// the size and alignment of every representation - with the database and
// national character-set ids and a flags byte. Every instance, layout
// descriptor and image data segment is read through one. The client builds
// its own from the remote-call layer's native data-representation
// descriptor; the server's arrives through the two-task layer.
//
// Layout (100 bytes, integers big-endian):
//   0   4  length of the rest: 96
//   4   1  version: 1
//   5   1  T, the number of type codes: 31
//   6   1  M, the number of map codes: 15
//   7   T  the map code of type code t at offset 6 + t
//   7+T M  the size and alignment byte of map code m at offset 6 + T + m:
//          size in bits 3-7, alignment mask (alignment - 1) in bits 0-2
//   7+T+M  2  database character-set id
//   9+T+M  2  national character-set id
//   11+T+M 1  flags: the representation-format flags, 0x10 when 2-byte
//          integers are stored most significant byte first
//   then zeros.
// Readers find the size bytes and the ids through T and M, and never read
// past the 100 bytes: a descriptor from outside passes kopfchk first, and
// every lookup is bounded again.
#ifndef MORVEX_OBJECTS_PICKLER_FORMAT_DESCRIPTORS_H
#define MORVEX_OBJECTS_PICKLER_FORMAT_DESCRIPTORS_H

#include <stddef.h>
#include <stdint.h>

#include "objects/pickler/context/paged_arrays.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t kopfdo;  // an FDO is read as the bytes it starts at

#define KOPF_LEN 100u      // size of every FDO
#define KOPF_BODY 96u      // its length field
#define KOPF_VERSION 1u
#define KOPF_TYPES 31u     // T of the FDOs built here
#define KOPF_MAPS 15u      // M of the FDOs built here
#define KOPF_TYPES_AT 5u   // offset of T
#define KOPF_MAPS_AT 6u    // offset of M

// Map codes: the native representations.
typedef enum kopmap {
  kopm_map_charn = 1,
  kopm_map_float = 2,
  kopm_map_double = 3,
  kopm_map_sb4 = 4,
  kopm_map_ptr = 5,
  kopm_map_ub1 = 6,
  kopm_map_ub2 = 7,
  kopm_map_ub4 = 8,
  kopm_map_sb1 = 9,
  kopm_map_sb2 = 10,
  kopm_map_orld = 11,
  kopm_map_orln = 12,
  kopm_map_orlva = 13,
  kopm_map_orlmlslabel = 14,
  kopm_map_orlrowid = 15,
  kopm_map_onumber = 16,
  kopm_map_multiset = 17,
  kopm_map_farray = 18,
  kopm_map_orllongvc2 = 19,
  kopm_map_orllongraw = 20,
} kopmap;

// The type code to map code table: the first row of a type code is its
// default, further rows its allowed alternatives. A map code is stored as
// its low byte (1001 as 233, 1003-1005 as 235-237).
typedef struct kopfmap {
  uint16_t OTStype_kopfmap;
  uint16_t MAPtype_kopfmap;
} kopfmap;
#define KOPF_MAPTAB_ROWS 35u
extern const kopfmap kopfmaptab[KOPF_MAPTAB_ROWS];

// Builds this platform's FDO into buf (100 bytes) with the given ids and
// returns the position just past the last byte written. The platform sizes
// come from the native data-representation descriptor of the network global
// context, which is started for the call (its message text goes to msgbuf)
// and stopped again; *err gets 0 or the start's error, and then the FDO
// keeps zeros from byte 38 on (the result is buf + 38).
uint8_t* kopfinit(uint8_t* buf, uint16_t csid, uint16_t ncsid, char* msgbuf, size_t msglen,
                  int32_t* err);
// The same over a given data-representation descriptor (byte 0 its length;
// byte 3 the format flags; bytes 6, 7, 9, 11 and 12 the 2-byte integer,
// 4-byte integer, pointer, float and double as alignment mask << 4 | size;
// byte 13 the order of a 2-byte integer's bytes): the FDO a platform with
// that representation builds. Null when the descriptor is shorter than 14
// bytes.
uint8_t* kopfinitrep(uint8_t* buf, const uint8_t* rep, uint16_t csid, uint16_t ncsid);
// 100.
uint32_t kopflen(void);

// The holder of a created FDO: the allocator its copy comes from, and the
// copy (a raw value: length word, then the rest).
typedef struct kopfraw {
  void* ctx_kopfraw;
  kopealc alc_kopfraw;
  uint8_t* fdo_kopfraw;   // set by kopfcreate; null when nothing was made
} kopfraw;
// Builds an FDO with kopfinit in local memory and stores a copy of its 100
// bytes in the holder (koputilcpyraw). Returns the copy, or null when the
// allocator gave nothing (the holder's copy is then null as well); *err as
// kopfinit.
uint8_t* kopfcreate(kopfraw* holder, uint16_t csid, uint16_t ncsid, char* msgbuf, size_t msglen,
                    int32_t* err);

// Copies a block that starts with a 4-byte big-endian length (a TDS or an
// FDO: length + 4 bytes) into new memory from the allocator; null when it
// gives none.
void* koputilcpyraw(void* ctx, kopealc alc, const uint8_t* block);

// Sets the map code of a type code to one of its allowed maps: 0, 1 (type
// code not in 1 .. T), 2 (the pair is not a row of kopfmaptab).
uint8_t kopfsmap(kopfdo* fdo, uint32_t type, uint32_t map);
// The map code of type codes 1 .. T; for other codes 1 in *err and 0.
uint32_t kopfgmap(const kopfdo* fdo, uint32_t type, uint8_t* err);
// 1 when the type code is out-of-line (map 5 or 13), else 0.
uint8_t kopfisptr(const kopfdo* fdo, uint32_t type);
uint8_t kopfipt(uint8_t opcode, const kopfdo* fdo);
// Size in bytes and alignment mask of an opcode's representation. A code
// outside 1 .. T, or whose map code has no size byte (beyond M), has size 0
// and alignment -1.
uint32_t kopfgsize(uint8_t opcode, const kopfdo* fdo);
int32_t kopfgalign(uint8_t opcode, const kopfdo* fdo);
// The database and national character-set ids.
int16_t kopfgcset(const kopfdo* fdo);
int16_t kopfgncset(const kopfdo* fdo);
// The flags byte (0 when the counts leave it outside the FDO).
#define KOPF_B2_MSB_FIRST 0x10u  // 2-byte integers most significant byte first
uint8_t kopfgflg(const kopfdo* fdo);

// Checking an FDO from outside (a server's) before any reader sees it.
enum {
  KOPFCHK_OK = 0,
  KOPFCHK_LENGTH = 1,  // the length field is not 96
  KOPFCHK_COUNTS = 2,  // T or M is 0, or the table, ids and flags do not fit 100 bytes
  KOPFCHK_MAP = 3,     // a map code beyond M that is not one of its type's rows
};
int kopfchk(const kopfdo* fdo);
// Accepts an FDO that kopfchk accepts; anything else is the internal
// assertion KOPU_A_BAD_FDO. Pickling and unpickling call it on both
// descriptors.
void kopfbadfdo(const kopfdo* fdo);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_PICKLER_FORMAT_DESCRIPTORS_H
