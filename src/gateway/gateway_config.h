// The gateway configuration file: the gateway's own settings and its
// database access descriptors (DADs), one text file named by the process
// variable GQ_GATEWAY_CFG. Init reads it once per template context; the
// administration pages rewrite it and read it again.
//
// File format: a line beginning with ";" is a comment; "[GQGATEWAY]" starts
// the gateway section and "[DAD_name]" a DAD section (both in any case);
// other bracketed sections and lines before the first section are ignored;
// any other line is "key = value" (the "=" may be left out).
#ifndef MORVEX_GATEWAY_CONFIG_H
#define MORVEX_GATEWAY_CONFIG_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

struct wwwctx;

// The keys of a DAD record, in the order of the record and of the file.
enum wwwdadkey {
  WWWDAD_NAME = 0,         // from the section header, not a key line
  WWWDAD_CONNECT_STRING,   // appended as "@" and this text to the logon text
  WWWDAD_PASSWORD,         // database password of the DAD
  WWWDAD_USERNAME,         // database user; unset user or password: Basic credentials
  WWWDAD_DEFAULT_PAGE,     // procedure called when the URL names none
  WWWDAD_DOCUMENT_TABLE,   // table of uploaded documents (default hpz_document)
  WWWDAD_DOCUMENT_PATH,    // path word that marks document downloads
  WWWDAD_DOCUMENT_PROC,    // procedure serving a download (default hpz_testdoc.process_download)
  WWWDAD_NAME_PREFIX,      // put in front of a Basic user name to form the database user
  WWWDAD_ALWAYS_DESCRIBE,  // "yes" (any case): describe before the first attempt
  WWWDAD_AFTER_PROC,       // procedure called after the requested one
  WWWDAD_BEFORE_PROC,      // procedure called before the requested one
  WWWDAD_REUSE,            // "Yes" (exactly): keep the connection between requests
  WWWDAD_CONNMAX,          // maximum connections of the DAD in pagegate
  WWWDAD_NKEYS
};

// Key names of a DAD record, indexed by wwwdadkey.
extern const char *const wwwsnames[WWWDAD_NKEYS];

// One DAD: heap texts, null when unset.
typedef struct wwwdad {
  char *values[WWWDAD_NKEYS];
  // "allowed_procedures": the gateway's own packages and the procedures of
  // the schema sys that a URL may still call, comma-separated (names as a
  // URL gives them, without regard to case, a package name standing for all
  // of its procedures). Not one of the administration form's keys: a form
  // save keeps it.
  char *allowed;
} wwwdad;

// The key name of wwwdad's allowed list in the file.
#define WWWDAD_ALLOWED_KEY "allowed_procedures"

// Growth of the DAD array, in records.
#define WWWCFG_DAD_STEP 100

// The most threads pagegate keeps of one kind: dispatchers, file threads,
// and the SQL threads of one DAD (its connmax). Each holds a stack and its
// buffers; a count beyond this is a mistake that would take the machine's
// memory, not a setting.
#define WWW_THREADS_LIMIT 10000

// The parsed gateway configuration file; every text is a heap copy owned by
// the record, null when unset.
typedef struct wwwcfgstate {
  char *debugModules;    // modules whose trace lines are written, or "all"
  char *defaultDAD;      // DAD used when the URL names none
  wwwdad *dads;          // the DAD records
  int32_t lastdad;       // index of the last record in use, -1 when none
  int32_t dadcap;        // capacity of dads, in records
  char *timingsTable;    // table of timing records; unset = no timing
  char *timingsModules;  // timed modules, or "all"
  char *administrators;  // who may use the administration pages
  char *adminPath;       // URL path that selects the administration pages
  char *tokpos;          // tokenizer position used while reading
} wwwcfgstate;

// Reads the file named by GQ_GATEWAY_CFG into an empty record: 1 = read,
// 0 = the file could not be opened.
int wwwsrgc_ReadGatewayCfg(wwwcfgstate *cfg);
// Rewrites the file from the record: 1 = written, 0 = not written (fewer
// than two DAD records, or the file could not be written). The file is
// replaced at once or not at all.
int wwwswgc_WriteGatewayCfg(const wwwcfgstate *cfg);
// Frees every text, the DAD array and the record itself.
void wwwsfcs_FreeConfigState(wwwcfgstate *cfg);
// 1 when timingsModules contains module or equals "all" (any case).
int wwwsit_IsTimed(struct wwwctx *ctx, const char *module);
// A new heap copy of text without leading and trailing blanks, tabs,
// carriage returns and line feeds; text is freed. Null in, null out.
char *wwwssw_StripWhitespace(char *text);

// Reading and writing a record with the file's path given, for the two
// entry points above and for tests.
int wwwsrgf_ReadGatewayFile(wwwcfgstate *cfg, const char *path);
int wwwswgf_WriteGatewayFile(const wwwcfgstate *cfg, const char *path);
// Says on out, as "<program>: <path> line <n>: ...", every line of the
// gateway file at path that the reader ignores (lines outside the sections,
// other sections, unknown keys, keys without a value) and a file without
// any DAD; *dads (when not null) gets the number of DAD sections. For the
// listener (listener 1), 0 when a DAD's connmax is not valid (below) and it
// must not start; else 1 (also for a file that cannot be
// opened: the reader says so).
int wwwsccg_CheckGatewayFile(const char *path, const char *program, FILE *out, int listener,
                             int32_t *dads);
// 1 when value is a DAD's connmax as pagegate takes it: a whole number from
// 1 to WWW_THREADS_LIMIT, written with digits only; else 0. The start-up
// check and the administration page's form both ask it.
int wwwsvcm_ValidConnMax(const char *value);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_CONFIG_H
