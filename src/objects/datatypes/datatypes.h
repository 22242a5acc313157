// The object datatypes that the handle call interface reads and writes
// directly: raw values and the length field of LOB and file locators; and
// the date library's error callback of the object layer's date contexts.
#ifndef MORVEX_OBJECTS_DATATYPES_DATATYPES_H
#define MORVEX_OBJECTS_DATATYPES_DATATYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A raw value: its length in bytes, then the bytes (no terminating byte).
typedef struct kolraw {
  uint32_t len_kolraw;
  uint8_t data_kolraw[1];
} kolraw;

// Locator lengths: the bytes behind the 2-byte length field.
#define KOLL_LOB_SIZE 86u
#define KOLL_FILE_SIZE 530u

// Sets a locator's length field (bytes 0-1, most significant byte first):
// 86 for a LOB, 530 for a file.
void kollssz(uint8_t *locator, uint32_t len);
// The locator's size (stored length + 2), 0 when the stored length is 0.
uint32_t kollgsz(const uint8_t *locator);

// The date library's error callback: raises the error in the generic
// context that is the date context's callback argument, with the pending
// globalization status as its argument when there is one. Never returns.
typedef struct ldxx ldxx;
__attribute__((noreturn)) void kolderr(ldxx *dctx, int32_t number);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_DATATYPES_DATATYPES_H
