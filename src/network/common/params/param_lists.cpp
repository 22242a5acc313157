// Splitting a list value such as (a, b, c) into its items, once per value:
// commas at depth 0 outside quotes separate items; the outer parentheses
// and blanks before an item go; quotes, inner parentheses and backslashes
// stay, and a backslash makes the next character ordinary.
//
// The copy is made on a value's first indexed lookup, and every thread of
// the process reads the same tables, so two first lookups may meet here.
// A table has no lock of its own: one lock of the splitter's serialises the
// making, and the copy's pointer is published last, so that a reader who
// finds it set also finds the count and result written before it. Once a
// value has its copy, lookups take no lock.
#include <stdlib.h>

#include <atomic>
#include <mutex>

#include "core/os/os_alloc.h"
#include "network/common/params/params_internal.h"

namespace {

std::mutex &nlpalistlock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

int32_t nlpahacklist(nlpaval *val) {
  std::atomic_ref<char *> list(val->list);
  if (list.load(std::memory_order_acquire) != nullptr) return val->listrc;
  std::lock_guard<std::mutex> hold(nlpalistlock());
  if (list.load(std::memory_order_relaxed) != nullptr) return val->listrc;
  // Items are never longer than the value: commas become terminators.
  char *out = static_cast<char *>(slalloc(val->len + 1));
  if (out == nullptr) return NLPA_ERR_NOMEM;
  size_t o = 0;
  uint32_t items = 1;
  int depth = 0;
  char quote = 0;
  bool escaped = false, at_start = true, closed = false;
  for (size_t i = 1; i < val->len; i++) {
    const char ch = val->text[i];
    bool keep = true;
    if (escaped) {
      escaped = false;
    } else if (ch == '\\') {
      escaped = true;
    } else if (quote != 0) {
      if (ch == quote) quote = 0;
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
    } else if (ch == '(') {
      depth++;
    } else if (ch == ')') {
      // The parenthesis that closes the list ends it; what follows is not
      // part of any item, though its parentheses still count.
      if (--depth == -1 && !closed) {
        closed = true;
        continue;
      }
    } else if (ch == ',' && depth == 0 && !closed) {
      out[o++] = '\0';
      items++;
      at_start = true;
      continue;
    } else if ((ch == ' ' || ch == '\t') && at_start) {
      keep = false;
    }
    if (keep && !closed) {
      out[o++] = ch;
      at_start = false;
    }
  }
  out[o] = '\0';
  const int32_t rc = depth == -1 ? 0 : NLPA_ERR_PARENS;
  val->items = items;
  val->listrc = rc;
  list.store(out, std::memory_order_release);
  return rc;
}
