// The work list builder: flattens an instance into the cells that will
// each take their own stretch of an image's data segment, in image order,
// with their data offsets and lengths, and the patch list that says which
// image slots receive which offsets. Pickling streams the cells; the
// constraint check, the deep comparison and the out-of-line value visitor
// walk them without writing anything.
//
// The object side is an instance in memory laid out by an LDS in the
// object format; out-of-line values hang off pointer slots:
//   CHAR, VARCHAR2, RAW  a native 32-bit length word, the bytes (and, for
//                        text, a 0 byte)
//   CANONICAL            a big-endian 32-bit length word, the bytes
//   REF                  a REF record korfc whose body holds the bytes
//   LOB codes            the locator (86 bytes, a BFILE's 530)
//   VARRAY               the element array, its native 32-bit count in
//                        front of it (kopevcnt); the block starts
//                        kopevpfx bytes before the elements
//   PTR                  the target object
//   COLLECTION, UPT      the collection or user-type value, reached only
//                        through the callback vector
#ifndef MORVEX_OBJECTS_PICKLER_WORK_LIST_H
#define MORVEX_OBJECTS_PICKLER_WORK_LIST_H

#include <stddef.h>
#include <stdint.h>

#include "nls/boot/nls_context.h"
#include "objects/pickler/context/paged_arrays.h"
#include "objects/pickler/context/pickler_context.h"
#include "objects/pickler/format/format_descriptors.h"
#include "objects/pickler/pickler_callbacks.h"
#include "objects/pickler/tds/type_descriptors.h"

#ifdef __cplusplus
extern "C" {
#endif

// A work-list cell.
struct kopec {
  const uint8_t* kopecopcd;   // the value's opcode; an object value's group STARTADT
  void* kopecbadr;            // the value in memory (unpickling: the slot to fill)
  uint32_t kopeciloc;         // data offset of the value in the image; KOPE_ILOC_ROOT for the root
  kopdar* kopecupdr;          // unpickling: further slots that receive the same object
  uint32_t kopecnlts;         // elements of a varray or collection, 1 for a PTR target
  uint32_t kopecclen;         // bytes in the image without text/raw length word or varray count
  uint32_t kopecatno;         // attribute position, or element number, for constraint reports
  int32_t kopeccidx;          // the element's index (collections with indexes)
  uint8_t kopecflgs;          // KOPEC_*
  void* kopecbdrc;            // unpickling: the slot's previous content
  uint8_t kopecindb;          // the element's indicator byte
};

#define KOPE_ILOC_ROOT 0xFFFFFFFFu   // written as FF FF FF FF into a PTR slot

// Cell flags.
#define KOPEC_IND 0x02     // the element's indicator byte goes in front of it
#define KOPEC_LEAF 0x04    // length known, nothing to expand
#define KOPEC_INDEX 0x08   // a 4-byte index in front; on a collection cell: indexed
#define KOPEC_OBJ 0x10     // object value; on a varray of objects, iloc is past the count
#define KOPEC_FLUSH 0x20   // the write cache is flushed before this cell
#define KOPEC_NULL 0x40    // unpickling: the slot was null

// A patch: the data offset to store, and the data offset of the 4-byte
// slot that receives it.
typedef struct kopep {
  uint32_t kopeppval;
  uint32_t kopepploc;
} kopep;

// Character-set conversion information: the object format's and the
// image format's character sets (set only where the ids differ) and
// whether converting text can change its byte length.
typedef struct kopel {
  const uint8_t* co_kopel;   // object format, database set
  const uint8_t* no_kopel;   // object format, national set
  const uint8_t* ci_kopel;   // image format, database set
  const uint8_t* ni_kopel;   // image format, national set
  lxglo* gl_kopel;
  uint8_t cz_kopel;          // 1: database text may change length
  uint8_t nz_kopel;          // 1: national text may change length
} kopel;

// Constraint flags.
#define KOPE_CF_TEXT 0x01      // CHAR and VARCHAR2 (the converter)
#define KOPE_CF_CHAR 0x02
#define KOPE_CF_VARCHAR2 0x04
#define KOPE_CF_RAW 0x08
#define KOPE_CF_OBJECT 30      // what the object layer passes

// The write cache's reach between two flushes.
#define KOPE_CACHE_REACH 600u

// Builds the work list and patch list of an instance and returns the data
// segment's length. The LDSs are required. *patches stays null when no
// slot needs a patch. A constraint violation stores the value's number in
// *cattrno and returns 0 (status 0). Other failures return 0 with a status:
// KOPE_ST_CHARCNV (text that cannot be measured), KOPE_ST_UNFOLLOWED (a
// PTR the image cannot carry), KOPE_ST_CALLBACK (a collection callback
// failed) or the user-type size callback's own. The lists built so far are
// the caller's to free with kopd_free in every case; so is *coll_iter, an
// iterator opened on a collection root.
uint32_t kopetodo(kopectx* ctx, const koptds* tds, const kopfdo* objfdo, const koplds* objlds,
                  void* obj, const kopfdo* imgfdo, const koplds* imglds, kopdar** todo,
                  kopdar** patches, const kopefcs* callbacks, uint32_t cflags, uint32_t* cattrno,
                  uint8_t needconv, kopxf* xfmt, void** coll_iter, uint8_t* status);

// Sets up the cell of one out-of-line value whose kopecbadr holds the
// value: its kopecclen, kopecnlts and flags; returns the bytes it takes in
// the image.
uint32_t kopeptr(kopec* cell, const kopefcs* callbacks, const koptds* tds, const uint8_t* opcode,
                 const kopfdo* imgfdo, const kopfdo* objfdo, const koplds* imglds, const kopel* cinfo,
                 uint8_t* status);

void kopeikopel(const kopfdo* imgfdo, const kopfdo* objfdo, kopel* cinfo, lxglo* glo);

// The byte length of a text value (native length word, then the text)
// converted to the image's set of the form (1 database, 2 national);
// status 5 and 0 when the conversion fails.
uint32_t kopeccstrlen(const void* str, uint8_t form, const kopel* cinfo, uint8_t* status);

// 1 when a value of `actuallen` bytes violates the constraint flags. For
// text the declared length in characters is multiplied by the width the
// conversion record holds for the form (1 when it knows none).
uint8_t kopeccheck(uint32_t cflags, const kopxf* xfmt, uint32_t actuallen, const uint8_t* opcode,
                   uint8_t needconv);

// Varray blocks. The elements of a varray attribute follow a 16-byte prefix
// whose last 4 bytes hold the native element count, so that elements of any
// alignment keep it. The prefix is the same for every element type: the
// pickler, the varray calls and the instance walks free and resize each
// other's blocks, and a block start that depended on the element type would
// have to be worked out alike in all of them.
#define KOPE_VPFX 16u
// The prefix for the elements a varray opcode names, in the object format.
uint32_t kopevpfx(const koptds* tds, const uint8_t* varray, const kopfdo* objfdo);
// The count in front of an element array.
uint32_t kopevcnt(const void* elements);
void kopevsetcnt(void* elements, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_PICKLER_WORK_LIST_H
