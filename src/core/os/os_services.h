// Operating-system services of the core runtime: environment variables, the
// installation home and instance identifier, file-name expansion and
// normalisation, the search path for relative names, host, user, clock and
// processor information, scratch buffers and descriptions of operating-system
// errors.
//
// Every operation that can fail reports through the operating-system error
// record `slerc`; none of them pushes on the lightweight error stack. The
// caches of home, identifier, search path and system name are process-wide,
// filled on first use, never refreshed and not guarded against threads.
#ifndef MORVEX_CORE_OS_SERVICES_H
#define MORVEX_CORE_OS_SERVICES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Operating-system error record. Most operations clear all of it on entry
// and fill it on failure; callers read slercoer, slercerrno and slercose.
typedef struct slerc {
  int32_t slercoer;       // error number of this layer; 0 = success
  int32_t slercerrno;     // the C library's errno at the failure, where one applies
  uint32_t slercose[3];   // extra information (sizes, signal numbers)
  int32_t slercnparms;    // number of parameters (not set by these services)
  uint32_t slercparms;    // parameter word (not set by these services)
} slerc;

// Error numbers placed in slercoer.
enum {
  SLERC_NO_SID = 7200,           // TUMBIX_SID not set
  SLERC_NO_HOME = 7201,          // TUMBIX_HOME not set
  SLERC_BAD_EXPAND_ARGS = 7202,  // null input or output, input length 0, output size 0
  SLERC_VARNAME_LONG = 7203,     // "$" variable name longer than 30 characters
  SLERC_EXPAND_OVERFLOW = 7204,  // expansion does not fit (slercose[0] = output size)
  SLERC_CLOCK_DATE = 7206,       // local date and time unreadable (errno)
  SLERC_CPU_TIME = 7210,         // resource usage unreadable (errno)
  SLERC_CLOCK_CS = 7211,         // wall clock unreadable (errno)
  SLERC_UNAME = 7214,            // system name unreadable (errno)
  SLERC_VAR_UNSET = 7217,        // variable of a "$" reference not set
  SLERC_NAME_PARENT = 7345,      // database file name contains ".."
  SLERC_NAME_LONG = 7346,        // joined name too long (needed, output size, 512)
  SLERC_FULLNAME_LONG = 7411,    // full file name does not fit
  SLERC_PATH_NOMEM = 7415,       // no memory for the search-path list (errno)
  SLERC_PATH_FOUND_LONG = 7416,  // found name does not fit (size, found length)
  SLERC_ENV_BAD = 21100,         // bad arguments, empty value, indirection too deep
  SLERC_ENV_LONG = 21101,        // name longer than 31 or value longer than buffer
};

// Description of an operating-system error, filled by the slos routines.
typedef struct slos {
  int32_t category_slos;       // category; -1 for an internal error
  char opname_slos[33];        // failing operation, NUL-terminated
  char location_slos[13];      // where it failed, NUL-terminated
  char otherinfo_slos[161];    // free text, NUL-terminated
  int32_t depinfo_slos;        // the operating-system error number
} slos;

// slctbev flag: the value names another variable, followed until unset.
#define SLCTBEV_INDIRECT 0x1u

// The text of an operating-system error record into buf: "Linux Error: N:
// " and the system's text for the error number, then "Additional
// information: N" for each non-zero extra word, lines separated by
// newlines. Returns the characters before the NUL.
int32_t slcgems(const slerc* rec, char* buf, size_t size);

// Environment, home and names.

// Copies the value of the variable named by the first namelen characters of
// name into buf (no NUL). Returns the count, -1 when unset, -2 on error.
ptrdiff_t slctbev(slerc* err, const char* name, size_t namelen, char* buf,
                  size_t bufsize, uint32_t flags);
// TUMBIX_HOME and TUMBIX_SID, cached; null with 7201 / 7200 when unset.
// The cached value is NUL-terminated; *len is its length (0 on failure).
// An unset TUMBIX_HOME gives the installed home (slhomedef) when this copy
// of the library holds one; that answer is not cached, so a variable set
// later still wins.
const char* sslhome(slerc* err, size_t* len);
const char* sslsid(slerc* err, size_t* len);
// The installation home for a lookup that reads it afresh: TUMBIX_HOME as
// slctbev copies it, or when the variable is unset the installed home.
// Returns the count (no NUL), -1 when there is neither, -2 on error.
ptrdiff_t slctbhome(slerc* err, char* buf, size_t bufsize);

// The installed home. A build leaves the slot holding only its mark, so
// programs in the build tree must be told their home; installing writes
// the installed home's path after the mark, NUL-padded to the end of the
// slot, into the installed copies of the libraries and of the programs
// linked with the static one. The mark is how the installer finds the slot.
#define SLHOME_MARK "MORVEX-INSTALLED-HOME:"
#define SLHOME_SLOT_SIZE 1024u
#define SLHOME_PATH_OFFSET (sizeof SLHOME_MARK - 1u)
extern char slhomeslot[SLHOME_SLOT_SIZE];
// The installed home, NUL-terminated; null when the slot holds none.
const char* slhomedef(void);
// Expands "?", "@", "$name", "${name}" and backslash escapes in a name, then
// looks a relative result up along TUMBIX_PATH. The result is NUL-terminated;
// *outlen (also returned) is its length, 0 on failure.
size_t sltln(slerc* err, const char* in, size_t inlen, char* out, size_t outsize,
             size_t* outlen);
// Expands and normalises a database file name (relative names go below
// "?/dbs"). *outlen (also returned) is its length, 0 on failure.
size_t slnrm(slerc* err, const char* in, size_t inlen, char* out, size_t outsize,
             size_t* outlen);
// Replaces the relative NUL-terminated name (buffer of size bytes) in place by
// the first existing file of that name in the directories of varname.
void sslpath(slerc* err, const char* varname, char* name, size_t size, size_t* outlen);
void sslpath2(slerc* err, const char* varname, char* name, size_t size, size_t* outlen);
// Builds dir ["/"] name ["." ext] into out, NUL-terminated; returns its
// length, 0 with 7411 when it does not fit. spare is ignored.
size_t slgfn(slerc* err, const char* dir, const char* name, const char* ext,
             const void* spare, char* out, size_t outsize);

// Host, user, clock and processor.

int32_t slgunm(slerc* err);
size_t slghst(slerc* err, char* buf, size_t size);
size_t slgsds(int32_t type, char* buf, size_t size);
// out: year, month 1-12, day, hour, minute, second, milliseconds, 0.
void slgtd(slerc* err, uint16_t out[8]);
uint32_t slgcs(slerc* err);
uint32_t slcpu(slerc* err);
uint32_t slcpuc(slerc* err);
// Reporting callback handed the record's error number.
typedef int32_t (*slgeifn)(void* ctx, int32_t errnum, int32_t none);
int32_t slgei(slerc* err, slgeifn fn, void* ctx);
void slseti(slerc* err);

// Memory and small services.

// Callback given a scratch buffer of at least the requested size.
typedef int32_t (*slmaacbfn)(void* ctx, void* buffer);
// Returns the callback's result; -1 without calling it when no memory can be
// had for a buffer larger than SLMAACB_FRAME_SIZE.
int32_t slmaacb(slmaacbfn fn, void* ctx, size_t size);
int32_t smxaacb(slmaacbfn fn, void* ctx, size_t size);
#define SLMAACB_FRAME_SIZE 1020
void* slcswap(void* a, void* b, size_t n);
__attribute__((noreturn)) void slcexit(int32_t status);
size_t slmmstmsr(void);

// Operating-system error descriptions.

int32_t slosDep2Mesg(int32_t errnum, char* buf, size_t size);
void slosDep2String(int32_t errnum, char* buf, size_t size);
void slosFillErr(slos* rec, int32_t category, int32_t depinfo, const char* opname,
                 const char* location);
void slosFillInt(slos* rec, const char* location);
void slosOtherInfo(slos* rec, const char* text);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_OS_SERVICES_H
