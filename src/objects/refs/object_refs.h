// Object ids and REFs: the big-endian REF body korfp that names a
// persistent object by its object id or its primary key (with an optional
// table id and row hint), the client's REF record korfc around it, the
// 16-byte and 8-byte object ids with their generation and increment, the
// REF's hexadecimal text, the mapping of object type codes to SQL
// datatypes, and the two layouts of a snapshot.
//
// A REF body is a byte format that crosses the wire inside pickled images
// and object messages, so every integer in it is big-endian and its sizes
// are the same on every platform:
//   0  2  length of what follows (total size = length + 2)
//   2  1  REF flags: 0x02 set, 0x01 primary key, 0x04 short (8-byte) id
//   3  1  content flags: 0x08 table id, 0x01 row hint, 0x04 long row hint,
//         0x10 the REF of a table made from an object's REF
//   4  .. the 16- or 8-byte object id, or a 2-byte key length and the key;
//         then the table id (object-id REFs with 0x08) and the 6- or
//         10-byte row hint (with 0x01)
// A REF that arrives from outside passes kokrfpval before anything reads
// it; the other readers trust their REF.
#ifndef MORVEX_OBJECTS_REFS_OBJECT_REFS_H
#define MORVEX_OBJECTS_REFS_OBJECT_REFS_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "kernel/heap/heap.h"
#include "network/common/context/global_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Object ids.
#define KOIDF_SIZE 16
#define KOIDS_SIZE 8
typedef struct koidf {
  uint8_t koidfoid[KOIDF_SIZE];
} koidf;
typedef struct koids {
  uint8_t koidsoid[KOIDS_SIZE];
} koids;
// The prefix of the ids of predefined types; no generated id begins with it.
#define KOIDFRSV_SIZE 12
extern const uint8_t koidfrsv[KOIDFRSV_SIZE];

// The REF body: read as the bytes it starts at.
typedef uint8_t korfp;

// REF flags (byte 2).
#define KORFP_PKEY 0x01
#define KORFP_SET 0x02
#define KORFP_SHORT 0x04
#define KORFP_FLAGS_ZERO 0xF8
// Content flags (byte 3).
#define KORFP_ROWHINT 0x01
#define KORFP_LONGHINT 0x04
#define KORFP_TABLEID 0x08
#define KORFP_TABLEREF 0x10
#define KORFP_CONTENT_ZERO 0xC0

#define KORFP_HEADER 4        // length field and both flag bytes
#define KORFP_HINT 6          // a row hint: a 4-byte and a 2-byte part
#define KORFP_LONG_HINT 10    // a long row hint: 4, 4 and 2
// The size of the REF buffers the object layer keeps for a copy of a REF
// (an object-id REF with its table id and long row hint fits).
#define KORFP_BUFFER 50
// The null REF: 00 02 00 00.
#define KORFP_NULL_SIZE 4

// The total size of a REF body: its length field + 2.
static inline uint32_t korfplen(const korfp* ref) {
  return ((uint32_t)ref[0] << 8 | ref[1]) + 2u;
}

// The REF record the client keeps around a REF body. Its handle and
// incarnation name the object cache's descriptor of the object; the REF
// body lives in a buffer the record owns.
typedef struct korfc {
  void* korfchdl;                // the cache descriptor's handle, or none
  uint32_t korfcinc;             // that handle's incarnation when it was cached
  uint8_t korfccon;              // data-manager connection index
  uint8_t korfcflg;              // KORFC_*
  korfp* korfcrfp;               // the REF body
} korfc;
static_assert(sizeof(korfc) == 2 * sizeof(void*) + 8, "korfc is {pointer, u32, u8, u8, pointer}");

// korfcflg.
#define KORFC_TRANSIENT 0x2      // named by the handle alone, no REF bytes
#define KORFC_SURROGATE 0x8      // names a surrogate

// Building and reading REF bodies.
void korfpini(korfp* ref, uint8_t rflags, const uint8_t* src, uint16_t keylen, uint8_t cflags,
              const uint8_t* extra, uint16_t extralen);
uint16_t korfpoid(const korfp* ref, const uint8_t** id);
int korfpequ(const korfp* a, const korfp* b);
int korfpval(const korfp* ref, uint32_t buflen, uint8_t flag);
int kokrfpval(const korfp* ref, uint32_t buflen, uint8_t flag);
void kokrfpini(korfp* ref, const uint8_t* src, uint16_t keylen, uint8_t rflags, const uint8_t* tableid,
               const uint8_t* rowhint, uint8_t cflags);
void kokrfpedi(korfp* ref, const uint8_t* tableid);
uint32_t kokrfprid(const korfp* ref, uint8_t* hint6, uint8_t* hint10);
// 1 when the REF is a set object-id REF whose first 16 id bytes equal the
// 16 bytes at offset 16 of the record (a table object's type id).
int kokrfptch(const korfp* ref, const void* record);

// Printing and text. korfpwrf writes through the service vector's trace
// output. korfprth writes "00" and the upper-case hexadecimal of the whole
// REF (2 x size + 2 characters, no NUL). korfphtr decodes such a text into
// a buffer of bufsize bytes: 0 when a character is no hexadecimal digit,
// the text has an odd length or is shorter than the null REF's, the REF
// would not fit the buffer, or the decoded bytes are no valid REF
// (kokrfpval); else 1 with the REF's size and the first byte.
void korfpwrf(kgsmp* ctx, const korfp* ref, int withextra);
uint32_t korfprth(const korfp* ref, char* text);
int korfphtr(const char* text, uint32_t textlen, korfp* buf, uint32_t bufsize, uint32_t* reflen,
             uint8_t* scratch);

// REF buffers of a heap, made as the null REF; free clears the place.
korfp* korfpfal(kgsmp* ctx, kghds* heap, size_t size);
korfp* korfppal(kgsmp* ctx, kghds* heap, size_t size);
void korfpfre(kgsmp* ctx, kghds* heap, korfp** place);

// Copies a REF record into one whose buffer holds the source's REF.
void korfccpy(korfc* target, const korfc* source);

// Object ids: increment (big-endian, wrapping), generation and the 8-byte
// counter. kokidgen starts the network layer's global context into *gd the
// first time; 0 when it cannot.
void koidficr(uint8_t id[KOIDF_SIZE]);
void koidsicr(uint8_t id[KOIDS_SIZE]);
int kokidgen(nlstdgd** gd, uint8_t id[KOIDF_SIZE]);
int kokidinc(uint8_t counter[KOIDS_SIZE]);

// Type codes.
enum {
  KOTC_CHAR = 1,
  KOTC_NUMBER = 2,
  KOTC_INTEGER = 3,
  KOTC_FLOAT = 4,
  KOTC_PACKED = 7,
  KOTC_VARCHAR = 9,
  KOTC_DATE = 12,
  KOTC_SIGNED16 = 21,
  KOTC_SIGNED32 = 22,
  KOTC_RAW = 95,
  KOTC_CHARACTER = 96,
  KOTC_VARCHAR2 = 105,
  KOTC_OBJECT = 108,
  KOTC_REF = 110,
  KOTC_CLOB = 112,
  KOTC_BLOB = 113,
  KOTC_BFILE = 114,
  KOTC_CFILE = 115,
  KOTC_NAMEDCOLL = 122,
  KOTC_DECIMAL = 246,
  KOTC_VARRAY = 247,
  KOTC_TABLE = 248,
  KOTC_COLLECTION = 251,
  KOTC_OPAQUE = 257,  // the collection code that maps like a varray
};
// External datatype codes the mapping gives.
enum {
  KODTY_NUMBER = 2,
  KODTY_RAW = 23,
  KODTY_OBJECT = 108,
  KODTY_REF = 110,
  KODTY_REFOUT = 111,
  KODTY_OBJOUT = 121,
  KODTY_NTABLE = 122,
  KODTY_VARRAY = 123,
};
#define KOTC_NOSCALE (-127)

// The external datatype of a type code. For a named collection (122) the
// caller passes the collection's own type code (0 when none), which the
// type manager reads from the collection's type descriptor.
uint16_t koktc2dty(kgsmp* ctx, uint16_t tc, uint16_t colltc, uint8_t prec, int8_t scale, uint8_t* dprec,
                   uint8_t* bprec, int8_t* dscale);
uint16_t koktc2sqlt(kgsmp* ctx, uint16_t tc, uint8_t prec, int8_t scale, uint16_t len, uint8_t* oprec,
                    int8_t* oscale, uint16_t* olen);

// Snapshots: the client's 24 packed bytes in host order
// {u32, u16, u16, u16, u32, u32, u16, u8, 3 zero bytes} and the kernel's 23
// bytes {u32, u16, 2 unused, u16, u16, u32, u32, u16, u8}, big-endian.
#define KOSNP_CLIENT 24
#define KOSNP_KERNEL 23
void koksnptokenv(const uint8_t client[KOSNP_CLIENT], uint8_t kernel[KOSNP_KERNEL]);
void koksnpfromkenv(uint8_t client[KOSNP_CLIENT], const uint8_t kernel[KOSNP_KERNEL]);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_REFS_OBJECT_REFS_H
