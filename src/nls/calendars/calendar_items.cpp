// Calendar information items: the calendar's names, formats, month and era
// names delivered in the handle's character set, era days as numbers, and
// recognising a month or era name at a cursor.
#include <string.h>

#include "nls/calendars/calendar_dates.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/text/counted_strings.h"
#include "nls/handles/language_handles.h"
#include "nls/boot/nls_objects.h"

namespace {

// Most bytes taken from the cursor for recognition.
constexpr size_t kRecogniseMax = 256;
// Room for recognised text converted into another set.
constexpr size_t kConvertedMax = 4 * kRecogniseMax + 8;

bool other_set(const lxhnd* h) { return h->lxhndcct != h->lxhndchi; }

// Converts a text between the handle's calendar set and its own set.
size_t convert_text(const lxhnd* h, bool to_handle, uint8_t* out, size_t size, const uint8_t* text,
                    size_t length, lxglo* ctx, bool* ok) {
  const uint8_t* cal = lxdgetobj(h->lxhndcct, LXOT_CHARSET, ctx);
  const uint8_t* own = lxdgetobj(h->lxhndchi, LXOT_CHARSET, ctx);
  if (!cal || !own) {
    *ok = false;
    return 0;
  }
  *ok = true;
  size_t n = to_handle ? lxgcnv(out, own, size, text, cal, length, ctx)
                       : lxgcnv(out, cal, size, text, own, length, ctx);
  if (ctx->lxgloerr == LXCV_COPIED) ctx->lxgloerr = 0;
  return n;
}

// Delivers a text of the calendar into the request's buffer, converted
// when the sets differ, cut to the buffer size - 1 and NUL-terminated.
int deliver(const lxhnd* h, lxeinf* req, const char* text, size_t length) {
  const size_t size = req->lxeinflen;
  uint8_t* buf = req->lxeinfres.lxeinfbuf;
  if (!buf || size == 0) return 0;
  const auto* src = reinterpret_cast<const uint8_t*>(text);
  size_t n;
  if (other_set(h)) {
    bool ok = false;
    n = convert_text(h, true, buf, size - 1, src, length, req->lxeinfctx, &ok);
    if (!ok) return 0;
  } else {
    n = length < size - 1 ? length : size - 1;
    memcpy(buf, src, n);
  }
  buf[n] = '\0';
  req->lxeinflen = static_cast<uint16_t>(n);
  return 1;
}

// Bytes left at a cursor.
size_t cursor_room(const lxstp* c) {
  const size_t used = static_cast<size_t>(c->lxstpcur.lxstpcon - c->lxstpbeg.lxstpcon);
  if (c->lxstpsiz == 0xFFFF) {
    const void* nul = memchr(c->lxstpcur.lxstpcon, 0, kRecogniseMax);
    return nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - c->lxstpcur.lxstpcon)
               : kRecogniseMax;
  }
  return used < c->lxstpsiz ? c->lxstpsiz - used : 0;
}

// A candidate name for recognition: its text in the calendar's set.
struct candidate {
  const char* text;
  size_t length;
};

// The month or era candidate `index` of an item; false when there is none.
bool candidate_of(const lxecdef* cal, int item, int32_t index, lxeera* era, candidate* out) {
  if (item == LXEI_FIND_MONTH_SHORT || item == LXEI_FIND_MONTH_FULL) {
    const lxemon& m = cal->lxecdmon[index];
    *out = item == LXEI_FIND_MONTH_SHORT ? candidate{m.lxemonsnm, m.lxemonsnl}
                                         : candidate{m.lxemonfnm, m.lxemonfnl};
    return true;
  }
  if (!lxegera(cal, index, era)) return false;
  switch (item) {
    case LXEI_FIND_ERA_ABBR: *out = {era->lxeeraabb, era->lxeeraabl}; break;
    case LXEI_FIND_ERA_NAME: *out = {era->lxeeranam, era->lxeeranml}; break;
    case LXEI_FIND_ERA_TEXT4: *out = {era->lxeerat4, era->lxeerat4l}; break;
    default: *out = {era->lxeerat3, era->lxeerat3l}; break;
  }
  return true;
}

// Recognises a month (from the last) or an era (from index 0) name at the
// request's cursor. An empty name never matches.
int recognise(const lxhnd* h, const lxecdef* cal, lxeinf* req, int item) {
  lxglo* ctx = req->lxeinfctx;
  lxstp* cur = req->lxeinfarg.lxeinfcur;
  if (!cur) return 0;
  size_t n = req->lxeinflen;
  if (n > kRecogniseMax) n = kRecogniseMax;
  const size_t room = cursor_room(cur);
  if (n > room) n = room;
  uint8_t text[kRecogniseMax + 1];
  memcpy(text, cur->lxstpcur.lxstpcon, n);
  if (cur->lxstpshf && cur->lxstpsts == 1) text[n++] = h->lxhndshi;  // close the shift state
  uint8_t converted[kConvertedMax];
  const uint8_t* subject = text;
  size_t length = n;
  if (other_set(h)) {
    bool ok = false;
    length = convert_text(h, false, converted, sizeof converted, text, n, ctx, &ok);
    if (!ok) return 0;
    subject = converted;
  }
  // Names compare in the calendar's set, under a handle for that set.
  lxhnd calendar_handle = *h;
  if (other_set(h) && !lxpcset(h->lxhndcct, &calendar_handle, ctx)) return 0;
  const bool months = item == LXEI_FIND_MONTH_SHORT || item == LXEI_FIND_MONTH_FULL;
  const int32_t count = months ? cal->lxecdnmo : INT32_MAX;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t index = months ? count - 1 - k : k;
    lxeera era;
    candidate c;
    if (!candidate_of(cal, item, index, &era, &c)) return 0;
    if (c.length == 0 || c.length > length) continue;
    const auto* name_text = reinterpret_cast<const uint8_t*>(c.text);
    const auto len = static_cast<uint32_t>(c.length);
    if (lxncml(name_text, len, subject, len, &calendar_handle, ctx) != 0) continue;
    // The name in the handle's set gives the length and the characters to skip.
    uint8_t name[kConvertedMax];
    const uint8_t* shown = name_text;
    size_t shown_length = c.length;
    if (other_set(h)) {
      bool ok = false;
      shown_length = convert_text(h, true, name, sizeof name, shown, c.length, ctx, &ok);
      if (!ok) return 0;
      shown = name;
    }
    req->lxeinfres.lxeinfval = months ? cal->lxecdmon[index].lxemonnum : index;
    req->lxeinflen = static_cast<uint16_t>(shown_length);
    const uint32_t chars = lxnchar(shown, static_cast<uint32_t>(shown_length), h, ctx);
    for (uint32_t i = 0; i < chars; ++i) {
      if (cursor_room(cur) == 0 || lxmfwdx(cur, ctx) == 0) {
        ctx->lxgloerr = LXEC_CURSOR_END;
        return 0;
      }
    }
    return 1;
  }
  return 0;
}

}  // namespace

extern "C" {

int lxeifnd(const lxhnd* h, lxeinf* req, int item) {
  if (item < 0 || item > LXEI_FIND_ERA_TEXT3 || h->lxhndcdx == 0) return 0;
  const lxecdef* cal = lxe_calendar(h);
  if (!cal) return 0;
  const int32_t n = req->lxeinfarg.lxeinfnum;
  lxeera era;
  switch (item) {
    case LXEI_NAME:
      return deliver(h, req, cal->lxecdnam, strlen(cal->lxecdnam));
    case LXEI_DESCRIPTION:
      return deliver(h, req, cal->lxecddsc, strlen(cal->lxecddsc));
    case LXEI_FORMAT:
      return deliver(h, req, cal->lxecdfmt, strlen(cal->lxecdfmt));
    case LXEI_MONTH_SHORT:
    case LXEI_MONTH_FULL: {
      const lxemon* m = n >= 1 && n <= cal->lxecdnmo ? lxe_month(cal, n) : nullptr;
      if (!m) return 0;
      return item == LXEI_MONTH_SHORT ? deliver(h, req, m->lxemonsnm, m->lxemonsnl)
                                      : deliver(h, req, m->lxemonfnm, m->lxemonfnl);
    }
    case LXEI_ERA_ABBR:
    case LXEI_ERA_NAME:
    case LXEI_ERA_TEXT4:
    case LXEI_ERA_TEXT3:
      if (!lxegera(cal, n, &era)) return 0;
      if (item == LXEI_ERA_ABBR) return deliver(h, req, era.lxeeraabb, era.lxeeraabl);
      if (item == LXEI_ERA_NAME) return deliver(h, req, era.lxeeranam, era.lxeeranml);
      if (item == LXEI_ERA_TEXT4) return deliver(h, req, era.lxeerat4, era.lxeerat4l);
      return deliver(h, req, era.lxeerat3, era.lxeerat3l);
    case LXEI_ERA_FIRST:
    case LXEI_ERA_FIRST2:
    case LXEI_ERA_LAST:
    case LXEI_ERA_LAST2:
      if (!lxegera(cal, n, &era)) return 0;
      req->lxeinfres.lxeinfval =
          item == LXEI_ERA_FIRST || item == LXEI_ERA_FIRST2 ? era.lxeerafst : era.lxeeralst;
      return 1;
    default:
      return recognise(h, cal, req, item);
  }
}

}  // extern "C"
