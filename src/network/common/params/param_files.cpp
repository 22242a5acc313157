// Reading parameter files: the file-name search, recording which file was
// read, and files named by include entries.
#include <string.h>

#include "network/common/files/os_files.h"
#include "network/common/params/params_internal.h"

namespace {

// Keeps a name in one of the table's name fields. A name longer than the
// field is cut and ends in "..." so that nobody takes it for a real name.
void keep_name(char *buf, uint32_t *buflen, const char *name, size_t len) {
  if (len > NLPA_NAMEMAX) {
    static const char kCut[] = "...";
    const size_t head = NLPA_NAMEMAX - (sizeof kCut - 1);
    memcpy(buf, name, head);
    memcpy(buf + head, kCut, sizeof kCut);
    *buflen = NLPA_NAMEMAX;
    return;
  }
  if (len != 0) memcpy(buf, name, len);
  buf[len] = '\0';
  *buflen = static_cast<uint32_t>(len);
}

// Records the name of the file about to be read: the included name at
// depth 1 of an include or of the command line, the local name or the
// system name at depth 0.
void record_name(nlpatab *tab, const char *name, size_t len) {
  nlpainfo &info = tab->info_nlpatab;
  const uint32_t flags = tab->flags_nlpatab;
  const int32_t depth = tab->depth_nlpatab;
  if ((flags & (NLPA_FLG_CMDLINE | NLPA_FLG_INFILE)) && depth == 1)
    keep_name(info.ifibuf_nlpainfo, &info.ifilen_nlpainfo, name, len);
  else if (depth == 0 && (flags & NLPA_FLG_LOCAL))
    keep_name(info.locbuf_nlpainfo, &info.loclen_nlpainfo, name, len);
  else if (depth == 0)
    keep_name(info.sysbuf_nlpainfo, &info.syslen_nlpainfo, name, len);
}

}  // namespace

int32_t nlpardfile(nlpard *rd, const nlfn *fn) {
  nlpatab *tab = rd->tab;
  char path[NLPA_PATHBUF];
  size_t len = 0;
  slerc err;
  const int32_t search = nlfncons(&err, fn, path, sizeof path, &len);
  if (search != 0) {
    // No candidate exists: the name it would have had is recorded.
    nlfn again = *fn;
    again.nlfnflag &= ~NLFN_MUSTEXIST;
    slerc ignored;
    if (nlfncons(&ignored, &again, path, sizeof path, &len) != 0) len = 0;
  }
  record_name(tab, path, len);
  if (search != 0) return nlpaosfail(&rd->pe, &err);
  // A name longer than the file layer takes (NLPA_NAMEMAX) is refused here
  // with the layer's own code for it.
  snlfohr opened;
  if (snlfohd(&err, SNLF_READ | SNLF_REGULAR, path, len, &opened) != 0) return nlpaosfail(&rd->pe, &err);

  FILE *outer = tab->file_nlpatab;
  const int32_t line = tab->line_nlpatab;
  tab->file_nlpatab = opened.snlfohrhdl;
  memset(&tab->rderr_nlpatab, 0, sizeof tab->rderr_nlpatab);
  int32_t rc = nlpaparse(rd);
  // A file that could not be read to its end was not read.
  if (tab->rderr_nlpatab.slercoer != 0) {
    const int32_t failed = nlpaosfail(&rd->pe, &tab->rderr_nlpatab);
    if (rc == 0) rc = failed;
  }
  snlfchd(&err, tab->file_nlpatab);
  tab->file_nlpatab = outer;
  tab->line_nlpatab = line;
  return rc;
}

int32_t nlpainclude(nlpard *rd, const char *name) {
  nlpatab *tab = rd->tab;
  if (tab->depth_nlpatab > NLPA_MAXDEPTH) return nlpafail(&rd->pe, NLPA_ERR_DEPTH);
  // Only the name: an absolute name as given, any other lower-cased and
  // relative to the current directory, no extension added.
  nlfn fn;
  memset(&fn, 0, sizeof fn);
  fn.nlfnsname = name;
  fn.nlfnssize = static_cast<uint32_t>(strlen(name));
  const uint32_t saved = tab->flags_nlpatab & (NLPA_FLG_ARGV | NLPA_FLG_INFILE);
  tab->depth_nlpatab++;
  tab->flags_nlpatab = (tab->flags_nlpatab & ~static_cast<uint32_t>(NLPA_FLG_ARGV)) | NLPA_FLG_INFILE;
  const int32_t rc = nlpardfile(rd, &fn);
  tab->depth_nlpatab--;
  tab->flags_nlpatab =
      (tab->flags_nlpatab & ~static_cast<uint32_t>(NLPA_FLG_ARGV | NLPA_FLG_INFILE)) | saved;
  return rc;
}
