// Inside the typed parameter files: the growing text buffer the scanner
// gathers entries in, the parser's entry points, value allocation and
// release, and error recording shared by the scanner, table and value files.
#ifndef MORVEX_NETWORK_COMMON_PARAM_SCAN_INTERNAL_H
#define MORVEX_NETWORK_COMMON_PARAM_SCAN_INTERNAL_H

#include <stdio.h>

#include "core/os/os_services.h"
#include "network/common/paramscan/param_scan.h"

// Characters one read of a physical line takes; a longer line is read on
// in further pieces of this size and stays one line.
#define NLPU_LINECHUNK 12287u
// Deepest nesting of parentheses a value may have: the parser, printer and
// release recurse once per level, and an entry of a file is outside input.
#define NLPU_MAXNEST 256
// Source name of a list of texts in entries and messages.
#define NLPU_PLIST "PLIST"

// A heap text that grows as characters are appended; always terminated
// once anything was appended.
struct nlpubuf {
  char *text;
  size_t len;
  size_t cap;
};
// Appends n bytes; false when memory runs out (the text is kept).
bool nlpubufadd(nlpubuf *b, const char *bytes, size_t n);
void nlpubuffree(nlpubuf *b);

// The global's error stack, or null (nlerrec ignores a null stack).
struct nlercx *nlpustack(struct nlstdgd *gd);
// Records code without parameters on the global's error stack; returns it.
int32_t nlpufail(struct nlstdgd *gd, int32_t code);
// Records code with one text parameter; returns it.
int32_t nlpufailtext(struct nlstdgd *gd, int32_t code, const char *text, size_t len);
// Records an operating-system failure and its own code; returns the code.
int32_t nlpuosfail(struct nlstdgd *gd, const slerc *err);

// A new valid value of a type with no holders, or null.
nlpuval *nlpunewval(int32_t type);
// Releases a value (nlpugcv): drops a holder, and with none left frees it
// with its text or its elements.
void nlpugcv(nlpuval *val);
// Releases an entry with the entries chained after it (nlpugck).
void nlpugck(nlpuent *ent);
// A new zero-filled entry, or null.
nlpuent *nlpunewent(void);
// True for a value that may be used: not null and marked valid.
bool nlpuvalid(const nlpuval *val);
// The number of cells of a list.
int32_t nlpucells(const nlpuval *list);

// Parsing (parameter text without blanks).
// An entry "keys=value": the keys as NUL-terminated texts (*keys, freed by
// nlpufreekeys) and the entry holding the value and the first key; 0 or
// 924, 932, 951, 902, recorded. Nothing is handed back on failure.
int32_t nlpuparse(struct nlstdgd *gd, const char *text, size_t len, nlpuent *entry, char ***keys,
                  int32_t *nkeys);
void nlpufreekeys(char **keys, int32_t nkeys);
// One value at *pos of a terminated text; null when there is none or it
// does not parse (then *pos is unspecified). *nomem tells a memory failure.
nlpuval *nlpuval_parse(const char **pos, int32_t depth, bool *nomem);
// Quote and parenthesis state carried along a walk over entry text.
struct nlpuqst {
  bool dq;          // a double quote is open
  bool sq;          // a single quote is open
  int32_t parens;   // "(" seen less ")" seen
};
// How nlpustrip walks.
enum : uint32_t {
  NLPU_STRIP_LINE = 0x1,     // stop at a newline or "#" (which ends the line even in quotes)
  NLPU_STRIP_NEWLINE = 0x2,  // drop newlines outside quotes like blanks
  NLPU_STRIP_FIRSTQ = 0x4,   // a quote as the first character does not count (file lines)
};
// Copies src (up to srclen, its NUL, or as how says) to dst without the
// blanks and tabs outside quotes, updating st; dst holds srclen + 1 bytes.
// A quote preceded by a backslash does not count. Returns the length.
size_t nlpustrip(const char *src, size_t srclen, char *dst, uint32_t how, nlpuqst *st);

// Printing into buf (no terminator); returns the printed length. buf null
// only measures.
size_t nlpupsv(const nlpuval *val, char *buf);

// Iterating with the depth of includes so far.
int32_t nlpuiter_at(struct nlstdgd *gd, const nlpusrc *src, int32_t mode, nlpucb cb, void *ctx,
                    int32_t depth);
// Reads the file an include entry names ("IFILE=" stripped), at depth + 1;
// 0 (also for an empty name or path) or the recorded failure.
int32_t nlpuinclude(struct nlstdgd *gd, const char *name, size_t len, nlpucb cb, void *ctx,
                    int32_t depth);
// True for a text beginning with "IFILE=" (any case).
bool nlpuisinclude(const char *text, size_t len);

// The scanner's state over one open file.
struct nlpuscs {
  FILE *file;
  const char *name;     // the file's name, for messages
  size_t namelen;
  int32_t line;         // lines read so far
  int32_t first;        // line the entry last scanned began on
  nlpubuf line_buf;     // the physical line being walked
  nlpubuf entry;        // the entry text gathered
  bool unreadable;      // this file (not one it includes) failed to read
  int32_t depth;        // include depth of this file
  nlpucb cb;            // handed on to included files
  void *ctx;
};
// Scans one logical entry into sc->entry (its text and length): 0,
// NLPU_EOF at the end of the file, or a recorded failure (912, 931, 902,
// or the failure of the file an include entry names).
int32_t nlpuscn(struct nlstdgd *gd, nlpuscs *sc);

#endif  // MORVEX_NETWORK_COMMON_PARAM_SCAN_INTERNAL_H
