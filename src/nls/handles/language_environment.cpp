// The process's language environment: reading NLS_LANG once, building the
// environment handle leniently (lxhcurrlangid) or strictly (lxhenv),
// applying the item variables and NLS_DISPLAY, caching the result and
// handing out copies, and the national character set of NLS_NCHAR.
#include "nls/handles/language_environment.h"

#include <pthread.h>
#include <string.h>

#include "core/os/os_services.h"
#include "nls/handles/handle_changes.h"
#include "nls/handles/language_handles.h"
#include "nls/boot/nls_objects.h"

extern "C" {

const char lxhenvqnames[LXHE_NAMES][LXHE_NAME_SIZE] = {
    "NLS_LANG",
    "NLS_CURRENCY",
    "NLS_ISO_CURRENCY",
    "NLS_CALENDAR",
    "NLS_DATE_FORMAT",
    "NLS_DATE_LANGUAGE",
    "NLS_NUMERIC_CHARACTERS",
    "NLS_MONETARY_CHARACTERS",
    "NLS_LIST_SEPARATOR",
    "NLS_DEBIT",
    "NLS_CREDIT",
    "NLS_SORT",
    "NLS_STORAGE_ORDER",
    "NLS_DISPLAY",
};

const int lxhenvqlxcmap[LXHE_NAMES] = {
    0,           LXCCURRENCY, LXCISOCURR,  LXCCALENDAR, LXCDATEFM,  LXCDATELANG, LXCNUMERICS,
    LXCMONETARY, LXCLISTSEP,  LXCDEBIT,    LXCCREDIT,   LXCSORT,    LXCSTORDER,  0,
};

}  // extern "C"

namespace {

// Positions of the table.
constexpr int kLang = 0;
constexpr int kFirstItem = 1;
constexpr int kLastItem = 12;
constexpr int kDisplay = 13;

// Validity of the cached NLS_LANG.
enum { kNotValidated = 0, kValid = 1, kInvalid = 2 };

// Process-wide state, all zero at start.
char slxpenv[LXHE_TEXT_SIZE];  // the text of NLS_LANG as read
size_t slxpelen = 0;           // its length plus one; 0 = not read yet
int slxpnotset = 0;            // 1 when NLS_LANG is known to be absent
int slxpvalid = kNotValidated;
uint32_t slxperr = 0;          // the status of the failed strict build
lxhnd slxphdl;                 // the saved environment handle
int slxphsave = 0;             // 1 when slxphdl holds it

// Connections of several threads read and save that state as they log on;
// recursive, since the current language id may first query the
// environment.
pthread_mutex_t slxpmx = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

class SavedStateLock {
 public:
  SavedStateLock() { pthread_mutex_lock(&slxpmx); }
  ~SavedStateLock() { pthread_mutex_unlock(&slxpmx); }
  SavedStateLock(const SavedStateLock&) = delete;
  SavedStateLock& operator=(const SavedStateLock&) = delete;
};

// Reads a variable into buf (at most max bytes, no NUL); its length, or -1
// when it is unset, empty or longer than max.
ptrdiff_t read_variable(int position, char* buf, size_t max) {
  slerc err{};
  const char* name = lxhenvqnames[position];
  const ptrdiff_t n = slctbev(&err, name, strlen(name), buf, max, 0);
  return n > 0 ? n : -1;
}

// Reads NLS_LANG into the cache (at most max bytes) unless it was read
// before; true when it is present.
bool read_language_text(size_t max) {
  if (slxpelen == 0) {
    const ptrdiff_t n = read_variable(kLang, slxpenv, max);
    slxpnotset = n < 0 ? 1 : 0;
    slxpelen = n < 0 ? 1 : static_cast<size_t>(n) + 1;
  }
  return !slxpnotset;
}

size_t language_text_length() { return slxpnotset || slxpelen == 0 ? 0 : slxpelen - 1; }

// The saved handle copied into h, its objects made present in this context.
lxhnd* saved_copy(lxhnd* h, lxglo* ctx) {
  *h = slxphdl;
  return lxpdload(h, ctx) ? h : nullptr;
}

// A failed strict build that names something that does not exist.
bool naming_error(uint32_t status) {
  return status == LXHN_E_LANGUAGE || status == LXHN_E_TERRITORY || status == LXHN_E_CHARSET;
}

}  // namespace

extern "C" {

lxhnd* lxhenvquery(lxhnd* h, int mode, lxglo* ctx) {
  SavedStateLock lock;
  ctx->lxgloerr = LXE_OK;
  if (!h) return nullptr;
  if (mode != LXHE_PARSED) {
    if (!slxpnotset && slxpelen == 0 && !read_language_text(LXHE_QUERY_MAX) &&
        mode == LXHE_PRESENT) {
      return nullptr;
    }
    if (!lxhlntoid(slxpenv, language_text_length(), h, ctx)) return nullptr;
  }
  char value[LXHE_QUERY_MAX + 1];
  for (int i = kFirstItem; i <= kLastItem; ++i) {
    const ptrdiff_t n = read_variable(i, value, LXHE_QUERY_MAX);
    // A value that breaks the item's rules leaves the item as it was.
    if (n > 0) lxhlmod(h, value, static_cast<size_t>(n), lxhenvqlxcmap[i], 0, 0, ctx);
  }
  const ptrdiff_t n = read_variable(kDisplay, value, LXHE_QUERY_MAX);
  if (n > 0) lxhdisp(value, static_cast<size_t>(n), h, ctx);
  slxphdl = *h;
  slxphsave = 1;
  ctx->lxgloerr = LXE_OK;
  return h;
}

lxhnd* lxhcurrlangid(lxhnd* h, lxglo* ctx) {
  SavedStateLock lock;
  ctx->lxgloerr = LXE_OK;
  if (!h) return nullptr;
  if (!slxphsave) return lxhenvquery(h, LXHE_LENIENT, ctx);
  return saved_copy(h, ctx);
}

lxhnd* lxhenv(lxhnd* h, lxglo* ctx) {
  SavedStateLock lock;
  ctx->lxgloerr = LXE_OK;
  if (!h || slxpnotset) return nullptr;
  if (slxpvalid == kInvalid) {
    ctx->lxgloerr = slxperr;
    return nullptr;
  }
  bool built = false;
  if (slxpvalid == kNotValidated || !slxphsave) {
    if (!read_language_text(LXHE_TEXT_SIZE)) return nullptr;
    if (!lxhntid(slxpenv, language_text_length(), h, ctx)) {
      // Only a name that does not exist makes the text invalid for good;
      // data that could not be loaded is tried again on the next request.
      if (naming_error(ctx->lxgloerr)) {
        slxpvalid = kInvalid;
        slxperr = ctx->lxgloerr;
      }
      return nullptr;
    }
    slxpvalid = kValid;
    slxperr = 0;
    built = true;
  }
  if (!slxphsave) return built ? lxhenvquery(h, LXHE_PARSED, ctx) : nullptr;
  return saved_copy(h, ctx);
}

void lxhclrsave(void) {
  SavedStateLock lock;
  slxphsave = 0;
  slxpnotset = 0;
  slxpvalid = kNotValidated;
  slxperr = 0;
  slxpelen = 0;
}

lxhnd* lxhnlangid(lxhnd* h, int lenient, lxglo* ctx) {
  if (!lxhcurrlangid(h, ctx)) return nullptr;
  slerc err{};
  char name[LXHE_NCHAR_MAX + 1];
  const ptrdiff_t n = slctbev(&err, "NLS_NCHAR", 9, name, LXHE_NCHAR_MAX, 0);
  uint16_t id = 0;
  if (n > 0) {
    name[n] = '\0';
    id = lxhname2id(LXOBJ_ITEM_CHARSET, name, ctx);
  }
  ctx->lxgloerr = LXE_OK;
  if (id == 0) {
    if (lenient) return h;
    ctx->lxgloerr = LXHN_E_CHARSET;
    return nullptr;
  }
  if (static_cast<int32_t>(id) == lxhcsn(h, ctx)) return h;
  return lxhnmod(h, id, LXCCHARSET, lenient, ctx) ? h : nullptr;
}

}  // extern "C"
