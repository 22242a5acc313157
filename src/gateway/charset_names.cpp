// The character set a page declares: the client character set of the
// gateway's database connections, which the language environment names (the
// third part of NLS_LANG, as the logon takes it), given to browsers by its
// IANA name. Without it a browser guesses (windows-1252 mostly) and shows
// UTF-8 text as mojibake, and sends what is typed into a form as character
// references the page then escapes again.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "gateway/error_pages.h"
#include "nls/handles/language_handles.h"

namespace {

// The system's character set names and the names browsers know them by;
// sets without an IANA name are declared as nothing.
const struct {
  const char *name;
  const char *iana;
} kCharsets[] = {
    {"US7ASCII", "US-ASCII"},          {"WE8ISO8859P1", "ISO-8859-1"},
    {"EE8ISO8859P2", "ISO-8859-2"},    {"SE8ISO8859P3", "ISO-8859-3"},
    {"NEE8ISO8859P4", "ISO-8859-4"},   {"CL8ISO8859P5", "ISO-8859-5"},
    {"AR8ISO8859P6", "ISO-8859-6"},    {"EL8ISO8859P7", "ISO-8859-7"},
    {"IW8ISO8859P8", "ISO-8859-8"},    {"WE8ISO8859P9", "ISO-8859-9"},
    {"NE8ISO8859P10", "ISO-8859-10"},  {"TH8TISASCII", "TIS-620"},
    {"BLT8ISO8859P13", "ISO-8859-13"}, {"CEL8ISO8859P14", "ISO-8859-14"},
    {"WE8ISO8859P15", "ISO-8859-15"},  {"SEE8ISO8859P16", "ISO-8859-16"},
    {"EE8MSWIN1250", "windows-1250"},  {"CL8MSWIN1251", "windows-1251"},
    {"WE8MSWIN1252", "windows-1252"},  {"EL8MSWIN1253", "windows-1253"},
    {"TR8MSWIN1254", "windows-1254"},  {"IW8MSWIN1255", "windows-1255"},
    {"AR8MSWIN1256", "windows-1256"},  {"BLT8MSWIN1257", "windows-1257"},
    {"VN8MSWIN1258", "windows-1258"},  {"CL8KOI8R", "KOI8-R"},
    {"JA16EUC", "EUC-JP"},             {"JA16SJIS", "Shift_JIS"},
    {"KO16KSC5601", "EUC-KR"},         {"ZHS16GBK", "GBK"},
    {"ZHT16BIG5", "Big5"},             {"UTF8", "UTF-8"},
};

const char *charset_of(const char *lang) {
  uint32_t len = 0;
  const char *part = lxpname(lang, strlen(lang), LXPN_CHARSET, &len);
  if (part == nullptr || len == 0) return nullptr;
  for (const auto &c : kCharsets) {
    if (strlen(c.name) == len && strncasecmp(c.name, part, len) == 0) return c.iana;
  }
  return nullptr;
}

// The answer for the NLS_LANG text a thread saw last: every page asks, and
// the text hardly ever changes (a longer one is looked up each time).
struct LastAnswer {
  bool made = false;
  char lang[128];
  const char *charset = nullptr;
};

thread_local LastAnswer last;

}  // namespace

extern "C" const char *wwwucsn_CharsetName(void) {
  const char *lang = getenv("NLS_LANG");
  if (lang == nullptr) return nullptr;
  if (last.made && strcmp(last.lang, lang) == 0) return last.charset;
  const char *charset = charset_of(lang);
  const size_t n = strlen(lang);
  if (n < sizeof last.lang) {
    memcpy(last.lang, lang, n + 1);
    last.charset = charset;
    last.made = true;
  }
  return charset;
}
