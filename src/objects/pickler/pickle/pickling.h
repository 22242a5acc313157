// Pickling: an instance of an object type, or a collection, written as a
// full image through an image memory handler into a stream that may take
// only part of the bytes per call, plus the null image of a null
// structure, the prefix-only image, the length estimate and the constraint
// check.
//
// kopepic flattens the instance into the work list (walk/work_list.h) and
// streams its cells front to back through a 650-byte write cache: a cell
// of 600 bytes or more goes out in chunks cut at attribute or element
// boundaries, so that every pointer slot lies inside one chunk and its
// patch (the data offset of the value it leads to) is written while the
// chunk is in the cache; no byte of the stream is written twice. When the
// image's format descriptor differs from the object's, every value is
// converted on its way into the cache (convert/format_conversion.h).
//
// The writers are resumable: status KOPE_ST_MORE means the stream took
// fewer bytes than asked, and the caller repeats the same call with the
// same arguments once it can take more. A finished call leaves the run
// state idle.
#ifndef MORVEX_OBJECTS_PICKLER_PICKLING_H
#define MORVEX_OBJECTS_PICKLER_PICKLING_H

#include <stdint.h>

#include "objects/pickler/context/pickler_context.h"
#include "objects/pickler/format/format_descriptors.h"
#include "objects/pickler/pickler_callbacks.h"
#include "objects/pickler/tds/type_descriptors.h"
#include "objects/pickler/walk/work_list.h"

#ifdef __cplusplus
extern "C" {
#endif

// Steps of kopepic (jval_koper).
enum {
  KOPE_PS_START = 0,
  KOPE_PS_CELL = 1,       // write the current cell
  KOPE_PS_UPTFLUSH = 2,   // flush before a user-type cell
  KOPE_PS_UPTCALL = 3,    // call the user-type pickler
  KOPE_PS_END = 4,        // final flush and clean-up
  KOPE_PS_PREAMBLE = 5,
  KOPE_PS_DATALEN = 6,
  KOPE_PS_PREFIX = 7,
};

// Writes the full image of `object` (a collection for a collection type)
// at strmoffset of the stream *image (created through iscre_kopefcs when
// null) and returns its size, P + D + 14, with status 0. P prefix bytes
// are left for the callback vector's prefix writer, or for the caller when
// it has none. Null layouts are generated for the run and destroyed at its
// end; a null handler is kopidmhdl. A constraint violation stores the
// value's number in *cattrno with status 0 and writes nothing, or (a text
// the conversion finds too long) leaves an incomplete image for the caller
// to discard. Other statuses: KOPE_ST_MORE (call again), and those of the
// work list and the user-type callback.
uint32_t kopepic(kopectx* ctx, uint32_t plen, void* object, const koptds* tds, const kopfdo* imgfdo,
                 const kopfdo* objfdo, const koplds* imglds, const koplds* objlds,
                 const kopefcs* callbacks, void** image, const kopmihdl* handler, uint32_t strmoffset,
                 uint32_t cflags, uint32_t* cattrno, uint8_t* status);

// Ends a run of kopepic that will not be called again (its caller stopped
// while it waited for the stream, or an error left it part way): frees
// its lists, the layouts it generated (those not given: null imglds or
// objlds, as the run was given them) and the iterator it opened, and
// leaves the run state idle. An idle run is left as it is.
void kopepicdrop(kopectx* ctx, const koplds* imglds, const koplds* objlds);

// Writes the null image of the null structure `object` (one signed 16-bit
// indicator per counted opcode of the root group) at strmoffset and
// returns its size. A type with more than 200 position entries gets a
// buffer of its own for the run.
uint32_t kopenpic(kopectx* ctx, const int16_t* object, const koptds* tds, const kopefcs* callbacks,
                  void** image, const kopmihdl* handler, uint32_t strmoffset, uint8_t* status);

// Writes a prefix-only image whose prefix segment is the plen bytes at
// prefix into img at strmoffset; returns plen + 10.
uint32_t kopedicreate(kopectx* ctx, const kopmihdl* handler, void* img, uint32_t strmoffset,
                      const uint8_t* prefix, uint32_t plen, uint8_t* status);

// The size the full image of `object` would have, without writing it.
// Values reached through varrays or PTRs are not measured: such a value
// stops the estimate with KOPE_ST_VARRAY or KOPE_ST_PTR and the bytes
// counted so far. Other statuses: KOPE_ST_COLLROOT (a collection type
// whose root attribute is not a collection, result 0), KOPE_ST_CHARCNV,
// KOPE_ST_CALLBACK, or the user-type size callback's own.
uint32_t kopepwlen(kopectx* ctx, uint32_t plen, void* object, const koptds* tds, const kopfdo* imgfdo,
                   const kopfdo* objfdo, const koplds* imglds, const koplds* objlds,
                   const kopefcs* callbacks, uint8_t* status);

// The image length of one out-of-line value of opcode op at addr.
uint32_t kopepwptr(const void* addr, const uint8_t* op, const kopel* cinfo, uint8_t* status);

// 1 when the instance violates the constraint flags (the value's number
// goes to *cattrno), else 0 with *cattrno untouched.
uint8_t kopecchk(kopectx* ctx, const kopefcs* callbacks, void* object, const koptds* tds,
                 const kopfdo* fdo, const koplds* lds, uint32_t cflags, uint32_t* cattrno);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_PICKLER_PICKLING_H
