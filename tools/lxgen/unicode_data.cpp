// Character classes and case forms of UCS-2 code points, read from
// data/nls/unicode. The class names map to the class-word bits of the
// character-set objects.
#include <fstream>
#include <sstream>

#include "lxgen.h"
#include "nls/charsets/charset_object.h"

namespace lxgen {
namespace {

// Turns two text tables into one in-memory unicode_data. each_line splits a file into words and
// hands each non-empty line, with its file and line number, to a lambda in load_unicode, which
// parses code points through hex and fills the arrays. Bad input at any stage throws failure, so
// no partly filled result is returned.
struct class_name {
  const char* name;
  uint16_t bit;
};

constexpr class_name class_names[] = {
    {"upper", LXCC_UPPER},     {"lower", LXCC_LOWER},     {"wide", LXCC_WIDE},
    {"digit", LXCC_DIGIT},     {"space", LXCC_SPACE},     {"punct", LXCC_PUNCT},
    {"control", LXCC_CONTROL}, {"hex", LXCC_HEX},         {"other", LXCC_OTHER},
    {"letter", LXCC_LETTER},
};

unsigned hex(const std::string& text, const std::string& where) {
  try {
    size_t used = 0;
    unsigned long v = std::stoul(text, &used, 16);
    // stoul stops at the first non-hex character, so "00G1" parses as 0 with used at 2; comparing
    // with the full length rejects it.
    if (used == text.size() && v <= 0xFFFF) return static_cast<unsigned>(v);
  } catch (const std::exception&) {
  }
  throw failure(where + ": not a UCS-2 code point: " + text);
}

template <typename F>
void each_line(const std::filesystem::path& path, F f) {
  std::ifstream in(path);
  if (!in) throw failure(path.string() + ": cannot be read");
  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) {
    ++lineno;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    // A line of blanks passes the empty check above but yields no words; skipping it here lets the
    // callbacks read w[0] unchecked.
    if (!w.empty()) f(w, path.string() + ":" + std::to_string(lineno));
  }
}

}  // namespace

unicode_data load_unicode(const std::filesystem::path& dir) {
  unicode_data u;
  each_line(dir / "ucs2_classes.txt", [&](const std::vector<std::string>& w, const std::string& at) {
    size_t dots = w[0].find("..");
    if (dots == std::string::npos) throw failure(at + ": expected FIRST..LAST");
    unsigned first = hex(w[0].substr(0, dots), at);
    // For "0041..005A" dots is 4, so the last code point starts at offset 6.
    unsigned last = hex(w[0].substr(dots + 2), at);
    uint16_t cls = 0;
    for (size_t i = 1; i < w.size(); ++i) {
      bool known = false;
      for (const auto& cn : class_names) {
        if (w[i] == cn.name) {
          cls |= cn.bit;
          known = true;
        }
      }
      if (!known) throw failure(at + ": unknown class " + w[i]);
    }
    // Both ends are included, and cp is wider than 16 bits, so a range ending at FFFF still
    // terminates. Assignment replaces the bits, so a later overlapping line wins.
    for (unsigned cp = first; cp <= last; ++cp) u.classes[cp] = cls;
  });
  each_line(dir / "ucs2_case.txt", [&](const std::vector<std::string>& w, const std::string& at) {
    if (w.size() != 3) throw failure(at + ": expected CODE UPPER LOWER");
    unsigned cp = hex(w[0], at);
    // A "-" leaves the entry at its initial value.
    if (w[1] != "-") u.upper[cp] = static_cast<int32_t>(hex(w[1], at));
    if (w[2] != "-") u.lower[cp] = static_cast<int32_t>(hex(w[2], at));
  });
  return u;
}

}  // namespace lxgen
