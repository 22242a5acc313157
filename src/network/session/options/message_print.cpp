// A message of a message file, formatted with arguments, into the network
// log or onto a record that collects the text.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "core/messages/message_files_lock.h"
#include "network/common/diag/diag_streams.h"
#include "network/common/messages/message_context.h"
#include "network/session/options/session_options.h"

extern "C" void nsmgfprintf(nlstdgd *gd, nsmgfcol *col, int32_t facility, int32_t number,
                            uint32_t flags, const char *product, ...) {
  const bool collect = col != nullptr && (col->nsmgfcolflg & NSMGF_COLLECT) != 0 &&
                       col->nsmgfcoltxt != nullptr && col->nsmgfcollen < col->nsmgfcolsiz;
  nldsh *log = gd != nullptr ? gd->nlsgdnls : nullptr;
  if (!collect && log == nullptr) return;
  if (gd == nullptr || gd->nlsgdnec == nullptr) return;
  // Two more bytes than the file's text for a new line and the NUL.
  char text[NSMGF_TEXTSIZE + 2];
  size_t len = 0;
  nlepe quiet;
  memset(&quiet, 0, sizeof quiet);
  const nlemf *file = nlemfsearch(gd->nlsgdnec, facility);
  if (file == nullptr) return;
  bool found = false;
  {
    // The lookup's status is the handle's: no other thread's lookup through
    // the facility comes between the two.
    std::lock_guard<std::recursive_mutex> hold(lmshdmutex(&file->nlemfmhd));
    if (nlemgmz(&quiet, gd->nlsgdnec, facility, number, nullptr, 0, 0,
                (flags & NSMGF_PREFIX) != 0 ? 1 : 0, text, NSMGF_TEXTSIZE, &len) != 0)
      return;
    found = file->nlemfmhd.lmshderr != LMSE_NOTFOUND;
  }
  if (len > NSMGF_TEXTSIZE - 1) len = NSMGF_TEXTSIZE - 1;
  // Without the message the text says what is missing: it is printed as it
  // stands, never used as a format for the caller's arguments.
  if (((flags & NSMGF_ENDNL) != 0 && (len == 0 || text[len - 1] != '\n')) ||
      (flags & NSMGF_ADDNL) != 0)
    text[len++] = '\n';
  text[len] = '\0';
  va_list args;
  va_start(args, product);
  // The message text is the format: it comes from the library's own
  // message files, written for these arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  if (collect) {
    char *at = col->nsmgfcoltxt + col->nsmgfcollen;
    const size_t room = col->nsmgfcolsiz - col->nsmgfcollen;
    const int n = found ? vsnprintf(at, room, text, args) : snprintf(at, room, "%s", text);
    if (n > 0) col->nsmgfcollen += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
  } else {
    if (found) nldsvfprintf(&quiet, log, text, args);
    else nldsfprintf(&quiet, log, "%s", text);
    nldsflush(&quiet, log);
  }
#pragma GCC diagnostic pop
  va_end(args);
}
