// Scanning one logical entry of a typed parameter file: its first line and
// the lines that continue it, without blanks outside quotes and without
// comments, checked for balanced quotes and parentheses. An include entry
// reads its file on the spot.
#include <string.h>

#include "core/utils/small_utils.h"
#include "network/common/files/os_files.h"
#include "network/common/paramscan/param_scan_internal.h"

namespace {

// Reads one physical line, newline included, into sc->line_buf. A line
// longer than one read is read on until its newline, so a long line is
// never cut into pieces that would pass for lines of their own. 0,
// NLPU_EOF, 912 (recorded) or 902.
int32_t read_line(nlstdgd *gd, nlpuscs *sc) {
  char chunk[NLPU_LINECHUNK + 1];
  sc->line_buf.len = 0;
  for (;;) {
    slerc err;
    size_t got = 0;
    const int32_t rc = snlfglh(&err, sc->file, chunk, sizeof chunk, &got);
    if (rc == SNLF_ERR_GLHEOF) return sc->line_buf.len != 0 ? 0 : NLPU_EOF;
    if (rc != 0) {
      // A file that cannot be read to its end is no file read.
      sc->unreadable = true;
      nlpuosfail(gd, &err);
      return nlpufailtext(gd, NLPU_ERR_READ, sc->name, sc->namelen);
    }
    if (!nlpubufadd(&sc->line_buf, chunk, got)) return nlpufail(gd, NLPU_ERR_NOMEM);
    if (got != 0 && chunk[got - 1] == '\n') return 0;
  }
}

// Walks the line just read onto the entry text.
int32_t walk_line(nlstdgd *gd, nlpuscs *sc, nlpuqst *st) {
  const size_t before = sc->entry.len;
  // Room for the whole line; the stripped text is never longer.
  if (!nlpubufadd(&sc->entry, sc->line_buf.text, sc->line_buf.len))
    return nlpufail(gd, NLPU_ERR_NOMEM);
  const size_t n = nlpustrip(sc->line_buf.text, sc->line_buf.len, sc->entry.text + before,
                             NLPU_STRIP_LINE | NLPU_STRIP_FIRSTQ, st);
  sc->entry.len = before + n;
  return 0;
}

}  // namespace

bool nlpuisinclude(const char *text, size_t len) {
  static const char kInclude[] = "ifile=";
  return len >= sizeof kInclude - 1 && lcmlcomp(text, kInclude, sizeof kInclude - 1) == 0;
}

int32_t nlpuscn(nlstdgd *gd, nlpuscs *sc) {
  sc->entry.len = 0;
  if (sc->entry.text != nullptr) sc->entry.text[0] = '\0';
  int32_t rc = read_line(gd, sc);
  if (rc != 0) return rc;
  sc->first = ++sc->line;
  nlpuqst st = {};
  for (;;) {
    rc = walk_line(gd, sc, &st);
    if (rc != 0) return rc;
    // The next line continues the entry when it begins with a blank or a
    // tab, or, inside an open quote, when this one ends with a backslash
    // (which is dropped).
    slerc err;
    char next = 0;
    if (snlfgch(&err, sc->file, &next) != 0) break;
    snlfuch(&err, sc->file, next);
    const bool quoted = st.dq || st.sq;
    const bool backslash = sc->entry.len != 0 && sc->entry.text[sc->entry.len - 1] == '\\';
    if (quoted ? !backslash : (next != ' ' && next != '\t')) break;
    if (quoted) sc->entry.text[--sc->entry.len] = '\0';
    rc = read_line(gd, sc);
    if (rc == NLPU_EOF) break;
    if (rc != 0) return rc;
    sc->line++;
  }

  const char *text = sc->entry.text != nullptr ? sc->entry.text : "";
  const size_t len = sc->entry.len;
  if (nlpuisinclude(text, len)) return nlpuinclude(gd, text + 6, len - 6, sc->cb, sc->ctx, sc->depth);
  if (len != 0 && text[0] != '#' && (st.dq || st.sq || st.parens != 0))
    return nlpufail(gd, NLPU_ERR_UNBALANCED);
  return 0;
}
