// The steps shared by the standard start and the alter operations.
#ifndef MORVEX_NETWORK_COMMON_STARTUP_INTERNAL_H
#define MORVEX_NETWORK_COMMON_STARTUP_INTERNAL_H

#include "network/common/params/params.h"
#include "network/common/startup/standard_start.h"

// Loads the sources the mask names into tab; the attribute record gets the
// statuses and names, rep the error records. The parameter status.
int32_t nlstdlp_load_psource(nlstdgd *gd, nlstdatt *att, nlpatab *tab, nlstdrep *rep);
// Installs tab unless its load failed and a table is already in force:
// 1 when installed (the global owns it), 0 when the caller frees it.
int32_t nlstdrp_replace_ptable(nlstdgd *gd, nlpatab *tab, int32_t loadstatus);
// Copies the names of the files tab was read from into the attribute
// record, each only for a source that was used or failed.
void nlstd_copy_pnames(nlstdgd *gd, nlstdatt *att, const nlpatab *tab);
// Reports a failed re-reading: the first record holding errors (command
// line, local file, system file) goes to the error stack with 462 naming
// its file. 462.
int32_t nlstd_param_failure(nlstdgd *gd, nlstdrep *rep);
// Completes a copy of a caller's descriptor from the keys and defaults;
// texts it takes from the table point into the table. 1: a file stream on
// *fn, 0: the standard output.
int32_t nlstdcf_construct_file(nlfn *fn, nlpatab *tab, const char *const *keys,
                               const char *sprod, const char *name, const char *ext,
                               const char *envvar, uint32_t mask);
// Opens or alters the trace as the mask says: the trace status.
int32_t nlstddt_do_alter_trace(nlstdgd *gd, nlstdatt *att, nlstdrep *rep);
// Opens or replaces the log as the mask says: the log status.
int32_t nlstddl_do_alter_log(nlstdgd *gd, nlstdatt *att, nlstdrep *rep);
// The name of a stream ("standard output", or the file's name) into buf;
// empty for any other kind. The length.
uint32_t nlstdsf_stream_file(nldsh *stream, char *buf, size_t size);
// Whether two streams write to the same place: the same described name.
bool nlstd_same_stream(nldsh *a, nldsh *b);
// Writes message number of facility 1 with a newline into the stream, its
// text the format of the texts given (at most one "%s" each). A message
// that cannot be fetched, or whose text asks for other arguments, is
// skipped.
void nlstdlg_log_msg(nlstdgd *gd, nldsh *stream, int32_t number, int32_t ntexts, ...);
// Re-opens the log (280 on failure) or the trace (511), the failure's
// records moved into the error stack.
int32_t nlstd_alter_diag(nlstdgd *gd, nlstdatt *att, bool log);
// Moves a record into the global's error stack and records code with the
// name as its one text parameter.
void nlstd_record(nlstdgd *gd, const nlepe *pe, int32_t code, const char *name, size_t len);

#endif  // MORVEX_NETWORK_COMMON_STARTUP_INTERNAL_H
