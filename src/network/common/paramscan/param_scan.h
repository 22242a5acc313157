// Typed parameter files. Beside the plain parameter tables (params.h) the
// network library reads parameter files whose values are parsed into typed
// values: a text, a boolean or a list of values, as in
//
//   # a comment                    KEY1, KEY2 = shared
//   NAMES = (A=(B,C))              LONG = (one,
//   FLAG = TRUE                        two)            <- continued by a blank
//   IFILE = other.zel                                  <- read in place
//
// Three layers: the scanner cuts a file or a list of texts into logical
// entries and hands each to a callback (nlpuiterate); the parser turns an
// entry into its keys and value; the table (nlputab) keeps entries by
// lower-cased key with a precedence level and answers typed lookups.
//
// Every operation but the few marked otherwise takes the network global
// first and records its failure (facility 1) on the global's error stack,
// returning the number; 0 is success. A value or table belongs to one
// thread at a time.
#ifndef MORVEX_NETWORK_COMMON_PARAM_SCAN_H
#define MORVEX_NETWORK_COMMON_PARAM_SCAN_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/files/file_names.h"

#ifdef __cplusplus
extern "C" {
#endif

struct nlstdgd;
struct nlpucel;

// Value types (type_nlpuval).
enum {
  NLPU_TEXT = 1,
  NLPU_BOOL = 2,
  NLPU_LIST = 3,
  NLPU_RELEASED = 10,
};

// Marker of a valid value.
#define NLPU_VALID 'U'

// A typed value, allocated zero-filled. Holders count themselves in
// refs_nlpuval; a value nobody counted (0) goes with its first release.
typedef struct nlpuval {
  union {
    char *text;              // NLPU_TEXT: private NUL-terminated copy
    struct nlpucel *cells;   // NLPU_LIST: first cell, or null for ()
    int32_t flag;            // NLPU_BOOL: 1 TRUE, 0 FALSE
  } head_nlpuval;
  uint8_t sep_nlpuval;       // what followed it in its list: '=' (a name), ',' or 0
  int32_t len_nlpuval;       // NLPU_TEXT: text length
  int32_t type_nlpuval;      // NLPU_*
  int32_t refs_nlpuval;      // number of holders
  uint8_t marker_nlpuval;    // NLPU_VALID while valid; 0 once released or deleted
} nlpuval;

// One cell of a list.
typedef struct nlpucel {
  nlpuval *val_nlpucel;
  struct nlpucel *next_nlpucel;
} nlpucel;

// Source types.
enum {
  NLPU_SRC_FILE = 1,   // data: the file name, len: its length
  NLPU_SRC_LIST = 3,   // data: an array of NUL-terminated texts, len: their number
};

// Where entries come from.
typedef struct nlpusrc {
  const void *data_nlpusrc;
  int32_t len_nlpusrc;
  int32_t type_nlpusrc;
} nlpusrc;

// One entry: a key and its value, with where it came from. In the table a
// header entry per lower-cased key holds only lkey, keylen and, in next,
// the first entry of that key.
typedef struct nlpuent {
  char *lkey_nlpuent;          // key lower-cased (A to Z only), private copy
  char *key_nlpuent;           // key as written, private copy
  nlpuval *val_nlpuent;
  struct nlpuent *next_nlpuent;  // next entry of the same key
  int32_t keylen_nlpuent;
  char *src_nlpuent;           // source name (file name or "PLIST"), private copy
  int32_t srclen_nlpuent;
  int32_t srctype_nlpuent;
  int32_t level_nlpuent;       // precedence level it was stored at
  int32_t superseded_nlpuent;  // 1 once a later entry of the same key text took its place
} nlpuent;

// Called by nlpuiterate once per entry: the line the entry began on (0 for
// a list of texts), its keys (NUL-terminated; freed after the call), the
// entry with its value and the parse result (0, or the error; then keys and
// entry are null). A callback that keeps the entry sets *entry to null;
// otherwise the iterator releases it.
typedef void (*nlpucb)(struct nlstdgd *gd, const nlpusrc *src, int32_t line, char **keys,
                       int32_t nkeys, nlpuent **entry, int32_t result, void *ctx);

typedef struct nlputab nlputab;

// Precedence levels of the loaders.
enum {
  NLPU_LEVEL_COMMON = 2,   // the common file
  NLPU_LEVEL_PFILE = 4,    // the file named by QRM_PFILE
  NLPU_LEVEL_TEXTS = 7,    // the caller's texts
};

// nlpugvl mode asking for exactly the key text given.
#define NLPU_EXACT 3

// Error numbers (facility 1).
enum {
  NLPU_EOF = 30,            // the scanner reached the end of its file
  NLPU_ERR_NOMEM = 902,
  NLPU_ERR_NOTABLE = 904,
  NLPU_ERR_OPEN = 905,      // argument: the file name
  NLPU_ERR_HASH = 906,
  NLPU_ERR_NOENTRY = 908,
  NLPU_ERR_NOKEY = 909,     // argument: the key
  NLPU_ERR_TYPE = 910,
  NLPU_ERR_READ = 912,      // argument: the file name
  NLPU_ERR_ENTRY = 921,     // arguments: line number and source name
  NLPU_ERR_NOEQUAL = 924,
  NLPU_ERR_UNBALANCED = 931,
  NLPU_ERR_SYNTAX = 932,
  NLPU_ERR_INVALID = 950,
  NLPU_ERR_VALUE = 951,
  NLPU_ERR_NOPATH = 952,
  NLPU_ERR_PATHFLAG = 953,
  NLPU_ERR_INDEX = 957,
  NLPU_ERR_BUFFER = 958,
  NLPU_ERR_NOTLIST = 959,
  NLPU_ERR_NULLARG = 960,
  NLPU_ERR_EMPTY = 961,
  NLPU_ERR_NOTNV = 962,
};

// Scanning and printing.
// Reads every entry of the source and calls cb for each; 0, or the failure
// that stopped it (an open or memory failure, or a failing include of a
// list of texts). Failing entries of a file go to cb and the scan goes on.
int32_t nlpuiterate(struct nlstdgd *gd, const nlpusrc *src, int32_t mode, nlpucb cb, void *ctx);
// Prints val into buf (terminated): 950, or 958 when size cannot hold the
// text and its terminator (buf untouched).
int32_t nlpucrs(struct nlstdgd *gd, const nlpuval *val, char *buf, size_t size, size_t *outlen);
// The printed length only.
int32_t nlpuszs(struct nlstdgd *gd, const nlpuval *val, size_t *outlen);

// The table.
int32_t nlpuinit(struct nlstdgd *gd, nlputab **tab);
int32_t nlputrm(struct nlstdgd *ignored, nlputab **tab);
// The common file ("common.zel" through QRM_ADMIN, /etc, the home's
// network/admin) at level 2, then the count texts at level 7.
int32_t nlpustdload(struct nlstdgd *gd, nlputab **tab, const char *const *texts, int32_t count);
int32_t nlpulf(struct nlstdgd *gd, nlputab **tab, const nlfn *fn, int32_t level);
int32_t nlpulevf(struct nlstdgd *gd, nlputab **tab);
int32_t nlpugnk(struct nlstdgd *gd, const nlputab *tab, int32_t *count);
// Sequential reading of the first entry of each key: *state 0 starts; at
// the end *state is 0 again and *val null.
int32_t nlpuseq(struct nlstdgd *gd, nlputab *tab, int32_t *state, const char **key,
                nlpuval **val);
// The same, visiting only keys beginning with name (without case).
int32_t nlpucseq(struct nlstdgd *ignored, nlputab *tab, const char *name, size_t namelen,
                 int32_t *state, const char **key, nlpuval **val);
int32_t nlpugvl(struct nlstdgd *gd, nlputab *tab, const char *key, size_t keylen, int32_t mode,
                nlpuval **val);
// The source of an entry, as one heap block (record and name) the caller
// frees with free().
int32_t nlpurps(struct nlstdgd *gd, nlputab *tab, int32_t mode, const char *key, size_t keylen,
                nlpusrc **src);
int32_t nlpugkit(struct nlstdgd *gd, nlputab *tab, int32_t mode, const char *key, size_t keylen,
                 int32_t *out);
int32_t nlpugkun(struct nlstdgd *gd, nlputab *tab, int32_t mode, const char *key, size_t keylen,
                 uint32_t *out);
int32_t nlpugkbl(struct nlstdgd *gd, nlputab *tab, int32_t mode, const char *key, size_t keylen,
                 int32_t *out);
int32_t nlpugkst(struct nlstdgd *gd, nlputab *tab, int32_t mode, const char *key, size_t keylen,
                 const char **text, size_t *len);
int32_t nlpugvit(struct nlstdgd *gd, const nlpuval *val, int32_t *out);
int32_t nlpugvun(struct nlstdgd *gd, const nlpuval *val, uint32_t *out);
int32_t nlpugvbl(struct nlstdgd *gd, const nlpuval *val, int32_t *out);
int32_t nlpugvst(struct nlstdgd *gd, const nlpuval *val, const char **text, size_t *len);

// Values.
// Parses len bytes of text into a new value (*out null when they do not
// parse); always 0.
int32_t nlpucval(struct nlstdgd *gd, nlpuval **out, const char *text, size_t len);
int32_t nlpucpv(struct nlstdgd *gd, const nlpuval *val, nlpuval **out);
// Drops one reference and clears *val.
int32_t nlpudev(struct nlstdgd *gd, nlpuval **val);
int32_t nlpugtyp(struct nlstdgd *gd, const nlpuval *val, int32_t *type);
int32_t nlpulvp(struct nlstdgd *gd, const nlpuval *val, int32_t *flag);
int32_t nlpunlp(struct nlstdgd *gd, const nlpuval *list, int32_t *flag);
int32_t nlpunvl(struct nlstdgd *gd, const nlpuval *list, int32_t *count);
int32_t nlpunth(struct nlstdgd *gd, const nlpuval *list, int32_t n, nlpuval **out);
int32_t nlpucar(struct nlstdgd *gd, const nlpuval *list, nlpuval **out);
int32_t nlpucdr(struct nlstdgd *gd, const nlpuval *list, nlpucel **out);
int32_t nlpucons(struct nlstdgd *ignored, nlpuval *first, nlpucel *rest, nlpucel **out);
int32_t nlpuapp(struct nlstdgd *gd, nlpuval *val, nlpuval *list);
int32_t nlpuscar(struct nlstdgd *gd, nlpuval *list, nlpuval *val);
int32_t nlpuscdr(struct nlstdgd *gd, nlpuval *list, nlpuval *val);
// Paths "name/name/..." through name-value lists.
int32_t nlpufvp(struct nlstdgd *gd, nlpuval *nvlist, const char *path, int32_t pathflag,
                nlpuval **out);
int32_t nlpuivp(struct nlstdgd *gd, nlpuval *nvlist, const char *path, int32_t pathflag,
                nlpuval *val);
int32_t nlpudvp(struct nlstdgd *gd, nlpuval *nvlist, const char *path, int32_t pathflag);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_PARAM_SCAN_H
