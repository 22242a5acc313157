// Pickled images as readable text, for dumps: an object renders as its
// attribute values between parentheses, separated by commas; null items
// render as nothing and damaged ones as "ERR". And the hexadecimal text
// of byte strings, both ways.
#ifndef MORVEX_OBJECTS_IMAGES_IMAGE_TEXT_H
#define MORVEX_OBJECTS_IMAGES_IMAGE_TEXT_H

#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "objects/images/image_streams.h"
#include "objects/pickler/format/format_descriptors.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/type_descriptors.h"

#ifdef __cplusplus
extern "C" {
#endif

// The room of the scanner's work area and of one rendered item.
#define KOXX_WORKAREA 4000
#define KOXX_ITEMAREA 256

// The state of one rendering. The null bitmap holds 2 bits per item (0
// present, 1 null, 2 and 3 damaged), four items a byte from the lowest
// bits, from its byte 6 on; items are counted in scan order (the object,
// each embedded object or collection, each value).
typedef struct koxxst {
  kgsmp* ctx_koxxst;             // the generic context
  char* pos_koxxst;              // where the next character goes
  uint32_t room_koxxst;          // characters still free
  uint32_t count_koxxst;         // characters written
  uint8_t first_koxxst;          // no separator before the next item
  const uint8_t* nulls_koxxst;   // the image's null bitmap, or none (nothing null)
  uint16_t skip_koxxst;          // depth inside a null or damaged item being passed over
  uint32_t item_koxxst;          // the next item's number in the bitmap
} koxxst;

// Renders the image held by the stream handle `image` (none: nothing) into
// text (room characters, not terminated); returns the characters written.
// The text is cut where the room ends.
uint32_t koxxitc(kgsmp* ctx, char* text, uint32_t room, koxsihdl* image, const uint8_t* nulls, const koptds* tds,
                 const kopfdo* fdo, const koplds* lds);

// The scanner's callbacks; each returns 1 once the room is used up.
int32_t koxxcbat(void* st, uint32_t item);
int32_t koxxcbco(void* st, uint8_t kind, uint32_t item);
int32_t koxxcbeg(koxxst* st, const char* open);
int32_t koxxcend(void* st);
int32_t koxxcitm(void* st, const uint8_t* value, uint32_t length, const uint8_t* unused, uint32_t unusedlen,
                 uint8_t code, uint32_t kind, uint32_t item);

// Two upper-case hexadecimal digits a byte into text (room characters);
// returns the characters written, *cut 1 when bytes were left over.
uint32_t koxxrth(const uint8_t* bytes, uint32_t count, char* text, uint32_t room, uint8_t* cut);
// Pairs of hexadecimal digits into bytes (an odd text's first digit stands
// alone as a low digit); *count the smaller of room and (length + 1) / 2,
// *cut 1 when the room was too small. 0 on a character that is no digit.
int32_t koxxhtr(const char* text, uint32_t length, uint8_t* buffer, uint32_t room, uint32_t* count, uint8_t* cut);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_IMAGES_IMAGE_TEXT_H
