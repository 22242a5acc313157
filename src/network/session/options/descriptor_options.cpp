// Session options of a connect descriptor into open parameters, and the
// descriptor's address into a transport address.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "network/common/nvtree/nvtree.h"
#include "network/session/control/session_control.h"
#include "network/session/options/session_options.h"

// Carries the text of a connect descriptor into open parameters and into a transport address.
// nsc2info parses the text into a tree and walks this table, in which the rows of one option stand
// together in order of preference; value_at copies out the value at a path and apply stores it in
// the field of that option. The first row with a usable value settles its option, so reordering
// rows can change which value wins. The null path ends the walk and must stay last. nsc2addr does
// not use the table: it hands the text to the transport's conversion.
extern "C" const nsc2ent nsc2tab[NSC2_PATHS + 1] = {
    {"DESCRIPTION/TDU", NSC2_TDU},
    {"DES/TDU", NSC2_TDU},
    {"DESCRIPTION/SDU", NSC2_SDU},
    {"DES/SDU", NSC2_SDU},
    {"DESCRIPTION/NEED", NSC2_NEED},
    {"DES/NEE", NSC2_NEED},
    {"DESCRIPTION/ENABLE", NSC2_ENABLE},
    {"DES/ENA", NSC2_ENABLE},
    {"DESCRIPTION/VERSION", NSC2_VERSION},
    {"DES/VER", NSC2_VERSION},
    {"DESCRIPTION/TURNAROUND", NSC2_TURNAROUND},
    {"DES/TUR", NSC2_TURNAROUND},
    {"DESCRIPTION/PERSISTANT", NSC2_PERSISTANT},
    {"DES/PER", NSC2_PERSISTANT},
    {"DESCRIPTION/PARTIAL", NSC2_PARTIAL},
    {"DES/PAR", NSC2_PARTIAL},
    {"DESCRIPTION/ADDRESS/PARTIAL", NSC2_PARTIAL},
    {"DES/ADD/PAR", NSC2_PARTIAL},
    {"ADDRESS/PARTIAL", NSC2_PARTIAL},
    {"ADD/PAR", NSC2_PARTIAL},
    {"DESCRIPTION/CONNECT_TIMEOUT", NSC2_CTIMEOUT},
    {"DES/CON", NSC2_CTIMEOUT},
    {"DESCRIPTION/ADDRESS/QUEUESIZE", NSC2_QUEUESIZE},
    {"DES/ADD/QUE", NSC2_QUEUESIZE},
    {"ADDRESS/QUEUESIZE", NSC2_QUEUESIZE},
    {"ADD/QUE", NSC2_QUEUESIZE},
    {"DESCRIPTION/EXPIRE_TIME", NSC2_EXPIRE},
    {"DES/EXP", NSC2_EXPIRE},
    {"DESCRIPTION/ASYNC_TIMER", NSC2_ASYNC},
    {"DES/ASY", NSC2_ASYNC},
    {nullptr, 0},
};

namespace {

// A number with its base prefix: decimal, "0x" hexadecimal, leading 0 octal.
unsigned long number(const char *text) { return strtoul(text, nullptr, 0); }

// Compares three characters, so "YES" and "yesterday" both match and "ye" does not; no() compares
// two, so "none" counts as a no.
bool yes(const char *text) { return strncasecmp(text, "yes", 3) == 0; }
bool no(const char *text) { return strncasecmp(text, "no", 2) == 0; }

void apply(uint8_t option, const char *value, nsinf *info) {
  switch (option) {
    case NSC2_TDU: info->nsinftdu = static_cast<uint32_t>(number(value)); break;
    case NSC2_SDU: info->nsinfsdu = static_cast<uint32_t>(number(value)); break;
    case NSC2_NEED:
      // Bits are ORed in, so those already in info stay set. The list goes through both the local
      // and the global table, and a word unknown to one adds 0 there: "nodelay,hdx" adds 0x0010 to
      // nsinflcl[0] and 0x0002 to nsinfgbl[0].
      info->nsinflcl[0] = static_cast<uint16_t>(info->nsinflcl[0] | nss2llcl(value));
      info->nsinfgbl[0] = static_cast<uint16_t>(info->nsinfgbl[0] | nss2lgbl(value));
      info->nsinfcha = static_cast<uint16_t>(info->nsinfcha | ntl2cha(value));
      break;
    case NSC2_ENABLE:
      info->nsinflcl[1] = static_cast<uint16_t>(info->nsinflcl[1] | nss2llcl(value));
      info->nsinfgbl[1] = static_cast<uint16_t>(info->nsinfgbl[1] | nss2lgbl(value));
      break;
    case NSC2_VERSION: info->nsinfvsn[1] = static_cast<uint16_t>(number(value)); break;
    case NSC2_TURNAROUND: info->nsinftna = static_cast<int32_t>(number(value)); break;
    case NSC2_PERSISTANT:
      // Any other word leaves the 0 set by nsc2info, which keeps "not stated" apart from no (1)
      // and yes (2).
      if (yes(value)) info->nsinfpst = 2;
      else if (no(value)) info->nsinfpst = 1;
      break;
    case NSC2_PARTIAL:
      if (yes(value)) info->nsinfprl = 1;
      break;
    case NSC2_CTIMEOUT: info->nsinfcto = static_cast<int32_t>(number(value)); break;
    case NSC2_QUEUESIZE: info->nsinfqsz = static_cast<uint32_t>(number(value)); break;
    case NSC2_EXPIRE: info->nsinfexp = static_cast<uint16_t>(number(value)); break;
    case NSC2_ASYNC:
      if (yes(value)) info->nsinftas = 1;
      break;
    default: break;
  }
}

// The value at a path as a terminated text in value; false when the path
// is absent, empty, or longer than the area takes.
bool value_at(nlnvb *root, const char *path, char (&value)[NSC2_VALUEMAX + 1]) {
  const char *text = nullptr;
  uint32_t len = 0;
  nlnvse se;
  memset(&se, 0, sizeof se);
  if (nlnvgap(root, path, static_cast<uint32_t>(strlen(path)), &text, &len, &se) != 0) return false;
  // The area has 150 bytes, so a value of 149 still leaves the last one for the NUL.
  if (text == nullptr || len == 0 || len > NSC2_VALUEMAX) return false;
  memcpy(value, text, len);
  value[len] = '\0';
  return true;
}

bool has_path(nlnvb *root, const char *path) {
  nlnvb *found = nullptr;
  nlnvse se;
  memset(&se, 0, sizeof se);
  return nlnvfbp(root, path, static_cast<uint32_t>(strlen(path)), &found, &se) == 0 &&
         found != nullptr;
}

}  // namespace

extern "C" void nsc2info(const nscnd *desc, nsinf *info) {
  // Cleared ahead of the checks below, so these three are 0 even when the descriptor is missing or
  // does not parse.
  info->nsinftna = 0;
  info->nsinfpst = 0;
  info->nsinfqsz = 0;
  if (desc == nullptr || desc->nscndbuf == nullptr || desc->nscndlen == 0) return;
  const char *text = reinterpret_cast<const char *>(desc->nscndbuf);
  nlnvb *root = nullptr;
  nlnvse se;
  memset(&se, 0, sizeof se);
  if (nlnvcrb(text, desc->nscndlen, &root, &se) != 0 || root == nullptr) return;
  bool done[NSC2_OPTIONS + 1] = {};
  char value[NSC2_VALUEMAX + 1];
  for (const nsc2ent *row = nsc2tab; row->nsc2path != nullptr; ++row) {
    // An empty or overlong value leaves done unset, so a later path can still supply the option.
    if (done[row->nsc2opt] || !value_at(root, row->nsc2path, value)) continue;
    apply(row->nsc2opt, value, info);
    // Set even when apply found no word it knows: "maybe" at DESCRIPTION/PARTIAL changes nothing,
    // yet shuts out the other PARTIAL paths.
    done[row->nsc2opt] = true;
  }
  // The native services read their own section of the descriptor.
  if (has_path(root, "DESCRIPTION/SECURITY") || has_path(root, "DES/SEC")) {
    // This points into the descriptor's own buffer, not a copy, so the buffer must outlive the use
    // of this pointer.
    info->nainf_nsinf.ptr1_nsnainf = const_cast<char *>(text);
    info->nainf_nsinf.numbers_nsnainf = static_cast<int32_t>(desc->nscndlen);
  }
  nlnvdeb(root);
}

// Bad arguments are recorded as NSE_INVALID, a failed conversion from the transport's result in
// res. gbd must not be null, since its nsgbdnpd is read for the conversion.
extern "C" int nsc2addr(nsgbd *gbd, const nscnd *desc, ntaddr *addr, nsres *err) {
  if (addr == nullptr || desc == nullptr || desc->nscndbuf == nullptr)
    return nserrbr(err, 0, NSE_INVALID, 0, gbd);
  addr->ntaddinf |= 0x01;
  ntres res;
  memset(&res, 0, sizeof res);
  if (ntacbnd2addr(gbd->nsgbdnpd, reinterpret_cast<const char *>(desc->nscndbuf), desc->nscndlen,
                   addr, &res) != 0)
    return nserrbnt(err, &res, gbd);
  // The conversion fills the whole address: the mark that the address was
  // given explicitly is set again on the result.
  addr->ntaddinf |= 0x01;
  return 0;
}
