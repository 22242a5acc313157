// Laying out a message file.
//
// The file is a sequence of 512-byte blocks; block 1 is the header (the
// character-set name in compact codes, the format level and the four block
// counts), then each table follows as a level-1 index block, its level-2
// index blocks and its data blocks. Records are packed into data blocks in
// number order, as many as fit; a level-2 entry is the highest number of
// its data block and a level-1 entry the highest number of its level-2
// block. All integers are little-endian. A table without messages has no
// blocks (the extension table of most files).
#include <cctype>

#include "msbgen.h"

namespace msbgen {
namespace {

constexpr size_t kBlock = 512;
constexpr size_t kEntries = 256;
constexpr size_t kNameMax = 51;  // and its terminator within 52 bytes
constexpr uint32_t kLevel = 2;

void put2(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  b.at(off) = static_cast<uint8_t>(v);
  b.at(off + 1) = static_cast<uint8_t>(v >> 8);
}

void put4(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  put2(b, off, v & 0xFFFF);
  put2(b, off + 2, v >> 16);
}

// The blocks of one table: level-1 index, level-2 index blocks, data.
struct table_blocks {
  std::vector<std::vector<uint8_t>> level1;  // one block, or none
  std::vector<std::vector<uint8_t>> level2;
  std::vector<std::vector<uint8_t>> data;
};

// Bytes a data block of n records and texts of total bytes needs.
size_t block_bytes(size_t n, size_t total) { return 2 + 6 * n + 6 + total; }

std::vector<uint8_t> data_block(const std::vector<record>& recs, size_t first, size_t n) {
  std::vector<uint8_t> b(kBlock, 0);
  put2(b, 0, static_cast<uint32_t>(n));
  size_t text = 2 + 6 * n + 6;
  for (size_t k = 0; k < n; ++k) {
    const record& r = recs[first + k];
    put2(b, 2 + 6 * k, r.number);
    put2(b, 4 + 6 * k, r.attribute);
    put2(b, 6 + 6 * k, static_cast<uint32_t>(text));
    std::copy(r.text.begin(), r.text.end(), b.begin() + static_cast<std::ptrdiff_t>(text));
    text += r.text.size();
  }
  put2(b, 6 + 6 * n, static_cast<uint32_t>(text));
  return b;
}

table_blocks lay_out(const std::vector<record>& recs) {
  table_blocks t;
  std::vector<uint32_t> highest;  // per data block
  for (size_t first = 0; first < recs.size();) {
    size_t n = 0, total = 0;
    while (first + n < recs.size() &&
           block_bytes(n + 1, total + recs[first + n].text.size()) <= kBlock) {
      total += recs[first + n].text.size();
      ++n;
    }
    t.data.push_back(data_block(recs, first, n));
    highest.push_back(recs[first + n - 1].number);
    first += n;
  }
  if (t.data.empty()) return t;
  if (t.data.size() > kEntries * kEntries) throw failure("too many messages for one file");
  std::vector<uint8_t> level1(kBlock, 0);
  for (size_t j = 0; j * kEntries < highest.size(); ++j) {
    std::vector<uint8_t> level2(kBlock, 0);
    size_t i = 0;
    for (; i < kEntries && j * kEntries + i < highest.size(); ++i)
      put2(level2, 2 * i, highest[j * kEntries + i]);
    put2(level1, 2 * j, highest[j * kEntries + i - 1]);
    t.level2.push_back(std::move(level2));
  }
  t.level1.push_back(std::move(level1));
  return t;
}

// The character-set name in the header's compact codes: "a".."z" are 1 to
// 26, "0".."9" 27 to 36, "$" 37 and "_" 38.
void put_name(std::vector<uint8_t>& b, const std::string& name) {
  if (name.size() > kNameMax) throw failure("character-set name too long: " + name);
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(name[i])));
    uint8_t code = 0;
    if (c >= 'a' && c <= 'z') {
      code = static_cast<uint8_t>(c - 'a' + 1);
    } else if (c >= '0' && c <= '9') {
      code = static_cast<uint8_t>(c - '0' + 27);
    } else if (c == '$') {
      code = 37;
    } else if (c == '_') {
      code = 38;
    } else {
      throw failure("character-set name with an unexpected character: " + name);
    }
    b.at(i) = code;
  }
}

void append(std::vector<uint8_t>& file, const std::vector<std::vector<uint8_t>>& blocks) {
  for (const auto& b : blocks) file.insert(file.end(), b.begin(), b.end());
}

}  // namespace

std::vector<uint8_t> build_file(const source& src) {
  const table_blocks p = lay_out(src.primary);
  const table_blocks e = lay_out(src.extension);
  std::vector<uint8_t> file(kBlock, 0);
  put_name(file, src.charset);
  put4(file, 52, kLevel);
  put4(file, 64, static_cast<uint32_t>(p.level2.size()));
  put4(file, 68, static_cast<uint32_t>(p.data.size()));
  put4(file, 248, static_cast<uint32_t>(e.level2.size()));
  put4(file, 252, static_cast<uint32_t>(e.data.size()));
  // The primary level-1 block is always there, even for an empty table.
  if (p.level1.empty()) {
    file.resize(file.size() + kBlock, 0);
  } else {
    append(file, p.level1);
  }
  append(file, p.level2);
  append(file, p.data);
  append(file, e.level1);
  append(file, e.level2);
  append(file, e.data);
  if (file.size() / kBlock > 0xFFFF) throw failure("message file larger than 65535 blocks");
  return file;
}

}  // namespace msbgen
