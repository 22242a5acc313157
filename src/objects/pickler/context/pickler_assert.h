// Internal assertions of the pickler: a consistency failure that the
// pickler cannot go on from (an unknown resume step, a paged array out of
// table slots, a group cursor that is not at a group) stops the work with a
// numbered code.
//
// The pickler's records carry no generic context, so the object layer names
// the one whose kernel error area hears the pickler's assertions on this
// thread with koputilsetpg before it calls into the pickler. There the
// assertion is a fatal internal error with the code as its item: it unwinds
// to the frame that stops fatal errors, and with no frame the process ends
// through the service vector's fatal exit. With no context named, the
// process ends at once after a line on standard error.
#ifndef MORVEX_OBJECTS_PICKLER_ASSERT_H
#define MORVEX_OBJECTS_PICKLER_ASSERT_H

#include <stdint.h>

#include "kernel/context/generic_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Assertion codes in use.
enum {
  KOPU_A_UPIC_STAGE = 2,      // unpickling resumed at a stage it does not have, or began with a step set
  KOPU_A_DIC_STEP = 3,        // prefix-only image writing resumed at an unknown step
  KOPU_A_CHUNK_HEAD = 4,      // a cell's chunking began with more than its head in the write cache
  KOPU_A_VARRAY_AT = 10,      // a varray's count is not where its cell says
  KOPU_A_TEXT_AT = 11,        // a text or raw value's length is not where its cell says
  KOPU_A_UPT_LEN = 12,        // a user-type value wrote another length than it measured
  KOPU_A_CELL_AT = 13,        // any other value is not where its cell says
  KOPU_A_PICKLE_STEP = 14,    // pickling resumed at a step it does not have
  KOPU_A_CACHE_FULL = 15,     // the write cache would pass its reach, or a chunk finds it in use
  KOPU_A_UNPICKLE_STEP = 16,  // the unpickling engine resumed at an unknown step
  KOPU_A_PATCH_AT = 17,       // a patch slot outside the bytes in the write cache
  KOPU_A_NULLW_STEP = 18,     // null-image writing resumed at an unknown step
  KOPU_A_NULLR_STEP = 19,     // null-image reading resumed at an unknown step
  KOPU_A_ELEM_SIZE = 20,      // a varray element too large for one chunk of the write cache
  KOPU_A_NOT_GROUP = 100,     // a group cursor that is not at a group opcode
  KOPU_A_BAD_FDO = 101,       // a format descriptor that its check refuses
  KOPU_A_DAR_FULL = 600,      // a paged array out of top-level table slots
  KOPU_A_NO_MEMORY = 602,     // an allocator that does not raise gave nothing to a list that must grow
};

// Names the generic context whose error area hears the pickler's
// assertions on the calling thread (null: none); returns the one named
// before.
kgsmp* koputilsetpg(kgsmp* ctx);

// Internal assertion failure with the given code; does not return.
__attribute__((noreturn)) void koputilassert(int32_t code);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_PICKLER_ASSERT_H
