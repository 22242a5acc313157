// Linguistic-sort objects (type 3).
//
// A sort source names the sort's id and name and either the sort functions
// that do its work (`functions COMPARE KEY`, numbers of the library's sort
// function table) or an order file giving the weights:
//
//   id            1
//   name          WEST_EUROPEAN
//   levels        2                 # 1: primary weights only
//   order         sorts/west_european_order.txt
//   contractions  ch Ch CH          # pairs weighed as one element
//   expansions    æ=ae Æ=AE         # one character weighed as two elements
//   upper         ß=SS              # special upper-case mappings
//   lower         Ĳ=ij              # special lower-case mappings
//
// The order file has one line per primary weight, lowest first. On a line,
// blank-separated elements (a character, a declared contraction, or U+XXXX)
// share the primary weight; a "/" starts the next secondary weight, "/N"
// sets it to N, and a range U+XXXX..U+YYYY gives its first code point the
// current secondary weight and each following one the next. A character
// that no line lists weighs 0 and is ignored by comparisons. An expansion
// X=YZ weighs as Y and Z; when the order file lists X itself, its first
// part weighs as X (which shares Y's primary weight), so that X and YZ
// differ on the secondary level. Special mappings are IN=OUT with one or two
// input and up to two output characters.
//
// Identical pages of weights are stored once, so that ranges of code points
// weighed alike (ideographs by their low byte) cost one page.
//
// Key-block and 16-bit-block pages are addressed from the start of their
// block array (the library's lookups are handed only the block array).
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "lxgen.h"
#include "nls/boot/nls_objects.h"

namespace lxgen {
namespace {

// Sort-object fields outside the table directory.
constexpr unsigned kItemValues = 0x66;   // four ub2 values of the handle items
constexpr unsigned kCompareFn = 0x70;    // ub2 number of the comparison function
constexpr unsigned kKeyFn = 0x72;        // ub2 number of the key function

// Sort flags.
constexpr unsigned kFlagExpansions = 0x01;
constexpr unsigned kFlagContractions = 0x02;
constexpr unsigned kFlagUpper = 0x04;
constexpr unsigned kFlagLower = 0x08;
constexpr unsigned kFlagFunctions = 0x20;

constexpr const char* kItemKeys[] = {"LXMSPC", "LXMUP", "LXMLOW", "LXMBAS"};

struct weights {
  unsigned primary = 0;
  unsigned secondary = 0;
};

using element = std::vector<uint16_t>;  // one or two code points

// Code points of a token: UTF-8 text, or U+XXXX for one code point.
element code_points(const std::string& token) {
  if (token.size() > 2 && token.compare(0, 2, "U+") == 0) {
    unsigned cp = parse_number("0x" + token.substr(2));
    if (cp > 0xFFFF) throw failure("code point out of range: " + token);
    return {static_cast<uint16_t>(cp)};
  }
  return utf8_to_ucs2(token);
}

// The weights of every character and contraction the order file lists.
struct order {
  std::map<uint16_t, weights> chars;
  std::map<std::pair<uint16_t, uint16_t>, weights> pairs;
};

order read_order(const source& src, const context& ctx, const std::vector<element>& contractions) {
  const std::filesystem::path path = ctx.dir / src.text("order");
  std::ifstream in(path);
  if (!in) src.fail("order", path.string() + " cannot be read");
  order o;
  std::string line;
  int lineno = 0;
  unsigned primary = 0;
  while (std::getline(in, line)) {
    ++lineno;
    const std::string at = path.string() + ":" + std::to_string(lineno);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string token;
    unsigned secondary = 1;
    bool any = false;
    ++primary;
    if (primary > 0xFF) throw failure(at + ": more than 255 primary weights");
    while (words >> token) {
      if (token == "/") {
        if (++secondary > 0xFF) throw failure(at + ": more than 255 secondary weights");
        continue;
      }
      if (token.size() > 1 && token[0] == '/') {
        secondary = parse_number(token.substr(1));
        if (secondary == 0 || secondary > 0xFF) throw failure(at + ": " + token + " is no secondary weight");
        continue;
      }
      const size_t dots = token.find("..");
      if (dots != std::string::npos) {
        element first = code_points(token.substr(0, dots)), last = code_points(token.substr(dots + 2));
        if (first.size() != 1 || last.size() != 1 || last[0] < first[0]) throw failure(at + ": bad range " + token);
        for (unsigned cp = first[0]; cp <= last[0]; ++cp) {
          if (cp > first[0] && ++secondary > 0xFF) throw failure(at + ": more than 255 secondary weights");
          if (!o.chars.emplace(static_cast<uint16_t>(cp), weights{primary, secondary}).second) {
            throw failure(at + ": " + token + " lists a character twice");
          }
        }
        any = true;
        continue;
      }
      element e = code_points(token);
      weights w{primary, secondary};
      if (e.size() == 1) {
        if (!o.chars.emplace(e[0], w).second) throw failure(at + ": " + token + " listed twice");
      } else if (e.size() == 2 && std::find(contractions.begin(), contractions.end(), e) != contractions.end()) {
        if (!o.pairs.emplace(std::make_pair(e[0], e[1]), w).second) {
          throw failure(at + ": " + token + " listed twice");
        }
      } else {
        throw failure(at + ": " + token + " is neither one character nor a declared contraction");
      }
      any = true;
    }
    if (!any) --primary;
  }
  return o;
}

void put_table(image& img, unsigned count_at, size_t count, const std::vector<uint8_t>& entries) {
  if (count > 0xFFFF) throw failure("table too large");
  img.put2(count_at, static_cast<unsigned>(count));
  img.put2(count_at + LXSORT_DIR_STEP, static_cast<unsigned>(img.size() - LXSORT_DATA));
  img.append(entries);
}

// Key blocks of one level: a block per high byte in use, then its pages,
// each distinct page once.
std::vector<uint8_t> key_blocks(const std::map<uint16_t, uint8_t>& weight_of, size_t* count) {
  std::map<unsigned, std::vector<uint8_t>> pages;
  for (const auto& [cp, w] : weight_of) {
    auto& page = pages[cp >> 8];
    page.resize(256, 0);
    page[cp & 0xFF] = w;
  }
  *count = pages.size();
  std::vector<uint8_t> out(LXSORT_BLK_SIZE * pages.size(), 0);
  std::map<std::vector<uint8_t>, size_t> placed;
  size_t i = 0;
  for (const auto& [high, page] : pages) {
    auto [it, fresh] = placed.emplace(page, out.size());
    const size_t off = it->second;
    if (off > 0xFFFF) throw failure("key blocks too large");
    out[LXSORT_BLK_SIZE * i] = static_cast<uint8_t>(high);
    out[LXSORT_BLK_SIZE * i + 2] = static_cast<uint8_t>(off);
    out[LXSORT_BLK_SIZE * i + 3] = static_cast<uint8_t>(off >> 8);
    if (fresh) out.insert(out.end(), page.begin(), page.end());
    ++i;
  }
  return out;
}

struct special_entry {
  element in;
  element out;
};

std::vector<special_entry> read_specials(const source& src, const char* key) {
  std::vector<special_entry> list;
  if (!src.has(key)) return list;
  for (const std::string& v : src.list(key)) {
    size_t eq = v.find('=');
    if (eq == std::string::npos) src.fail(key, v + ": needs IN=OUT");
    special_entry e{utf8_to_ucs2(v.substr(0, eq)), utf8_to_ucs2(v.substr(eq + 1))};
    if (e.in.empty() || e.in.size() > 2 || e.out.size() > 2) {
      src.fail(key, v + ": one or two characters in, at most two out");
    }
    list.push_back(e);
  }
  // Sorted by code point; for one code point the two-character entries come
  // first, since a one-character entry matches whatever follows.
  std::stable_sort(list.begin(), list.end(), [](const special_entry& a, const special_entry& b) {
    return a.in[0] != b.in[0] ? a.in[0] < b.in[0] : a.in.size() > b.in.size();
  });
  return list;
}

std::vector<uint8_t> special_bytes(const std::vector<special_entry>& list) {
  std::vector<uint8_t> out;
  for (const special_entry& e : list) {
    uint16_t f[4] = {e.in[0], e.in.size() > 1 ? e.in[1] : uint16_t{0}, e.out.size() > 0 ? e.out[0] : uint16_t{0},
                     e.out.size() > 1 ? e.out[1] : uint16_t{0}};
    for (uint16_t v : f) {
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    }
    out.push_back(static_cast<uint8_t>(e.in.size()));
    out.push_back(static_cast<uint8_t>(e.out.size()));
  }
  return out;
}

// The weight-driven tables: expansions, contractions, special case entries
// and key blocks. Returns the sort flags they give.
unsigned weight_tables(const source& src, const context& ctx, image& img) {
  std::vector<element> contractions;
  if (src.has("contractions")) {
    for (const std::string& t : src.list("contractions")) {
      element e = code_points(t);
      if (e.size() != 2) src.fail("contractions", t + ": a contraction is two characters");
      contractions.push_back(e);
    }
  }
  const unsigned levels = src.number("levels");
  if (levels != 1 && levels != 2) src.fail("levels", "must be 1 or 2");
  order o = read_order(src, ctx, contractions);
  for (const element& c : contractions) {
    if (!o.pairs.count({c[0], c[1]})) src.fail("contractions", "a contraction has no weight in the order file");
  }

  std::map<uint16_t, uint8_t> primary, secondary;
  for (const auto& [cp, w] : o.chars) {
    primary[cp] = static_cast<uint8_t>(w.primary);
    secondary[cp] = static_cast<uint8_t>(w.secondary);
  }

  unsigned flags = 0;
  std::vector<uint8_t> exp;
  size_t nexp = 0;
  if (src.has("expansions")) {
    for (const std::string& v : src.list("expansions")) {
      size_t eq = v.find('=');
      element from = eq == std::string::npos ? element{} : utf8_to_ucs2(v.substr(0, eq));
      element to = eq == std::string::npos ? element{} : utf8_to_ucs2(v.substr(eq + 1));
      if (from.size() != 1 || to.size() != 2) src.fail("expansions", v + ": needs X=YZ");
      weights parts[2];
      for (int k = 0; k < 2; ++k) {
        auto it = o.chars.find(to[k]);
        if (it == o.chars.end()) src.fail("expansions", v + ": a part has no weight in the order file");
        parts[k] = it->second;
      }
      if (auto own = o.chars.find(from[0]); own != o.chars.end()) {
        if (own->second.primary != parts[0].primary) {
          src.fail("expansions", v + ": the character does not share the primary weight of its first part");
        }
        parts[0] = own->second;
      }
      exp.insert(exp.end(), {static_cast<uint8_t>(from[0]), static_cast<uint8_t>(from[0] >> 8),
                             static_cast<uint8_t>(parts[0].primary),
                             static_cast<uint8_t>(levels == 2 ? parts[0].secondary : 0),
                             static_cast<uint8_t>(parts[1].primary),
                             static_cast<uint8_t>(levels == 2 ? parts[1].secondary : 0)});
      // Lookups that read the key blocks alone see the first part.
      primary[from[0]] = static_cast<uint8_t>(parts[0].primary);
      secondary[from[0]] = static_cast<uint8_t>(parts[0].secondary);
      ++nexp;
    }
    if (nexp) flags |= kFlagExpansions;
  }
  put_table(img, LXSORT_OFF_NEXP, nexp, exp);

  std::vector<uint8_t> con;
  for (const element& c : contractions) {
    weights w = o.pairs.at({c[0], c[1]});
    con.insert(con.end(), {static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[0] >> 8),
                           static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[1] >> 8),
                           static_cast<uint8_t>(w.primary), static_cast<uint8_t>(levels == 2 ? w.secondary : 0)});
  }
  if (!contractions.empty()) flags |= kFlagContractions;
  put_table(img, LXSORT_OFF_NCON, contractions.size(), con);

  std::vector<special_entry> up = read_specials(src, "upper"), low = read_specials(src, "lower");
  if (!up.empty()) flags |= kFlagUpper;
  if (!low.empty()) flags |= kFlagLower;
  put_table(img, LXSORT_OFF_NSUP, up.size(), special_bytes(up));
  put_table(img, LXSORT_OFF_NSLO, low.size(), special_bytes(low));
  put_table(img, LXSORT_OFF_NSBL, 0, {});

  size_t n = 0;
  std::vector<uint8_t> blocks = key_blocks(primary, &n);
  put_table(img, LXSORT_OFF_NPRI, n, blocks);
  if (levels == 2) {
    blocks = key_blocks(secondary, &n);
    put_table(img, LXSORT_OFF_NSEC, n, blocks);
  } else {
    put_table(img, LXSORT_OFF_NSEC, 0, {});
  }
  put_table(img, LXSORT_OFF_NBLK, 0, {});
  return flags;
}

// A sort done by the library's sort functions: no weight tables.
unsigned function_tables(const source& src, image& img) {
  const auto& f = src.list("functions");
  if (f.size() != 2) src.fail("functions", "needs the comparison and the key function number");
  img.put2(kCompareFn, parse_number(f[0]));
  img.put2(kKeyFn, parse_number(f[1]));
  for (unsigned count_at = LXSORT_OFF_NEXP; count_at <= LXSORT_OFF_NBLK; count_at += 2) {
    put_table(img, count_at, 0, {});
  }
  return kFlagFunctions;
}

}  // namespace

std::vector<object> build_sort(const source& src, const context& ctx) {
  object obj;
  obj.type = LXOT_SORT;
  obj.id = src.number("id");
  if (obj.id == 0) src.fail("id", "sort id 0 is binary order and has no object");
  obj.name = src.text("name");
  image img(LXSORT_DATA);
  unsigned flags = src.has("functions") ? function_tables(src, img) : weight_tables(src, ctx, img);
  flags |= src.number("flags", 0);
  img.put2(LXSORT_OFF_FLAGS, flags);
  for (unsigned i = 0; i < 4; ++i) img.put2(kItemValues + 2 * i, src.number(kItemKeys[i], 0));
  img.align(4);
  object_header(img, LXOT_SORT, src.number("info", 0), obj.id);
  obj.bytes = std::move(img.bytes());
  return {obj};
}

}  // namespace lxgen
