// The parameter manager (facility "LRM" of product "DADOZID"): reads named,
// typed parameters from parameter strings and parameter files, checks them
// against a caller's descriptor table, keeps every value with where it came
// from, completes missing values from defaults and callbacks, and answers
// queries.
//
// A caller makes a context (lrmini), parses any number of strings and files
// into it (lrmpst, lrmpfi), reads values with the getters and destroys the
// context (lrmtrm). Results are status numbers, 0 for success; the numbers
// of the facility are LRMERR_*. Reported errors reach the caller's message
// routine as rendered texts and do not stay on the error stack.
#ifndef MORVEX_CORE_PARAM_MANAGER_H
#define MORVEX_CORE_PARAM_MANAGER_H

#include <stddef.h>
#include <stdint.h>

#include "core/errors/error_manager.h"
#include "core/memory/memory_manager.h"
#include "core/registry/meta_context.h"
#include "nls/boot/nls_context.h"
#include "nls/handles/language_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

// Numbers of the facility "LRM".
enum {
  LRMERR_FATAL = 4,       // fatal-error number
  LRMERR_INTERNAL = 100,  // unknown lexer request, or a bad descriptor type
  LRMERR_UNKNOWN = 101,   // unknown parameter name, or no value
  LRMERR_NOTALLOWED = 102,// value not allowed or out of range
  LRMERR_BASE = 103,      // integer with an unknown base letter
  LRMERR_NOTINT = 104,    // integer text not wholly consumed
  LRMERR_NOTBOOL = 105,   // boolean text not recognised
  LRMERR_NOMEM = 106,     // memory
  LRMERR_AMBIGUOUS = 107, // abbreviation matches more than one name
  LRMERR_NOPOS = 108,     // no descriptor for a positional value
  LRMERR_OPEN = 109,      // parameter file could not be opened (or read)
  LRMERR_SYNTAX = 110,    // text does not follow the grammar
  LRMERR_QUOTE = 111,     // quote not closed
  LRMERR_TWICE = 112,     // parameter given twice
  LRMERR_INCLUDE = 113,   // included parameter file could not be read
  LRMERR_TOOLONG = 114,   // parameter string longer than the lexer reaches
  LRMERR_NOROOM = 115,    // value longer than the caller's buffer
  LRMERR_SYNBETWEEN = 116,// syntax error between two tokens
  LRMERR_SYNFIRST = 117,  // syntax error at the first token, or a lone ","
  LRMERR_SYNEND = 118,    // syntax error at the end of the input
  LRMERR_GETVAL = 119,    // value routine failed
  LRMERR_NULLARG = 201,   // a required argument is null
  LRMERR_TYPE = 202,      // the value's type does not suit the request
  LRMERR_CYCLE = 203,     // dependency lists form a cycle
  LRMERR_NOGETVAL = 204,  // descriptor bit 0x1 without a value routine
  LRMERR_NOOCC = 205,     // no occurrence with that index and qualifier
  LRMERR_NOABBREV = 211,  // abbreviation lookup without behaviour bit 0x2
  LRMERR_ENGINE = 212,    // parser engine failed: memory, size or configuration
  LRMERR_RELEASE = 213    // the store could not be released
};

// The longest parameter string: the lexer's reading position is 16 bits.
#define LRM_MAXSTRING 65535u

// Parameter types.
enum { LRMT_BOOL = 1, LRMT_STRING = 2, LRMT_INT = 3, LRMT_FILE = 4 };

// Origins of a value.
enum {
  LRMO_STRING = 1, LRMO_FILE = 2, LRMO_ARGV = 3, LRMO_COMPUTED = 6,
  LRMO_DEFAULT = 7, LRMO_GETVAL = 8
};

// Descriptor bits (flag_lrmpd).
#define LRMPD_GETVAL 0x1u
#define LRMPD_HIDDEN 0x2u
#define LRMPD_DERIVED 0x4u
#define LRMPD_LOVCASE 0x8u
#define LRMPD_LOVNOCASE 0x10u
#define LRMPD_MULTI 0x20u

// Behaviour bits (flag_lrmbeh).
#define LRMB_CASE 0x1u
#define LRMB_ABBREV 0x2u
#define LRMB_IGNUNKNOWN 0x4u
#define LRMB_REPLACE 0x8u
#define LRMB_KEEP 0x10u
#define LRMB_MULTIADD 0x20u
#define LRMB_NOPOS 0x40u
#define LRMB_NOHELP 0x80u
#define LRMB_NOVERSION 0x100u
#define LRMB_CHECKSTR 0x200u

typedef struct lrmpctx lrmpctx;

// The caller's handle.
typedef struct lrmctx {
  lrmpctx *pcxp_lrmctx;  // the private context
} lrmctx;

// Allocation routine handed to value routines: (context, size) -> block.
typedef void *(*lrmallocfn)(void *actx, size_t size);

// A parameter descriptor; a table ends with an entry whose name is null.
typedef struct lrmpd {
  const char *name_lrmpd;   // parameter name
  uint32_t flag_lrmpd;      // LRMPD_*
  int32_t (*getval_lrmpd)(void *gvcx, const char *name, void **value, size_t *len,
                          lrmallocfn alloc, void *actx);
  void *gvcx_lrmpd;
  const char *strdflt_lrmpd;    // default of a string or file parameter
  const int32_t *intdflt_lrmpd; // default of an integer parameter
  const uint8_t *booldflt_lrmpd;// default of a boolean parameter
  int32_t (*depcomp_lrmpd)(lrmctx *ctx, void **value, size_t *len, void *dccx,
                           lrmallocfn alloc, void *actx);
  void *dccx_lrmpd;
  const int32_t *deppars_lrmpd; // indices read by depcomp_lrmpd, ended by -1
  const int32_t *range_lrmpd;   // inclusive low and high bound, or null
  const char *const *lov_lrmpd; // allowed values, ended by null
  const char *desc_lrmpd;       // help text, or null
  int16_t pos_lrmpd;            // -1 named only; 0, 1 ... position; -2 trailing
  uint8_t type_lrmpd;           // LRMT_*
  uint8_t pad1_lrmpd;
} lrmpd;

// The behaviour record.
typedef struct lrmbeh {
  const char *const *true_lrmbeh;   // words meaning true, or null
  const char *const *false_lrmbeh;  // words meaning false, or null
  int32_t (*printver_lrmbeh)(void *pvcx);
  void *pvcx_lrmbeh;
  // Translates a parameter-file name: (out status, name, length, buffer,
  // buffer size 512, out length); status 0 uses the buffer.
  void (*translate_lrmbeh)(int32_t *status, const char *name, size_t len, char *buf,
                           size_t size, size_t *outlen);
  uint32_t flag_lrmbeh;             // LRMB_*
} lrmbeh;

// User callbacks: parsed items go to the caller instead of the store.
typedef struct lrmcb {
  uint32_t (*lrmcbini)(void *cbcx, char *msg, size_t size, size_t *msglen);
  uint32_t (*lrmcbput)(void *cbcx, char *msg, size_t size, size_t *msglen,
                       const char *qual, size_t quallen, const char *key, size_t keylen,
                       const char *value, size_t valuelen, int32_t position,
                       int32_t continuation, int32_t source, const char *file,
                       size_t filelen);
  uint32_t (*lrmcbfin)(void *cbcx, char *msg, size_t size, size_t *msglen);
  uint32_t (*lrmcbter)(void *cbcx, char *msg, size_t size, size_t *msglen);
} lrmcb;

// The message routine: (context word, message text).
typedef void (*lrmmsgfn)(void *mctx, const char *text);

// Context.
lrmctx *lrmini(const lxhnd *lang, lrmmsgfn msg, void *mctx, uint32_t reserved,
               const lrmcb *cb, void *cbcx);
int32_t lrmtrm(lrmctx *ctx);
void lrmsli(lrmctx *ctx, const lxhnd *lang);
int32_t lrmcvv(lrmctx *ctx, const lrmpd *pd, const void *value, const lrmbeh *beh);
int32_t lrmt2b(lrmctx *ctx, const char *text, size_t len, uint8_t *out, const lrmbeh *beh);
int32_t lrmt2i(lrmctx *ctx, const char *text, size_t len, int32_t *out);
int32_t lrmperr(lrmctx *ctx, int32_t number, ...);

// Parsing.
int32_t lrmpst(lrmctx *ctx, const lrmbeh *beh, const lrmpd *table, const char *text);
int32_t lrmpfi(lrmctx *ctx, const lrmbeh *beh, const lrmpd *table, const char *name);
int32_t lrmckv(lrmctx *ctx, const char *name, const lrmbeh *beh, const lrmpd *table,
               const lrmpd **out);
int32_t lrmpatk(lrmctx *ctx, const lrmbeh *beh, const lrmpd *table, const char *name,
                const lrmpd **out);
int32_t lrmprh(lrmctx *ctx, const lrmpd *table, const lrmbeh *beh);

// Completion and queries. A getter finds the occurrence `index` (from 0) of
// the parameter named exactly as its descriptor names it, among those with
// the qualifier (all when it is null); a qualifier buffer of qbuflen bytes,
// when given, receives the given qualifier, else the occurrence's, else "".
// Texts that do not fit a buffer give LRMERR_NOROOM.
int32_t lrmsmv(lrmctx *ctx, const lrmbeh *beh, const lrmpd *table);
int32_t lrmgiv(lrmctx *ctx, const char *qual, char *qbuf, size_t qbuflen, const char *name,
               uint32_t index, int32_t *out);
int32_t lrmgbv(lrmctx *ctx, const char *qual, char *qbuf, size_t qbuflen, const char *name,
               uint32_t index, uint8_t *out);
int32_t lrmgsv(lrmctx *ctx, const char *qual, char *qbuf, size_t qbuflen, const char *name,
               uint32_t index, char *out, size_t outlen);
int32_t lrmgsp(lrmctx *ctx, const char *qual, char *qbuf, size_t qbuflen, const char *name,
               uint32_t index, const char **out, size_t *outlen);
int32_t lrmgps(lrmctx *ctx, const char *qual, char *qbuf, size_t qbuflen, const char *name,
               uint32_t index, int32_t *origin, char *out, size_t outlen);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_PARAM_MANAGER_H
