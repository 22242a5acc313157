// The gateway core's database work, all of it through the cursor call
// interface on the DAD connection of the database context: logon and reuse
// of a kept connection, the end of a request's transaction, two small
// statement runners, bind helpers and database error texts, the per-request
// block with its page fetch, the procedure describe, document downloads and
// the calls that manage a debugging session.
#ifndef MORVEX_GATEWAY_DATABASE_H
#define MORVEX_GATEWAY_DATABASE_H

#include <stdint.h>
#include <stdio.h>

#include "gateway/gateway_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- Logon and connection reuse -------------------------------------------------

// 1 = the request may go on (a connection is logged on or kept), 0 = refused
// (an error page may have been sent). user and password are the request's
// Basic credentials, or both null for the DAD's own.
int wwwdlon_LogOn(wwwctx *ctx, const char *user, const char *password);
// Builds the logon text into text (size bytes), records user, password and
// connect string in the database context; 1 when a new logon is needed, 0
// when the kept connection serves.
int wwwdgui_GetUserId(wwwctx *ctx, const char *user, const char *password, char *text,
                      int32_t size);
// 1 when the logged-on connection belongs to exactly this user, password and
// connect string and is reused; 0 otherwise, after logging off a connection
// of someone else.
int wwwdruc_ReUseConnect(wwwctx *ctx, const char *user, const char *password, const char *connect);
// Ends the request's transaction (commit, or rollback when rollback is set)
// and keeps (package state reset) or closes the connection.
void wwwdloff_LogOff(wwwctx *ctx, int32_t rollback);
// A one-column query on the DAD cursor: the first row's value as text in
// buffer; 0 or the first failing call's code.
int wwwdsi_SelectInto(wwwctx *ctx, const char *statement, char *buffer, int32_t size);
// Parses and executes a statement or block on the DAD cursor; 0 or the
// failing call's code.
int wwwdei_ExecuteImmediate(wwwctx *ctx, const char *statement);
// Says on out, one line per DAD, which DADs' logons would start a local
// database server that the installation does not hold (no connect string,
// TWO_TASK unset or empty, no server program in the home's bin/); a start-up
// calls it after Init. The number of such DADs.
int wwwdrls_ReportLocalServers(const wwwcfgstate *cfg, const char *program, FILE *out);
// 1 when the connection of the database context is known to have lost its
// server (the interface no longer holds it, or its descriptor's peer hung
// up), asked without a round trip; 0 when it may serve another call.
int wwwdclc_ConnectionLost(wwwdbctx *db);

// --- Bind helpers and error texts -------------------------------------------------

// Binds the 4-byte integer at value (type 3).
int wwwunb_NBind(wwwctx *ctx, const char *name, int32_t *value);
// Binds a NUL-terminated text with buffer length len (-1: its length + 2).
int wwwusb_SBind(wwwctx *ctx, const char *name, char *text, int32_t len);
// Binds a 4-byte length followed by the bytes (type 95).
int wwwurb_RBind(wwwctx *ctx, const char *name, uint8_t *raw);
// Binds a null-terminated list of texts as an array of type 5; out (may be
// null) receives the value buffer, lengths, indicators, return codes and
// count. The list is refused (-1) when an element does not fit the 16-bit
// slot size.
int wwwuab_ABind(wwwctx *ctx, const char *name, char **list, void **out);
// Tracked message text of the cursor's last error (with, for a block that
// failed to compile, the mismatches between form and procedure).
char *wwwuoec_ZelErrCDA(wwwctx *ctx);
// Tracked message text of the logon area's last error.
char *wwwuoel_ZelErrLDA(wwwctx *ctx);
// Ends the request with the cursor's error text as the error page.
[[noreturn]] void wwwudce_DieCursorError(wwwctx *ctx);

// --- The per-request block ---------------------------------------------------------

// Builds, binds and runs the block and writes its outcome; returns 1.
int wwwdodb_JqvDoBlock(wwwctx *ctx);
// Writes the outcome of a block: a document, the 404 page for no lines, or
// the page with its header and further batches; returns 1.
int wwwdfcb_FinishJqvBlock(wwwctx *ctx, int32_t rc, const char *filename, const char *mimetype,
                           int32_t nlines, char *lines, int16_t *indicators, uint16_t *lengths,
                           uint16_t *codes, uint32_t *current);
// Number of leading lines of a batch that form the page's HTTP header.
int32_t wwwdipmh_ParseMimeHeader(wwwctx *ctx, int32_t count, const char *lines,
                                 const uint16_t *lengths);
// Writes the first h lines as the header, or the default header for h 0.
void wwwdismh_ShowMimeHeader(wwwctx *ctx, int32_t count, const char *lines, const uint16_t *lengths,
                             int32_t h);
// Appends tracked copies of name and value at *count and counts them.
void wwwdisv_SetVal(wwwctx *ctx, char **names, char **values, const char *name, const char *value,
                    int32_t *count);
// Appends PATH_INFO ("/" and the procedure text) and SCRIPT_NAME (the
// decoded URL without that PATH_INFO's length) with wwwdisv_SetVal.
void wwwdaps_AddPathAndScript(wwwctx *ctx, char **names, char **values, int32_t *count);
// For a document request, the procedure text becomes the DAD's
// document_proc, or "hpz_testdoc.process_download" when it has none.
void wwwduds_UseDocumentProc(wwwctx *ctx, const wwwdad *dad);
// Appends the request's CGI variables (at most 90, each cut to 2047
// bytes, without SCRIPT_NAME, PATH_INFO and variables without a value) with
// wwwdisv_SetVal.
void wwwdare_AddRequestEnvironment(wwwctx *ctx, char **names, char **values, int32_t *count);
// Validates a procedure or argument name; returns 1 or ends the request.
int wwwdcnv_CheckNameValidity(wwwctx *ctx, const char *name);
// 1 when the procedure a URL names (as the URL spells it) belongs to a
// package the system keeps in the database: the gateway's own (kly,
// hpz_docload, hpz_sbddl, hpz_testdoc, debug_cartx), the key store's (vkf,
// vkfadmin), the database's (every package whose name begins with "dbms_"),
// or the schema sys; an owner in front of the package changes nothing.
// 0 when the DAD's allowed list (allowed_procedures) names the procedure or
// its package, or when the name is none of these.
int wwwdisp_IsSystemProcedure(const wwwdad *dad, const char *name);
// 1 when name is a plain dotted identifier of at most maxparts parts (each
// of letters, digits, "_", "$" and "#", at most 30 characters), else 0.
int wwwdipn_IsPlainName(const char *name, int32_t maxparts);
// Runs a command set that a page carries; lines is the null-terminated list
// of its lines.
void wwwdecs_ExecuteCmdSet(wwwctx *ctx, char **lines);

// Bytes of one page line slot and lines of one batch of kly.get_page.
#define WWWD_LINE_SIZE 256
#define WWWD_BATCH_LINES 28

// --- Procedure describe --------------------------------------------------------------

// The two describe blocks (this one and the debug session's) share their
// table declarations and their describe loop: two rounds of the describe
// package, the first followed on failure by a parse that resolves a
// synonym, the second re-raising; both bind :ObjectName.
#define WWWD_DESCRIBE_TABLES                                                              \
  "l_overload dbms_describe.number_table; l_level dbms_describe.number_table; "           \
  "l_default_value dbms_describe.number_table; l_length dbms_describe.number_table; "     \
  "l_precision dbms_describe.number_table; l_scale dbms_describe.number_table; "          \
  "l_radix dbms_describe.number_table; l_datatype dbms_describe.number_table; "           \
  "l_in_out dbms_describe.number_table; l_spare dbms_describe.number_table; "             \
  "l_position dbms_describe.number_table; l_empty_number dbms_describe.number_table; "    \
  "l_empty_varchar dbms_describe.varchar2_table; "                                        \
  "l_argument_name dbms_describe.varchar2_table; "
#define WWWD_DESCRIBE_LOOP                                                                \
  "for i in 1 .. 2 loop "                                                                 \
  "begin "                                                                                \
  "dbms_describe.describe_procedure(:ObjectName, NULL, NULL, l_overload, l_position, "    \
  "l_level, l_argument_name, l_datatype, l_default_value, l_in_out, l_length, "           \
  "l_precision, l_scale, l_radix, l_spare); "                                             \
  "exit; "                                                                                \
  "exception when others then "                                                           \
  "if i = 2 then raise; end if; "                                                         \
  "begin "                                                                                \
  "exec_cursor := dbms_sql.open_cursor; "                                                 \
  "dbms_sql.parse(exec_cursor, 'begin if (1=0) then ' || :ObjectName || ';end if; end;', " \
  "dbms_sql.native); "                                                                    \
  "dbms_sql.close_cursor(exec_cursor); "                                                  \
  "exception when others then "                                                           \
  "if dbms_sql.is_open(exec_cursor) then dbms_sql.close_cursor(exec_cursor); end if; "    \
  "end; "                                                                                 \
  "end; "                                                                                 \
  "end loop; "

// Names of the procedure's table parameters (tracked) and their count; null
// with count -1 when the procedure does not exist. Also keeps the described
// names and default flags in the request context.
char **wwwdod_JqvDescribe(wwwctx *ctx, const char *procedure, int32_t *count);

// --- Documents ------------------------------------------------------------------------

// Streams a stored document to the client behind a Content-type header.
void wwwddd_DumpDocument(wwwctx *ctx, const char *name, const char *mimetype);
// The document table of the request's DAD, "hpz_document" when it names
// none.
const char *wwwddt_DocumentTable(wwwctx *ctx);

// The piecewise insert, over the upload reader state ctx->upload (stored
// name, running size, part state: WWWDUL_IN_PART while more pieces follow).
// Init inserts the row under the reader's name prefix and the last path
// component of filename and sends the first piece (an empty file is stored
// as a document of 0 bytes); a tracked copy of the stored name.
// Piece sends a middle piece; Finish the last one, then corrects doc_size to
// the running size when the document came in several pieces. Every database
// failure ends the request with the cursor's error text.
char *wwwdldi_LoadDocumentInit(wwwctx *ctx, const char *mimetype, const char *filename,
                               const char *piece, int32_t length);
void wwwdldp_LoadDocumentPiece(wwwctx *ctx, const char *piece, int32_t length);
void wwwdldf_LoadDocumentFinish(wwwctx *ctx, const char *piece, int32_t length);
// Echoes a piece to the log: hexadecimal pairs for a binary part, else text.
void wwwdldp_LogDocumentPiece(wwwctx *ctx, int32_t level, const char *piece, int32_t length);
// Records the links collected from an uploaded HTML document as its parts,
// each behind a new name prefix, and empties the list.
void wwwdip_InsertParts(wwwctx *ctx);
// Copies the stored document source to target (a backslash followed by the
// new name) with the given MIME type, reading over the command set's own
// connection (opened on first use into ctx->cmdsetdb): 1 = copied, 0 = the
// connection, the query or the fetch failed (no message).
int wwwpcd_CopyDocument(wwwctx *ctx, const char *source, const char *mimetype, int32_t size,
                        const char *target);
// Loads the server file path, which must name a regular file below the
// administration directory, into the document table as target: 1 = loaded,
// 0 = the file could not be opened or lies
// outside that directory.
int wwwpllf_LoadLocalFile(wwwctx *ctx, const char *path, const char *mimetype, const char *target);
// Closes and frees the command set's second connection, when one is open.
void wwwdccs_CloseCmdSetDb(wwwctx *ctx);

// --- Timing log ------------------------------------------------------------------------

// The database timer in hundredths of seconds; 0 when timingsTable is unset
// or the query fails.
int32_t wwwtgh_GetHsecs(wwwctx *ctx);
// Records one timing row on the request's cursor when timingsTable is set
// and label is timed; failures are traced, never errors of the request.
void wwwtlt_LogTimings(wwwctx *ctx, int32_t start, int32_t stop, const char *label);

// --- Debug session calls (the debug block itself: debug/debug_session.h) -------------

// 0 = a debug session id was obtained and stored; else the failing code.
int wwwdgds_GetDebugSession(wwwctx *ctx);
int wwwdrds_ResetDebugSession(wwwdbctx *dbctx);
int wwwdcds_CleanupDebugSession(wwwdbctx *dbctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_DATABASE_H
