// The field layouts of definition records: for each in-memory record type
// the fields in on-disk order with their size on disk and their place in
// memory. Internal to the collection files.
#ifndef MORVEX_TRACE_FILES_DEFINITION_LAYOUTS_H
#define MORVEX_TRACE_FILES_DEFINITION_LAYOUTS_H

#include "trace/files/collection_files.h"

#ifdef __cplusplus
extern "C" {
#endif

// How a field is stored.
enum {
  EPCF_INT = 0,   // big-endian integer of 1, 2 or 4 bytes (memory: the same width)
  EPCF_RAW,       // bytes kept as stored
  EPCF_TEXT,      // text, zero-terminated on disk unless it fills the field
  EPCF_DATE,      // 2-byte year, 5 bytes, 4-byte milliseconds (memory: epcrecdate)
  EPCF_WORDS,     // 257 big-endian words (event flags)
  EPCF_ITEMS,     // 257 item flag entries of 9 bytes
};

typedef struct epcfield {
  uint8_t kind;
  uint16_t disk;  // bytes on disk
  uint16_t mem;   // offset in the in-memory record
} epcfield;

typedef struct epcreclayout {
  uint32_t type;       // in-memory (base) type
  uint32_t current;    // the number written to disk
  uint32_t old;        // the older layout's number on disk (without the
                       // last field, the comment), 0 for none
  const epcfield *fields;
  uint32_t nfields;
} epcreclayout;

// The layout of an in-memory type, none for a type without one.
const epcreclayout *epccdflayout(uint32_t type);
// The layout of a type read from disk, and whether it is the old form.
void epcdisk_type(uint32_t disktype, const epcreclayout **lay, bool *old);
// Bytes on disk of the first nfields fields.
uint32_t epclayout_size(const epcreclayout *lay, uint32_t nfields);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TRACE_FILES_DEFINITION_LAYOUTS_H
