// Parameter tables of the network library. Every network layer is
// configured by keys with text values, read from parameter files (the system
// file wirlex.zel, the user's dot-file, protocol.zel, the names layer's
// files) and from command-line texts "key=value". nlpains loads such sources
// into a table whose keys are hashed by their lower-cased text; the getters
// answer typed lookups: text, integer, unsigned, boolean, list item and list
// count.
//
// File format, read one character at a time:
//   # a comment line             key = value
//   key1, key2 = shared value    key = (item1, item2,    <- a list, continued
//   ifile = other.zel                   item3)              on indented lines
// Values keep inner runs of blanks as one blank; double quotes are dropped
// (their content kept as written), single quotes kept; a backslash makes the
// next special character ordinary. "ifile" entries read the named file at
// once, up to four levels deep.
//
// Every operation but nlpaload takes the caller's lightweight error record
// first, pushes its error there (facility 1; kind 8 for 402, kind 4 for the
// others) and returns the code; 0 is success. Texts cross the interface as
// (pointer, length) pairs. A table has no lock: one thread at a time.
#ifndef MORVEX_NETWORK_COMMON_PARAMS_H
#define MORVEX_NETWORK_COMMON_PARAMS_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/errors/error_record.h"
#include "network/common/files/file_names.h"

#ifdef __cplusplus
extern "C" {
#endif

struct nlstdgd;

// Levels of included files a parameter file may have below it; an include
// entry deeper than that is refused. The typed parameter files keep the
// same bound.
#define NLPA_INCLUDE_LEVELS 4

// Longest file name the table records; the fields hold it and a terminator.
#define NLPA_NAMEMAX 256u

// Names of the files a table was read from.
typedef struct nlpainfo {
  uint32_t syslen_nlpainfo;                // system file (depth 0 of an ordinary source)
  uint32_t loclen_nlpainfo;                // local file (option NLPA_OPT_LOCAL)
  uint32_t ifilen_nlpainfo;                // file included at depth 1
  char sysbuf_nlpainfo[NLPA_NAMEMAX + 1];  // NUL-terminated names
  char locbuf_nlpainfo[NLPA_NAMEMAX + 1];
  char ifibuf_nlpainfo[NLPA_NAMEMAX + 1];
} nlpainfo;

// A loaded parameter table; callers hold it by pointer.
typedef struct nlpatab nlpatab;

// Options of nlpains (bits may be combined; 0 reads the system file).
enum {
  NLPA_OPT_SINGLE = 0x001,  // look for one key and hand back its value; nothing is stored
  NLPA_OPT_CREATE = 0x002,  // only create the table, read nothing
  NLPA_OPT_LOCAL = 0x100,   // the file is the user's local file
  NLPA_OPT_ARGV = 0x200,    // the texts are the command line
};

// Error numbers (facility 1).
enum {
  NLPA_ERR_OPTION = 401,    // nlpassp with an option other than 1
  NLPA_ERR_NOMEM = 402,     // out of memory
  NLPA_ERR_NOTABLE = 404,   // no table given
  NLPA_ERR_NOFILE = 405,    // the file was not found or cannot be read (details in nlepesrc)
  NLPA_ERR_INDEX = 406,     // the key index refused a new key
  NLPA_ERR_NOKEY = 408,     // the key is not in the table
  NLPA_ERR_NOTBOOL = 409,   // the value is not a boolean text
  NLPA_ERR_TOOSMALL = 410,  // single-key mode: the value does not fit the caller's buffer
  NLPA_ERR_NOTITEM = 411,   // the name is not an item of the list
  NLPA_ERR_EOS = 422,       // the source ended inside a key list or a value
  NLPA_ERR_EMPTYKEY = 423,  // empty key (the line is skipped)
  NLPA_ERR_AFTERKEY = 424,  // unexpected character after a key (the line is skipped)
  NLPA_ERR_INDENT = 425,    // a line begins with blanks followed by text (skipped)
  NLPA_ERR_PARENS = 427,    // unbalanced parentheses, list index out of range, or not a list
  NLPA_ERR_DEPTH = 430,     // included files nested deeper than four levels
};

// Creates a table when *tab is null (option NLPA_OPT_CREATE: only that), then
// loads the file of fn (searched as file names are, and required to exist)
// and the argc command-line texts of argv into it; texts beginning with
// "ifile" are read first. Single-key mode (NLPA_OPT_SINGLE) works on a
// transient table of its own, leaves *tab alone, and hands back the value of
// key: into *value when *value is set and *valuelen gives its capacity,
// otherwise as a new heap block the caller frees; *valuelen becomes its
// length. Entries stored before an error stay; the result is the last of up
// to five errors collected, which then replace the caller's records.
int32_t nlpains(nlepe *pe, nlpatab **tab, uint32_t option, const nlfn *fn, const char *key,
                size_t keylen, char **value, size_t *valuelen, int32_t argc,
                const char *const *argv);
// Frees the table with all entries and sets *tab to null.
int32_t nlpatrm(nlepe *pe, nlpatab **tab);
// Copies the names of the files read (nothing when info is null).
int32_t nlpainf(nlepe *pe, const nlpatab *tab, nlpainfo *info);
// Turns case-sensitive lookups on (non-zero) or off; a later load turns them off.
int32_t nlpacas(nlepe *pe, nlpatab *tab, int32_t on);

// Typed lookups. index 0: the whole value; index n >= 1 on a value beginning
// with "(": its n-th list item; index 1 on any other value: the whole value.
// The text stays valid until the key is stored again or the table freed.
// The outputs are left alone on failure.
int32_t nlpagsp(nlepe *pe, nlpatab *tab, const char *key, size_t keylen, uint32_t index,
                const char **text, size_t *len);
// Decimal integer, saturated to 32 bits; a text without digits gives 0.
int32_t nlpagip(nlepe *pe, nlpatab *tab, const char *key, size_t keylen, uint32_t index,
                int32_t *out);
// Decimal unsigned, saturated to 32 bits; a negative text wraps as the C
// library's unsigned conversion does on 32 bits.
int32_t nlpagup(nlepe *pe, nlpatab *tab, const char *key, size_t keylen, uint32_t index,
                uint32_t *out);
// 0 for a text beginning with "0", "false", "off" or "no", then 1 for "1",
// "true", "on" or "yes" (any case); 409 for anything else.
int32_t nlpagbp(nlepe *pe, nlpatab *tab, const char *key, size_t keylen, uint32_t index,
                int32_t *out);
// Number of items of a list value; 427 when the value is not a list.
int32_t nlpagvc(nlepe *pe, nlpatab *tab, const char *key, size_t keylen, uint32_t *count);
// 0 when name is one of the key's list items (any case; a plain value is one
// item), 411 when not.
int32_t nlpafind(nlepe *pe, nlpatab *tab, const char *key, size_t keylen, const char *name,
                 size_t namelen);
// Sequential reading: *state 0 (or less) starts at the first entry; each
// call hands back a key and its value (NUL-terminated) and sets *state to 1;
// at the end *state becomes 0 and *value null. With case-sensitive lookups
// every spelling of a key is visited, otherwise the latest one only. A
// table changed between calls may skip or repeat entries.
int32_t nlpaseq(nlepe *pe, nlpatab *tab, int32_t *state, const char **key, const char **value);
// Stores one key and value (option must be 1).
int32_t nlpassp(nlepe *pe, nlpatab *tab, uint32_t option, const char *key, size_t keylen,
                const char *value, size_t valuelen);
// Walks every entry and writes nothing.
int32_t nlpadmp(nlepe *pe, nlpatab *tab);

// Loads the protocol file into *tab (created when null): the user's
// $HOME/.protocol.zel when there is one, else protocol.zel searched through
// QRM_ADMIN, /etc and the installation home's network/admin directory.
// Errors go to the global's error record; 0 or the load's error.
int32_t nlpaload(struct nlstdgd *gd, nlpatab **tab);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_PARAMS_H
