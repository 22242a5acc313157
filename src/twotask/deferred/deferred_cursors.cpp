// The deferred cursor contexts of a connection: the 7-bucket table by
// cursor number in the host extension, the free chain of closed contexts,
// the nested-cursor links, the deferred parse with its placeholder
// callback, the record finders, the teardown of the extension at detach,
// and the message of a corrupted context.
#include "twotask/deferred/deferred_cursors.h"

#include <stdio.h>
#include <string.h>

#include "callif/heaps/heaps.h"
#include "callif/errors/error_handles.h"
#include "nls/handles/language_environment.h"
#include "nls/charsets/charset_object.h"
#include "nls/text/cursor_internal.h"
#include "nls/text/string_cursor.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/deferred/statement_lexer.h"
#include "twotask/host/deferred_execute.h"
#include "twotask/host/upi_internal.h"
namespace {

// Appends src to out (room bytes, at *at), never past room - 1.
void append(char *out, size_t room, size_t *at, const char *src) {
  for (; *src != '\0' && *at + 1 < room; ++src) out[(*at)++] = *src;
  out[*at] = '\0';
}

// The corruption message: the message file's text of 1043 with its "%s"
// places filled by the four values in turn (the text is never used as a
// format), or the built-in text when the file cannot be opened.
size_t corruption_text(const hstex1 *ext, char *out, size_t room) {
  char values[4][24];
  snprintf(values[0], sizeof values[0], "%x", ext->hx1acvl);
  snprintf(values[1], sizeof values[1], "%x", ext->hx1crvl);
  snprintf(values[2], sizeof values[2], "%lx", reinterpret_cast<unsigned long>(ext->hx1addr));
  snprintf(values[3], sizeof values[3], "%x", ext->hx1typ);
  char msg[KPU_GEML_ROOM];
  const size_t n = kpugeml(UPI_ERR_CORRUPT, msg, sizeof msg);
  const char *text = "ZEL-01043: User side memory corruption [%s], [%s], [%s], [%s]\n";
  if (n > 0 && strncmp(msg, "ZEL-01043: ", 11) == 0) text = msg;
  size_t at = 0;
  out[0] = '\0';
  int next = 0;
  for (const char *p = text; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      append(out, room, &at, next < 4 ? values[next] : "");
      ++next;
      ++p;
      continue;
    }
    const char one[2] = {*p, '\0'};
    append(out, room, &at, one);
  }
  return at;
}

}  // namespace

namespace {

constexpr int32_t BUCKETS = 7;

// The bucket of a cursor number.
hx1bkt *bucket(hstex1 *ext, int32_t cursor) { return &ext->hx1bkt[cursor % BUCKETS]; }

bool same_session(const sesdef &a, const sesdef &b) {
  return a.sesidx == b.sesidx && a.sesser == b.sesser;
}

kpucc *links(kpucx *cx) { return static_cast<kpucc *>(cx->kpucxnst); }

// Takes cx out of its parent's child list, when it has a parent.
void leave_parent(kpucx *cx) {
  kpucc *l = links(cx);
  if (l == nullptr || l->kpuccpar == nullptr) return;
  kpucc *pl = links(l->kpuccpar);
  if (l->kpuccprv != nullptr) links(l->kpuccprv)->kpuccnxt = l->kpuccnxt;
  else if (pl != nullptr && pl->kpuccchl == cx) pl->kpuccchl = l->kpuccnxt;
  if (l->kpuccnxt != nullptr) links(l->kpuccnxt)->kpuccprv = l->kpuccprv;
  l->kpuccpar = l->kpuccprv = l->kpuccnxt = nullptr;
}

// Takes cx out of its bucket chain (it is in the chain of its number).
void leave_bucket(hstex1 *ext, kpucx *cx) {
  for (kpucx **p = &bucket(ext, cx->kpucxcno)->hx1bktp; *p != nullptr; p = &(*p)->kpucxnxt) {
    if (*p == cx) {
      *p = cx->kpucxnxt;
      cx->kpucxnxt = nullptr;
      return;
    }
  }
}

// Unlinks cx from its chain, from its parent and from the describe cache.
void unlink(hstex1 *ext, kpucx *cx) {
  leave_bucket(ext, cx);
  if (ext->hx1dx.kpudxcx == cx) ext->hx1dx.kpudxcx = nullptr;
  leave_parent(cx);
}

void enter_bucket(hstex1 *ext, kpucx *cx) {
  hx1bkt *b = bucket(ext, cx->kpucxcno);
  cx->kpucxnxt = b->hx1bktp;
  b->hx1bktp = cx;
  ++b->hx1bktc;
}


}  // namespace

extern "C" int32_t kpugml(void) { return 1; }

extern "C" kpucx *kpugc(hstdef *hst, int32_t cursor) {
  hst = upi_host(hst);
  hstex1 *ext = upi_ext(hst);
  if (ext == nullptr || cursor <= 0) return nullptr;
  for (kpucx *cx = bucket(ext, cursor)->hx1bktp; cx != nullptr; cx = cx->kpucxnxt)
    if (cx->kpucxcno == cursor && same_session(cx->kpucxses, ext->hx1ses)) return cx;
  return nullptr;
}

extern "C" int32_t kpuic(hstdef *hst, int32_t cursor) {
  hst = upi_host(hst);
  hstex1 *ext = upi_ext(hst);
  if (ext == nullptr) return upi_store(hst, UPI_ERR_NOEXT);
  if (cursor <= 0) return upi_store(hst, KPUCX_E_NOCURSOR);
  if (kpugc(hst, cursor) != nullptr) kpudc(hst, cursor);
  auto *cx = static_cast<kpucx *>(kpumgs(hst, sizeof(kpucx), "kpudfo : kpucx alloc"));
  if (cx == nullptr) return upi_store(hst, KPUCX_E_NOMEM);
  memset(cx, 0, sizeof *cx);
  cx->kpucxcwd = KPUCX_CWD;
  cx->kpucxcno = cursor;
  cx->kpucxses = ext->hx1ses;
  enter_bucket(ext, cx);
  return upi_store(hst, 0);
}

extern "C" int32_t kpuicx(hstdef *hst, kpucx *cx) {
  hst = upi_host(hst);
  hstex1 *ext = upi_ext(hst);
  if (ext == nullptr) return upi_store(hst, UPI_ERR_NOEXT);
  if (cx->kpucxcno <= 0) return upi_store(hst, KPUCX_E_NOCURSOR);
  cx->kpucxses = ext->hx1ses;
  enter_bucket(ext, cx);
  return upi_store(hst, 0);
}

extern "C" kpucx *kpuucf(hstdef *hst, int32_t cursor) {
  hst = upi_host(hst);
  kpucx *cx = kpugc(hst, cursor);
  if (cx != nullptr) unlink(upi_ext(hst), cx);
  return cx;
}

extern "C" int32_t kpudc(hstdef *hst, int32_t cursor) {
  hst = upi_host(hst);
  kpucx *cx = kpuucf(hst, cursor);
  if (cx == nullptr) return upi_store(hst, KPUCX_E_NOCURSOR);
  return kpudcx(hst, cx, 1);
}

extern "C" void kpudbcx(kpuuc *rec) {
  if (rec == nullptr) return;
  if (rec->kpuucnam != nullptr) kpumfs(nullptr, rec->kpuucnam, "kpudfo free bind name");
  if (rec->kpuucbvp != nullptr && (rec->kpuuctyp & KPUUC_DYNAMIC) == 0)
    kpumfs(nullptr, rec->kpuucbvp, "kpudfo: free kpuucbvp");
  // The object conversion context is the record's own too.
  if (rec->kpuucocx != nullptr) kpumfs(nullptr, rec->kpuucocx, "kpudfo: free vptr");
  kpumfs(nullptr, rec, "kpudfo: free vptr");
}

extern "C" int32_t kpudcx(hstdef *hst, kpucx *cx, int32_t free_it) {
  hst = upi_host(hst);
  for (kpuuc *r = cx->kpucxbnd, *next = nullptr; r != nullptr; r = next) {
    next = r->kpuucnxt;
    kpudbcx(r);
  }
  for (kpuuc *r = cx->kpucxdfn, *next = nullptr; r != nullptr; r = next) {
    next = r->kpuucnxt;
    kpudbcx(r);
  }
  if (kpucc *l = links(cx)) {
    // Children go one by one, each through its number; one that cannot be
    // found there is taken out of the list by hand, so the walk ends.
    while (l->kpuccchl != nullptr) {
      kpucx *child = l->kpuccchl;
      if (kpudc(hst, child->kpucxcno) != 0 && l->kpuccchl == child) leave_parent(child);
    }
    leave_parent(cx);
    kpumfs(hst, l, "kpudfo free nested info");
  }
  hstex1 *ext = upi_ext(hst);
  if (ext != nullptr && ext->hx1dx.kpudxcx == cx) ext->hx1dx.kpudxcx = nullptr;
  if (free_it != 0) {
    kpumfs(hst, cx, "kpudfo free cursor ctx");
    return 0;
  }
  kpucx *next = cx->kpucxnxt;
  const int32_t cno = cx->kpucxcno;
  const sesdef ses = cx->kpucxses;
  memset(cx, 0, sizeof *cx);
  cx->kpucxcwd = KPUCX_CWD;
  cx->kpucxnxt = next;
  cx->kpucxcno = cno;
  cx->kpucxses = ses;
  return 0;
}

extern "C" int32_t kpuach(hstdef *hst, kpucx *parent, kpucx *child) {
  hst = upi_host(hst);
  if (parent == nullptr || child == nullptr) return 1;
  if (child->kpucxnst != nullptr) return upi_store(hst, KPUCX_E_NOMEM);
  // A links block is allocated at the size of a bind record.
  if (parent->kpucxnst == nullptr) {
    void *b = kpumgs(hst, sizeof(kpuuc), "kpudfo : kpuuc alloc");
    if (b == nullptr) return upi_store(hst, KPUCX_E_NOMEM);
    memset(b, 0, sizeof(kpuuc));
    parent->kpucxnst = b;
  }
  void *b = kpumgs(hst, sizeof(kpuuc), "kpudfo : kpuuc alloc");
  if (b == nullptr) return upi_store(hst, KPUCX_E_NOMEM);
  memset(b, 0, sizeof(kpuuc));
  child->kpucxnst = b;
  kpucc *pl = links(parent);
  kpucc *cl = links(child);
  cl->kpuccpar = parent;
  cl->kpuccprv = nullptr;
  cl->kpuccnxt = pl->kpuccchl;
  if (pl->kpuccchl != nullptr) links(pl->kpuccchl)->kpuccprv = child;
  pl->kpuccchl = child;
  return 0;
}

extern "C" int32_t kpumcf(hstdef *hst, int32_t cursor) {
  hst = upi_host(hst);
  kpucx *cx = kpuucf(hst, cursor);
  if (cx == nullptr) return upi_store(hst, KPUCX_E_NOCURSOR);
  kpudcx(hst, cx, 0);
  hstex1 *ext = upi_ext(hst);
  cx->kpucxflg |= KPUCX_F_CLOSED;
  cx->kpucxnxt = ext->hx1flst;
  ext->hx1flst = cx;
  return upi_store(hst, 0);
}

extern "C" int32_t kpusdl(hstdef *hst, int32_t all) {
  hst = upi_host(hst);
  hstex1 *ext = upi_ext(hst);
  if (ext == nullptr) return 0;
  // Deleting a parent deletes its children from any bucket, so the walk
  // starts over after each deletion.
  for (bool found = true; found;) {
    found = false;
    for (int32_t b = 0; b < BUCKETS && !found; ++b) {
      for (kpucx *cx = ext->hx1bkt[b].hx1bktp; cx != nullptr; cx = cx->kpucxnxt) {
        if (all == 0 && !same_session(cx->kpucxses, ext->hx1ses)) continue;
        unlink(ext, cx);
        kpudcx(hst, cx, 1);
        found = true;
        break;
      }
    }
  }
  for (kpucx **p = &ext->hx1flst; *p != nullptr;) {
    kpucx *cx = *p;
    if (all == 0 && !same_session(cx->kpucxses, ext->hx1ses)) {
      p = &cx->kpucxnxt;
      continue;
    }
    *p = cx->kpucxnxt;
    kpudcx(hst, cx, 1);
  }
  return 0;
}

extern "C" int32_t kpusdt(hstdef *hst) {
  hst = upi_host(hst);
  hstex1 *ext = upi_ext(hst);
  if (ext == nullptr) return 0;
  for (const hx1bkt &b : ext->hx1bkt)
    for (const kpucx *cx = b.hx1bktp; cx != nullptr; cx = cx->kpucxnxt)
      if (same_session(cx->kpucxses, ext->hx1ses)) return upi_store(hst, UPI_ERR_CURSORS_LEFT);
  return 0;
}

namespace {

// The deferred parse's state for its placeholder callback.
struct scan_state {
  hstdef *hst;
  kpucx *cx;
  kpuuc *tail;     // last bind record
  int32_t error;   // the first failure to make a record
};

// The record whose name is exactly these bytes (names as the lexer
// delivers them: quoted names keep their case).
kpuuc *find_exact(kpucx *cx, const char *name, int32_t len) {
  for (kpuuc *r = cx->kpucxbnd; r != nullptr; r = r->kpuucnxt)
    if (r->kpuuclen == len && memcmp(r->kpuucnam, name, static_cast<size_t>(len)) == 0) return r;
  return nullptr;
}

}  // namespace

extern "C" int32_t kpusc(int32_t block, const char *name, int32_t namel, int32_t number,
                         const char *ind, int32_t, int32_t, void *state) {
  auto *st = static_cast<scan_state *>(state);
  if (st->error != 0) return 0;
  // Placeholder numbers beyond what a record holds are found by name only,
  // so that they never stand for a smaller number.
  if (number > UINT16_MAX) number = -1;
  if (namel < 0) namel = 0;
  if (namel > static_cast<int32_t>(KPU_LONG_NAME)) namel = static_cast<int32_t>(KPU_LONG_NAME);
  kpuuc *earlier = number >= 0 ? kpugbncx(st->cx, number) : find_exact(st->cx, name, namel);
  if (block != 0 && earlier != nullptr) return 0;
  auto *r = static_cast<kpuuc *>(kpumgs(st->hst, sizeof(kpuuc), "kpudfo : kpuuc alloc"));
  if (r == nullptr) {
    st->error = KPUCX_E_NOMEM;
    return 0;
  }
  memset(r, 0, sizeof *r);
  const bool short_name = namel <= static_cast<int32_t>(KPU_SHORT_NAME);
  r->kpuucnam = static_cast<char *>(
      kpumgs(st->hst, short_name ? KPU_SHORT_NAME : KPU_LONG_NAME,
             short_name ? "kpudfo : KPUMSNL alloc" : "kpudfo : KPUMLNL alloc"));
  if (r->kpuucnam == nullptr) {
    kpumfs(st->hst, r, "kpudfo: free vptr");
    st->error = KPUCX_E_NOMEM;
    return 0;
  }
  memcpy(r->kpuucnam, name, static_cast<size_t>(namel));
  r->kpuuccwd = KPUUC_CWD;
  r->kpuuclen = static_cast<uint8_t>(namel);
  r->kpuuctyp = KPUUC_BIND;
  if (number >= 0) {
    r->kpuuctyp |= KPUUC_NUMBER;
    r->kpuucvnm = static_cast<uint16_t>(number);
  } else {
    r->kpuuctyp |= KPUUC_NAME;
  }
  if (ind != nullptr) r->kpuuctyp |= KPUUC_INDICATOR;
  if (earlier != nullptr) r->kpuuctyp |= KPUUC_REPEAT;
  ++st->cx->kpucxnbnd;
  if (st->tail != nullptr) st->tail->kpuucnxt = r;
  else st->cx->kpucxbnd = r;
  st->tail = r;
  return 0;
}

extern "C" int32_t kpulsc(hstdef *hst, kpucx *cx, const char *text, int32_t length,
                          int32_t *type) {
  hst = upi_host(hst);
  hstex1 *ext = upi_ext(hst);
  if (ext == nullptr) return upi_store(hst, KPUCX_E_NOEXT);
  if (ext->hx1dx.kpudxcx == cx) ext->hx1dx.kpudxcx = nullptr;
  kpudcx(hst, cx, 0);
  scan_state st{hst, cx, nullptr, 0};
  int32_t found = 0;
  const int32_t e = kpuscn(hst, text, length, kpusc, &st, &found);
  if (e != 0) return upi_store(hst, e);
  if (st.error != 0) return upi_store(hst, st.error);
  if (type != nullptr) *type = found;
  if (found >= KPUSCN_SELECT && found <= KPUSCN_ALTER) cx->kpucxtyp = KPUCX_T_SQL;
  else if (found == KPUSCN_BEGIN || found == KPUSCN_DECLARE) cx->kpucxtyp = KPUCX_T_BLOCK;
  else cx->kpucxtyp = KPUCX_T_OTHER;
  cx->kpucxflg &= ~KPUCX_F_CLOSED;
  return upi_store(hst, 0);
}

extern "C" kpuuc *kpugbncx(kpucx *cx, int32_t number) {
  if (cx == nullptr || number < 0 || number > UINT16_MAX) return nullptr;
  for (kpuuc *r = cx->kpucxbnd; r != nullptr; r = r->kpuucnxt)
    if ((r->kpuuctyp & KPUUC_NUMBER) != 0 && r->kpuucvnm == number) return r;
  return nullptr;
}

int32_t kpu_upper_name(const char *name, size_t len, const lxhnd *lang, lxglo *glo, char *work,
                       bool shortcut) {
  if (len > KPU_LONG_NAME) return -1;
  lxstp src, dst;
  lxmcpen(name, static_cast<uint32_t>(len), &src, lang, glo);
  if (shortcut && src.lxstpsin == 0 && src.lxstpshf == 0) {
    // A name is mostly ASCII even in a multi-byte set: a byte below 0x80
    // that the set's class table makes a whole character upper-cases as the
    // cursor's services would upper-case that one-byte character.
    const uint8_t *cs = lxmhcs(lang, glo);
    const uint8_t *classtab = lxmclasstab(lang, cs);
    size_t n = 0;
    size_t i = 0;
    for (; i < len; ++i) {
      const uint8_t b = static_cast<uint8_t>(name[i]);
      const uint16_t cls = b < 0x80 ? lxmclass(classtab, b) : LXCC_FOLLOW;
      if ((cls & LXCC_FOLLOW) != 0) break;
      uint8_t bytes[kLxmCharMax];
      const uint32_t w = lxmasciiupper(cs, classtab, b, bytes);
      if (n + w > KPU_LONG_NAME) return -1;
      memcpy(work + n, bytes, w);
      n += w;
    }
    if (i == len) return static_cast<int32_t>(n);
  }
  lxmopen(work, KPU_LONG_NAME, &dst, lang, glo, LXSTP_WRITE);
  size_t n = 0;
  while (static_cast<size_t>(src.lxstpcur.lxstpcon - reinterpret_cast<const uint8_t *>(name)) <
         len) {
    const uint32_t w = lxmcpu(&dst, &src, glo);
    if (w == 0) return -1;  // longer than a name, or a broken character
    n += w;
  }
  return static_cast<int32_t>(n);
}

extern "C" kpuuc *kpugbccx(kpucx *cx, const char *name, int32_t length, hstex1 *ext) {
  if (cx == nullptr || name == nullptr) return nullptr;
  size_t len = length == -1 ? strlen(name) : static_cast<size_t>(length < 0 ? 0 : length);
  if (len > 0 && (name[0] == ':' || name[0] == '&')) {
    ++name;
    --len;
  }
  char work[KPU_LONG_NAME + 1];
  size_t n = 0;
  if (len > 0 && name[0] == '"') {
    if (len < 2 || name[len - 1] != '"') return nullptr;
    n = len - 2;
    if (n > KPU_LONG_NAME) return nullptr;
    memcpy(work, name + 1, n);
  } else {
    if (len > KPU_LONG_NAME) return nullptr;
    lxglo *glo = ext != nullptr ? &ext->hx1osi.hxoclx.ttclxglo : nullptr;
    lxhnd langbuf;
    const lxhnd *lang = nullptr;
    if (glo != nullptr && glo->lxgloobl != nullptr) {
      kpummlck();
      lang = lxhcurrlangid(&langbuf, glo);
      kpummulk();
    }
    const uint32_t ascii = LXHND_SINGLE | LXHND_ASCII;
    if (lang == nullptr || (lang->lxhndflg & ascii) == ascii) {
      for (size_t i = 0; i < len; ++i) {
        const char c = name[i];
        work[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      }
      n = len;
    } else {
      const int32_t w = kpu_upper_name(name, len, lang, glo, work, true);
      if (w < 0) return nullptr;
      n = static_cast<size_t>(w);
    }
  }
  for (kpuuc *r = cx->kpucxbnd; r != nullptr; r = r->kpuucnxt)
    if (r->kpuuclen == n && memcmp(r->kpuucnam, work, n) == 0) return r;
  return nullptr;
}

extern "C" kpuuc *kpugdcx(kpucx *cx, int32_t position) {
  if (cx == nullptr || position < 0 || position > UINT16_MAX) return nullptr;
  kpuuc **at = &cx->kpucxdfn;
  while (*at != nullptr && (*at)->kpuucvnm < position) at = &(*at)->kpuucnxt;
  if (*at != nullptr && (*at)->kpuucvnm == position) return *at;
  auto *r = static_cast<kpuuc *>(kpumgs(nullptr, sizeof(kpuuc), "kpudfo : kpuuc alloc"));
  if (r == nullptr) return nullptr;
  memset(r, 0, sizeof *r);
  r->kpuuccwd = KPUUC_CWD;
  r->kpuuctyp = KPUUC_DEFINE;
  r->kpuucvnm = static_cast<uint16_t>(position);
  r->kpuucnxt = *at;
  *at = r;
  if (cx->kpucxndfn < position) cx->kpucxndfn = position;
  return r;
}

extern "C" int32_t kpudex(hstdef *hst) {
  hst = upi_host(hst);
  hstex1 *ext = upi_ext(hst);
  if (ext == nullptr) return upi_store(hst, UPI_ERR_NOEXT2);
  // A non-blocking call the transport stopped in the middle of a value
  // leaves frames on the state stack that hold memory until their routine
  // goes on. The stack goes with the extension and no frame of it runs
  // again (a call repeated after this finds no extension), so what they
  // hold goes back now, while the connection's allocator is still there.
  ttcfrm_clear(hst, ext->hx1nblk.hstnbuca.ucacsv.savcsv, sizeof ext->hx1nblk.hstnbuca.ucacsv.savcsv);
  // Nor does a call set aside while others ran first.
  upi_ext_drop_aside(hst, ext);
  kpusdl(hst, 1);
  kpuxfr(hst);
  if ((ext->hx1flg & UPI_HX1_THREADED) != 0) {
    if ((ext->hx1flg & UPI_HX1_GUARDED) != 0) __atomic_store_n(&ext->hx1mxcn[2], 0, __ATOMIC_RELEASE);
    ext->hx1flg &= static_cast<uint16_t>(~UPI_HX1_THREADED);
  }
  hst->hstflg &= ~static_cast<uint32_t>(UPI_HST_EXTENSION);
  hst->hsteun.hstext = nullptr;
  if (hst->hstlxglop == &ext->hx1osi.hxoclx.ttclxglo) hst->hstlxglop = nullptr;
  if (ext->hx1osi.hxoclx.ttclxglo.lxgloobl != nullptr) {
    kpummlck();
    lxlterm(&ext->hx1osi.hxoclx.ttclxglo);
    kpummulk();
  }
  // A host of the handle interface keeps its extension in the server
  // handle's own heap, which the handle interface frees with the handle.
  if ((hst->hstflg & UPI_HST_HANDLE_HEAP) == 0) {
    kpumfs(hst, ext, "kpudfo: free hstext");
    if (hst->hsttti != nullptr) kpumfs(hst, hst->hsttti, "kpudfo: free hsttti");
  }
  hst->hsttti = nullptr;
  return 0;
}

extern "C" void upi_ext_set_aside(hstex1 *ext, hstex1 *copy) {
  memcpy(copy, ext, sizeof *copy);
  copy->hx1aside = nullptr;
  // The calls that run meanwhile start on a blank stack, whose clearing
  // then gives back nothing that the set-aside call still holds.
  memset(ext->hx1nblk.hstnbuca.ucacsv.savcsv, 0, sizeof ext->hx1nblk.hstnbuca.ucacsv.savcsv);
  ext->hx1aside = copy;
}

extern "C" void upi_ext_drop_aside(hstdef *hst, hstex1 *ext) {
  if (ext->hx1aside == nullptr) return;
  // The set-aside frames go back in place, where their holdings count, and
  // are cleared there. The copy keeps a blank stack, so that nothing is
  // given back twice.
  uint8_t *const stack = ext->hx1nblk.hstnbuca.ucacsv.savcsv;
  uint8_t *const aside = ext->hx1aside->hx1nblk.hstnbuca.ucacsv.savcsv;
  const size_t size = sizeof ext->hx1nblk.hstnbuca.ucacsv.savcsv;
  ttcfrm_clear(hst, stack, size);
  memcpy(stack, aside, size);
  memset(aside, 0, size);
  ext->hx1aside = nullptr;
  ttcfrm_clear(hst, stack, size);
}

extern "C" void upi_ext_take_back(hstdef *hst, hstex1 *ext, const hstex1 *copy) {
  ttcfrm_clear(hst, ext->hx1nblk.hstnbuca.ucacsv.savcsv, sizeof ext->hx1nblk.hstnbuca.ucacsv.savcsv);
  memcpy(ext, copy, sizeof *ext);
  ext->hx1aside = nullptr;
}

extern "C" int32_t kpucer(hstdef *hst) {
  hst = upi_host(hst);
  hstex1 *ext = upi_ext(hst);
  if (ext == nullptr) return upi_store(hst, UPI_ERR_NOEXT);
  if (hst->hstebuf != nullptr && hst->hstebfs > 0) {
    char text[512];
    const size_t n = corruption_text(ext, text, sizeof text);
    const size_t copy = n < hst->hstebfs ? n : hst->hstebfs;
    memcpy(hst->hstebuf, text, copy);
    hst->hstoer.oerrcd = UPI_ERR_CORRUPT;
    hst->hstebfl = static_cast<uint32_t>(copy);
    return UPI_ERR_CORRUPT;
  }
  return upi_store(hst, UPI_ERR_CORRUPT);
}
