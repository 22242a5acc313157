// Reading message sources.
//
// A source is a text file of lines:
//   # a comment (also after the fields of a line)
//   charset NAME                  the character set of the texts (required,
//                                 before the first message)
//   NUMBER, ATTRIBUTE, "TEXT"     one message of the current table
//   [extension]                   later messages go to the extension table
//   include FILE FIRST LAST       the messages FIRST to LAST of the main
//                                 table of source FILE (a path relative to
//                                 this file's folder), in place: for texts
//                                 that two facilities share, written once
// Numbers are decimal (leading zeros allowed) from 0 to 65535 and ascend
// strictly within a table; the attribute is a 16-bit word. A text is
// written in double quotes with the escapes \" \\ \n and \t; it is stored
// without its quotes and is at most 121 bytes. Texts of a "US7ASCII" file
// must be 7-bit.
#include <cctype>
#include <fstream>

#include "msbgen.h"

namespace msbgen {
namespace {

struct line_reader {
  std::string file;
  int lineno = 0;

  [[noreturn]] void fail(const std::string& what) const {
    throw failure(file + ":" + std::to_string(lineno) + ": " + what);
  }
};

void skip_blanks(const std::string& s, size_t* i) {
  while (*i < s.size() && (s[*i] == ' ' || s[*i] == '\t')) ++*i;
}

uint32_t read_number(const line_reader& r, const std::string& s, size_t* i, uint32_t max,
                     const char* what) {
  skip_blanks(s, i);
  if (*i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[*i])))
    r.fail(std::string("expected ") + what);
  uint64_t v = 0;
  while (*i < s.size() && std::isdigit(static_cast<unsigned char>(s[*i]))) {
    v = v * 10 + static_cast<unsigned>(s[*i] - '0');
    if (v > max) r.fail(std::string(what) + " out of range");
    ++*i;
  }
  return static_cast<uint32_t>(v);
}

void expect(const line_reader& r, const std::string& s, size_t* i, char c) {
  skip_blanks(s, i);
  if (*i >= s.size() || s[*i] != c) r.fail(std::string("expected '") + c + "'");
  ++*i;
}

std::string read_text(const line_reader& r, const std::string& s, size_t* i) {
  expect(r, s, i, '"');
  std::string text;
  for (;;) {
    if (*i >= s.size()) r.fail("unterminated text");
    char c = s[(*i)++];
    if (c == '"') break;
    if (c == '\\') {
      if (*i >= s.size()) r.fail("unterminated text");
      switch (s[(*i)++]) {
        case '"': c = '"'; break;
        case '\\': c = '\\'; break;
        case 'n': c = '\n'; break;
        case 't': c = '\t'; break;
        default: r.fail("unknown escape");
      }
    }
    text.push_back(c);
  }
  return text;
}

// The rest of a line must be blank or a comment.
void expect_end(const line_reader& r, const std::string& s, size_t i) {
  skip_blanks(s, &i);
  if (i < s.size() && s[i] != '#') r.fail("unexpected text after the message");
}

}  // namespace

source read_source(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw failure(path.string() + ": cannot be read");
  line_reader r{path.string()};
  source src;
  std::vector<record>* table = &src.primary;
  std::string line;
  while (std::getline(in, line)) {
    ++r.lineno;
    size_t i = 0;
    skip_blanks(line, &i);
    if (i >= line.size() || line[i] == '#') continue;
    if (line.compare(i, 7, "charset") == 0) {
      if (!src.charset.empty()) r.fail("second charset line");
      i += 7;
      skip_blanks(line, &i);
      size_t end = i;
      while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) && line[end] != '#')
        ++end;
      src.charset = line.substr(i, end - i);
      if (src.charset.empty()) r.fail("charset needs a name");
      expect_end(r, line, end);
      continue;
    }
    if (line.compare(i, 11, "[extension]") == 0) {
      if (table == &src.extension) r.fail("second [extension] line");
      table = &src.extension;
      expect_end(r, line, i + 11);
      continue;
    }
    if (src.charset.empty()) r.fail("charset must come before the first message");
    if (line.compare(i, 7, "include") == 0 && i + 7 < line.size() &&
        (line[i + 7] == ' ' || line[i + 7] == '\t')) {
      i += 7;
      skip_blanks(line, &i);
      size_t end = i;
      while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) && line[end] != '#')
        ++end;
      const std::filesystem::path other = path.parent_path() / line.substr(i, end - i);
      if (end == i) r.fail("include needs a file");
      i = end;
      const uint32_t first = read_number(r, line, &i, 0xFFFF, "first message number");
      const uint32_t last = read_number(r, line, &i, 0xFFFF, "last message number");
      expect_end(r, line, i);
      if (other.lexically_normal() == path.lexically_normal()) r.fail("a source cannot include itself");
      const source shared = read_source(other);
      if (shared.charset != src.charset) r.fail("included file's charset is " + shared.charset);
      size_t taken = 0;
      for (const record &rec : shared.primary) {
        if (rec.number < first || rec.number > last) continue;
        if (!table->empty() && rec.number <= table->back().number) r.fail("message numbers must ascend");
        table->push_back(rec);
        ++taken;
      }
      if (taken == 0)
        r.fail("included file has no message from " + std::to_string(first) + " to " + std::to_string(last));
      continue;
    }
    record rec;
    rec.number = read_number(r, line, &i, 0xFFFF, "message number");
    expect(r, line, &i, ',');
    rec.attribute = read_number(r, line, &i, 0xFFFF, "attribute word");
    expect(r, line, &i, ',');
    rec.text = read_text(r, line, &i);
    expect_end(r, line, i);
    if (!table->empty() && rec.number <= table->back().number)
      r.fail("message numbers must ascend");
    if (rec.text.size() > kTextMax)
      r.fail("text longer than " + std::to_string(kTextMax) + " bytes");
    for (unsigned char c : rec.text) {
      if (c > 0x7F && (src.charset == "US7ASCII" || src.charset == "us7ascii"))
        r.fail("text is not 7-bit but the charset is US7ASCII");
    }
    table->push_back(std::move(rec));
  }
  if (src.charset.empty()) r.fail("no charset line");
  return src;
}

}  // namespace msbgen
