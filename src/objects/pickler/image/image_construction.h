// Image memory handlers and piecewise image construction.
//
// Every byte of an image is read and written through a memory handler, so
// that the same code builds an image in a flat buffer, in a segmented
// stream or across several buffers. kopidmhdl is the handler of a flat
// buffer whose context is its base address; every operation here that
// takes a handler uses it when given none.
//
// Construction: a caller begins an image for a type, supplies its
// attributes (or a collection's elements) one by one in TDS order, and ends
// it; it can copy attributes and embedded objects from another image of the
// same type and overwrite scalars of a finished image in place. The image
// is incomplete (no length, data length or element count) until the end
// call; a failed call leaves it as far as it was written.
//
// Out-of-line slots take the size the image's FDO gives their code (8 bytes
// in this machine's FDO, 4 in a 32-bit server's); only the first four carry
// the big-endian data offset, and every slot is written cleared in full so
// that no image holds stray bytes.
#ifndef MORVEX_OBJECTS_PICKLER_IMAGE_CONSTRUCTION_H
#define MORVEX_OBJECTS_PICKLER_IMAGE_CONSTRUCTION_H

#include <stddef.h>
#include <stdint.h>

#include "objects/pickler/context/pickler_context.h"
#include "objects/pickler/format/format_descriptors.h"
#include "objects/pickler/tds/type_descriptors.h"

#ifdef __cplusplus
extern "C" {
#endif

// The handler vector. Offsets count from the start of the handler's byte
// space. read and write return 0 when every byte moved, nonzero when only
// part did (the count in *moved).
struct kopmihdl {
  int32_t (*read_kopmihdl)(void* ctx, uint32_t off, void* dst, uint32_t len, uint32_t* moved);
  int32_t (*write_kopmihdl)(void* ctx, uint32_t off, const void* src, uint32_t len,
                            uint32_t* moved);
  void (*move_kopmihdl)(void* ctx, uint32_t to, uint32_t from, uint32_t len);
  void (*clr_kopmihdl)(void* ctx, uint32_t off, uint32_t len);
  void (*copy_kopmihdl)(void* dctx, uint32_t doff, void* sctx, uint32_t soff, uint32_t len);
};
extern const kopmihdl kopidmhdl;

int32_t kopidread(void* ctx, uint32_t off, void* dst, uint32_t len, uint32_t* moved);
int32_t kopidwrite(void* ctx, uint32_t off, const void* src, uint32_t len, uint32_t* moved);
void kopidmove(void* ctx, uint32_t to, uint32_t from, uint32_t len);
void kopidclear(void* ctx, uint32_t off, uint32_t len);
void kopidcopy(void* dctx, uint32_t doff, void* sctx, uint32_t soff, uint32_t len);

// Where a value handed in lies: in another image (the start of the source
// context, reached through the handler) or in caller memory.
typedef enum kopisb {
  kopisb_stream = 0,
  kopisb_buffer = 1,
} kopisb;

// Length-word tables: a variable-length value is a big-endian length word
// and its bytes. The tables differ in the word's width and in whether a
// value handed in starts with its own word (kopi2wl, kopi4wl) or comes as
// bare bytes with a separate length (kopi4nl, kopi2nl).
typedef struct kopif {
  // 0: writes a length word at an offset; 0, or nonzero when the handler
  // moved less
  int32_t (*put_kopif)(const kopmihdl* h, void* img, uint32_t off, uint32_t value);
  uint32_t (*get_kopif)(const kopmihdl* h, void* img, uint32_t off);   // 1: reads one
  uint32_t (*adw_kopif)(uint32_t off);    // 2: past the word after writing it
  // 3: reads the word at an offset, returns the offset after the value
  uint32_t (*end_kopif)(const kopmihdl* h, void* img, uint32_t off);
  uint32_t (*adr_kopif)(uint32_t off);    // 4: past the word before reading the bytes
  uint32_t (*wid_kopif)(void);            // 5: width of the word
  uint32_t (*hwid_kopif)(void);           // 6: width counted in a value handed out
  // 7: the content length of a value handed in (its own word, or the given
  // length)
  uint32_t (*tl_kopif)(const kopmihdl* h, const void* value, uint32_t length, uint8_t source);
} kopif;
extern const kopif kopi2wl;
extern const kopif kopi4wl;
extern const kopif kopi4nl;
extern const kopif kopi2nl;
// The table an image uses for a variable-length code, or null for a code
// that is not one (REF and the LOB codes kopi2wl, CANONICAL and UPT
// kopi4wl, CHAR, VARCHAR2 and RAW kopi4nl).
const kopif* kopigtab(uint8_t opcode);

// Big-endian words through a handler, and the data segment of an image.
int32_t kopis2put(const kopmihdl* h, void* img, uint32_t off, uint32_t value);
int32_t kopis4put(const kopmihdl* h, void* img, uint32_t off, uint32_t value);
uint32_t kopis2get(const kopmihdl* h, void* img, uint32_t off);
uint32_t kopis4get(const kopmihdl* h, void* img, uint32_t off);
// Reads the prefix length at base + 6 and returns the data segment's start
// (base + prefix length + 14), also through *dstart when given.
uint32_t kopiaddseg(const kopmihdl* h, void* img, uint32_t base, uint32_t* dstart);

// The construction handle.
typedef struct kopihdl {
  void* istrt_kopihdl;            // handler context of the image being built
  uint32_t sbase_kopihdl;         // offset of the image's first byte in that space
  uint32_t dstrt_kopihdl;         // data segment offset from the image start (P + 14)
  uint32_t dnext_kopihdl;         // data offset of the next collection element
  uint32_t daext_kopihdl;         // data offset where the next variable value goes
  const koptds* tds_kopihdl;      // the TDS
  const uint8_t* tdsnx_kopihdl;   // the next attribute opcode, or the element descriptor
  uint32_t atrno_kopihdl;         // next attribute (from 1); elements added + 1
  uint32_t dslen_kopihdl;         // data length so far
  uint32_t pslen_kopihdl;         // prefix length
  const koplds* lds_kopihdl;      // the image's layout
  const kopfdo* fdl_kopihdl;      // the image's FDO
  const kopmihdl* smhdl_kopihdl;  // the handler
  const kopif* kopif_kopihdl;     // length-word table of the elements
  uint32_t cllen_kopihdl;         // most elements (all ones: unbounded)
  uint8_t flags_kopihdl;          // KOPI_HF_*
  uint32_t chwid_kopihdl;         // bytes per character, database set
  uint32_t ncwid_kopihdl;         // the same, national set
} kopihdl;

enum {
  KOPI_HF_COLL = 1,     // a collection image
  KOPI_HF_VARLEN = 2,   // variable-length elements
  KOPI_HF_CHECK = 4,    // length checking on
};

// Status of the construction calls.
enum {
  KOPI_ST_OK = 0,
  KOPI_ST_NOVERSION = 1,  // the TDS does not start with KOPT_OP_VERSION
  KOPI_ST_TOOBIG = 2,     // a value larger than its slot or locator
  KOPI_ST_NOATTR = 3,     // no attribute left, or none at that position
  KOPI_ST_ABSENT = 4,     // an in-place change of a REF or LOB that the image does not hold
  KOPI_ST_KIND = 5,       // a collection call on an object image, or the reverse
  KOPI_ST_VARLEN = 6,     // an in-place change or copy of a value whose length may vary
  KOPI_ST_REFLEN = 7,     // a REF of another length
  KOPI_ST_NOTUPT = 8,     // a nested-image call on an attribute or element that is not code 27
  KOPI_ST_TOOLONG = 10,   // text or raw longer than its declared maximum
  KOPI_ST_TOOMANY = 11,   // more elements than the collection's maximum
  KOPI_ST_SHORT = 12,     // the handler moved fewer bytes than asked
};

uint8_t kopibegconstruct(kopihdl* h, void* img, uint32_t base, uint32_t plen, const koptds* tds,
                         const kopfdo* fdo, const koplds* lds, const kopmihdl* handler,
                         uint8_t check, uint32_t chwid, uint32_t ncwid);
uint8_t kopisconstruct(kopihdl* h, const void* value, uint32_t length, uint8_t source);
uint8_t kopisiconstruct(kopihdl* h, void* src, uint32_t srcbase);
uint8_t kopisskip(kopihdl* h);
uint8_t kopiiconstruct(kopihdl* h, void* src, uint32_t srcbase, const koptds* embtds,
                       const koplds* srclds);
uint8_t kopiiskip(kopihdl* h, const koptds* embtds, const koplds* lds);
uint8_t kopitcsgimgbase(kopihdl* h, uint32_t* base);
uint8_t kopitcsend(kopihdl* h, uint32_t nestedlen);
uint8_t kopitccgimgbase(kopihdl* h, uint32_t* base, int16_t ind);
uint8_t kopitccend(kopihdl* h, uint32_t nestedlen);
uint8_t kopicconstruct(kopihdl* h, const void* value, uint32_t length, int16_t ind,
                       uint8_t source);
// Finishes the image; returns its total size (P + D + 14), 0 when the
// handler moved less.
uint32_t kopiendconstruct(kopihdl* h);
// Writes a 10-byte preamble; returns P + D + 14, 0 when the handler moved
// less.
uint32_t kopiwpreamble(const kopmihdl* handler, void* img, uint32_t plen, uint32_t dlen,
                       uint32_t base);
// Overwrites scalar attribute n of a finished image in place. The FDO, when
// given, bounds a fixed-size value by its slot.
uint8_t kopismodify(const kopmihdl* handler, void* img, uint32_t base, const koptds* tds,
                    const kopfdo* fdo, const koplds* lds, uint32_t n, const void* value,
                    uint32_t length, uint8_t source);
// Writes the value `count` times one after another from attribute n's slot;
// the run must end inside the fixed part.
uint8_t kopisrmodify(const kopmihdl* handler, void* img, uint32_t base, const koptds* tds,
                     const kopfdo* fdo, const koplds* lds, uint32_t n, uint32_t count,
                     const void* value, uint32_t length);

#ifdef __cplusplus
}

// Move every byte through the handler, asking again while it makes
// progress; false when it stops short.
bool kopi_put_all(const kopmihdl* h, void* img, uint32_t off, const void* src, uint32_t len);
bool kopi_get_all(const kopmihdl* h, void* img, uint32_t off, void* dst, uint32_t len);
#endif

#endif  // MORVEX_OBJECTS_PICKLER_IMAGE_CONSTRUCTION_H
