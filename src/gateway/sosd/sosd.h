// The gateway's thin operating-system layer: bounded string copy and append,
// stream-file wrappers, the process environment, random numbers, time texts,
// the log file listing, process control and the two format operations used
// for every trace, log and client text of the gateway (its own bounded
// formatter and one that follows the C library's rules within a size).
//
// Everything here is re-entrant except where the C library's shared state is
// used (the current GMT time text); callers copy such results at once.
#ifndef MORVEX_GATEWAY_SOSD_H
#define MORVEX_GATEWAY_SOSD_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Strings

// Copies at most n - 1 characters of src and always terminates dst within n
// bytes; the rest of the n bytes are zero-filled. Returns dst. n 0 copies
// nothing.
char *swwwsnc_StrNCpy(char *dst, const char *src, size_t n);
// Appends src to dst, where n is the size of dst's whole buffer: dst keeps at
// most n - 1 characters and is always terminated within n bytes. Returns dst.
char *swwwsnt_StrNCat(char *dst, const char *src, size_t n);
// Upper-cases s in place (ASCII letters); null allowed. Returns s.
char *swwwsu_StrUpr(char *s);
// Length of s.
size_t swwwsl_StrLen(const char *s);

// ---------------------------------------------------------------------------
// Stream files: the C library's calls with the same arguments and results.
// Modes such as "rt", "wt", "at" and "rb" are accepted (the "t" is dropped).

FILE *swwwfo_FOpen(const char *path, const char *mode);
int swwwfc_FClose(FILE *f);
int swwwff_FFlush(FILE *f);
int swwwfps_FPutS(const char *s, FILE *f);
char *swwwfgs_FGetS(char *buf, int size, FILE *f);
// The line count of a check that reads a configuration file piece by piece
// (as fgets does) and reports line numbers: a line longer than the buffer
// is read in pieces, each counted as the line it is in. Zeroed before the
// first piece.
typedef struct swwwflines {
  int32_t line;       // the line of the last piece read
  int32_t continued;  // 1: the last piece did not end its line
  int32_t nul_said;   // 1: a NUL byte of that line was reported
} swwwflines;
// Reads the next piece of f into buf: the number of its line, or 0 at the
// end of the file. *nul gets 1 when the piece is the first of its line to
// hold a NUL byte (a NUL ends the text that string calls see, not the
// line), else 0.
int32_t swwwfnl_FNextLinePiece(swwwflines *lines, char *buf, int size, FILE *f, int *nul);
size_t swwwfw_FWrite(const void *p, size_t size, size_t n, FILE *f);
// Writes one line of a configuration file that a formatter put into line (n
// is the formatter's result: the length, or negative when the text was cut
// at the buffer's end). A line break inside the text becomes a blank, so a
// value can neither end its line early nor start another, and a cut line
// still ends with its newline. 1 when every byte was written, else 0.
int swwwfwl_FWriteLine(FILE *f, char *line, int n);
size_t swwwfr_FRead(void *p, size_t size, size_t n, FILE *f);
int swwwfeof_FEof(FILE *f);
// Size in bytes the file system reports for path; -1 when it cannot be read.
long swwwfs_FileSize(const char *path);

// Replacing a file atomically: swwwftc_TempCreate opens a new, empty file
// beside path (same directory, a unique name written into tmpname of
// tmpsize bytes) for writing, readable and writable by the owner only, or
// with the mode of the existing file at path when there is one. After the
// text is written, swwwftk_TempKeep flushes it to disk, closes it and renames
// it over path: 1 on success. swwwftd_TempDiscard closes and removes it.
// Until the rename, path is untouched.
FILE *swwwftc_TempCreate(const char *path, char *tmpname, size_t tmpsize);
int swwwftk_TempKeep(FILE *f, const char *tmpname, const char *path);
void swwwftd_TempDiscard(FILE *f, const char *tmpname);

// Test hook: the n-th write or put-string call from now on (1 = the next
// one) fails, once. 0 switches the hook off.
void swwwffail_FailWriteAt(uint32_t n);

// ---------------------------------------------------------------------------
// Environment, random numbers and processes

// The process environment value of name, null when unset.
const char *swwwge_GetEnv(const char *name);
// Adds "name=value" (a null value as the empty text, formatted within 2048
// bytes) to the process environment, which keeps the heap copy. Returns the
// result of putenv.
int swwwpe_PutEnv(const char *name, const char *value);
// The environment array a CGI front end stores at start-up; null until set.
void swwwse_SetEnvironment(char **env);
char **swwwge_GetEnvironment(void);

void swwwsr_SRand(unsigned int seed);
int swwwr_Rand(void);
// Seeds the generator with the current time in seconds.
void swwwir_InitRand(void);
// A number for names that must not repeat (stored document names): 62
// bits from the kernel's random source, so that threads and processes
// started in the same second draw different numbers; never negative.
int64_t swwwun_UniqueNumber(void);
int swwwcpi_CurrentProcessId(void);
// Sends SIGTERM to pid; returns 1.
int swwwtp_TerminateProcess(int pid);
// Nothing to do on this platform (the standard streams need no mode change).
void swwwssm_SetStreamModes(void);
// 1 when the peer of the descriptor fd (a socket or the read end of a pipe)
// is known to be gone without waiting: it hung up, reset or closed its end,
// or fd is not an open descriptor; 0 when nothing says so. Reads nothing.
int swwwdpg_DescriptorPeerGone(int fd);

// ---------------------------------------------------------------------------
// Time texts

// The C library's fixed-format text of the current UTC time followed by a
// newline ("Thu Dec  3 08:05:09 2026\n"), in storage the library owns.
const char *swwwctg_CurrentTimeGMT(void);
// tm as an HTTP date "Thu, 3 Dec 2026 08:05:09 GMT" into buf of size bytes;
// 1, or 0 when buf is null or the time text lacks a field.
int swwwtgi_TimeGMTInternal(const struct tm *tm, char *buf, size_t size);
// t in local time as "3/Dec/2026:08:05:09"; 1, or 0 as above.
int swwwtli_TimeLocalInternal(time_t t, char *buf, size_t size);
// The current local time in that form; 0 when buf is null.
int swwwctl_CurrentTimeLocal(char *buf, size_t size);

// ---------------------------------------------------------------------------
// Log file listing

// The names (without directory) of the files prefix*.log, as a null-
// terminated heap array of heap copies with room for five more entries; an
// empty array when nothing matches. Free with swwwlff_FreeFileList.
char **swwwlf_ListFiles(const char *prefix);
void swwwlff_FreeFileList(char **list);

// ---------------------------------------------------------------------------
// Formatting

// The gateway's own bounded formatter over an argument list: flags "-", "+",
// " ", "#", "0"; width and precision as digits or "*"; length "h" (16-bit)
// and "l" (long); conversions d i u o x X p c s n and "%%"; an unknown
// conversion character is copied. Stores at most size - 1 characters and a
// terminator; returns the length of the text, or -1 when it did not fit.
int swwwuivsnp_InternalVSNPrintf(char *buf, size_t size, const char *fmt, va_list args)
    __attribute__((format(printf, 3, 0)));
// The gateway's formatter over its own arguments.
int swwwusnp_SNPrintf(char *buf, size_t size, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
// The C library's formatting rules within size bytes; the length, or -1 when
// the text was cut.
int swwwuisnp_InternalSNPrintf(char *buf, size_t size, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_SOSD_H
