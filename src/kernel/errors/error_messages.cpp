// Message texts of kernel errors: the entries of the stack rendered from
// their facility's message file ("ZEL-17100: ..."), with their items
// substituted; the same formatting straight into a caller's buffer; and
// writing every stacked message to the user's output and the trace.
#include <stdio.h>
#include <string.h>

#include "core/messages/message_files.h"
#include "core/messages/message_files_lock.h"
#include "kernel/errors/error_area_internal.h"
#include "nls/text/string_cursor.h"

namespace {

// Bytes of a character at p (at most left), in the language handle's set.
size_t char_len(lx_langid lang, lxglo* glo, const char* p, size_t left) {
  if (lang == nullptr || (lang->lxhndflg & LXHND_BYTEEXACT) != 0 || left <= 1) return left != 0 ? 1 : 0;
  lxstp c;
  lxmcpen(p, static_cast<uint32_t>(left), &c, lang, glo);
  const uint32_t n = lxmfwdx(&c, glo);
  return n == 0 ? 1 : n;
}

// The output of a substitution: bounded by size, or only counted when size is 0.
struct sink {
  char* buf;
  size_t size;
  size_t out = 0;
  bool full = false;
  // Whole characters only; false once one does not fit.
  bool put(const char* p, size_t len) {
    if (size == 0) {
      out += len;
      return true;
    }
    if (out + len > size) {
      full = true;
      return false;
    }
    memcpy(buf + out, p, len);
    out += len;
    return true;
  }
  bool room() const { return size == 0 || (!full && out < size); }
};

// Copies an item up to the room left, without splitting a character.
void put_item(sink* s, lx_langid lang, lxglo* glo, const uint8_t* p, size_t len) {
  const char* t = reinterpret_cast<const char*>(p);
  size_t i = 0;
  while (i < len && s->room()) {
    const size_t n = char_len(lang, glo, t + i, len - i);
    if (!s->put(t + i, n)) break;
    i += n;
  }
}

// The text of a message into text, and the handle's status after that
// lookup (LMSE_*). A facility's handle is shared by the threads of the
// process, whose lookups write the status: it is read under the handle's
// lock, in the same hold as the lookup it tells of. The lock is let go
// before the caller asks the number mapper, which may look texts up
// itself.
uint32_t lookup_text(lmshd* mh, int32_t num, char* text, size_t size) {
  std::lock_guard<std::recursive_mutex> hold(lmshdmutex(mh));
  lmsagbf(mh, static_cast<uint32_t>(num), text, size);
  return mh->lmshderr;
}

// A language handle from the vector's default language text.
lx_langid default_lang(kgsmp* ctx, lxhnd* area) {
  const char* stl = kgsfslot(ctx, KGESF_STL)->kgsfvtxt;
  memset(area, 0, sizeof *area);
  return lxhlntoid(stl, stl != nullptr ? strlen(stl) : 0, area, ctx->kgelxg);
}

// Bounded append to a zero-terminated text in a buffer of size bytes.
void append(char* buf, size_t size, const char* text) {
  const size_t at = strnlen(buf, size);
  if (at + 1 >= size) return;
  snprintf(buf + at, size - at, "%s", text);
}

// The items of an entry (at most KGE_MSG_ITEMS).
int gather(const kgeer* e, const uint8_t** ptrs, size_t* lens) {
  int n = 0;
  for (int32_t i = 1; n < KGE_MSG_ITEMS; i++) {
    kgeitem it;
    if (!kgeitemat(e, i, &it)) break;
    ptrs[n] = it.bytes;
    lens[n] = it.len;
    n++;
  }
  return n;
}

// One entry's text into dst (at most room bytes, no terminator).
size_t one_message(kgsmp* ctx, const kgeer* e, char* dst, size_t room, bool override) {
  if (room == 0) return 0;
  char fmt[KGE_MSG_AREA];
  lxhnd area;
  lx_langid lang = nullptr;
  const size_t flen = kgegfm(ctx, e, fmt, sizeof fmt, &lang, &area);
  const bool whole = e->kgeertyp == KGEER_OSERR ||
                     (e->kgeeruni.kgeerer_.kgeerfl_ & KGEER_MESSAGE) != 0;
  if (whole) {
    const size_t n = flen < room ? flen : room;
    memcpy(dst, fmt, n);
    return n;
  }
  const uint8_t* ptrs[KGE_MSG_ITEMS];
  size_t lens[KGE_MSG_ITEMS];
  int32_t n = gather(e, ptrs, lens);
  if (override) {
    const kgesfgenfn gen = kgsfslot(ctx, KGESF_GEN)->kgsfvgen;
    if (gen != nullptr) {
      const size_t r = gen(ctx, dst, room, kgeernum(e), &n, ptrs, lens);
      if (r != 0) return r < room ? r : room;
    }
  }
  return kgespf(ctx, lang, dst, room, fmt, n, ptrs, lens);
}

void write_slot(kgsmp* ctx, int slot, const char* text, size_t len) {
  const kgsfoutfn out = kgsfslot(ctx, slot)->kgsfvout;
  if (out != nullptr) out(ctx, text, len);
}

}  // namespace

extern "C" size_t kgespf(kgsmp* ctx, lx_langid lang, char* buf, size_t size, const char* format,
                         int n, const uint8_t* const* items, const size_t* lens) {
  lxglo* glo = ctx != nullptr ? ctx->kgelxg : nullptr;
  sink s{buf, size};
  const size_t len = strlen(format);
  int next = 0;
  size_t i = 0;
  while (i < len && s.room()) {
    const char c = format[i];
    if (i + 1 == len) {
      s.put(&c, 1);
      break;
    }
    const char d = format[i + 1];
    if (c == '%') {
      if (d == '%') {
        s.put("%", 1);
        i += 2;
        continue;
      }
      int item = -1;
      if (d == 's' || d == 'S') {
        item = next++;
        i += 2;
      } else if (d >= '0' && d <= '9' && i + 3 < len && format[i + 2] == '!' &&
                 (format[i + 3] == 's' || format[i + 3] == 'S')) {
        item = d - '0';
        i += 4;
      } else {
        s.put(&c, 1);
        i++;
        continue;
      }
      if (item < n && items[item] != nullptr) put_item(&s, lang, glo, items[item], lens[item]);
      continue;
    }
    if (c == '\\') {
      char e = d;
      if (d == '0') e = '\0';
      if (d == 'n' || d == 'N') e = '\n';
      if (d == 't' || d == 'T') e = '\t';
      s.put(&e, 1);
      i += 2;
      continue;
    }
    const size_t cl = char_len(lang, glo, format + i, len - i);
    if (!s.put(format + i, cl)) break;
    i += cl;
  }
  // Output of a shift-state set ends in single-byte mode.
  if (size != 0 && lang != nullptr && (lang->lxhndflg & LXHND_SHIFT) != 0 && s.out != 0) {
    lxstp cur;
    lxmcpen(buf, static_cast<uint32_t>(s.out), &cur, lang, glo);
    while (cur.lxstpcur.lxstpcon < reinterpret_cast<const uint8_t*>(buf) + s.out) {
      if (lxmfwdx(&cur, glo) == 0) break;
    }
    if (cur.lxstpsts != 0 && s.out < size) buf[s.out++] = static_cast<char>(lang->lxhndshi);
  }
  return s.out;
}

extern "C" size_t kgegfm(kgsmp* ctx, const kgeer* e, char* buf, size_t size, lx_langid* lang,
                         lxhnd* area) {
  *lang = nullptr;
  if (size == 0) return 0;
  buf[0] = '\0';
  if (e->kgeertyp == KGEER_OSERR) {
    const int32_t n = slcgems(&e->kgeeruni.kgeerse_, buf, size);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  const kgeern* r = &e->kgeeruni.kgeerer_;
  if ((r->kgeerfl_ & KGEER_MESSAGE) != 0) {
    kgeitem it;
    size_t n = 0;
    if (kgeitemat(e, 1, &it)) {
      n = it.len < size - 1 ? it.len : size - 1;
      memcpy(buf, it.bytes, n);
    }
    buf[n] = '\0';
    return n;
  }
  kgefa* fac = e->kgeerfac;
  *lang = fac != nullptr ? fac->kgefalid : default_lang(ctx, area);
  const char* prd = kgsfslot(ctx, KGESF_PRD)->kgsfvtxt;
  const char* dfac = kgsfslot(ctx, KGESF_FAC)->kgsfvtxt;
  lmshd temp;
  lmshd* mh;
  bool opened = false;
  if (fac != nullptr && ctx->kgefac != nullptr && fac->kgefamhd != nullptr) {
    mh = fac->kgefamhd;
  } else {
    memset(&temp, 0, sizeof temp);
    uint32_t cachesz = 0;
    lxhnd tl;
    lx_langid ml = fac != nullptr ? fac->kgefalid : default_lang(ctx, &tl);
    mh = lmsaip(&temp, prd != nullptr ? prd : "", dfac != nullptr ? dfac : "", 0, ml, ctx->kgelxg,
                &cachesz);
    if (mh == nullptr) mh = &temp;
    opened = true;
  }
  const int32_t num = r->kgeerer_;
  snprintf(buf, size, "%s-%05d: ", fac != nullptr ? fac->kgefanam : (dfac != nullptr ? dfac : ""),
           static_cast<int>(num));
  char text[LMSHDBUF];
  text[0] = '\0';
  uint32_t status = lookup_text(mh, num, text, sizeof text);
  if (status == LMSE_NOTFOUND) {
    const kgesfaltfn alt = kgsfslot(ctx, KGESF_ALT)->kgsfvalt;
    const int32_t other = alt != nullptr ? alt(ctx, num) : 0;
    if (other != 0) status = lookup_text(mh, other, text, sizeof text);
  }
  const bool missing = status != LMSE_OK;
  // A lone newline at the very end is not part of the message.
  char* nl = strchr(text, '\n');
  if (nl != nullptr && nl[1] == '\0') *nl = '\0';
  append(buf, size, text);
  if (missing && r->kgeercn_ > 0) {
    append(buf, size, "; arguments:");
    for (int32_t i = 0; i < r->kgeercn_ && i < KGE_MSG_ITEMS; i++) append(buf, size, " [%s]");
  }
  if (opened) lmsatrm(mh);
  return strnlen(buf, size);
}

extern "C" size_t kgebem(kgsmp* ctx, int all, char* buf, size_t size) {
  if (size == 0) return 0;
  const size_t room = size - 1;
  size_t out = 0;
  kgepg* a = &ctx->kgepga;
  for (int32_t k = a->kgepgter - 1; k >= 0 && out < room; k--) {
    const size_t n = one_message(ctx, &a->kgepgerr[k], buf + out, room - out, true);
    out += n;
    if (out != 0 && buf[out - 1] != '\n') {
      if (out < room) {
        buf[out++] = '\n';
      } else {
        buf[out - 1] = '\n';
      }
    }
    if (all == 0) break;
  }
  buf[out] = '\0';
  return out;
}

extern "C" void kgedes(kgsmp* ctx) {
  char text[1024];
  const size_t len = kgebem(ctx, 1, text, sizeof text);
  write_slot(ctx, KGSF_OUT, text, len);
  const kgsfflsfn fls = kgsfslot(ctx, KGSF_FLS)->kgsfvfls;
  if (fls != nullptr) fls(ctx);
  const kgsftrnfn trn = kgsfslot(ctx, KGSF_TRCNAME)->kgsfvtrn;
  if (trn != nullptr) {
    char name[KGE_MSG_AREA];
    memset(name, 0, sizeof name);
    size_t n = trn(ctx, name);
    if (n >= sizeof name) n = sizeof name - 1;
    write_slot(ctx, KGSF_TRC, "Errors in file ", 15);
    write_slot(ctx, KGSF_TRC, name, n);
    write_slot(ctx, KGSF_TRC, ":\n", 2);
  }
  write_slot(ctx, KGSF_TRC, text, len);
}

extern "C" void kgedsa(kgsmp* ctx) {
  char text[1536];
  const size_t len = kgebem(ctx, 1, text, sizeof text);
  write_slot(ctx, KGSF_TRC, text, len);
}

extern "C" size_t kgefem(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t errnum,
                         int32_t code, int n, va_list* args) {
  if (size == 0) return 0;
  kgeer e;
  memset(&e, 0, sizeof e);
  e.kgeerfac = fac;
  e.kgeertyp = KGEER_NUMBERED;
  int32_t num = errnum;
  if (num == 0) num = kgeintn(ctx, fac);
  e.kgeeruni.kgeerer_.kgeerer_ = num;
  e.kgeeruni.kgeerer_.kgeercn_ = n + (errnum == 0 ? 1 : 0);
  char fmt[KGE_MSG_AREA];
  lxhnd area;
  lx_langid lang = nullptr;
  kgegfm(ctx, &e, fmt, sizeof fmt, &lang, &area);

  // The code and the arguments as items; numbers become decimal digits.
  char digits[KGE_MSG_ITEMS][24];
  const uint8_t* ptrs[KGE_MSG_ITEMS];
  size_t lens[KGE_MSG_ITEMS];
  int items = 0;
  if (errnum == 0) {
    lens[items] = static_cast<size_t>(snprintf(digits[items], sizeof digits[items], "%d", code));
    ptrs[items] = reinterpret_cast<const uint8_t*>(digits[items]);
    items++;
  }
  for (int i = 0; i < n && args != nullptr; i++) {
    const int kind = va_arg(*args, int);
    if (kind == KGE_ARG_NUMBER) {
      const uintptr_t v = va_arg(*args, uintptr_t);
      if (items < KGE_MSG_ITEMS) {
        lens[items] = static_cast<size_t>(snprintf(digits[items], sizeof digits[items], "%lu",
                                                   static_cast<unsigned long>(v)));
        ptrs[items] = reinterpret_cast<const uint8_t*>(digits[items]);
        items++;
      }
    } else {
      const size_t len = va_arg(*args, size_t);
      const void* p = va_arg(*args, const void*);
      if (items < KGE_MSG_ITEMS) {
        lens[items] = p != nullptr ? len : 0;
        ptrs[items] = static_cast<const uint8_t*>(p);
        items++;
      }
    }
  }
  size_t len = kgespf(ctx, lang, buf, size, fmt, items, ptrs, lens);
  // The last byte is given up for the terminator when the text fills the buffer.
  if (len >= size) len = size - 1;
  buf[len] = '\0';
  return len;
}

extern "C" size_t kgemev(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t errnum, int n,
                         va_list ap) {
  va_list cp;
  va_copy(cp, ap);
  const size_t r = kgefem(ctx, buf, size, fac, errnum, 0, n, &cp);
  va_end(cp);
  return r;
}

extern "C" size_t kgemiv(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t code, int n,
                         va_list ap) {
  va_list cp;
  va_copy(cp, ap);
  const size_t r = kgefem(ctx, buf, size, fac, 0, code, n, &cp);
  va_end(cp);
  return r;
}

extern "C" size_t kgemem0(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t errnum) {
  return kgefem(ctx, buf, size, fac, errnum, 0, 0, nullptr);
}

extern "C" size_t kgemim0(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t code) {
  return kgefem(ctx, buf, size, fac, 0, code, 0, nullptr);
}

// The fixed-count members: name(ctx, buf, size, fac, first, ...) with count arguments.
#define KGEM_FIXED(name, internal, count)                                                 \
  extern "C" size_t name(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t first, ...) { \
    va_list ap;                                                                           \
    va_start(ap, first);                                                                  \
    const size_t r = internal ? kgefem(ctx, buf, size, fac, 0, first, count, &ap)         \
                              : kgefem(ctx, buf, size, fac, first, 0, count, &ap);        \
    va_end(ap);                                                                           \
    return r;                                                                             \
  }
KGEM_FIXED(kgemem1, false, 1)
KGEM_FIXED(kgemem2, false, 2)
KGEM_FIXED(kgemem3, false, 3)
KGEM_FIXED(kgemem4, false, 4)
KGEM_FIXED(kgemem5, false, 5)
KGEM_FIXED(kgemem6, false, 6)
KGEM_FIXED(kgemem7, false, 7)
KGEM_FIXED(kgemem8, false, 8)
KGEM_FIXED(kgemim1, true, 1)
KGEM_FIXED(kgemim2, true, 2)
KGEM_FIXED(kgemim3, true, 3)
KGEM_FIXED(kgemim4, true, 4)
KGEM_FIXED(kgemim5, true, 5)
KGEM_FIXED(kgemim6, true, 6)
KGEM_FIXED(kgemim7, true, 7)
