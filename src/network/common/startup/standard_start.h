// The standard start and stop of the network library. The start fills the
// common services of the global context in a fixed order (process error
// record, message context, error stack, date text, host data table,
// parameter table, trace, log, banner) and reports one error at the end;
// the stop releases them when the last reference goes. While started, the
// parameter table, the log and the trace can be replaced; a replacement
// that fails keeps what was in force.
//
// Every start, and every nlstdini, is matched by one nlstdstp (or nlstdtrm,
// which only counts). A second start only adds a reference: what the first
// one configured stays in force. Starts and stops hold the global context's
// lock (nlstdlock), so threads may start and stop at once.
#ifndef MORVEX_NETWORK_COMMON_STANDARD_START_H
#define MORVEX_NETWORK_COMMON_STANDARD_START_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/common/diag/diag_streams.h"
#include "network/common/errors/error_record.h"
#include "network/common/files/file_names.h"

#ifdef __cplusplus
extern "C" {
#endif

// Room of every returned name: 256 characters and a terminator.
#define NLSTD_NAMESIZE 257u
// Room of the process registration name handed to trace collection.
#define NLSTD_REGIDSIZE 10u

// Bits of mask_nlstdatt.
enum {
  NLSTD_PARAMOK = 0x001,    // parameter-source errors do not fail the start
  NLSTD_ARGV = 0x004,       // load the command-line texts
  NLSTD_SYSFILE = 0x008,    // load the system parameter file
  NLSTD_LOCFILE = 0x010,    // load the local parameter file
  NLSTD_TRACE = 0x020,      // open or alter the trace
  NLSTD_LOG = 0x040,        // open or alter the log
  NLSTD_NOLOGTEST = 0x080,  // do not test-open a new log file for appending
  NLSTD_BANNER = 0x100,     // banner into a new log and a new trace
  NLSTD_MSGOK = 0x200,      // a message-context error does not fail the start
  NLSTD_TRACEOK = 0x400,    // trace errors (but 512 and 513) do not fail the start
  NLSTD_NOTTY = 0x800,      // a file-name parameter "tty" is ignored (servers)
};

// The server start's mask.
#define NLSTD_SERVER_MASK 0xEE9u

// Status values of the source and log fields.
enum { NLSTD_USED = 0, NLSTD_FAILED = 1, NLSTD_UNUSED = 2 };

// Key slots.
enum {
  NLSTD_KEY_FILE = 0,
  NLSTD_KEY_DIR = 1,
  NLSTD_KEY_UNIQUE = 2,
  NLSTD_KEY_LEVEL = 3,      // trace
  NLSTD_KEY_ONOFF = 3,      // log
  NLSTD_KEY_MASK = 4,       // trace
  NLSTD_KEY_FUNCS = 5,      // trace
  NLSTD_TRCKEYS = 6,
  NLSTD_LOGKEYS = 4,
};

// Codes of facility 1.
enum {
  NLSTD_ERR_HOSTDATA = 601,  // the host data table cannot be built (out of memory)
  NLSTD_ERR_LOGAPPEND = 278, // the new log file cannot be opened for appending
  NLSTD_MSG_LOGFILE = 279,   // log text: the log file in use
  NLSTD_ERR_LOG = 280,       // the log stream cannot be created
  NLSTD_MSG_SYSFILE = 459,   // log text: the system parameter file used
  NLSTD_MSG_LOCFILE = 460,   // log text: the local parameter file used
  NLSTD_MSG_IFILE = 461,     // log text: the included parameter file used
  NLSTD_ERR_PARAM = 462,     // a parameter source failed
  NLSTD_ERR_TRACE = 511,     // the trace cannot be opened or altered
  NLSTD_ERR_COLL512 = 512,   // trace collection cannot start
  NLSTD_ERR_COLL513 = 513,
  NLSTD_ERR_DATE = 801,      // the date text service cannot start
};

// The attribute record of the standard start. The caller owns it,
// zero-fills it and sets what it needs; the start writes back the status
// and name fields.
typedef struct nlstdatt {
  uint32_t mask_nlstdatt;
  int32_t argvstatus_nlstdatt;   // NLSTD_USED, NLSTD_FAILED or NLSTD_UNUSED
  int32_t locstatus_nlstdatt;
  int32_t sysstatus_nlstdatt;
  int32_t logstatus_nlstdatt;    // NLSTD_USED: the configured log is in place; else NLSTD_UNUSED
  int32_t argc_nlstdatt;
  const char *const *argv_nlstdatt;  // "key=value" texts
  uint32_t syspsiz_nlstdatt;
  uint32_t locpsiz_nlstdatt;
  uint32_t argpsiz_nlstdatt;
  uint32_t trcsiz_nlstdatt;
  uint32_t logsiz_nlstdatt;
  uint32_t progvers_nlstdatt;    // banner: version (see nlbamsg)
  uint32_t progstat_nlstdatt;    // banner: release status index
  const char *progname_nlstdatt; // banner: program name
  uint32_t progsiz_nlstdatt;
  const char *trcparms_nlstdatt[NLSTD_TRCKEYS];  // trace keys; null: not used
  const char *logparms_nlstdatt[NLSTD_LOGKEYS];  // log keys; null: not used
  nlfn syspdesc_nlstdatt;
  nlfn locpdesc_nlstdatt;
  nlfn trcdesc_nlstdatt;
  nlfn logdesc_nlstdatt;
  char syspbuf_nlstdatt[NLSTD_NAMESIZE];  // system file read
  char locpbuf_nlstdatt[NLSTD_NAMESIZE];  // local file read
  char argpbuf_nlstdatt[NLSTD_NAMESIZE];  // file included at the first level
  char trcbuf_nlstdatt[NLSTD_NAMESIZE];   // trace stream
  char logbuf_nlstdatt[NLSTD_NAMESIZE];   // log stream
  char procregid_nlstdatt[NLSTD_REGIDSIZE];
  uint32_t threadsafe_nlstdatt;  // 1: thread-safe global
} nlstdatt;

// The report of one start or alter call: what each step did, so that one
// error is reported at the end. On the caller's stack, zero-filled.
typedef struct nlstdrep {
  int32_t msgstatus_nlstdrep;
  int32_t parstatus_nlstdrep;
  int32_t logstatus_nlstdrep;
  int32_t trcstatus_nlstdrep;
  uint32_t syslen_nlstdrep;
  uint32_t loclen_nlstdrep;
  uint32_t ifilen_nlstdrep;
  uint32_t trclen_nlstdrep;
  uint32_t loglen_nlstdrep;
  char sysname_nlstdrep[NLSTD_NAMESIZE];
  char locname_nlstdrep[NLSTD_NAMESIZE];
  char ifiname_nlstdrep[NLSTD_NAMESIZE];
  char trcname_nlstdrep[NLSTD_NAMESIZE];
  char logname_nlstdrep[NLSTD_NAMESIZE];
  nlepe syspe_nlstdrep;   // system file
  nlepe locpe_nlstdrep;   // local file
  nlepe argpe_nlstdrep;   // command-line texts
  nlepe logpe_nlstdrep;   // log
  nlepe trcpe_nlstdrep;   // trace
} nlstdrep;

// The standard start: 0, or an error code with the error text in errbuf
// (and *gd null).
int32_t nlstdgg(nlstdgd **gd, nlstdatt *att, char *errbuf, size_t size, size_t *errlen);
// The server start: nlstdgg with the server attribute record.
int32_t nlstdgo(nlstdgd **gd, char *errbuf, size_t size, size_t *errlen);
// Re-reads the parameter sources named by the mask into a new table and
// installs it: 0, 462 or the table's creation code.
int32_t nlstdap(nlstdgd *gd, nlstdatt *att);
// Re-opens the log: 0 or 280.
int32_t nlstdal(nlstdgd *gd, nlstdatt *att);
// Re-opens or alters the trace: 0 or 511.
int32_t nlstdat(nlstdgd *gd, nlstdatt *att);
// The standard stop: drops one reference; the last one releases every
// common service. A null global is ignored.
void nlstdstp(nlstdgd *gd);
// The version banner, the date text and (for a copyright text shorter than
// 38 characters) a copyright notice into a stream: 0 or the stream's or the
// date text's error.
int32_t nlban2(nlstdgd *gd, nlepe *pe, nldsh *stream, const char *name, size_t namelen,
               uint32_t version, uint32_t status, const char *copyright, size_t copylen);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_STANDARD_START_H
