// The language environment of the process: NLS_LANG names its language,
// territory and character set, twelve further variables change single
// items, NLS_DISPLAY names a display setting and NLS_NCHAR a national
// character set. The text of NLS_LANG and the finished handle are cached
// once per process and handed out as copies; lxhclrsave forgets them (a
// connection logging off), so that the next request reads the environment
// again.
//
// The cache is process-wide and kept without locks: a threaded program
// makes its first request before it starts threads. A handle is only
// cached once it was built; a language text that gives no handle at all is
// tried again on the next request.
#ifndef MORVEX_NLS_LANGUAGE_ENVIRONMENT_H
#define MORVEX_NLS_LANGUAGE_ENVIRONMENT_H

#include <stddef.h>
#include <stdint.h>

#include "nls/handles/language_handle.h"
#include "nls/boot/nls_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Modes of lxhenvquery.
enum {
  LXHE_PARSED = 1,   // the handle already holds the strictly parsed NLS_LANG
  LXHE_LENIENT = 2,  // build from NLS_LANG (defaults when it is absent)
  LXHE_PRESENT = 3,  // the same, but null when NLS_LANG is absent
};

// Room of the cached NLS_LANG text, and how much of a variable each reader
// takes.
#define LXHE_TEXT_SIZE 511u
#define LXHE_QUERY_MAX 255u
#define LXHE_NCHAR_MAX 59u

// The environment variables and the items they change; position 0 is
// NLS_LANG itself and position 13 NLS_DISPLAY (no item).
#define LXHE_NAMES 14
#define LXHE_NAME_SIZE 32
extern const char lxhenvqnames[LXHE_NAMES][LXHE_NAME_SIZE];
extern const int lxhenvqlxcmap[LXHE_NAMES];

// The environment's handle copied into h, built leniently on first use
// (defaults for what NLS_LANG leaves out or names wrongly); null when no
// handle can be built.
lxhnd* lxhcurrlangid(lxhnd* h, lxglo* ctx);
// The same, but null when NLS_LANG is absent (status 0) or names something
// that does not exist (status 18, 19 or 20, repeated until lxhclrsave).
lxhnd* lxhenv(lxhnd* h, lxglo* ctx);
// Builds (modes 2, 3) or takes (mode 1) the handle, applies the item
// variables and NLS_DISPLAY, and saves it.
lxhnd* lxhenvquery(lxhnd* h, int mode, lxglo* ctx);
// Forgets the cached text, its validity and the saved handle.
void lxhclrsave(void);
// The environment's handle with the character set NLS_NCHAR names. When
// NLS_NCHAR is absent or names no character set: the handle unchanged when
// lenient, else null with status 20.
lxhnd* lxhnlangid(lxhnd* h, int lenient, lxglo* ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_LANGUAGE_ENVIRONMENT_H
