// Messages of the toolkit: texts of a facility of the network message
// context, formatted over arguments into a caller's buffer or written to a
// network file stream.
#include <stdio.h>
#include <string.h>

#include "network/common/filestreams/file_streams.h"
#include "network/common/messages/message_context.h"
#include "network/toolkit/common/toolkit.h"

namespace {

// Yields null when there is no context or no global context; the lookup is still made with it.
nlemcx *nzu_messages(const nzctx *ctx) {
  return ctx != nullptr && ctx->gd_nzctx != nullptr ? ctx->gd_nzctx->nlsgdnec : nullptr;
}

// Formats the message and, when asked, a new line, and writes it to file.
nzerror nzulmswrite(nzctx *ctx, int32_t facility, nldsh *file, int32_t number, bool newline,
                    va_list args) {
  if (file == nullptr) return NZERROR_OK;
  // The formatter is given 513 of these 514 bytes, so the text has at most 512 characters and the
  // new line lands at index 512 at the latest.
  char line[2 * NZ_MSGBUF];
  nzulmsv_vsprintf(ctx, facility, line, sizeof line - 1, number, args);
  size_t len = strlen(line);
  // This may overwrite the NUL, which is harmless because the write below goes by length and not
  // by terminator.
  if (newline) line[len++] = '\n';
  nlepe scratch{};
  // The stream error record is a local scratch, so the cause of a failed write is dropped and
  // callers get only the one status.
  return nlfiwr(ctx != nullptr ? ctx->gd_nzctx : nullptr, &scratch, file, line, len) == 0
             ? NZERROR_OK
             : NZERROR_FILE_WRITE_FAILED;
}

}  // namespace

extern "C" {

nzerror nzulmsg_getmsg(nzctx *ctx, int32_t facility, int32_t number, char *buf, size_t size,
                       nzstring *out) {
  const size_t len = nlemtext(nzu_messages(ctx), facility, number, "NZ MESSAGE NOT FOUND: %d",
                              buf, size);
  if (out != nullptr) {
    // The text is borrowed from the caller's buffer, not copied, so it lasts only as long as buf
    // and must not be freed through out.
    out->text_nzstring = buf;
    out->len_nzstring = static_cast<uint32_t>(len);
  }
  return NZERROR_OK;
}

nzerror nzulmsv_vsprintf(nzctx *ctx, int32_t facility, char *out, size_t size, int32_t number,
                         va_list args) {
  if (out == nullptr || size == 0) return NZERROR_INVALID_INPUT;
  // The stored message serves as the printf format, so the arguments passed must match its
  // conversions in number and type.
  char format[NZ_MSGBUF - 1];
  nzulmsg_getmsg(ctx, facility, number, format, sizeof format, nullptr);
  va_list copy;
  // Formatting consumes the copy, leaving the caller's list unread and the caller's own va_end
  // still due.
  va_copy(copy, args);
  // A text too long for out is cut and still terminated; a formatting error gives an empty text,
  // and the status is 0 in both cases.
  if (vsnprintf(out, size, format, copy) < 0) out[0] = '\0';
  va_end(copy);
  return NZERROR_OK;
}

nzerror nzulmss_sprintf(nzctx *ctx, int32_t facility, char *out, size_t size, int32_t number, ...) {
  va_list args;
  va_start(args, number);
  const nzerror st = nzulmsv_vsprintf(ctx, facility, out, size, number, args);
  va_end(args);
  return st;
}

nzerror nzulmsf_fprintf(nzctx *ctx, int32_t facility, nldsh *file, int32_t number, ...) {
  va_list args;
  va_start(args, number);
  const nzerror st = nzulmswrite(ctx, facility, file, number, true, args);
  va_end(args);
  return st;
}

nzerror nzulmsnf_nocr_fprintf(nzctx *ctx, int32_t facility, nldsh *file, int32_t number, ...) {
  va_list args;
  va_start(args, number);
  const nzerror st = nzulmswrite(ctx, facility, file, number, false, args);
  va_end(args);
  return st;
}

}  // extern "C"
