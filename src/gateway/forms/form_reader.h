// The reader of a multipart/form-data request body. The core reads such a
// body itself through ClientRead, never beyond the announced CONTENT_LENGTH
// and at most once, splits it at the boundary into parts, turns each form
// field into an argument of the request and hands each uploaded file to the
// document upload, whose stored name becomes the argument's value.
//
// Every failure (a content type that is not multipart, a part that is not a
// form-data part, a failed client read, a body that ends early) is a fatal
// error of the request.
#ifndef MORVEX_GATEWAY_FORMS_FORM_READER_H
#define MORVEX_GATEWAY_FORMS_FORM_READER_H

#include <stdint.h>

#include "gateway/gateway_context.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WWWDUL_READ_SIZE 1024   // read buffer; at most 1023 bytes are read at a time
#define WWWDUL_LINE_SIZE 1098   // characters of one line
#define WWWDUL_DELIM_SIZE 74    // "--" and the boundary, cut to this many characters
#define WWWDUL_DOCNAME_SIZE 256
#define WWWDUL_PREFIX_SIZE 24
#define WWWDUL_LINK_SIZE 256

// What GetChar answers at the end of the body: every byte of a body is a
// character, a zero byte included.
#define WWWDUL_END (-1)

// Part states.
enum {
  WWWDUL_BEFORE_FIRST = 0,  // before the first delimiter
  WWWDUL_PART_FOLLOWS = 1,  // a part follows
  WWWDUL_IN_PART = 2,       // reading part data (for a document: more pieces follow)
  WWWDUL_IN_DELIMITER = 3,  // matching a possible delimiter
  WWWDUL_CLOSED = 4         // the closing delimiter was seen
};

// One relative link found in an uploaded HTML document, newest first.
typedef struct wwwdullink {
  char link[WWWDUL_LINK_SIZE];
  struct wwwdullink *next;
} wwwdullink;

// The upload reader state: a tracked block of the request while a body is
// read (ctx->upload), null otherwise.
struct wwwdulctx {
  int32_t pushback;                    // a character read again next, WWWDUL_END when empty
  char buf[WWWDUL_READ_SIZE];            // read buffer
  int32_t fill;                        // bytes in buf
  int32_t pos;                         // next byte of buf
  char line[WWWDUL_LINE_SIZE + 1];       // the last line read, terminated
  int64_t consumed;                    // body bytes consumed so far
  int64_t total;                       // body length (CONTENT_LENGTH)
  char delim[WWWDUL_DELIM_SIZE + 1];     // "--" followed by the boundary
  int32_t delimlen;                    // its length
  int32_t state;                       // WWWDUL_* part state
  // The document upload's fields.
  const char *piecectx;                // context text of the piecewise bind
  char docname[WWWDUL_DOCNAME_SIZE];     // stored document name
  char prefix[WWWDUL_PREFIX_SIZE];       // document name prefix "F<n>/"
  int64_t docsize;                     // bytes of the document stored so far
  int32_t randstarted;                 // the random generator was started
  wwwdullink *links;                   // links found in an HTML document
  wwwdullink **linkset;                // the same links by hash (open addressing), or null
  int32_t linkslots;                   // slots of linkset (a power of two)
  int32_t nlinks;                      // links in the list and the set
  int32_t linkstate;                   // the link scanner's state
  int32_t matchidx;                    // and its match index
  int32_t linklen;                     // length of the link being collected
  char link[WWWDUL_LINK_SIZE];           // the link being collected
  int32_t binary;                      // the part's content type is not "text/..."
};

// The boundary of the request's multipart content type (a tracked text);
// any other content type is a fatal error.
char *wwwppct_ParseContentType(wwwctx *ctx);
// Reads exactly n bytes of the body into buffer (n + 1 bytes: it is
// terminated); a failed read is a fatal error.
void wwwprd_ReadData(wwwctx *ctx, char *buffer, int32_t n);
// The next body character (0-255), or WWWDUL_END after the last one.
int32_t wwwpgc_GetChar(wwwctx *ctx);
// Makes c the next character GetChar answers; the slot must be empty.
void wwwpuc_UnreadChar(wwwctx *ctx, int32_t c);
// Reads a line ended by a carriage return (with a following line feed) into
// the reader's line buffer, at most WWWDUL_LINE_SIZE characters; returns the
// line's length. At the end of the body: what was collected, maybe nothing.
int32_t wwwpgl_GetLine(wwwctx *ctx);
// Reads the whole body into the request's argument list.
void wwwppfd_ParseFormData(wwwctx *ctx);
// Reads one part (its headers and its data) into a new argument.
void wwwppp_ProcessPart(wwwctx *ctx);
// Reads a form field's data up to the next delimiter; its value, tracked.
char *wwwppfe_ProcessFormElement(wwwctx *ctx);
// Stores an uploaded file's data up to the next delimiter in the DAD's
// document table; the stored name, tracked (empty for an empty file).
char *wwwppd_ProcessDocument(wwwctx *ctx, const char *contenttype, const char *filename);
// The delimiter matcher of a part's data: c is the n-th character of the
// data (n counts from 1). In part state WWWDUL_IN_PART a "-" opens a
// candidate at *start; in WWWDUL_IN_DELIMITER each character must equal the
// delimiter's at the same distance from *start, and a mismatch closes the
// candidate without opening another. 1 when the whole delimiter matched.
int wwwpmd_MatchDelimiter(wwwdulctx *r, int32_t c, int32_t n, int32_t *start);
// The length of a part's data whose delimiter begins at start: the line
// break in front of it (carriage return and line feed, or either alone) is
// no part of the data.
int32_t wwwpdl_DataLength(const char *data, int32_t start);
// Feeds one character of an uploaded HTML document to the link scanner,
// which collects the relative links of its images and anchors.
void wwwpcfp_CheckForPart(wwwctx *ctx, int32_t c);
// Releases the collected links and their hash set.
void wwwpfl_FreeLinks(wwwctx *ctx);
// Ends the request: the body ended where the form still needs data.
[[noreturn]] void wwwpbe_BodyEnded(wwwctx *ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_FORMS_FORM_READER_H
