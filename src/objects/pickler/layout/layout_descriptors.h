// Layout descriptor segments (LDS): where each attribute of an instance
// lies in memory for one TDS and one format descriptor, and the accessors
// that read, address, set, describe and visit attributes by position.
//
// An LDS is an array of native 32-bit words:
//   words 0 .. G-1  for each group of the TDS in order, the word at which
//                   the group's table starts;
//   a group's table: its instance size in bytes (padded to the group's
//                   alignment), then one word per leaf attribute in TDS
//                   order (embedded objects flattened): the attribute's
//                   byte offset from the start of the instance.
// It takes (E + 2 G) words, E being the TDS's position-entry count.
// Attribute n of the root group has its offset at word LDS[0] + n, the root
// size at word LDS[0].
//
// Positions count the root group's leaf attributes from 1. The accessors
// trust their inputs as the pickler does (a TDS from outside passes
// koptchk, an FDO kopfchk); a position past the group reads or writes
// nothing.
#ifndef MORVEX_OBJECTS_PICKLER_LAYOUT_DESCRIPTORS_H
#define MORVEX_OBJECTS_PICKLER_LAYOUT_DESCRIPTORS_H

#include <stddef.h>
#include <stdint.h>

#include "objects/pickler/context/pickler_context.h"
#include "objects/pickler/format/format_descriptors.h"
#include "objects/pickler/tds/type_descriptors.h"

#ifdef __cplusplus
extern "C" {
#endif

// Words of the layouts of the record templates koptorld and koptrid (one
// index word, the size, at most six attributes); those templates carry no
// entry count, so koplsize cannot size them.
#define KOPL_TEMPLATE_WORDS 8

// Predefined layouts of single values: one group whose table starts at
// word 1, with the value's size and its one attribute at offset 0.
extern const koplds kopl_number[3];
extern const koplds kopl_date[3];
extern const koplds kopl_rowid[3];
extern const koplds kopl_ptrtype[3];   // a pointer: this machine's size

// The LDS size in bytes: (E + 2 G) x 4.
uint32_t koplsize(const koptds* tds);
// Fills an LDS of koplsize bytes; returns the alignment mask of the last
// group.
uint32_t kopldsinit(const koptds* tds, const kopfdo* fdo, koplds* lds);
// A new LDS from the allocator, filled like kopldsinit; null when the
// allocator gives nothing. A TDS without groups gives an empty allocation.
koplds* kopldsgen(void* ctx, kopealc alc, const koptds* tds, const kopfdo* fdo);
// kopldsgen with the context's scratch allocator, and its partner.
koplds* kopligen(kopectx* ctx, const koptds* tds, const kopfdo* fdo);
void koplidst(kopectx* ctx, koplds* lds);

// Root instance size, and the offset of attribute n.
uint32_t kopesiz(const koplds* lds);
uint32_t kopeaof(const koplds* lds, uint32_t n);
// The same with a temporary LDS when none is given (0 when it cannot be
// made).
uint32_t kopevsiz(kopectx* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds);
uint32_t kopevaof(kopectx* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds,
                  uint32_t n);

// Attribute n of an instance: copied out (its representation's size),
// addressed, or set from a source. Nothing happens when the root group has
// fewer than n attributes or no LDS can be made.
void kopedga(kopectx* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds,
             const void* inst, uint32_t n, void* dst);
void kopedgp(kopectx* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds, void* inst,
             uint32_t n, void** addr);
void kopedsa(kopectx* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds, void* inst,
             uint32_t n, const void* src);

// Describes attribute n: its map code, its address in the instance, its
// length and maximum length (the representation's size) and the position of
// its indicator in the null structure (word n of the null-structure LDS's
// root group). For a LOB, CLOB, BLOB or BFILE attribute the address is the
// locator the attribute points to, the length the locator's length field
// (big-endian, as every locator holds it) and the maximum its capacity
// (86 or 530); a null locator pointer gives a null address and length 0.
// Returns 0.
uint8_t kopescn(const void* inst, const koptds* tds, const kopfdo* fdo, const koplds* lds,
                const koplds* nlds, uint32_t n, uint32_t* map, void** addr, uint32_t* len,
                uint32_t* maxlen, uint32_t* nulloff);

// The per-type-code callback table: 32 callbacks indexed by type code.
// A callback gets (client context, attribute address, user code, metadata)
// and returns 1 to stop the walk.
typedef int32_t (*kopetcb)(void* cctx, void* attr, uint32_t ucode, const void* meta);
#define KOPET_ENTRIES 32u
typedef struct kopetcell {
  uint8_t otstype_kopetcell;
  kopetcb callback_kopetcell;
} kopetcell;
// The table's size in bytes: 32 callbacks of this machine's pointer size.
uint32_t kopetsize(const kopfdo* fdo);
// Clears the table, stores each cell's callback at its type code, then
// gives the pointer callback to every type code 0-31 that the FDO maps
// out-of-line and that has none.
void kopetinit(uint32_t ncells, const kopetcell* cells, kopetcb ptrcb, const kopfdo* fdo,
               kopetcb* table);
// Visits the root group's leaf attributes in order (see the user codes and
// metadata in the .cpp); returns 1 when a callback stopped the walk, else
// 0.
uint8_t kopetrv(kopectx* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds,
                void* cctx, const kopetcb* table, void* inst);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_PICKLER_LAYOUT_DESCRIPTORS_H
