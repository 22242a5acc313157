// Checks of language-data images read from files, so that every offset and
// count the services follow without a bounds check of their own lies inside
// the image. Built-in images are not checked.
#ifndef MORVEX_NLS_OBJECT_VALIDATION_H
#define MORVEX_NLS_OBJECT_VALIDATION_H

#include <stddef.h>
#include <stdint.h>

// A loaded object of `type` for the boot entry of `size` bytes and `id`.
bool lxdvobj(const uint8_t* obj, unsigned type, uint16_t size, uint16_t id);

// The structure of a boot image whose magic and version were accepted:
// header and entries inside the image size, marked as read from a file
// (origin byte 0), ranges ordered, each entry of its range's type with a
// terminated name, ids ascending within a type.
bool lxbvalid(const uint8_t* image);
// The ranges of languages, territories and character sets are non-empty
// and each begins with the id-1 default.
bool lxbranges(const uint8_t* image);

#endif  // MORVEX_NLS_OBJECT_VALIDATION_H
