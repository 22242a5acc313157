// Language (type 0) and territory (type 1) objects. Their texts are stored as
// NUL-terminated little-endian UCS-2 arrays addressed by ub2 offsets from a
// text base, in the order of their offset fields; the object's own name is
// the last text, in single bytes. The object is padded to a multiple of four
// bytes, or to the size the source states.
#include <algorithm>

#include "lxgen.h"
#include "nls/boot/nls_objects.h"

namespace lxgen {
namespace {

// A run of text offset fields filled from one source key.
struct text_field {
  const char* key;
  unsigned count;   // number of texts (consecutive offset fields)
  bool optional;    // empty texts when the key is missing
};

// A ub2 value field filled from one source key.
struct value_field {
  unsigned offset;
  const char* key;
};

// The layout of one object type.
struct layout {
  unsigned type;
  unsigned text_base;    // start of the texts; offsets count from here
  unsigned first_field;  // offset field of the first text
  std::vector<text_field> texts;
  std::vector<value_field> values;
};

const layout language_layout = {
    LXOT_LANGUAGE, 0xe0, 0x7c,
    {{"unread", 3, true},
     {"abbreviation", 1, false},
     {"day-abbreviations", 7, false},
     {"days", 7, false},
     {"month-abbreviations", 12, false},
     {"months", 12, false},
     {"yes", 1, false},
     {"no", 1, false},
     {"am", 1, false},
     {"pm", 1, false},
     {"ad", 1, false},
     {"bc", 1, false}},
    {{0x66, "territory"}, {0x68, "charset"}, {0x6a, "sort"}, {0x6e, "LXMICP"}, {0x70, "LXDICP"}},
};

const layout territory_layout = {
    LXOT_TERRITORY, 0xaa, 0x82,
    {{"abbreviation", 1, false},
     {"decimal", 1, false},
     {"group", 1, false},
     {"grouping", 1, false},
     {"iso-currency", 1, false},
     {"currency", 1, false},
     {"monetary-decimal", 1, false},
     {"monetary-group", 1, false},
     {"monetary-grouping", 1, false},
     {"list-separator", 1, false},
     {"debit", 1, false},
     {"credit", 1, false},
     {"currency-separator", 1, false},
     {"c-date-time-format", 1, false},
     {"c-date-format", 1, false},
     {"c-time-format", 1, false},
     {"date-format", 1, false},
     {"time-format", 1, false}},
    {{0x66, "LXSGNC"}, {0x68, "LXWSTD"}, {0x6a, "LXWCLC"}, {0x6c, "LXMEAS"}, {0x6e, "LXRND"},
     {0x70, "LXMAU"}, {0x72, "LXINFD"}, {0x74, "LXMNFD"}, {0x76, "LXDSGN"}, {0x78, "LXCSGN"},
     {0x7a, "LXCFLG"}},
};

// Longest text of a list, in characters.
unsigned longest(const source& src, const char* key) {
  size_t n = 0;
  for (const auto& t : src.list(key)) n = std::max(n, utf8_to_ucs2(t).size());
  return static_cast<unsigned>(n);
}

object build(const source& src, const layout& lay, unsigned info_default,
             void (*extra)(const source&, image&)) {
  object obj;
  obj.type = lay.type;
  obj.id = src.number("id");
  obj.name = src.text("name");
  image img(lay.text_base);
  unsigned field = lay.first_field;
  for (const text_field& tf : lay.texts) {
    std::vector<std::string> texts(tf.count);
    if (src.has(tf.key) || !tf.optional) {
      texts = src.list(tf.key);
      if (texts.size() != tf.count) {
        src.fail(tf.key, "needs " + std::to_string(tf.count) + " texts");
      }
    }
    for (const auto& t : texts) {
      img.put2(field, static_cast<unsigned>(img.size() - lay.text_base));
      field += 2;
      std::vector<uint8_t> bytes;
      for (uint16_t u : utf8_to_ucs2(t)) {
        bytes.push_back(static_cast<uint8_t>(u));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
      }
      bytes.insert(bytes.end(), {0, 0});
      img.append(bytes);
    }
  }
  img.put2(field, static_cast<unsigned>(img.size() - lay.text_base));
  std::vector<uint8_t> name(obj.name.begin(), obj.name.end());
  name.push_back(0);
  img.append(name);
  img.put2(field + 2, static_cast<unsigned>(img.size() - lay.text_base));
  for (const value_field& vf : lay.values) img.put2(vf.offset, src.number(vf.key));
  if (extra) extra(src, img);
  object_size(src, img);
  object_header(img, lay.type, src.number("info", info_default), obj.id);
  obj.bytes = std::move(img.bytes());
  return obj;
}

// The language's flags and the longest names the date formats need.
void language_extra(const source& src, image& img) {
  img.put2(0x72, longest(src, "months"));
  img.put2(0x74, longest(src, "days"));
  img.put2(0x76, longest(src, "month-abbreviations"));
  img.put2(0x78, longest(src, "day-abbreviations"));
  img.put1(0x7a, src.number("flags"));
}

}  // namespace

std::vector<object> build_language(const source& src, const context&) {
  return {build(src, language_layout, 0, language_extra)};
}

std::vector<object> build_territory(const source& src, const context&) {
  return {build(src, territory_layout, 0, nullptr)};
}

}  // namespace lxgen
