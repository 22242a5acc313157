// The pickler context `kopectx`: the allocators a pickler operation may use,
// the type descriptor generator's cells and work buffer, the language
// environment for character-set work, and the run state `koper` that lets
// pickling and unpickling stop in the middle of an image when the stream
// cannot move more bytes and go on at the next call exactly where they
// stopped.
//
// Resumable entry points take a 1-byte status as their last argument
// (KOPE_ST_*). Status 8 means the memory handler moved fewer bytes than
// asked: the caller repeats the same call with the same context and
// arguments when the stream can move more. The run state is idle while
// jval_koper is 0; every other value names the step to resume at (pickling
// and null images use the whole word, unpickling one byte per level). One
// context runs one resumable operation at a time, and a caller always
// finishes an operation it started.
//
// A context belongs to one database session and is used by one thread at a
// time; nothing here takes a lock.
#ifndef MORVEX_OBJECTS_PICKLER_CONTEXT_H
#define MORVEX_OBJECTS_PICKLER_CONTEXT_H

#include <stddef.h>
#include <stdint.h>

#include "nls/boot/nls_context.h"
#include "nls/handles/language_handles.h"
#include "objects/pickler/context/paged_arrays.h"
#include "objects/pickler/pickler_callbacks.h"

#ifdef __cplusplus
extern "C" {
#endif

// A layout descriptor segment is an array of native 32-bit words (its
// accessors are in objects/pickler/layout).
typedef uint32_t koplds;
// Records of other parts of the pickler, named here only.
typedef struct kopec kopec;    // work-list cell

// Status of the resumable entry points.
enum {
  KOPE_ST_OK = 0,           // finished; the result is valid
  KOPE_ST_CALLBACK = 1,     // a collection callback reported an error
  KOPE_ST_NOTNULL = 2,      // the image handed to the null-image reader is not a null image
  KOPE_ST_CORRUPT = 3,      // an image whose lengths, counts or offsets reach outside its data
  KOPE_ST_COLLROOT = 4,     // a collection-type TDS whose root attribute is not a collection
  KOPE_ST_CHARCNV = 5,      // a character-set conversion failed while measuring text
  KOPE_ST_VARRAY = 6,       // the length estimate met a varray attribute
  KOPE_ST_PTR = 7,          // the length estimate met a PTR attribute
  KOPE_ST_MORE = 8,         // the stream moved less: call again
  KOPE_ST_VERSION = 9,      // unsupported image version (not 1 or 2)
  KOPE_ST_UNFOLLOWED = 10,  // a PTR no image can carry: in a later object of an array, or to a collection
  KOPE_ST_V1COLL = 20,      // version-1 image of a collection type
};

// The stages unpickling keeps in jval_koper: kopeupic in the third byte,
// kopeunp in the second, kopeuptr in the low byte.
#define KOPE_JV_UPIC(j) (((j) >> 16) & 0xFFu)
#define KOPE_JV_UNP(j) (((j) >> 8) & 0xFFu)
#define KOPE_JV_UPTR(j) ((j) & 0xFFu)

// Varray constants: the 4-byte element count lies 4 bytes before the
// element array an object's varray attribute points to.
typedef struct kopfvd {
  uint32_t off_kopfvd;   // 0
  uint32_t cnt_kopfvd;   // 4: bytes of the count in front of the elements
} kopfvd;
extern const kopfvd kopfvdef;

// One side of a conversion: the image's or the object's representation.
typedef struct kopxf kopxf;
typedef struct kopxi {
  const uint8_t* fdo_kopxi;   // the side's format descriptor
  const uint8_t* o2_kopxi;    // byte positions of its 2-byte integers
  const uint8_t* o4_kopxi;    // byte positions of its 4-byte integers
  uint8_t s2_kopxi;           // size of its UINT16 representation
  uint8_t s4_kopxi;           // size of its UINT32 representation
  uint16_t cs_kopxi;          // database character-set id
  uint16_t ncs_kopxi;         // national character-set id
  uint32_t rlds_kopxi[8];     // its row-id layout, computed on first use
  kopxf* kopxf_kopxi;         // back link
} kopxi;

// The conversion record, allocated once per context and filled for each
// pickling or unpickling run whose two format descriptors differ.
struct kopxf {
  const koplds* ldsi_kopxf;   // layout of the image side
  const koplds* ldso_kopxf;   // layout of the object side
  const void* aldsi_kopxf;    // their group-level forms
  const void* aldso_kopxf;
  kopxi imgi_kopxf;           // image side
  kopxi obji_kopxf;           // object side
  lxglo* gloptr_kopxf;        // globalization context
  lxhnd* lid_kopxf;           // language handle of the pickler context
  uint32_t csize_kopxf;       // bytes per character, database set (0: not yet known)
  uint32_t ncsize_kopxf;      // the same, national set
  uint8_t cnvreq_kopxf;       // 1 when the format descriptors differ
  void* memctx_kopxf;         // short-term allocator
  kopealc alc_kopxf;
  kopefre fre_kopxf;
  void* bhctx_kopxf;          // blank-handling callback and its context
  uint8_t (*blhandle_kopxf)(void* ctx, uint8_t* value, void* glo, uint16_t csid, uint8_t opcode,
                            uint32_t length, uint32_t maxlen, uint8_t form);
};

// The image: the memory handler's context, or (pickling) the address of the
// caller's variable that holds it.
typedef union koperu {
  void* imgu_koperu;
  void** imgp_koperu;
} koperu;

// A pointer slot that unpickling sets once the target exists: the target's
// address and the slot (the elements of upat_koper).
typedef struct kopepat {
  void* tgt_kopepat;
  void** slot_kopepat;
} kopepat;

// The write cache of pickling; unpickling's conversion input buffer; the
// null-image routines' image buffer for up to 200 attributes.
#define KOPESC_BUFF 650
typedef struct kopesc {
  uint8_t* topp_kopesc;         // next free byte
  uint32_t base_kopesc;         // data offset of the cache's first byte
  uint32_t pdtp_kopesc;         // number of patches
  uint32_t pdnx_kopesc;         // number of the next patch, from 1
  uint8_t buff_kopesc[KOPESC_BUFF];
} kopesc;

// The run state. Several fields serve pickling and unpickling differently.
typedef struct koper {
  kopdar* todo_koper;         // work list of cells kopec
  kopdar* pdar_koper;         // patch list of the current pickling, or null
  uint32_t iptr_koper;        // image offset (from the stream base) of the next byte
  uint32_t idst_koper;        // image offset of the data segment (prefix length + 14)
  const koplds* olds_koper;   // layout in the object format
  const koplds* ilds_koper;   // layout in the image format
  kopec* cellp_koper;         // the cell being processed
  kopxf* xfmt_koper;          // conversion record
  uint8_t ndcv_koper;         // nonzero when values must be converted
  uint32_t ictr_koper;        // number of the cell being processed, from 1
  koperu imag_koper;          // the image
  const kopmihdl* mhdl_koper; // image memory handler vector in use
  uint32_t jval_koper;        // resume state (0: idle)
  uint32_t nbrw_koper;        // bytes already moved of an incomplete transfer
  uint32_t sbas_koper;        // stream offset of the image's first byte
  const kopefcs* cbks_koper;  // callback vector
  const uint8_t* tdsp_koper;  // the TDS
  uint32_t cflg_koper;        // constraint flags of the operation
  uint32_t actr_koper;        // attribute or element counter (unpickling)
  uint8_t* nwbk_koper;        // block being filled (unpickling)
  uint8_t* nbpt_koper;        // write position in it, or the null-bitmap cursor
  kopdar* upat_koper;         // pointer slots to set after unpickling (kopepat)
  uint32_t rtsz_koper;        // size of the root instance built by unpickling
  uint8_t Vpcp_koper;         // element or attribute opcode being read
  uint8_t opcd_koper;         // opcode of the current cell
  void* citr_koper;           // collection iterator, or a null-image buffer
  uint32_t Clen_koper;        // data-segment length; elements still to read
  uint32_t elsz_koper;        // element size or length of the next read
  uint32_t obez_koper;        // attributes of an element object
  uint32_t plen_koper;        // prefix length, text length, or first cell of the object
  uint8_t indx_koper;         // index flag of the collection being read
  uint8_t extr_koper;         // bytes per element in front of its value (1 or 5)
  const void* oalds_koper;    // object and image layout groups of the object read
  const void* ialds_koper;
  void* ublk_koper;           // result block of a user-type unpickle
  uint32_t ncop_koper;        // count or length word being read
  void* cadr_koper;           // address of the current collection element
  int32_t ixvl_koper;         // its index
  int16_t invl_koper;         // its indicator
  uint32_t scnb_koper;        // bytes of the current cell written in earlier chunks
  uint32_t Scan_koper;        // attribute cursor, or remaining text length
  uint32_t Scve_koper;        // attribute count or element size, or chunk length
  kopesc scache_koper;        // write cache
} koper;

// The pickler context.
typedef struct kopectx {
  void* ltmemctx_kopectx;     // long-term allocator: context and functions
  kopealc ltalc_kopectx;
  koperlc ltrlc_kopectx;
  kopefre ltfre_kopectx;
  void* stmemctx_kopectx;     // scratch allocator
  kopealc stalc_kopectx;
  koperlc strlc_kopectx;
  kopefre stfre_kopectx;
  kopdar* tdscells_kopectx;   // the TDS generator's cells, null until used
  uint8_t* tdstmp_kopectx;    // the generator's work buffer
  const kopfvd* varraydf_kopectx;  // kopfvdef
  lxglo* gloptr_kopectx;      // globalization context
  lxhnd* lid_kopectx;         // current language handle (null when none could be built)
  koper rs_kopectx;           // run state
} kopectx;

// A new context: the record, its language handle and its conversion record
// come from the long-term allocator; the run state starts idle. Null when
// an allocator function is missing or memory is short.
kopectx* kopeini(void* ltctx, kopealc ltalc, koperlc ltrlc, kopefre ltfre, void* stctx,
                 kopealc stalc, koperlc strlc, kopefre stfre, lxglo* gloptr);
// Discards the generator's cells and work buffer, then frees the language
// handle, the conversion record and the context. Null does nothing.
void kopedst(kopectx* ctx);

// Frees, through the context's long-term free, a raw value handed out
// past the length word that starts its allocation. Null does nothing.
void koputildestraw(kopectx* ctx, void* value);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_PICKLER_CONTEXT_H
