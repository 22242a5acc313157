// What the date services read of the globalization layer: the first day of
// the week of the handle's territory, the day names and abbreviations of its
// date language, and the default date format. The services bracket these
// reads with ldxlxi and ldxlxt.
#ifndef MORVEX_DATATYPES_DATE_LANGUAGE_H
#define MORVEX_DATATYPES_DATE_LANGUAGE_H

#include <stddef.h>
#include <stdint.h>

#include "datatypes/dates/date_type.h"

#ifdef __cplusplus
extern "C" {
#endif

// The territory's first day of the week: 0 Sunday, 1 Monday, ... 6; 0
// without a language handle. An unavailable territory raises 600.
int32_t ldx_week_start(ldxx* ctx);
// The day (1 = Sunday .. 7) whose name or abbreviation in the handle's date
// language equals the text, ignoring ASCII case; 0 when none does (or
// without a language handle). An unavailable language raises 600.
int32_t ldx_day_name(ldxx* ctx, const uint8_t* text, size_t length);
// Bytes of the default date format read when a context starts, and when it
// is read again because the handle says it holds one.
enum { LDX_DEFAULT_FORMAT_BEGIN = 31, LDX_DEFAULT_FORMAT_REREAD = 80 };
// Reads the handle's default date format (globalization item 76, at most
// max bytes) through area (null: the context's own) and compiles it for
// input into ldxxlxdf; returns the compiled length. A text that cannot be
// read, or is empty, raises 600.
int32_t ldx_compile_default(ldxx* ctx, lxglo* area, size_t max);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_DATATYPES_DATE_LANGUAGE_H
