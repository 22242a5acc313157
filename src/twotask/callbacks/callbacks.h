// What the two-task layer offers the handle call interface for objects and
// memory: the object transfer record of a bound or defined object column,
// and the allocation wrappers of the two-task operating-system layer, which
// the handle interface's process memory falls back on when the program
// installed no memory callbacks.
#ifndef MORVEX_TWOTASK_CALLBACKS_CALLBACKS_H
#define MORVEX_TWOTASK_CALLBACKS_CALLBACKS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Object transfer record: one per bound or defined object column. Element
// i's instance pointer lies at pgvpp + i * pvs, its null structure at
// indpp + i * inds, its length at pgvsp + i * lens. 56 bytes on the 32-bit
// layout; here its size follows from its fields.
typedef struct kpcoc {
  void *pgvpp_kpcoc;        // array of instance pointers, one per element
  void *pgvsp_kpcoc;        // array of image or value lengths
  void *indpp_kpcoc;        // array of null-structure pointers, or null
  void *indsp_kpcoc;        // array of indicator sizes
  int32_t fac_kpcoc;        // index of the current element
  uint16_t dur_kpcoc;       // duration of new instances (0 means 8)
  void *tdo_kpcoc;          // type descriptor of the column's type
  void *imgOid_kpcoc;       // image being sent or received
  uint32_t imageSize_kpcoc; // its length
  uint8_t *imgfdo_kpcoc;    // the image's format descriptor; null for this client's own format
  uint32_t pvs_kpcoc;       // stride of the instance array in bytes
  uint32_t inds_kpcoc;      // stride of the null-structure array
  uint32_t lens_kpcoc;      // stride of the length array
  uint32_t flags_kpcoc;     // 1: the caller hands a ready image instead of an instance
} kpcoc;

// System allocation that ignores its context: malloc, free and realloc.
// Every block is aligned for any type.
void *sktsfMalloc(void *ctx, size_t size);
void sktsfFree(void *ctx, void *memory);
void *sktsfRealloc(void *ctx, void *memory, size_t size);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_CALLBACKS_CALLBACKS_H
