// Reading finished images through a memory handler (kopidmhdl when none is
// given): a scalar attribute by position, an embedded object as an image
// of its own, nested images of code 27, collection elements at random or
// in order, varray elements; sizes for buffer reservation; small accessors
// of the framing; a scan of one image, or two in step, with callbacks; and
// the flat payload of a single-attribute value.
//
// Positions: the data start of an image is base + prefix length + 14; the
// slot of attribute n is data start + its LDS offset; a variable-length
// attribute's slot holds the big-endian data offset of its value (0:
// absent), the value being a length word and its bytes. A collection image
// holds its element count, an index flag byte, then per element an
// indicator byte and the value inline; these readers read collections
// without indexes, as construction writes them.
//
// A slot that holds 0 names no value: every reader reports it as absent
// (KOPI_ST_ABSENT) instead of reading at data offset 0.
#ifndef MORVEX_OBJECTS_PICKLER_IMAGE_ACCESS_H
#define MORVEX_OBJECTS_PICKLER_IMAGE_ACCESS_H

#include <stddef.h>
#include <stdint.h>

#include "objects/pickler/format/format_descriptors.h"
#include "objects/pickler/image/image_construction.h"
#include "objects/pickler/tds/type_descriptors.h"

#ifdef __cplusplus
extern "C" {
#endif

// Status values of the readers (0 done).
enum {
  KOPI_AC_OK = 0,
  KOPI_AC_SMALL = 2,     // buffer too small (the needed length is reported) or value too large
  KOPI_AC_RANGE = 4,     // element or position out of range, or an absent value
  KOPI_AC_NOTCOLL = 5,   // not a collection TDS
  KOPI_AC_VARLEN = 6,    // an embedded value with no length word to copy it by
  KOPI_AC_NOTUPT = 8,    // not a code-27 attribute or element
  KOPI_AC_NOTVARRAY = 9, // not a varray attribute
  KOPI_AC_SHORT = 12,    // the handler moved fewer bytes than asked
  KOPI_AC_V1COLL = 20,   // an old (version 1) collection image
};

// Where a value read goes: to a buffer, or to offset 0 of another handler
// context.
#define KOPI_DEST_STREAM 0
#define KOPI_DEST_BUFFER 1

uint8_t kopisaccess(const kopmihdl* handler, void* img, uint32_t base, const koptds* tds,
                    const kopfdo* fdo, const koplds* lds, uint32_t n, void* buffer,
                    uint32_t* length, uint8_t dest);
uint8_t kopiiaccess(const kopmihdl* handler, void* img, uint32_t base, const koptds* tds,
                    const koplds* lds, const kopfdo* fdo, uint32_t n, uint32_t plen,
                    const koptds* embtds, const koplds* emblds, void* target, uint32_t tbase);
uint8_t kopitasgimgbase(const kopmihdl* handler, void* img, uint32_t base, const koptds* tds,
                        const kopfdo* fdo, const koplds* lds, uint32_t n, uint32_t* offset);

// Collections.
uint8_t kopigcai(const kopmihdl* handler, void* img, uint32_t base, const koptds* tds,
                 const kopfdo* fdo, uint32_t n, uint32_t* pos, const uint8_t** elop,
                 uint32_t* count, uint32_t* elsize);
uint8_t kopicraccess(const kopmihdl* handler, void* img, uint32_t base, const koptds* tds,
                     const kopfdo* fdo, uint32_t n, void* buffer, uint32_t* length,
                     uint8_t* ind, uint8_t dest);

// The collection access handle.
typedef struct kopicahdl {
  const kopmihdl* mhdl_kopicahdl;   // handler
  const kopfdo* cfdo_kopicahdl;     // format descriptor
  const uint8_t* tdso_kopicahdl;    // element opcode
  void* cimg_kopicahdl;             // image context
  uint8_t ispr_kopicahdl;           // 1: variable-length elements
  uint32_t elsz_kopicahdl;          // element size
  uint32_t clen_kopicahdl;          // element count of the image
  uint32_t elno_kopicahdl;          // number of the next element, from 1
  uint32_t sbas_kopicahdl;          // base offset of the image
  uint32_t cpos_kopicahdl;          // offset of the next element's indicator byte
} kopicahdl;

uint8_t kopicsahinit(const kopmihdl* handler, void* img, uint32_t base, const koptds* tds,
                     const kopfdo* fdo, uint32_t n, kopicahdl* h);
uint8_t kopicsaccess(kopicahdl* h, void* buffer, uint32_t* length, uint8_t* ind, uint8_t dest);
uint8_t kopitacgimgbase(kopicahdl* h, uint32_t* offset, uint8_t* ind);

// The varray access handle.
typedef struct kopirahdl {
  const kopmihdl* mhdl_kopirahdl;
  void* img_kopirahdl;
  uint32_t cnt_kopirahdl;    // element count
  uint32_t read_kopirahdl;   // elements read
  uint32_t next_kopirahdl;   // offset of the next element
} kopirahdl;
uint8_t kopirahinit(const kopmihdl* handler, void* img, const koptds* tds, const koplds* lds,
                    uint32_t n, kopirahdl* h);
// The next element with its 2-byte length word. *length holds the
// buffer's capacity on entry and the element's length on return; 2 when
// the buffer is too small (nothing consumed), 4 after the last.
uint8_t kopiraccess(kopirahdl* h, void* buffer, uint32_t* length);

// Sizes, in bytes; -1 where a part cannot be bounded.
typedef int64_t (*kopiuptsz)(void* ctx, uint8_t code, const uint8_t* segment);
int64_t kopiisize(uint32_t plen, const koptds* tds, const kopfdo* fdo, const koplds* lds,
                  kopiuptsz cb, void* cbctx);
int64_t kopiadtsize(const koptds* tds, const uint8_t* group, const koplds* lds, const kopfdo* fdo,
                    kopiuptsz cb, void* cbctx);
int64_t kopigpts(const koptds* tds, const uint8_t* opcode, const kopfdo* fdo, kopiuptsz cb,
                 void* cbctx);
uint32_t kopissize(uint32_t n, const koptds* tds, const kopfdo* fdo, uint8_t* status);
uint32_t kopiscesize(const koptds* tds, const kopfdo* fdo);
uint32_t kopidisize(uint32_t length);
uint32_t kopipptr(uint32_t offset);
uint32_t kopinisize(const koptds* tds, uint32_t* count);
void kopininit(uint8_t* buffer, uint32_t size);

// Small accessors of the framing.
uint8_t kopips(const kopmihdl* handler, void* img, uint32_t base, const void* source);
uint8_t kopipg(const kopmihdl* handler, void* img, uint32_t base, void* destination);
uint32_t kopipl(const kopmihdl* handler, void* img, uint32_t base);
uint8_t kopi_isnull(const kopmihdl* handler, void* img, uint32_t offset);
uint8_t kopivck(uint8_t version);
uint8_t kopidicreate(const kopmihdl* handler, void* img, uint32_t base, const void* data,
                     uint32_t length);

// The scan. Callbacks return 1 to stop the walk. An item hands the value's
// bytes in the callers' buffers (null for an absent value) with the type
// code, its map code and the attribute number.
typedef int32_t (*kopiobjcb)(void* ctx, uint32_t attrno);
typedef int32_t (*kopicolcb)(void* ctx, uint8_t code, uint32_t attrno);
typedef int32_t (*kopiitemcb)(void* ctx, const uint8_t* b1, uint32_t l1, const uint8_t* b2,
                              uint32_t l2, uint8_t code, uint32_t map, uint32_t attrno);
typedef int32_t (*kopiendcb)(void* ctx);
// Both buffers hold `buflen` bytes; a value longer than that stops the
// walk with 2 before any callback sees it. Image 2 is optional (null
// context). Returns 1 when a callback stopped the walk, else the end
// callback's result (0 without one).
int32_t kopiscn(const kopmihdl* h1, const kopmihdl* h2, void* img1, uint32_t base1, void* img2,
                uint32_t base2, const koptds* tds, const kopfdo* fdo, const koplds* lds,
                uint8_t* buf1, uint8_t* buf2, uint32_t buflen, kopiobjcb objcb, kopicolcb colcb,
                kopiitemcb itemcb, kopiendcb endcb, void* cbctx);

// Flat payloads: a header byte, an optional prefix and the value of a
// template TDS's single attribute.
typedef struct kopiqhdl {
  void* img_kopiqhdl;              // handler context
  const kopmihdl* mhdl_kopiqhdl;   // handler
  uint32_t dnext_kopiqhdl;         // offset of the next byte
} kopiqhdl;
typedef enum kopiqmod {
  KOPIQREAD = 0,
  KOPIQWRITE = 1,
} kopiqmod;
uint8_t kopiqinithdl(kopiqhdl* h, kopiqmod dir, void* img, const kopmihdl* handler, uint8_t* header);
uint8_t kopiqwprefix(kopiqhdl* h, const void* source, uint32_t length);
uint8_t kopiqrprefix(kopiqhdl* h, void* destination, uint32_t length);
uint8_t kopiqwdata(kopiqhdl* h, const koptds* tds, const koplds* lds, const void* value,
                   uint32_t length);
uint8_t kopiqrdata(kopiqhdl* h, const koptds* tds, const koplds* lds, void* destination,
                   uint32_t* length);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_PICKLER_IMAGE_ACCESS_H
