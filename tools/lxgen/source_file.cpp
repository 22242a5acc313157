// Reading the generator's source files and the common pieces of objects.
#include <fstream>
#include <sstream>

#include "lxgen.h"
#include "nls/boot/nls_objects.h"

namespace lxgen {

// The put methods overwrite and never grow the image: at() throws std::out_of_range for an offset
// past the end.
void image::put1(size_t off, unsigned v) { b_.at(off) = static_cast<uint8_t>(v); }

void image::put2(size_t off, unsigned v) {
  // Stops a text offset or value that has outgrown its two-byte field from being stored cut to 16
  // bits.
  if (v > 0xFFFF) throw failure("value " + std::to_string(v) + " does not fit in 16 bits");
  b_.at(off) = static_cast<uint8_t>(v);
  b_.at(off + 1) = static_cast<uint8_t>(v >> 8);
}

// The low half goes first, and each half passes the range check of put2: 0x01100000 is stored as
// 00 00 10 01.
void image::put4(size_t off, uint32_t v) {
  put2(off, v & 0xFFFF);
  put2(off + 2, v >> 16);
}

unsigned image::get2(size_t off) const { return b_.at(off) | (b_.at(off + 1) << 8); }

void image::align(size_t a) {
  while (b_.size() % a != 0) b_.push_back(0);
}

// Padding comes before the new bytes, and the offset is taken after it: appending to 10 bytes with
// a = 4 returns 12.
size_t image::append(const std::vector<uint8_t>& bytes, size_t a) {
  align(a);
  size_t off = b_.size();
  b_.insert(b_.end(), bytes.begin(), bytes.end());
  return off;
}

// Call this before object_header, which records the image's size at that moment. An explicit size
// of 0 acts like a missing key.
void object_size(const source& src, image& img) {
  unsigned size = src.number("size", 0);
  if (size == 0) {
    img.align(4);
  } else if (size < img.size()) {
    src.fail("size", "the object needs " + std::to_string(img.size()) + " bytes");
  } else {
    img.resize(size);
  }
}

void object_header(image& img, unsigned type, unsigned info, unsigned id) {
  if (img.size() > 0xFFFF) {
    throw failure("object of " + std::to_string(img.size()) + " bytes is larger than 65535");
  }
  img.put2(LXOBJ_OFF_MAGIC, LXOBJ_MAGIC);
  img.put4(LXOBJ_OFF_VERSION, kObjectVersion);
  img.put2(LXOBJ_OFF_TYPE, type);
  img.put2(LXOBJ_OFF_SIZE, static_cast<unsigned>(img.size()));
  img.put2(LXOBJ_OFF_INFO, info);
  img.put2(LXOBJ_OFF_ID, id);
}

// Base 0 lets the prefix choose the base: 0x1F gives 31, and a leading zero alone means octal.
unsigned parse_number(const std::string& text) {
  size_t used = 0;
  unsigned long v = 0;
  try {
    v = std::stoul(text, &used, 0);
  } catch (const std::exception&) {
    throw failure("not a number: " + text);
  }
  // stoul stops quietly at the first character it cannot use, so comparing used with the length
  // rejects text such as 12ab.
  if (used != text.size() || v > 0xFFFFFFFFul) throw failure("not a number: " + text);
  return static_cast<unsigned>(v);
}

std::vector<uint16_t> utf8_to_ucs2(const std::string& text) {
  std::vector<uint16_t> out;
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<uint8_t>(text[i]);
    // n is the number of continuation bytes. The value 3 covers four-byte sequences, which lie
    // beyond UCS-2, and stray continuation bytes; both are rejected below. For C3 A9, n is 1 and
    // cp goes from 3 to (3 << 6) | 0x29 = 0xE9.
    unsigned n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : 3;
    if (n == 3 || i + n >= text.size()) {
      throw failure("text is not UTF-8 within UCS-2: " + text);
    }
    uint32_t cp = n == 0 ? b : n == 1 ? (b & 0x1F) : (b & 0x0F);
    for (unsigned k = 1; k <= n; ++k) {
      auto c = static_cast<uint8_t>(text[i + k]);
      if ((c & 0xC0) != 0x80) throw failure("text is not UTF-8: " + text);
      cp = (cp << 6) | (c & 0x3F);
    }
    out.push_back(static_cast<uint16_t>(cp));
    i += n + 1;
  }
  return out;
}

source::source(const std::filesystem::path& path) : path_(path) {
  std::ifstream in(path);
  if (!in) throw failure(path.string() + ": cannot be read");
  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) {
    ++lineno;
    std::vector<std::string> tokens;
    for (size_t i = 0; i < line.size();) {
      char c = line[i];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i;
      } else if (c == '#') {
        break;
      } else if (c == '"') {
        // A doubled quote inside the quotes stands for one.
        std::string value;
        // end rests on the quote last consumed. For "a""b" the first pass adds a, sees the doubled
        // quote, adds one quote and steps over it; the second pass adds b and stops.
        size_t end = i;
        for (;;) {
          size_t start = end + 1;
          end = line.find('"', start);
          if (end == std::string::npos) {
            throw failure(path.string() + ":" + std::to_string(lineno) + ": unterminated quote");
          }
          value += line.substr(start, end - start);
          if (end + 1 >= line.size() || line[end + 1] != '"') break;
          value += '"';
          ++end;
        }
        tokens.push_back(value);
        i = end + 1;
      } else {
        // A '#' ends a bare value even without a blank before it, so ab#c yields ab and the rest
        // is a comment.
        size_t end = line.find_first_of(" \t\r#", i);
        if (end == std::string::npos) end = line.size();
        tokens.push_back(line.substr(i, end - i));
        i = end;
      }
    }
    if (tokens.empty()) continue;
    std::string key = tokens.front();
    tokens.erase(tokens.begin());
    // A later line with the same key replaces the earlier one, values and line number together. A
    // key without values is kept with an empty list, so has() is true while text() fails.
    values_[key] = tokens;
    lines_[key] = lineno;
  }
}

const std::vector<std::string>& source::list(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) fail("missing \"" + key + "\"");
  return it->second;
}

std::string source::text(const std::string& key) const {
  const auto& v = list(key);
  if (v.size() != 1) fail(key, "needs exactly one value");
  return v.front();
}

std::string source::text(const std::string& key, const std::string& dflt) const {
  // The default stands in only for a missing key; a key that is present with no value or several
  // still fails.
  return has(key) ? text(key) : dflt;
}

unsigned source::number(const std::string& key) const {
  try {
    return parse_number(text(key));
  } catch (const failure& f) {
    // parse_number knows no file or line, so its failure is thrown again with the place of the
    // key.
    fail(key, f.what());
  }
}

unsigned source::number(const std::string& key, unsigned dflt) const {
  return has(key) ? number(key) : dflt;
}

void source::fail(const std::string& key, const std::string& what) const {
  auto it = lines_.find(key);
  // A key that was never read has no line, so the path stands alone.
  std::string where = path_.string() + (it != lines_.end() ? ":" + std::to_string(it->second) : "");
  throw failure(where + ": " + key + ": " + what);
}

void source::fail(const std::string& what) const { throw failure(path_.string() + ": " + what); }

}  // namespace lxgen
