// Character-set objects (type 2) and the separate tables some of them keep
// in objects of types 5 (bytes to UCS-2) and 6 (UCS-2 to bytes).
//
// A source names the set's id and name, its flags and widths, and a mapping
// file of "BYTES UCS2 [m2u|u2m]" lines (see data/nls/scripts/make_maps.py);
// UTF-8 sets are computed instead. Classes and case forms of the characters
// come from the UCS-2 data of data/nls/unicode.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "charset_tables.h"
#include "lxgen.h"
#include "nls/charsets/charset_object.h"
#include "nls/charsets/interchange_code.h"
#include "nls/boot/nls_objects.h"

namespace lxgen {
namespace {

struct flag_name {
  const char* name;
  unsigned bit;
};

constexpr flag_name flag_names[] = {
    {"ascii", LXCSF_ASCII}, {"display", LXCSF_DISPLAY}, {"shift", LXCSF_SHIFT},
    {"multi8", LXCSF_MULTI8}, {"fixed", LXCSF_FIXED}, {"utf8", LXCSF_UTF8},
};

// Both directions of a set's mapping.
struct charmap {
  std::map<bytes, uint16_t> m2u;   // every byte sequence that decodes
  std::map<uint16_t, bytes> u2m;   // the bytes written for a code point
};

bytes parse_bytes(const std::string& hex, const std::string& at) {
  if (hex.size() < 4 || hex.size() % 2 != 0 || hex.compare(0, 2, "0x") != 0 || hex.size() > 10) {
    throw failure(at + ": bad byte sequence " + hex);
  }
  bytes b;
  for (size_t i = 2; i < hex.size(); i += 2) {
    b.push_back(static_cast<uint8_t>(parse_number("0x" + hex.substr(i, 2))));
  }
  return b;
}

charmap load_map(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw failure(path.string() + ": cannot be read");
  charmap m;
  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) {
    ++lineno;
    if (line.empty() || line[0] == '#') continue;
    std::string at = path.string() + ":" + std::to_string(lineno);
    std::istringstream words(line);
    std::string seq, ucs, dir;
    words >> seq >> ucs >> dir;
    bytes chr = parse_bytes(seq, at);
    unsigned cp = parse_number(ucs);
    if (cp > 0xFFFF) throw failure(at + ": not a UCS-2 code point");
    if (dir != "u2m") m.m2u[chr] = static_cast<uint16_t>(cp);
    if (dir != "m2u") {
      if (m.u2m.count(static_cast<uint16_t>(cp))) throw failure(at + ": code point written twice");
      m.u2m[static_cast<uint16_t>(cp)] = chr;
    }
    if (!dir.empty() && dir != "m2u" && dir != "u2m") throw failure(at + ": unknown direction " + dir);
  }
  return m;
}

bytes utf8_of(unsigned cp) {
  if (cp < 0x80) return {static_cast<uint8_t>(cp)};
  if (cp < 0x800) return {static_cast<uint8_t>(0xC0 | cp >> 6), static_cast<uint8_t>(0x80 | (cp & 0x3F))};
  return {static_cast<uint8_t>(0xE0 | cp >> 12), static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)),
          static_cast<uint8_t>(0x80 | (cp & 0x3F))};
}

// The UTF-8 set is computed: every UCS-2 code point but the surrogates.
charmap utf8_map() {
  charmap m;
  for (unsigned cp = 0; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    bytes b = utf8_of(cp);
    m.m2u[b] = static_cast<uint16_t>(cp);
    m.u2m[static_cast<uint16_t>(cp)] = b;
  }
  return m;
}

uint32_t packed(const bytes& b) {
  uint32_t v = 0;
  for (uint8_t x : b) v = (v << 8) | x;
  return v;
}

// The full-width form of a printable ASCII code point (the ideographic
// space for the space), or -1.
int fullwidth(int cp) {
  if (cp == 0x20) return 0x3000;
  return cp > 0x20 && cp < 0x7F ? 0xFF01 + cp - 0x21 : -1;
}

bytes le4(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// Pairs {from, to} of multi-byte characters whose case form (by `forms`)
// is a character of the same length in the set.
bytes case_pairs(const charmap& m, const std::vector<int32_t>& forms, unsigned& count) {
  std::map<uint32_t, uint32_t> pairs;
  for (const auto& [cp, chr] : m.u2m) {
    if (chr.size() < 2 || forms[cp] < 0) continue;
    auto to = m.u2m.find(static_cast<uint16_t>(forms[cp]));
    if (to == m.u2m.end() || to->second.size() != chr.size()) continue;
    pairs[packed(chr)] = packed(to->second);
  }
  if (pairs.size() > 0x7FFF) throw failure("too many case pairs");
  count = static_cast<unsigned>(pairs.size());
  bytes out;
  for (const auto& [from, to] : pairs) {
    bytes a = le4(from), b = le4(to);
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// An object holding a separate table; its data area starts at 0x74.
object linked_object(unsigned type, unsigned id, const std::string& name, const bytes& table) {
  image img(LXCS_LINKED_BASE);
  img.append(table);
  img.put2(LXCS_LINKED_OFF_DATA, 0);
  object_header(img, type, 0, id);
  return object{type, id, name, std::move(img.bytes())};
}

bytes link_record() { return bytes(LXCS_LINK_SIZE, 0); }

}  // namespace

std::vector<object> build_charset(const source& src, const context& ctx) {
  object obj;
  std::vector<object> linked;  // the separate tables
  obj.type = LXOT_CHARSET;
  obj.id = src.number("id");
  obj.name = src.text("name");
  if (obj.name.size() > 30) src.fail("name", "longer than 30 characters");

  unsigned flags = 0;
  for (const auto& f : src.has("flags") ? src.list("flags") : std::vector<std::string>{}) {
    auto it = std::find_if(std::begin(flag_names), std::end(flag_names),
                           [&](const flag_name& n) { return f == n.name; });
    if (it == std::end(flag_names)) src.fail("flags", "unknown flag " + f);
    flags |= it->bit;
  }
  const bool utf8 = flags & LXCSF_UTF8;
  const bool shift = flags & LXCSF_SHIFT;
  const bool fixed = flags & LXCSF_FIXED;
  const unsigned maxw = src.number("max-width", 1);
  charmap m = utf8 ? utf8_map() : load_map(ctx.dir / src.text("map"));

  // How the multi-byte tables are kept.
  std::vector<std::string> m2u_how = src.has("m2u") ? src.list("m2u") : std::vector<std::string>{};
  const bool m2u_tree = std::count(m2u_how.begin(), m2u_how.end(), "tree") != 0;
  const bool m2u_rect = std::count(m2u_how.begin(), m2u_how.end(), "rectangular") != 0;
  const bool m2u_linked = std::count(m2u_how.begin(), m2u_how.end(), "linked") != 0;
  const bool u2m_linked = src.text("u2m", "inline") == "linked";
  if (maxw > 1 && !utf8 && m2u_tree == m2u_rect) src.fail("m2u", "needs tree or rectangular");
  if (m2u_tree) flags |= LXCSF_TREE;
  if (m2u_linked) flags |= LXCSF_M2ULINK;
  if (u2m_linked) flags |= LXCSF_U2MLINK;

  // The bytes as characters of their own, and the lead bytes.
  int single[256];
  unsigned lead[256] = {};
  std::fill(std::begin(single), std::end(single), -1);
  for (const auto& [chr, cp] : m.m2u) {
    if (chr.size() > maxw) src.fail("max-width", "a character is longer");
    if (chr.size() == 1) {
      single[chr[0]] = cp;
    } else if (!shift) {
      if (lead[chr[0]] && lead[chr[0]] != chr.size()) src.fail("map", "a lead byte starts characters of two lengths");
      lead[chr[0]] = static_cast<unsigned>(chr.size());
    }
  }
  const bool mirror = src.text("mirror-high", "no") == "yes";
  const int32_t replacement = single[src.number("replacement", 0) & 0xFF];
  const uint16_t replacement_cp = replacement >= 0 ? static_cast<uint16_t>(replacement) : LXUCHAR_NONE;

  image img(LXCS_DATA);
  for (unsigned b = 0; b < 256; ++b) {
    unsigned s = mirror && b >= 0x80 ? b & 0x7F : b;
    uint16_t cls = 0, ucs = LXUCHAR_NONE;
    uint8_t up = static_cast<uint8_t>(s), low = static_cast<uint8_t>(s);
    if (single[s] >= 0) {
      ucs = static_cast<uint16_t>(single[s]);
      cls = ctx.unicode.classes[ucs] & ~(LXCC_WIDE | LXCC_FOLLOW);
      auto form = [&](int32_t cp, uint8_t self) {
        if (cp < 0) return self;
        auto it = m.u2m.find(static_cast<uint16_t>(cp));
        return it != m.u2m.end() && it->second.size() == 1 ? it->second[0] : self;
      };
      up = form(ctx.unicode.upper[ucs], up);
      low = form(ctx.unicode.lower[ucs], low);
    }
    if (fixed) cls = static_cast<uint16_t>(maxw - 1);
    if (lead[s]) cls = static_cast<uint16_t>(lead[s] - 1);
    img.put2(LXCS_OFF_CLASS + 2 * b, cls);
    img.put1(LXCS_OFF_UPPER + b, up);
    img.put1(LXCS_OFF_LOWER + b, low);
    // A byte the set only mirrors is no character of it: converted, it
    // becomes the set's replacement character, never the character of its
    // low seven bits.
    img.put2(LXCS_OFF_UCS2 + 2 * b, s != b ? replacement_cp : ucs);
    img.put2(LXCS_OFF_INTERCHANGE + 2 * b,
             s != b ? (replacement >= 0 ? lxiccode(replacement_cp) : LXIC_NOCHAR)
                    : single[s] >= 0 ? lxiccode(ucs) : LXIC_NOCHAR);
  }

  // The packed code of an ASCII character, or of its full-width form in a
  // set that has no such single-byte character.
  auto code_of = [&](uint16_t cp) {
    auto it = m.u2m.find(cp);
    if (it == m.u2m.end()) it = m.u2m.find(static_cast<uint16_t>(fullwidth(cp)));
    return it != m.u2m.end() ? packed(it->second) : 0u;
  };
  img.put2(LXCS_OFF_REFID, src.number("reference", obj.id));
  img.put2(LXCS_OFF_FLAGS, flags);
  img.put1(LXCS_OFF_SBREPL, src.number("replacement", 0));
  img.put1(LXCS_OFF_SHIFTIN, src.number("shift-in", 0));
  img.put1(LXCS_OFF_SHIFTOUT, src.number("shift-out", 0));
  img.put1(LXCS_OFF_MAXW, maxw);
  img.put4(LXCS_OFF_MBREPL, src.number("mb-replacement", 0));
  img.put4(LXCS_OFF_PAD, code_of(0x20));
  img.put4(LXCS_OFF_UNDERSCORE, code_of(0x5F));
  img.put4(LXCS_OFF_PERCENT, code_of(0x25));

  // The data area: name, class tree, equivalents, case maps, bytes-to-UCS-2
  // table, page table; each aligned to four bytes.
  auto data_off = [&]() {
    img.align(4);
    return static_cast<unsigned>(img.size() - LXCS_DATA);
  };
  bytes name(obj.name.begin(), obj.name.end());
  name.push_back(0);
  img.append(name);
  img.put2(LXCS_OFF_NAME, 0);
  img.put2(LXCS_OFF_NAMEEND, static_cast<unsigned>(name.size()));

  std::map<bytes, uint16_t> multi;  // multi-byte characters and their code points
  // The range of their last bytes: every lookup by a last byte (the leaves
  // of both trees, the rectangular table) checks it, so tables hold entries
  // for it alone. It is kept at 0x72 and, except in the rectangular form
  // (where it follows from the row width), at 0x6f.
  unsigned last_lo = 0xFF, last_hi = 0;
  for (const auto& [chr, cp] : m.m2u) {
    if (chr.size() < 2) continue;
    multi[chr] = cp;
    last_lo = std::min<unsigned>(last_lo, chr.back());
    last_hi = std::max<unsigned>(last_hi, chr.back());
  }
  if (!multi.empty()) {
    img.put1(LXCS_OFF_TRAILLO, last_lo);
    if (!m2u_rect) img.put1(LXCS_OFF_LEADLO, last_hi);
    tree_spec classes;
    classes.last_lo = last_lo;
    classes.last_hi = last_hi;
    for (const auto& [chr, cp] : multi) classes.values[chr] = ctx.unicode.classes[cp];
    unsigned off = data_off();
    img.append(build_tree(classes, off));
    img.put2(LXCS_OFF_DCLASS, off);
  }
  if (src.has("equivalents")) {
    // Entry c: the full-width form of the character byte c stands for (of
    // the ASCII character c in a set without single-byte characters).
    const auto& eq = src.list("equivalents");
    if (eq.size() != 3 || eq[2] != "fullwidth") src.fail("equivalents", "needs LOW HIGH fullwidth");
    unsigned lo = parse_number(eq[0]), hi = parse_number(eq[1]);
    if (lo > hi || hi > 0xFF) src.fail("equivalents", "bad index range");
    bool has_single = std::any_of(std::begin(single), std::end(single), [](int u) { return u >= 0; });
    bytes table;
    for (unsigned c = lo; c <= hi; ++c) {
      int ch = has_single ? single[c] : static_cast<int>(c);
      int cp = fullwidth(ch);
      auto it = cp < 0 ? m.u2m.end() : m.u2m.find(static_cast<uint16_t>(cp));
      uint32_t v = it != m.u2m.end() && it->second.size() > 1 ? packed(it->second) : 0;
      bytes e = le4(v);
      table.insert(table.end(), e.begin(), e.end());
    }
    unsigned off = data_off();
    img.append(table);
    img.put2(LXCS_OFF_DEQUIV, off);
    img.put1(LXCS_OFF_EQLO, lo);
    img.put1(LXCS_OFF_EQHI, hi);
    img.put2(LXCS_OFF_EQPRESENT, 1);
  }
  if (maxw > 1) {
    unsigned nup = 0, nlow = 0;
    bytes up = case_pairs(m, ctx.unicode.upper, nup);
    bytes low = case_pairs(m, ctx.unicode.lower, nlow);
    unsigned off = data_off();
    img.append(up);
    img.put2(LXCS_OFF_DUPPER, off);
    img.put2(LXCS_OFF_NUPPER, nup);
    off = data_off();
    img.append(low);
    img.put2(LXCS_OFF_DLOWER, off);
    img.put2(LXCS_OFF_NLOWER, nlow);
  }
  if (m2u_tree || m2u_rect) {
    bytes table;
    unsigned off = data_off();
    if (m2u_tree) {
      tree_spec codes;
      codes.values = multi;
      codes.missing = LXUCHAR_NONE;
      codes.last_lo = last_lo;
      codes.last_hi = last_hi;
      table = build_tree(codes, m2u_linked ? 0 : off);
    } else {
      rect_spec r = rect_bounds(multi);
      if (r.trail_lo != last_lo || r.trail_lo + r.row_width - 1 != last_hi) {
        src.fail("m2u", "rows do not span the last-byte range");
      }
      table = build_rect(multi, r);
      img.put1(LXCS_OFF_LEADLO, r.lead_lo);
      img.put1(LXCS_OFF_LEADHI, r.lead_hi);
      img.put2(LXCS_OFF_ROWW, r.row_width);
    }
    img.append(m2u_linked ? link_record() : table);
    img.put2(LXCS_OFF_DM2U, off);
    if (m2u_linked) linked.push_back(linked_object(LXOT_M2U, obj.id, obj.name, table));
  }
  if (!utf8) {
    page_spec pages;
    pages.chars = m.u2m;
    if (src.has("u2m-fill")) {
      const auto& fill = src.list("u2m-fill");
      if (fill.size() != 3) src.fail("u2m-fill", "needs BYTE FIRST-SKIPPED-PAGE LAST-SKIPPED-PAGE");
      pages.fill = static_cast<uint8_t>(parse_number(fill[0]));
      pages.fill_skip_lo = parse_number(fill[1]);
      pages.fill_skip_hi = parse_number(fill[2]);
    }
    bytes table = build_pages(pages);
    unsigned off = data_off();
    img.append(u2m_linked ? link_record() : table);
    img.put2(LXCS_OFF_DU2M, off);
    if (u2m_linked) linked.push_back(linked_object(LXOT_U2M, obj.id, obj.name, table));
  }

  object_size(src, img);
  try {
    object_header(img, LXOT_CHARSET, src.number("info", 0), obj.id);
  } catch (const failure& f) {
    src.fail(f.what());
  }
  obj.bytes = std::move(img.bytes());
  linked.insert(linked.begin(), std::move(obj));
  return linked;
}

}  // namespace lxgen
