// The listener configuration file: pagegate's own settings ([SERVER]), the
// directory mappings from URL paths to directories ([DirMaps]) and the MIME
// types with their extensions ([MimeTypes]). The listener reads it at
// start-up and at a settings switch; the administration pages of the
// gateway core read and rewrite it, so it belongs to the core.
#ifndef MORVEX_GATEWAY_LISTENER_CONFIG_H
#define MORVEX_GATEWAY_LISTENER_CONFIG_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct wwwldirmap {
  char *physical;  // ends in "/"
  char *virt;      // begins and ends in "/"
  int32_t vlen;
} wwwldirmap;

typedef struct wwwlcfg {
  char *homepage;
  char *defmime;
  char *onlyclient;
  char *serverport;
  char **mimetypes;
  char **mimeexts;
  int32_t nmime;
  int32_t mimecap;
  wwwldirmap *dirmaps;
  int32_t ndirmaps;
  int32_t dirmapcap;
  char *loglevtext;
  char *filethrtext;
  char *dispthrtext;
  int32_t loglevel;
  int32_t filethreads;
  int32_t dispthreads;
  char *filecachetext;
  int32_t filecache;
  // Limits on what a client may make the listener wait for or hold.
  char *readtimeouttext;
  int32_t readtimeout;  // seconds a client may keep a dispatcher waiting
  char *maxbodytext;
  int64_t maxbody;      // largest request body, bytes
} wwwlcfg;

#define WWWL_MIME_STEP 100
#define WWWL_DIRMAP_STEP 100
#define WWWL_DEFAULT_READ_TIMEOUT 10
#define WWWL_DEFAULT_MAX_BODY_KB 1024

int wwwlcrs_ReadServerCfg(wwwlcfg *cfg, const char *path);
// Says on out, as "<program>: <path> line <n>: ...", every line of the file
// at path that the reader does not take as written: lines it ignores, and
// numbers and level names it reads otherwise than written (they are still
// read so). 0 when a setting whose reading is ours alone (ReadTimeout,
// MaxBodySize) is not a whole number above 0, and the listener must not
// start; else 1 (also for a file that cannot be opened: the reader says so).
int wwwlccs_CheckServerCfg(const char *path, const char *program, FILE *out);
// What the check makes of a [SERVER] setting's value.
enum wwwlverdict {
  WWWL_VALUE_TAKEN = 0,    // read as written (an empty value: unset)
  WWWL_VALUE_READ = 1,     // read otherwise than written; the listener starts
  WWWL_VALUE_REFUSED = 2,  // the listener does not start with it
};
// Checks value as the [SERVER] setting key (a key name as the reader
// matches it). Unless it is taken as written, why (size bytes) gets what is
// wrong, "KEY = VALUE is not ...", and reading (readsize bytes) how the
// listener reads it when it still starts. The start-up check and the
// administration page's form both ask it, so that the page never saves a
// value the listener would not take as written.
int32_t wwwlcsv_CheckServerValue(const char *key, const char *value, char *why, size_t size,
                                 char *reading, size_t readsize);
int wwwlcws_WriteServerCfg(const wwwlcfg *cfg, const char *path);
void wwwlcfc_FreeContext(wwwlcfg *cfg);
int32_t wwwlcll_LogLevel(const char *name);
char *wwwlcpt_PathTranslated(const wwwlcfg *cfg, const char *urlpath);
const char *wwwlcemt_Ext2MimeType(const wwwlcfg *cfg, const char *ext);
int wwwlcivm_IsValidMimeType(const wwwlcfg *cfg, const char *type);
// Appends a MIME type with its extension list, or a directory mapping, as
// given (copies); 1, or 0 when memory runs out (the record is unchanged).
int wwwlcamt_AddMimeType(wwwlcfg *cfg, const char *type, const char *exts);
int wwwlcadm_AddDirMap(wwwlcfg *cfg, const char *physical, const char *virt);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_LISTENER_CONFIG_H
