// Attributes of handles and descriptors: numbered pieces of state that
// kpugattr reads into the caller's memory and kpusattr writes from it. Both
// dispatch on the type code first and the attribute number second, so one
// number means different things on different types.
//
// Value kinds: integers of the attribute's width are read from or written
// to the caller's memory; a pointer value is the address itself (stored, or
// returned into the caller's pointer variable); a text is a pointer and a
// length; a copied text is copied into memory the handle owns. Fixed
// buffers of descriptors refuse longer values with 24326 and copy nothing.
#ifndef MORVEX_CALLIF_ATTRIBUTES_ATTRIBUTES_H
#define MORVEX_CALLIF_ATTRIBUTES_ATTRIBUTES_H

#include <stdint.h>

#include "callif/handles/handle_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// 0, -1 (the error is in the error handle) or -2 (invalid handle).
int32_t kpugattr(void *hndlp, uint32_t type, void *valuep, uint32_t *sizep, uint32_t attr,
                 kpdErr *errhp);
int32_t kpusattr(void *hndlp, uint32_t type, void *valuep, uint32_t length, uint32_t attr,
                 kpdErr *errhp);

// The character set id of the environment's language (form 1) or national
// language (form 2) handle; 0 when it has none.
uint16_t kpu_env_charset(kpdEnv *env, uint8_t form);

// The failover callback of a server (attribute 43): the callback and its
// context, two words.
typedef struct kpufocbk {
  void *callback_kpufocbk;
  void *ctx_kpufocbk;
} kpufocbk;

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_ATTRIBUTES_ATTRIBUTES_H
