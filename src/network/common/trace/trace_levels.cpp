// Trace levels: their names, reading a level from its key's text, and
// changing a context's level, which opens the stream on the way up from 0
// and closes it on the way back.
#include <string.h>
#include <strings.h>

#include "network/common/trace/trace_internal.h"

extern "C" {

const nldtlv nldtlvtable[] = {
    {"off", 3, NLDT_LEVEL_OFF},
    {"err", 3, NLDT_LEVEL_ERR},
    {"user", 4, NLDT_LEVEL_USER},
    {"admin", 5, NLDT_LEVEL_ADMIN},
    {"analysis", 8, NLDT_LEVEL_ANALYSIS},
    {"port", 4, NLDT_LEVEL_PORT},
    {"dev", 3, NLDT_LEVEL_DEV},
    {"support", 7, NLDT_LEVEL_SUPPORT},
    {nullptr, 0, 0},
};

int32_t nldtlvlalter(nlepe *pe, nldtcx *cx, uint32_t level) {
  if (cx == nullptr) return nldtfail(pe, NLDT_ERR_NOCONTEXT);
  uint8_t lv = static_cast<uint8_t>(level > NLDT_LEVEL_MAX ? NLDT_LEVEL_MAX : level);
  if (lv != cx->nldtcxlevel) {
    if (lv != 0) {
      if (nldsopen(pe, cx->nldtcxsh) != 0) return nldtfail(pe, NLDT_ERR_OPEN);
    } else {
      int32_t rc = nldsclose(pe, cx->nldtcxsh);
      if (rc != 0) return rc;
    }
  }
  cx->nldtcxlevel = lv;
  if (lv != 0)
    cx->nldtcxflag |= NLDT_FLAG_ON;
  else
    cx->nldtcxflag &= static_cast<uint8_t>(~NLDT_FLAG_ON);
  return 0;
}

uint8_t nldtstr2lv(nlepe *pe, const char *text, size_t len) {
  if (text != nullptr) {
    for (const nldtlv *row = nldtlvtable; row->nldtlvname != nullptr; row++)
      if (row->nldtlvlen == len && strncasecmp(row->nldtlvname, text, len) == 0)
        return row->nldtlvlevel;
    if ((len == 1 || len == 2) && text[0] >= '0' && text[0] <= '9') {
      uint32_t n = static_cast<uint32_t>(text[0] - '0');
      if (len == 2 && text[1] >= '0' && text[1] <= '9') n = n * 10 + (text[1] - '0');
      return static_cast<uint8_t>(n > NLDT_LEVEL_MAX ? NLDT_LEVEL_MAX : n);
    }
  }
  nldtfail(pe, NLDT_ERR_BADLEVEL);
  return 0;
}

void nldtlv2str(nlepe *record, uint32_t level, const char **name, uint32_t *len) {
  // Callers hand in an error record to be cleared with the answer; its size
  // is this host's record size.
  if (record != nullptr) memset(record, 0, sizeof *record);
  const nldtlv *best = &nldtlvtable[0];
  for (const nldtlv *row = nldtlvtable; row->nldtlvname != nullptr; row++)
    if (row->nldtlvlevel <= level) best = row;
  if (name != nullptr) *name = best->nldtlvname;
  if (len != nullptr) *len = best->nldtlvlen;
}

}  // extern "C"
