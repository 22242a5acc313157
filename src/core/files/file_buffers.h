// Buffered typed I/O: the buffer object through which every open file
// object moves its data. It hides the four ways a file is used:
//   stream  a binary stream of the C library (LFILRF_STREAM);
//   line    text as a byte stream of lines (standard streams, FORCE_NL,
//           WR_ASIS): every line delivered ends with one newline, and
//           newlines in written data end the file's lines;
//   text    text one line per call (LFILRF_TXT alone);
//   record  fixed-length records, sequential or random (LFILRF_BIN).
// Text is in the character set of the current language environment: lines
// end with that set's "\n", are cut only at character boundaries, and no
// line (with its end) exceeds the file's record length.
//
// Every routine takes the lfictx first and the caller's mark flag last, and
// records its errors with the file manager's numbers.
#ifndef MORVEX_CORE_FILE_BUFFERS_H
#define MORVEX_CORE_FILE_BUFFERS_H

#include <stdint.h>

#include "core/filenames/file_names.h"
#include "core/files/os_files.h"
#include "nls/text/string_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

// Error numbers of the buffered layer (facility "LFI").
enum {
  LFIERR_NOFIT = 1000,     // converted line does not fit the buffer
  LFIERR_SHORTWR = 1001,   // short write of a record buffer (bytes)
  LFIERR_RECREAD = 1003,   // read of records failed (bytes asked)
  LFIERR_FLUSHRW = 1004,   // flush before a record read or write failed
  LFIERR_BADREAD = 1005,   // read failed or gave an impossible length
  LFIERR_LONGREAD = 1006,  // line longer than the caller's buffer (op)
  LFIERR_LONGLINE = 1007   // line longer than the record length (op)
};

typedef struct lfib lfib;

// Operations of a buffer object: read, write, flush, release and fill.
// read: bytes delivered (> 0, or 0 for an empty text line), -1 at the end
// of the file, -2 failure. write: bytes taken, -1 when an earlier transfer
// reached the end, -2 failure. The others: 0 / -2 (fill: -1 at the end).
typedef int32_t (*lfibrdfn)(lfictx *, lfib *, void *, int32_t, uint8_t *);
typedef int32_t (*lfibwrfn)(lfictx *, lfib *, const void *, int32_t, uint8_t *);
typedef int32_t (*lfibflfn)(lfictx *, lfib *, uint8_t *);
typedef int32_t (*lfibfrfn)(lfictx *, lfib *, uint8_t *);
typedef int32_t (*lfibfifn)(lfictx *, lfib *, uint8_t *);

// Kinds of buffer.
#define LFIBK_STREAM 1
#define LFIBK_LINE 2
#define LFIBK_TEXT 3
#define LFIBK_RECORD 4

// Smallest buffer of the record kind, and what the line kind adds to the
// record length (up to LFIB_LINEMAX).
#define LFIB_RECMIN 1024u
#define LFIB_LINEEXTRA 1024u
#define LFIB_LINEMAX 64512u

// Bytes every buffer has behind its size, so that a line being read may
// take one more character (a shift byte included) before it is judged too
// long.
#define LFIB_SLACK 8u

// Most characters a line terminator may have.
#define LFIBLR_MAXTERM 4

// What the last chunk read by a line reader came to.
#define LFIBLR_OK 0
#define LFIBLR_END 1     // the input ended
#define LFIBLR_FAILED 2  // the read failed

// Line reader: the read side of the text and line kinds. Text read ahead
// of one line stays in the look-ahead as the start of the next. A line
// that cannot be read (too long, cut inside a character, a failed read)
// stops the reader: every later line reports the same error, so that the
// rest of a broken line never passes for a line of its own.
typedef struct lfiblr {
  lfib *buf_lfiblr;            // the buffer object it reads for
  uint8_t std_lfiblr;          // 1: lines with fgets; 0: chunks of the read
  uint8_t *la_lfiblr;          // look-ahead of record-length bytes (first read)
  uint16_t lafill_lfiblr;      // bytes in the look-ahead
  uint16_t lapos_lfiblr;       // the next of them
  uint8_t err_lfiblr;          // LFIBLR_*: what the last chunk read came to
  int32_t fail_lfiblr;         // error that stopped the reading, or 0
  const uint8_t *term_lfiblr;  // the terminator text
  uint32_t terml_lfiblr;       // its length in bytes
  uint32_t termn_lfiblr;       // its number of characters
  lxwchar termw_lfiblr[LFIBLR_MAXTERM + 1];  // its characters, then 0
  lxwchar match_lfiblr[LFIBLR_MAXTERM];      // characters matched so far
  lxglo glo_lfiblr;    // globalization context of the reads
  lfictx *ctx_lfiblr;  // the file manager of the current read
} lfiblr;

// Stream state.
typedef struct lfibsst {
  uint8_t rnd_lfibsst;  // random access
  uint8_t end_lfibsst;  // a read reached the end
} lfibsst;

// Record state.
typedef struct lfibrst {
  int32_t rnd_lfibrst;     // random access
  uint8_t dirty_lfibrst;   // the buffer holds data not yet written
  uint8_t end_lfibrst;     // a sequential read reached the end
  uint16_t rpb_lfibrst;    // records per buffer
  uint16_t valid_lfibrst;  // valid bytes
  uint16_t cur_lfibrst;    // byte offset of the next record in the buffer
  uint64_t win_lfibrst;    // record number of the buffer's first record
  uint8_t loaded_lfibrst;  // the window was read (a positioning clears it)
} lfibrst;

// Text state.
typedef struct lfibtst {
  uint8_t asis_lfibtst;      // keep the line end (LFILRF_RD_ASIS)
  uint8_t pending_lfibtst;   // a line is in the buffer
  uint16_t linelen_lfibtst;  // its length
  uint8_t end_lfibtst;       // the input ended
  lfiblr *rdr_lfibtst;       // line reader (reading only)
} lfibtst;

// Line state.
typedef struct lfiblst {
  uint8_t std_lfiblst;          // a standard stream
  uint16_t valid_lfiblst;       // valid bytes
  uint16_t outmark_lfiblst;     // bytes already handed to a standard stream
  uint16_t rcur_lfiblst;        // read cursor
  uint8_t end_lfiblst;          // the input ended
  uint8_t *line_lfiblst;        // line buffer of record-length bytes (writing)
  const uint8_t *term_lfiblst;  // the file's line terminator
  uint32_t terml_lfiblst;       // its length
  lfiblr *rdr_lfiblst;          // line reader (reading only)
} lfiblst;

// Buffer object; it begins with the operations of its kind.
struct lfib {
  lfibrdfn rd_lfib;
  lfibwrfn wr_lfib;
  lfibflfn fl_lfib;
  lfibfrfn fr_lfib;
  lfibfifn fi_lfib;     // null for the stream kind
  slfihr *hr_lfib;      // system handle record
  uint16_t recl_lfib;   // the file object's record length
  uint8_t wrt_lfib;     // the open type has output or append
  uint8_t kind_lfib;    // LFIBK_*
  uint8_t *buf_lfib;    // owned bytes
  uint16_t bufsz_lfib;  // their number
  union {
    lfibsst s;
    lfibrst r;
    lfibtst t;
    lfiblst l;
  } st_lfib;         // state of the kind
  lfipli *li_lfib;   // globalization record (text and standard files)
  lfictx *own_lfib;  // the file manager whose heap holds its memory
};

// Makes the buffer of an open file object over its handle, or null.
lfib *lfibini(lfictx *ctx, lfil *fo, slfihr *hr, uint8_t *mark);
// Positions the buffer of a random file at a record: 0 / -2.
int32_t lfibsk(lfictx *ctx, lfib *b, uint32_t reclo, uint32_t rechi,
               uint8_t *mark);
// lfibsk of the record kind, and of the stream kind (the stream moved to
// record x record length bytes, its end mark cleared).
int32_t lfibskr(lfictx *ctx, lfib *b, uint64_t rec, uint8_t *mark);
int32_t lfibsks(lfictx *ctx, lfib *b, uint64_t rec, uint8_t *mark);

// The kinds' operations.
int32_t lfibrdb(lfictx *, lfib *, void *, int32_t, uint8_t *);
int32_t lfibwrb(lfictx *, lfib *, const void *, int32_t, uint8_t *);
int32_t lfibflb(lfictx *, lfib *, uint8_t *);
int32_t lfibfrb(lfictx *, lfib *, uint8_t *);
int32_t lfibrdl(lfictx *, lfib *, void *, int32_t, uint8_t *);
int32_t lfibwrl(lfictx *, lfib *, const void *, int32_t, uint8_t *);
int32_t lfibfll(lfictx *, lfib *, uint8_t *);
int32_t lfibfrl(lfictx *, lfib *, uint8_t *);
int32_t lfibfil(lfictx *, lfib *, uint8_t *);
int32_t lfibrdt(lfictx *, lfib *, void *, int32_t, uint8_t *);
int32_t lfibwrt(lfictx *, lfib *, const void *, int32_t, uint8_t *);
int32_t lfibflt(lfictx *, lfib *, uint8_t *);
int32_t lfibfrt(lfictx *, lfib *, uint8_t *);
int32_t lfibfit(lfictx *, lfib *, uint8_t *);
int32_t lfibrdr(lfictx *, lfib *, void *, int32_t, uint8_t *);
int32_t lfibwrr(lfictx *, lfib *, const void *, int32_t, uint8_t *);
int32_t lfibflr(lfictx *, lfib *, uint8_t *);
int32_t lfibfrr(lfictx *, lfib *, uint8_t *);
int32_t lfibfir(lfictx *, lfib *, uint8_t *);

// Line reading.
// A line reader for the buffer over the terminator text, or null; ctx is
// the buffer's owner.
lfiblr *lfiblrini(lfictx *ctx, lfib *b, int32_t std, const uint8_t *term,
                  uint32_t terml, uint8_t *mark);
// Releases a line reader and its look-ahead (ctx: the buffer's owner):
// 0 / -2.
int32_t lfiblrfr(lfictx *ctx, lfiblr *r, uint8_t *mark);
// One line with its terminator into out (room: the record length and
// LFIB_SLACK bytes behind it, which the line never keeps): its
// bytes, -1 at the end of the input, -2 failure; *kind tells how it was
// read (SLFICK_*).
int32_t lfibgl(lfictx *ctx, lfib *b, lfiblr *r, uint8_t *out, int32_t *kind,
               uint8_t *mark);
// The byte source of lfibgl: the next look-ahead byte, reading the next
// chunk when it is used up; -1 at the end or after a failed read.
int lfibglc(void *reader);
// Finds the pattern's characters in the text: 1 with the text cursor left
// at the first byte of the match, 0 when it is not there.
int32_t lfiyfss(lfictx *ctx, void **lxobj, lxstp *text, uint32_t textbytes,
                const lxstp *pat, uint32_t patchars);
// Finds the terminator that ends a line lfibgl read (textbytes long,
// terminator included): 1 with the text cursor at its first byte, 0 when
// the line holds none. The reader takes a character's bytes as its first
// byte's class promises, so a terminator byte can sit inside an ill-formed
// UTF-8 character, where lfiyfss sees a character of its own; the line's
// own terminator is the match that ends it.
int32_t lfiblterm(lfictx *ctx, void **lxobj, lxstp *text, uint32_t textbytes,
                  const lxstp *pat, uint32_t patchars, uint32_t patbytes);
// Appends the source's characters (none when src is null) to the
// destination, then the shift-in a shift-state destination needs to end in
// single-byte mode: the bytes appended, or -1 (nothing appended) when the
// source does not fit whole into room bytes.
int32_t lfiywcs(lfictx *ctx, void **lxobj, lxstp *src, uint32_t srcbytes,
                lxstp *dst, uint32_t room);

// Releases the memory of a buffer object to its owner: its bytes, its
// globalization record and the object (the kind's own state goes first):
// 0 / -2.
int32_t lfibfree(lfictx *ctx, lfib *b, uint8_t *mark);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_FILE_BUFFERS_H
