// What the toolkit needs of its surroundings: the start and stop of the
// network library on behalf of a program that uses the toolkit (the
// security handle of the handle call interface calls these when it is made
// and destroyed), and the time and date conversions of certificate validity
// and of the security server's date texts.
//
// Times are seconds since 1970-01-01 00:00 UTC in 32 unsigned bits, as the
// toolkit's records hold them; every conversion goes through 64-bit
// arithmetic and the reentrant C library calls, never a narrower time_t.
#ifndef MORVEX_NETWORK_TOOLKIT_TOOLKIT_SYSTEM_H
#define MORVEX_NETWORK_TOOLKIT_TOOLKIT_SYSTEM_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "core/registry/meta_context.h"
#include "datatypes/dates/date_type.h"
#include "network/toolkit/common/toolkit.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- Start and stop (toolkit_start.cpp) ---

// The network start's flag bits: parameter errors do not fail it, the
// system parameter file is read, trace and log are opened, a banner goes
// into them.
#define NZUEX_START_MASK 0x169u
// The version handed to the network start.
#define NZUEX_VERSION 0x02005000u
// The message facilities registered for the toolkit's programs.
#define NZUEX_FAC_NETWORK 4
#define NZUEX_FAC_TOOLKIT 36

// Starts the network library for the program: the product registry into
// *registry, the network global context into *gd, the message facilities,
// and a standard error stream into *first and a standard output stream
// into *second when their locations are given. A failure is handed to the
// registry's failure operation with -1 (which ends a program that is not
// inside a registry call).
void nzuexs1_start(const char *progname, lslmc **registry, nlstdgd **gd, nldsh **first,
                   nldsh **second, uint32_t flags);
// Destroys the second and then the first stream when their locations are
// given, stops the network global context and clears every location; the
// registry is left running.
void nzuexs0_stop(lslmc **registry, nlstdgd **gd, nldsh **first, nldsh **second);
// nzuexs1_start, then a toolkit context with the file storage method, the
// system allocator and tracing at level 3 through nzutrcb; its status.
nzerror nzuexi1_init_return(const char *progname, lslmc **registry, nlstdgd **gd, nldsh **first,
                            nldsh **second, nzctx **out, uint32_t flags);
// As nzuexi1_init_return; when the toolkit does not start and a first
// stream was asked for, "ZEL-<status>" and a line end go to standard
// output and the registry's failure operation is called with -1, whose
// result is returned. 0 on success.
int32_t nzuexid_initdl(const char *progname, lslmc **registry, nlstdgd **gd, nldsh **first,
                       nldsh **second, nzctx **out, uint32_t flags);
// Ends the toolkit context, then nzuexs0_stop.
void nzuexdd_deinitdl(lslmc **registry, nlstdgd **gd, nldsh **first, nldsh **second,
                      nzctx **ctx);

// --- Time and dates (time_routines.cpp) ---

// Room of the date-text form "%02d-%02d-%04d %02d:%02d:%02d" (day, month,
// year, hour, minute, second) and its terminator.
#define NZUTM_TEXT_SIZE 20u
// Room of nzutmdts_dat_tostr's "dd-mm-yy hh:mi:ss" and its terminator.
#define NZUTM_DTS_SIZE 18u
// Kinds of snzutmts_tostr.
enum { NZUTM_LOCAL = 0, NZUTM_GMT = 1 };

// The seconds from today to a date written month/day/year with slashes, in
// whole days: 28750 for any other text, a date not after today or one too
// far for 32 bits.
nzerror nzutmtts_tsecs(nzctx *ctx, const nzstring *date, uint32_t *seconds);
// Today's date from the date layer.
nzerror nzutmcdg_curdate_get(nzctx *ctx, ldxg *date);
// When a lies d whole days after b, d * 86400 into *seconds; else nothing.
void nzutmlxs_ldxsec(ldxx *dctx, const ldxg *a, const ldxg *b, uint32_t *seconds);
// The date layer's error callback: back to the caller's recovery point
// with the status.
void nzutmldxs_errf(ldxx *dctx, int32_t status);
// The date as "dd-mm-yy hh:mi:ss" into text (size bytes).
nzerror nzutmdts_dat_tostr(nzctx *ctx, const ldxg *date, char *text, size_t size);
// Now as a GMT date text.
nzerror nzutmgmt_gmt(nzctx *ctx, char *text, size_t size);
// The seconds as a date text in local time (kind 0) or GMT (kind 1); any
// other kind gives 28750 with the zero date written.
nzerror snzutmts_tostr(nzctx *ctx, const uint32_t *seconds, char *text, size_t size, uint32_t kind);
nzerror snzutml_local(nzctx *ctx, uint32_t seconds, ldxg *date);
nzerror snzutmg_gmt(nzctx *ctx, uint32_t seconds, ldxg *date);
// A broken-down time as a date record (zeroed first).
void snzutmcg_ctldxg(nzctx *ctx, const struct tm *tm, ldxg *date);
// The local time of the record as seconds: 28750 for a missing record or a
// time 32 bits cannot hold.
nzerror snzutmcs_cts(nzctx *ctx, const ldxg *date, uint32_t *seconds);

// --- Clock and file names (clock_and_names.cpp) ---

// The current time as seconds since 1970-01-01 00:00 UTC and, when
// microseconds is given, the microseconds past that second. A clock that
// fails gives 28750 with both set to 0.
nzerror snzdgmt_time(nzctx *ctx, uint32_t *seconds, uint32_t *microseconds);
// A new block holding the directory, "/", the name and a NUL. The block is
// directory length + name length + 5 bytes (zero-filled past the NUL), and
// out's length reports that block size, not the text's: callers that need
// the text's length take it from the NUL.
nzerror snzdafn_assemble_filename(nzctx *ctx, const nzstring *directory, const nzstring *name,
                                  nzstring *out);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_TOOLKIT_SYSTEM_H
