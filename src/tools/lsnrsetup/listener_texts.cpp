// The texts lsnrsetup writes: the LISTENER address group, the SID entry,
// the fixed settings and the password line, each in the layout the
// listener file has always had. Every text is formatted with a bound and
// refused whole when it does not fit.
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

int32_t ncuxaddrtext(char *buf, int merge, const char *sid) {
  if (merge) return ncuxfmt(buf, " %s%s)\n  )\n ", kAddress, sid);
  return ncuxfmt(buf, "%s%s%s)\n  )\n )\n\n", kListener, kAddress, sid);
}

int32_t ncuxsidtext(char *buf, int merge, const char *sid, const char *domain, const char *home) {
  if (merge) {
    if (ncuxhas(domain))
      return ncuxfmt(buf, " %s%s%s)\n   (%s%s)\n   (%s%s.%s))\n ", kSidDesc, kSidName, sid, kHome,
                     home, kGlobal, sid, domain);
    return ncuxfmt(buf, " %s%s%s)\n   (%s%s)\n   (%s%s))\n ", kSidDesc, kSidName, sid, kHome,
                   home, kGlobal, sid);
  }
  if (ncuxhas(domain))
    return ncuxfmt(buf, "%s%s%s%s)\n   (%s%s)\n   (%s%s.%s))\n )\n\n", kSidList, kSidDesc, kSidName,
                   sid, kHome, home, kGlobal, sid, domain);
  return ncuxfmt(buf, "%s%s%s%s)\n   (%s%s)\n   (%s%s))\n )\n\n", kSidList, kSidDesc, kSidName, sid,
                 kHome, home, kGlobal, sid);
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
