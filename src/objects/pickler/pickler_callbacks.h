// The callback vector `kopefcs` through which the pickler reaches the object
// layer: image streams, object memory, type descriptor segment and format
// descriptor allocation, user-defined types, collections, LOB handles and
// the prefix segment. Each context slot is passed as the first argument of
// the callback after it. The object layer's glue fills the environment's
// vector; callers that need other contexts copy the vector and set slots in
// their copy.
//
// Records of other parts of the pickler and of the collections appear here
// only by name: their owners define them.
#ifndef MORVEX_OBJECTS_PICKLER_CALLBACKS_H
#define MORVEX_OBJECTS_PICKLER_CALLBACKS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kopmihdl kopmihdl;  // image memory handler vector

typedef struct kopefcs {
  void* istrmctx_kopefcs;                                   // 0 image stream context
  void* (*iscre_kopefcs)(void* ctx);                        // 1 create the image stream
  void* omemctx_kopefcs;                                    // 2 object memory context
  void* (*orsz_kopefcs)(void* ctx, void* old, size_t size); // 3 allocate or resize object memory
  void* tdsctx_kopefcs;                                     // 4 TDS allocation context
  void* (*tdsalc_kopefcs)(void* ctx, size_t size);          // 5 allocate a TDS
  void* fdoctx_kopefcs;                                     // 6 format descriptor allocation context
  void* (*fdoalc_kopefcs)(void* ctx, size_t size);          // 7 allocate a format descriptor
  void* ldsctx_kopefcs;                                     // 8 layout descriptor allocation context
  void* (*ldsalc_kopefcs)(void* ctx, size_t size);          // 9 allocate a layout descriptor
  void* ucpyctx_kopefcs;                                    // 10 user-type copy context
  // 11 copy a user-defined-type value into the target slot
  int32_t (*uptcopy_kopefcs)(void* ctx, void** slot, const void* value, uint8_t code,
                             const uint8_t* segment);
  void* uptsctx_kopefcs;                                    // 12 user-type size context
  // 13 image size of a user-defined-type value
  uint32_t (*uptsize_kopefcs)(void* ctx, const void* value, uint8_t code, const uint8_t* segment,
                              const uint8_t* imgfdo, const uint8_t* objfdo, uint8_t* status);
  void* uptpctx_kopefcs;                                    // 14 user-type pickle context
  // 15 pickle a user-defined-type value at an image offset
  uint32_t (*uptpick_kopefcs)(void* ctx, const kopmihdl* handler, void* image, uint32_t offset,
                              const void* value, uint8_t code, const uint8_t* segment,
                              uint32_t flags, uint32_t length, uint32_t attrno, uint8_t* status);
  void* uptupctx_kopefcs;                                   // 16 user-type unpickle context
  // 17 unpickle a user-defined-type value into the slot
  uint32_t (*uptupick_kopefcs)(void* ctx, const kopmihdl* handler, void* image, uint32_t offset,
                               void** slot, uint8_t code, const uint8_t* segment, uint32_t flags,
                               uint8_t* violation, uint8_t* status);
  void* colctx_kopefcs;                                     // 18 collection context
  uint32_t (*colsize_kopefcs)(void* ctx, const void* coll); // 19 elements of a collection
  // 20 construct an empty collection instance for a TDS; 0, or 1 after an
  // error
  int32_t (*colcon_kopefcs)(void* ctx, const uint8_t* tds, void** object);
  // 21 create a collection iterator (mode 0 and 2 read, 1 fills); *indexed
  // tells whether the elements carry indexes; 0, or 1 after an error
  int32_t (*colitc_kopefcs)(void* ctx, void* coll, int32_t mode, uint32_t* indexed, void** iterator);
  // 22 the next element: its address, null-flag byte and index; 0 while
  // one is found, 2 at the end, 1 after an error
  int32_t (*colgne_kopefcs)(void* ctx, void* iterator, void** element, uint8_t* indicator,
                            int32_t* index);
  int32_t (*colitd_kopefcs)(void* ctx, void* iterator);    // 23 destroy the iterator; 0 or 1
  void* bhctx_kopefcs;                                      // 24 LOB and blank handling context
  // 25 blank handling of a converted character value: its status
  uint8_t (*blhandle_kopefcs)(void* ctx, uint8_t* value, void* glo, uint16_t csid, uint8_t opcode,
                              uint32_t length, uint32_t maxlen, uint8_t form);
  void* psegwctx_kopefcs;                                   // 26 prefix-segment writer context
  // 27 write the prefix segment at an offset; 1 when the stream took less
  int32_t (*psegwrite_kopefcs)(void* ctx, void* image, const kopmihdl* handler, uint32_t offset,
                               uint32_t length);
  void* psegrctx_kopefcs;                                   // 28 prefix-segment reader context
  // 29 read the prefix segment at an offset; 1 when the stream gave less
  int32_t (*psegread_kopefcs)(void* ctx, void* image, const kopmihdl* handler, uint32_t offset,
                              uint32_t length);
} kopefcs;

// The vector is thirty pointer-sized slots: 120 bytes where pointers take
// 4, 240 here. Layers that set aside room for a copy (the two-task layer's
// pickler callback area) size it with KOPEFCS_SIZE.
#define KOPEFCS_SLOTS 30
#define KOPEFCS_SIZE (KOPEFCS_SLOTS * sizeof(void*))
#ifdef __cplusplus
static_assert(sizeof(kopefcs) == KOPEFCS_SIZE, "kopefcs is thirty pointer slots");
#endif

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_PICKLER_CALLBACKS_H
