// The statement lexer: reads the text of a SQL statement or of a block on
// the client, without the server, and tells its caller what kind of
// statement it is (from the first keyword) and which placeholders it holds,
// each with its name or number and the indicator variable that follows it.
// The deferred parse builds its bind records from these reports; the
// statement-type calls use the classification alone.
#ifndef MORVEX_TWOTASK_DEFERRED_STATEMENT_LEXER_H
#define MORVEX_TWOTASK_DEFERRED_STATEMENT_LEXER_H

#include <stdint.h>

#include "nls/boot/nls_context.h"
#include "nls/handles/language_handle.h"
#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// One row of the keyword table; the table ends with a row of length 0.
typedef struct kpuktbe {
  char kpuktbkw[12];   // keyword, NUL-padded
  int32_t kpuktblen;   // its length
  int32_t kpuktbtyp;   // statement type
  int32_t kpuktbcls;   // KPUKTB_* class bits
} kpuktbe;

extern const kpuktbe kpuktb[];

// Class bits of a keyword.
enum {
  KPUKTB_NOSCAN = 0x1,  // definition statements and EXPLAIN: no placeholders are looked for
  KPUKTB_BLOCK = 0x2,   // a block of the procedural language
};

// Statement types the table gives.
enum {
  KPUSCN_SELECT = 1,
  KPUSCN_UPDATE = 2,
  KPUSCN_DELETE = 3,
  KPUSCN_INSERT = 4,
  KPUSCN_CREATE = 5,
  KPUSCN_DROP = 6,
  KPUSCN_ALTER = 7,
  KPUSCN_BEGIN = 8,
  KPUSCN_DECLARE = 9,
  KPUSCN_EXPLAIN = 14,
  KPUSCN_RETURNING = 15,
};

// Token classes.
enum {
  KPUSCN_T_MARKER = 10,  // ':' or '&'
  KPUSCN_T_QUOTED = 11,  // "identifier", without its quotes
  KPUSCN_T_WORD = 12,    // a word, upper-cased
  KPUSCN_T_NUMBER = 13,  // a whole number right after a bind marker
  KPUSCN_T_OTHER = 14,   // any other character, a string literal, another number
};

// Errors of the lexer.
enum {
  KPUSCN_E_LONG = 972,      // a word, quoted identifier or placeholder name too long
  KPUSCN_E_NOQUOTE = 1740,  // a double quote without its closing quote
  KPUSCN_E_EMPTY = 1741,    // an empty quoted identifier
  KPUSCN_E_LITERAL = 1756,  // a string literal without its closing quote
};

// Bit of the RETURNING flag word.
#define KPUSCN_RETURNING 0x1u

// Longest name a placeholder report carries, and the limits of the work
// buffers.
#define KPUSCN_NAME_MAX 31
#define KPUSCN_QUOTED_MAX 128

// A placeholder report: (block flag, name, name length, number or -1 for a
// named placeholder, indicator name or null, its length or -1, its number
// or -1, the caller's state). The lexer does not look at the answer.
typedef int32_t (*kpuscncb)(int32_t block, const char *name, int32_t namel, int32_t number,
                            const char *ind, int32_t indl, int32_t indnum, void *state);

// Lexes text of length bytes in the character set of lang: 0 or an error
// above. *type (when the first token of significance is a word) receives
// the statement type (0 for a word not in the table); otherwise it keeps
// the caller's value. With flags given, bit KPUSCN_RETURNING is set when
// the statement has the word RETURN or RETURNING.
int32_t kpuscn0(const char *text, int32_t length, kpuscncb callback, void *state, int32_t *type,
                lxglo *glo, const lxhnd *lang, uint32_t *flags);
// The same over the connection's globalization context and current
// language; a length of 0 answers 0 and touches nothing. The result is
// recorded in the host's status record. The answers for the last texts the
// calling thread lexed are kept and replayed (kpuscn0_memo).
int32_t kpuscn(hstdef *hst, const char *text, int32_t length, kpuscncb callback, void *state,
               int32_t *type);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// kpuscn0 with every character of a multi-byte set stepped through the
// cursor's services, ASCII ones too: what the ASCII shortcut must answer
// alike (for tests).
int32_t kpuscn0_stepwise(const char *text, int32_t length, kpuscncb callback, void *state,
                         int32_t *type, lxglo *glo, const lxhnd *lang, uint32_t *flags);
// kpuscn0 without the RETURNING flag, answered from the calling thread's
// memo when it holds the text under the same set and handle tables, and
// kept there when the lexer answers it whole: what the host form runs.
int32_t kpuscn0_memo(const char *text, int32_t length, kpuscncb callback, void *state,
                     int32_t *type, lxglo *glo, const lxhnd *lang);
#endif
#endif  // MORVEX_TWOTASK_DEFERRED_STATEMENT_LEXER_H
