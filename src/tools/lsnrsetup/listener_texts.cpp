// The texts lsnrsetup writes: the LISTENER address group, the SID entry,
// the fixed settings and the password line, each in the layout the
// listener file has always had, and the address and SID entry in the
// layouts of the places a merge puts them. Every text is formatted with a
// bound and refused whole when it does not fit.
#include <stdarg.h>
#include <string.h>

#include "network/common/context/global_context.h"
#include "network/common/params/password_obscure.h"
#include "tools/lsnrsetup/lsnrsetup.h"

const char ncuxckp[] = "USE_CKPFILE_LISTENER = true\n";
const char ncuxpnp[] = "USE_PLUG_AND_PLAY_LISTENER = true\n";

namespace {

// Pieces of the entries.
constexpr char kListener[] = "LISTENER=\n (ADDRESS_LIST=\n  ";
constexpr char kAddress[] = "(ADDRESS=\n   (PROTOCOL=IPC)\n   (KEY=";
// The address standing as a sibling of others, one level less indented.
constexpr char kAddressAlone[] = "(ADDRESS=\n  (PROTOCOL=IPC)\n  (KEY=";
// The address in a DESCRIPTION of its own, one level more indented.
constexpr char kDescription[] = "(DESCRIPTION=\n   (ADDRESS=\n    (PROTOCOL=IPC)\n    (KEY=";
constexpr char kSidList[] = "SID_LIST_LISTENER=\n (SID_LIST=\n  ";
constexpr char kSidDesc[] = "(SID_DESC=\n   ";
constexpr char kSidName[] = "(SID_NAME=";
constexpr char kHome[] = "TUMBIX_HOME=";
constexpr char kGlobal[] = "GLOBAL_DBNAME=";
constexpr char kPasswords[] = "PASSWORDS_LISTENER = ";

// Formats into a NCUX_TEXTSZ buffer: 0, or -1 (and an empty text) when the
// result would not fit whole.
__attribute__((format(printf, 2, 3))) int32_t ncuxfmt(char *buf, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buf, NCUX_TEXTSZ, format, args);
  va_end(args);
  if (n < 0 || n >= NCUX_TEXTSZ) {
    buf[0] = '\0';
    return -1;
  }
  return 0;
}

bool ncuxhas(const char *text) { return text != nullptr && text[0] != '\0'; }

}  // namespace

int32_t ncuxaddrtext(char *buf, int form, const char *sid) {
  switch (form) {
    case NCUX_FNEW: return ncuxfmt(buf, "%s%s%s)\n  )\n )\n\n", kListener, kAddress, sid);
    case NCUX_FINLIST: return ncuxfmt(buf, " %s%s)\n  )\n ", kAddress, sid);
    default: return ncuxfmt(buf, "\n %s%s)\n )", kAddressAlone, sid);
  }
}

int32_t ncuxdesctext(char *buf, int form, const char *sid) {
  if (form == NCUX_FINLIST) return ncuxfmt(buf, " %s%s)\n   )\n  )\n ", kDescription, sid);
  return ncuxfmt(buf, "\n (DESCRIPTION=\n  %s%s)\n  )\n )", kAddress, sid);
}

int32_t ncuxsidtext(char *buf, int form, const char *sid, const char *domain, const char *home) {
  // The database's global name: SID.DOMAIN, or the SID alone.
  const char *dot = ncuxhas(domain) ? "." : "";
  const char *dom = ncuxhas(domain) ? domain : "";
  switch (form) {
    case NCUX_FNEW:
      return ncuxfmt(buf, "%s%s%s%s)\n   (%s%s)\n   (%s%s%s%s))\n )\n\n", kSidList, kSidDesc,
                     kSidName, sid, kHome, home, kGlobal, sid, dot, dom);
    case NCUX_FINLIST:
      return ncuxfmt(buf, " %s%s%s)\n   (%s%s)\n   (%s%s%s%s))\n ", kSidDesc, kSidName, sid, kHome,
                     home, kGlobal, sid, dot, dom);
    default:
      return ncuxfmt(buf, "\n (SID_DESC=\n  %s%s)\n  (%s%s)\n  (%s%s%s%s))", kSidName, sid, kHome, home,
                     kGlobal, sid, dot, dom);
  }
}

int32_t ncuxpwdline(char *buf, const char *password) {
  buf[0] = '\0';
  if (!ncuxhas(password)) return 0;
  char obscured[NLPSPEN_LEN + 1] = {};
  nlstdgd *gd = nullptr;
  nlstdini(&gd);
  int32_t rc = nlpspen(gd, password, strlen(password), obscured);
  nlstdtrm(&gd);
  if (rc != 0) return -1;
  return ncuxfmt(buf, "%s(%s)\n", kPasswords, obscured);
}
