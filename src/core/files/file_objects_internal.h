// Helpers the file operations share: making a listed file object, the
// texts that name a file in errors, the buffer a file object makes late,
// and the steps of an open that a failure undoes.
#ifndef MORVEX_CORE_FILE_OBJECTS_INTERNAL_H
#define MORVEX_CORE_FILE_OBJECTS_INTERNAL_H

#include "core/filenames/file_names_internal.h"
#include "core/files/file_buffers.h"
#include "core/files/file_objects.h"

// A closed file object with the given (checked) options, inserted into the
// file-object list; null after recording the failure (error 2 or 4 naming
// `where`).
lfil *lfilnew(lfictx *ctx, uint16_t opty, uint16_t acc, uint16_t rf,
              uint16_t recl, uint32_t szcl, const char *tag, const char *where,
              uint8_t *mark);

// Records an error whose arguments name the file: the name's base name and
// its extension text (or "").
void lfirecname(lfictx *ctx, uint8_t *mark, int32_t msgno, const lfino *no);
// Records an error with one text argument.
void lfirectext(lfictx *ctx, uint8_t *mark, int32_t msgno, const char *text);
// Records an error with two text arguments.
void lfirectext2(lfictx *ctx, uint8_t *mark, int32_t msgno, const char *a,
                 const char *b);

// The file object's buffer, made now when it has none (the standard
// streams make theirs at first use): false when it cannot be made.
bool lfihasbuf(lfictx *ctx, lfil *fo, uint8_t *mark);

// Runs a public operation from inside another: when it fails having
// recorded errors, its group joins the caller's (see lfiadopt).
template <typename Call>
auto lficallee(lfictx *ctx, uint8_t *mark, Call call) {
  const uint32_t before = lfidepth(ctx);
  auto rc = call();
  if (lfidepth(ctx) > before) lfiadopt(ctx, before, mark);
  return rc;
}

#endif  // MORVEX_CORE_FILE_OBJECTS_INTERNAL_H
