// File descriptors of the trace and the log completed from their parameter
// keys, and the names by which a stream is reported.
#include <string.h>
#include <strings.h>

#include "network/common/startup/startup_internal.h"

namespace {

// The length is tested first because a parameter value comes with its own length. Case is ignored,
// and only the whole word matches: "TTY" does, "tty1" does not.
bool is_tty(const char *text, size_t len) {
  return text != nullptr && len == 3 && strncasecmp(text, "tty", 3) == 0;
}

// A size of 0 marks a field as unset, so a text from the caller's descriptor or from a key is
// kept.
void set_default(const char **field, uint32_t *size, const char *text) {
  if (*size != 0 || text == nullptr) return;
  *field = text;
  *size = static_cast<uint32_t>(strlen(text));
}

// The non-empty value of a key, or false.
bool value_of(nlpatab *tab, const char *key, const char **text, size_t *len) {
  if (tab == nullptr || key == nullptr) return false;
  // Lookup errors go into a throwaway record: a key that cannot be read counts as absent and the
  // start goes on.
  nlepe quiet;
  memset(&quiet, 0, sizeof quiet);
  return nlpagsp(&quiet, tab, key, strlen(key), 0, text, len) == 0 && *len != 0;
}

}  // namespace

int32_t nlstdcf_construct_file(nlfn *fn, nlpatab *tab, const char *const *keys,
                               const char *sprod, const char *name, const char *ext,
                               const char *envvar, uint32_t mask) {
  const char *v = nullptr;
  size_t vl = 0;
  // A server has no terminal: "tty" there is ignored and the default used.
  if (value_of(tab, keys[NLSTD_KEY_FILE], &v, &vl) && !((mask & NLSTD_NOTTY) && is_tty(v, vl))) {
    fn->nlfnsname = v;
    fn->nlfnssize = static_cast<uint32_t>(vl);
  }
  // Tested after the file key has replaced the caller's name, and before the directory and
  // defaults, which standard output does not need.
  if (is_tty(fn->nlfnsname, fn->nlfnssize)) return 0;
  if (value_of(tab, keys[NLSTD_KEY_DIR], &v, &vl)) {
    fn->nlfndname = v;
    fn->nlfndsize = static_cast<uint32_t>(vl);
  }
  if (tab != nullptr && keys[NLSTD_KEY_UNIQUE] != nullptr) {
    nlepe quiet;
    memset(&quiet, 0, sizeof quiet);
    int32_t on = 0;
    const char *key = keys[NLSTD_KEY_UNIQUE];
    // Only a successful lookup touches the flag; otherwise the caller's own setting stands.
    if (nlpagbp(&quiet, tab, key, strlen(key), 0, &on) == 0) {
      if (on)
        fn->nlfnflag |= NLFN_UNIQUE;
      else
        fn->nlfnflag &= ~NLFN_UNIQUE;
    }
  }
  // Defaults come last, so they fill only what descriptor and keys left empty. A null text, such
  // as the trace's envvar, sets nothing.
  set_default(&fn->nlfnprod, &fn->nlfnpsize, "network");
  set_default(&fn->nlfnsprod, &fn->nlfnspsize, sprod);
  set_default(&fn->nlfnevname, &fn->nlfnevsize, envvar);
  set_default(&fn->nlfnsname, &fn->nlfnssize, name);
  set_default(&fn->nlfnename, &fn->nlfnesize, ext);
  return 1;
}

uint32_t nlstdsf_stream_file(nldsh *stream, char *buf, size_t size) {
  if (buf == nullptr || size == 0) return 0;
  buf[0] = '\0';
  if (stream == nullptr) return 0;
  nlepe quiet;
  memset(&quiet, 0, sizeof quiet);
  uint16_t kind = 0;
  if (nldsinfo(&quiet, stream, &kind, nullptr, nullptr) != 0) return 0;
  if (kind == NLDS_KIND_STDOUT) {
    static const char stdout_name[] = "standard output";
    // The size counts the terminator: 16 bytes are needed and 15 is returned.
    if (sizeof stdout_name > size) return 0;
    memcpy(buf, stdout_name, sizeof stdout_name);
    return sizeof stdout_name - 1;
  }
  if (kind != NLDS_KIND_FILE) return 0;
  nldsif info;
  memset(&info, 0, sizeof info);
  if (nldsinfo(&quiet, stream, &kind, nullptr, &info) != 0) return 0;
  // A name too long is refused whole, not cut: 257 characters for a 257-byte buffer leave buf
  // empty.
  if (info.nldsiflen + 1 > size || info.nldsiflen > NLDS_MAXNAME) return 0;
  memcpy(buf, info.nldsifname, info.nldsiflen);
  buf[info.nldsiflen] = '\0';
  return info.nldsiflen;
}

// Whether two streams write to the same place (the same described name).
bool nlstd_same_stream(nldsh *a, nldsh *b) {
  char na[NLSTD_NAMESIZE], nb[NLSTD_NAMESIZE];
  uint32_t la = nlstdsf_stream_file(a, na, sizeof na);
  uint32_t lb = nlstdsf_stream_file(b, nb, sizeof nb);
  // Without the zero test, two streams that have no name would pass as the same one.
  return la != 0 && la == lb && memcmp(na, nb, la) == 0;
}
