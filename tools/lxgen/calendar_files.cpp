// Calendar files: the eras and month-length deviations that follow a
// calendar's built-in ones, one file lxecal<short name>.nlb per source in
// data/nls/calendars.
//
// A source names the calendar's short name, the mapping file of the
// calendar's character set (its texts are UTF-8 in the source and are
// written in that set), and numbered eras and deviations:
//   calendar     ji
//   map          maps/euc-jp.map
//   era.1        NAME ABBREVIATION THIRD FOURTH FIRST-DAY LAST-DAY
//   deviation.1  JULIAN-DAY WORD ADJUSTMENT
// The file: magic 12345678, era count and deviation count, then 108-byte
// era records and 12-byte deviation records, all little-endian.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "lxgen.h"
#include "nls/calendars/calendars.h"

namespace lxgen {
namespace {

using encoder = std::map<uint16_t, std::vector<uint8_t>>;

// The bytes written for each code point of a "BYTES UCS2 [m2u]" map; lines
// marked m2u only decode.
encoder load_encoder(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw failure(path.string() + ": cannot be read");
  encoder enc;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string hex, ucs, flag;
    if (!(words >> hex >> ucs)) continue;
    words >> flag;
    if (flag == "m2u") continue;
    const unsigned cp = parse_number(ucs);
    if (hex.size() < 4 || hex.size() % 2 != 0 || cp > 0xFFFF) {
      throw failure(path.string() + ": bad line " + line);
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 2; i < hex.size(); i += 2) {
      bytes.push_back(static_cast<uint8_t>(parse_number("0x" + hex.substr(i, 2))));
    }
    enc.emplace(static_cast<uint16_t>(cp), bytes);
  }
  return enc;
}

// A text in the calendar's set, at most `room` bytes.
std::vector<uint8_t> encode(const std::string& text, const encoder& enc, size_t room,
                            const source& src, const std::string& key) {
  std::vector<uint8_t> out;
  for (uint16_t cp : utf8_to_ucs2(text)) {
    auto it = enc.find(cp);
    if (it == enc.end()) src.fail(key, "\"" + text + "\" has a character the set lacks");
    out.insert(out.end(), it->second.begin(), it->second.end());
  }
  if (out.size() > room) src.fail(key, "\"" + text + "\" is longer than " + std::to_string(room) + " bytes");
  return out;
}

int32_t signed_number(const std::string& text, const source& src, const std::string& key) {
  try {
    if (!text.empty() && text[0] == '-') return -static_cast<int32_t>(parse_number(text.substr(1)));
    return static_cast<int32_t>(parse_number(text));
  } catch (const failure& f) {
    src.fail(key, f.what());
  }
}

// The text fields of an era record: offset and size (NUL included).
struct text_field {
  size_t offset;
  size_t size;
};
constexpr text_field kEraTexts[4] = {{0, 31}, {31, 16}, {47, 31}, {78, 16}};
constexpr size_t kEraLengths = 94;
constexpr size_t kEraFirst = 100;
constexpr size_t kEraLast = 104;

std::vector<uint8_t> build_calendar(const source& src, const context& ctx, std::string* shortname) {
  *shortname = src.text("calendar");
  if (shortname->empty() || shortname->size() > 8 ||
      !std::all_of(shortname->begin(), shortname->end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
    src.fail("calendar", "needs a short name of lower-case letters");
  }
  const encoder enc = load_encoder(ctx.dir / src.text("map"));
  unsigned eras = 0;
  while (src.has("era." + std::to_string(eras + 1))) ++eras;
  unsigned deviations = 0;
  while (src.has("deviation." + std::to_string(deviations + 1))) ++deviations;

  image img(LXE_FILE_HEADER);
  img.put4(0, LXE_FILE_MAGIC);
  img.put2(4, eras);
  img.put2(6, deviations);
  for (unsigned n = 1; n <= eras; ++n) {
    const std::string key = "era." + std::to_string(n);
    const auto& v = src.list(key);
    if (v.size() != 6) src.fail(key, "needs four texts and the first and last day");
    const size_t base = img.size();
    img.resize(base + LXE_ERA_RECORD);
    for (size_t t = 0; t < 4; ++t) {
      const std::vector<uint8_t> text = encode(v[t], enc, kEraTexts[t].size - 1, src, key);
      for (size_t i = 0; i < text.size(); ++i) img.put1(base + kEraTexts[t].offset + i, text[i]);
      img.put1(base + kEraLengths + t, static_cast<unsigned>(text.size()));
    }
    img.put4(base + kEraFirst, static_cast<uint32_t>(signed_number(v[4], src, key)));
    img.put4(base + kEraLast, static_cast<uint32_t>(signed_number(v[5], src, key)));
  }
  for (unsigned n = 1; n <= deviations; ++n) {
    const std::string key = "deviation." + std::to_string(n);
    const auto& v = src.list(key);
    if (v.size() != 3) src.fail(key, "needs the Julian day, a word and the adjustment");
    const size_t base = img.size();
    img.resize(base + LXE_DEV_RECORD);
    img.put4(base, static_cast<uint32_t>(signed_number(v[0], src, key)));
    img.put4(base + 4, static_cast<uint32_t>(signed_number(v[1], src, key)));
    const int32_t adjustment = signed_number(v[2], src, key);
    if (adjustment < INT16_MIN || adjustment > INT16_MAX) src.fail(key, "adjustment out of range");
    img.put2(base + 8, static_cast<uint16_t>(adjustment));
  }
  return img.bytes();
}

}  // namespace

void write_calendars(const context& ctx, const std::filesystem::path& outdir) {
  const std::filesystem::path dir = ctx.dir / "calendars";
  if (!std::filesystem::is_directory(dir)) return;
  std::vector<std::filesystem::path> sources;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".txt") sources.push_back(e.path());
  }
  std::sort(sources.begin(), sources.end());
  std::filesystem::create_directories(outdir);
  for (const auto& path : sources) {
    source src(path);
    std::string shortname;
    const std::vector<uint8_t> bytes = build_calendar(src, ctx, &shortname);
    const std::filesystem::path target = outdir / ("lxecal" + shortname + ".nlb");
    std::filesystem::path tmp = target;
    tmp += ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!out) throw failure(tmp.string() + ": cannot be written");
    }
    std::filesystem::rename(tmp, target);
  }
}

}  // namespace lxgen
