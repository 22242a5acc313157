// Inside the parameter tables: the table record, its stored entries, the
// text blocks the reader gathers into, and the routines the loading,
// storing and lookup files share.
#ifndef MORVEX_NETWORK_COMMON_PARAMS_INTERNAL_H
#define MORVEX_NETWORK_COMMON_PARAMS_INTERNAL_H

#include <stdio.h>

#include "network/common/hash/hash_table.h"
#include "network/common/params/params.h"

// Table flags.
enum {
  NLPA_FLG_SINGLE = 0x001,    // single-key mode: look for one key, store nothing
  NLPA_FLG_LOADED = 0x004,    // loaded: after every load the flags are exactly this
  NLPA_FLG_FREETAB = 0x008,   // the next clean-up frees the table block too
  NLPA_FLG_CASE = 0x010,      // case-sensitive lookups
  NLPA_FLG_ARGV = 0x020,      // reading a command-line text
  NLPA_FLG_FOUND = 0x040,     // single-key mode: the key was found
  NLPA_FLG_INCLUDE = 0x080,   // the entry being parsed is an include entry
  NLPA_FLG_LOCAL = 0x100,     // the source is the local file
  NLPA_FLG_CMDLINE = 0x200,   // the source is the command line
  NLPA_FLG_INFILE = 0x400,    // an included file is being read
};

// Characters a text block holds.
#define NLPA_BLOCK 8192u
// Include depth beyond which an include entry is refused.
#define NLPA_MAXDEPTH (NLPA_INCLUDE_LEVELS - 1)
// Buffer the file-name search builds into.
#define NLPA_PATHBUF 8192u
// What the character reader answers at the end of its source.
#define NLPA_EOS (-1)

// A block of gathered text. Blocks chain newest first; running holds the
// length of the whole text up to the end of this block, so each block's
// text sits at [running - used, running) of the gathered text.
struct nlpablk {
  size_t used;       // write position
  nlpablk *next;     // the block filled before this one (or the next spare)
  size_t running;    // length of the gathered text up to here
  char text[NLPA_BLOCK];
};

// The value of one or more keys.
struct nlpaval {
  char *text;         // private NUL-terminated copy
  char *list;         // list items, each ended by a NUL; built by nlpahacklist on the first
                      // indexed access (read it, items and listrc only after that call)
  size_t len;         // text length
  uint32_t items;     // number of list items (valid once the list is built)
  uint32_t refs;      // slots sharing this record
  int32_t listrc;     // result of building the list: 0 or 427 (valid once built)
};

// One spelling of a key with its value.
struct nlpaslot {
  char *key;          // the key as written (private NUL-terminated copy)
  nlpaval *val;
  nlpaslot *next;     // next spelling of the same key entry
  size_t keylen;
};

// All spellings of one lower-cased key; the first slot is the one stored last.
struct nlpakent {
  char *lkey;         // lower-cased key (private NUL-terminated copy): the index key
  nlpaslot *first;
  size_t keylen;
};

// A key read for the entry being parsed, waiting for its value.
struct nlpapend {
  nlpapend *next;     // in the order read
  char *key;          // private NUL-terminated copy
  size_t keylen;
};

struct nlpatab {
  nlhth *keyidx_nlpatab;          // lower-cased key -> nlpakent; absent in single-key mode
  nlpablk *curblk_nlpatab;        // text being gathered (newest block first)
  nlpablk *freeblk_nlpatab;       // spare blocks
  nlpapend *pending_nlpatab;      // keys of the entry being parsed
  const char *txtstart_nlpatab;   // the command-line text being read
  const char *txtpos_nlpatab;     // read position in it
  uint32_t flags_nlpatab;         // NLPA_FLG_*
  int32_t line_nlpatab;           // line counter of the source being read
  int32_t depth_nlpatab;          // 0 for the caller's file, +1 per nested include
  FILE *file_nlpatab;             // the file being read
  slerc rderr_nlpatab;            // read error that ended the file being read
  nlpainfo info_nlpatab;          // names of the files read
  nlpaslot *seqslot_nlpatab;      // sequential reading: slot last handed back
  uint32_t seqpos_nlpatab;        // sequential reading: position in the key index
};

// What one load collects besides the table: its private error record and,
// in single-key mode, the key wanted and where its value goes.
struct nlpard {
  nlpatab *tab;
  nlepe pe;                 // every error of the load
  const char *want;         // single-key mode: the key
  size_t wantlen;
  char **value;             // single-key mode: the caller's value pointer and length
  size_t *valuelen;
};

// Pushes code on a record (kind 8 for 402, 4 otherwise) and returns it.
int32_t nlpafail(nlepe *pe, int32_t code);
// Keeps an operating-system failure in the record and pushes 405.
int32_t nlpaosfail(nlepe *pe, const slerc *os);

// Text blocks.
// Appends one character to the text being gathered; 402 when no block.
int32_t nlpatxput(nlpatab *tab, char ch);
// Length of the text being gathered.
size_t nlpatxlen(const nlpatab *tab);
// A private NUL-terminated copy of the gathered text (null when memory is
// short); the blocks go to the spare list either way.
char *nlpatxtake(nlpatab *tab, size_t *len);
// Drops the gathered text.
void nlpatxdrop(nlpatab *tab);
// Frees every block, in use and spare.
void nlpatxfree(nlpatab *tab);

// The source being read (a file, or a command-line text up to its NUL).
// The next character, or NLPA_EOS at the end; a read error also ends the
// source and is kept in rderr_nlpatab.
int nlpagetc(nlpatab *tab);
// Puts back the character just read (NLPA_EOS is ignored).
void nlpaungetc(nlpatab *tab, int ch);

// Parsing a source into the table (entries, keys, values).
int32_t nlpaparse(nlpard *rd);
// Reads the value of the entry after "=" and leaves it gathered; *have
// tells whether a value was started. 0; 422 when the source ends right
// after "=" or inside quotes or parentheses; 402. Unbalanced parentheses are
// pushed (427) here; the other codes are the caller's to push.
int32_t nlparhs(nlpard *rd, bool *have);
// Stores the gathered value for the pending keys, hands it back in
// single-key mode, or reads the file an include entry names.
int32_t nlpainzert(nlpard *rd);
// Reads the file of a descriptor (search, name recording, open, parse).
int32_t nlpardfile(nlpard *rd, const nlfn *fn);
// Reads the file an include entry names (name: NUL-terminated).
int32_t nlpainclude(nlpard *rd, const char *name);

// Stored entries.
// Links a new value record holding text (taken over) to key; 402 or 406.
int32_t nlpaputval(nlpatab *tab, const char *key, size_t keylen, nlpaval *val);
// A value record over text (taken over); null when memory is short.
nlpaval *nlpanewval(char *text, size_t len);
// Drops one reference to a value record, freeing it with the last.
void nlpadropval(nlpaval *val);
// Frees the keys waiting for a value.
void nlpafreepending(nlpatab *tab);
// Frees every slot, key entry, value record and the index.
void nlpafreeentries(nlpatab *tab);
// Frees the text blocks and, unless keep_index, all entries; with
// NLPA_FLG_FREETAB set also the table, clearing *tab.
void nlpacleanup(nlpatab **tab, bool keep_index);
// A new zero-filled table; with an index unless single-key. Null on memory.
nlpatab *nlpanewtab(bool with_index);

// Lookups.
// The slot answering key (case rules of the table), or an error code.
int32_t nlpagtcase(nlepe *pe, nlpatab *tab, const char *key, size_t keylen, nlpaslot **slot);
// Splits a list value into its items (once, whichever thread asks first;
// the others wait for it); 0, 402 or 427.
int32_t nlpahacklist(nlpaval *val);

#endif  // MORVEX_NETWORK_COMMON_PARAMS_INTERNAL_H
