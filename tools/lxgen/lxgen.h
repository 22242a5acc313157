// lxgen: the build-time generator of the language data files. It reads the
// readable sources under data/nls (a manifest naming one source file per
// object) and writes the object files lxTIIII.nlb and the boot file
// lx1boot.nlb in the formats the library reads.
//
// Each kind of source (language, territory, charset, ...) has a builder in
// the table of lxgen.cpp; a builder turns one source file into one or more
// objects. Adding a kind of object means adding a builder and a row.
#ifndef MORVEX_TOOLS_LXGEN_LXGEN_H
#define MORVEX_TOOLS_LXGEN_LXGEN_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace lxgen {

// A failure with the place it was found; the generator stops on the first.
struct failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One object to be written: its boot entry and its bytes.
struct object {
  unsigned type = 0;
  unsigned id = 0;
  std::string name;
  std::vector<uint8_t> bytes;
};

// A growing little-endian byte image.
class image {
 public:
  explicit image(size_t size = 0) : b_(size, 0) {}
  size_t size() const { return b_.size(); }
  void resize(size_t n) { b_.resize(n, 0); }
  uint8_t& operator[](size_t i) { return b_.at(i); }
  void put1(size_t off, unsigned v);
  void put2(size_t off, unsigned v);
  void put4(size_t off, uint32_t v);
  unsigned get2(size_t off) const;
  // Appends bytes aligned to `align` and returns their offset.
  size_t append(const std::vector<uint8_t>& bytes, size_t align = 1);
  void align(size_t a);
  const std::vector<uint8_t>& bytes() const { return b_; }
  std::vector<uint8_t>& bytes() { return b_; }

 private:
  std::vector<uint8_t> b_;
};

// A source file: lines of a key followed by values; "#" starts a comment;
// values are separated by blanks, and "..." quotes a value holding blanks
// ("" inside the quotes stands for one quote).
class source {
 public:
  source(const std::filesystem::path& path);
  const std::filesystem::path& path() const { return path_; }
  bool has(const std::string& key) const { return values_.count(key) != 0; }
  // All values of the key (its last line); fails when the key is missing.
  const std::vector<std::string>& list(const std::string& key) const;
  std::string text(const std::string& key) const;
  std::string text(const std::string& key, const std::string& dflt) const;
  unsigned number(const std::string& key) const;
  unsigned number(const std::string& key, unsigned dflt) const;
  // Fails with the file and line of the key.
  [[noreturn]] void fail(const std::string& key, const std::string& what) const;
  [[noreturn]] void fail(const std::string& what) const;

 private:
  std::filesystem::path path_;
  std::map<std::string, std::vector<std::string>> values_;
  std::map<std::string, int> lines_;
};

// Parses a decimal or 0x-hexadecimal number.
unsigned parse_number(const std::string& text);
// Decodes UTF-8 text into UCS-2 code units.
std::vector<uint16_t> utf8_to_ucs2(const std::string& text);

// Character classes and simple case forms of UCS-2 code points.
struct unicode_data {
  std::vector<uint16_t> classes = std::vector<uint16_t>(0x10000, 0);
  std::vector<int32_t> upper = std::vector<int32_t>(0x10000, -1);
  std::vector<int32_t> lower = std::vector<int32_t>(0x10000, -1);
};
unicode_data load_unicode(const std::filesystem::path& dir);

// Everything a builder may use.
struct context {
  std::filesystem::path dir;   // the data/nls directory
  unicode_data unicode;
};

// Builders, one per kind of source.
std::vector<object> build_language(const source& src, const context& ctx);
std::vector<object> build_territory(const source& src, const context& ctx);
std::vector<object> build_charset(const source& src, const context& ctx);
std::vector<object> build_sort(const source& src, const context& ctx);

// Writes the calendar file of each source in ctx.dir/calendars into outdir.
void write_calendars(const context& ctx, const std::filesystem::path& outdir);

// The boot image listing the objects (sorted by type, then id).
std::vector<uint8_t> build_boot(std::vector<object>& objects);

// Pads the image to the source's "size" key (an error when the object needs
// more), or to a multiple of 4 when the key is absent.
void object_size(const source& src, image& img);

// Common object header (magic, version, type, size, info word, id).
void object_header(image& img, unsigned type, unsigned info, unsigned id);

// Packed version text of the object and boot formats.
constexpr uint32_t kObjectVersion = (1u << 24) | (1u << 20);
constexpr uint32_t kBootVersion = (2u << 24) | (1u << 20);

}  // namespace lxgen

#endif  // MORVEX_TOOLS_LXGEN_LXGEN_H
