// Texts of the error stack: parameter substitution into message texts and
// the text of an operating-system entry. Both write at most size - 1
// characters and always terminate.
#include <stdio.h>
#include <string.h>

#include "network/common/errors/error_stack.h"

namespace {

// Output under construction: pieces are cut to the room left.
struct nlerout {
  char* buf;
  size_t room;  // characters that may still be written
  size_t len;

  void put(const char* p, size_t n) {
    if (n > room) n = room;
    memcpy(buf + len, p, n);
    len += n;
    room -= n;
  }
  void put(char c) { put(&c, 1); }
};

// The system's own name in operating-system error texts.
constexpr char osx_header[] = "Linux";

}  // namespace

extern "C" {

int32_t nlersprintf(char* buf, size_t size, const char* text, int32_t count,
                    const char* const* params, const uint32_t* lengths) {
  if (buf == nullptr || size == 0) return 0;
  nlerout out{buf, size - 1, 0};
  if (text == nullptr) text = "";
  if (params == nullptr || lengths == nullptr) count = 0;
  int32_t next = 0;
  auto insert = [&](int32_t i) {
    if (i >= 0 && i < count && params[i] != nullptr) out.put(params[i], lengths[i]);
  };
  for (const char* p = text; *p != '\0'; p++) {
    if (*p == '%' && p[1] != '\0') {
      if (p[1] == '%') {
        out.put('%');
        p++;
      } else if (p[1] == 's' || p[1] == 'S') {
        insert(next++);
        p++;
      } else if (p[1] >= '0' && p[1] <= '9' && p[2] == '!' &&
                 (p[3] == 's' || p[3] == 'S')) {
        insert(p[1] - '0');
        p += 3;
      } else {
        out.put('%');
      }
    } else if (*p == '\\' && p[1] != '\0') {
      char c = p[1];
      switch (c) {
        case '0': c = '\0'; break;
        case 'n': case 'N': c = '\n'; break;
        case 't': case 'T': c = '\t'; break;
        default: break;
      }
      out.put(c);
      p++;
    } else {
      out.put(*p);
    }
  }
  buf[out.len] = '\0';
  return static_cast<int32_t>(out.len);
}

int32_t snlergem(const slerc* rec, char* buf, size_t size, int32_t indent) {
  if (buf == nullptr || size == 0) return 0;
  nlerout out{buf, size - 1, 0};
  if (rec != nullptr && rec->slercerrno > 0) {
    for (int32_t i = 0; i < indent; i++) out.put(' ');
    char piece[64];
    int n = snprintf(piece, sizeof piece, "%s Error: %d: ", osx_header,
                     rec->slercerrno);
    if (n > 0) out.put(piece, static_cast<size_t>(n));
    const char* sys = strerrordesc_np(rec->slercerrno);
    if (sys == nullptr) sys = "Unknown system error";
    out.put(sys, strlen(sys));
    out.put('\n');
  }
  if (rec != nullptr) {
    for (uint32_t v : rec->slercose) {
      if (v == 0) continue;
      char piece[48];
      int n = snprintf(piece, sizeof piece, "Additional information: %d\n",
                       static_cast<int32_t>(v));
      if (n > 0) out.put(piece, static_cast<size_t>(n));
    }
  }
  if (out.len > 0) out.len--;  // the last newline
  buf[out.len] = '\0';
  return static_cast<int32_t>(out.len);
}

}  // extern "C"
