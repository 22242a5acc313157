// lxgen SOURCE-DIR OUTPUT-DIR [CALENDAR-DIR]
//
// Reads SOURCE-DIR/objects.txt, whose lines name a kind of object and its
// source file, builds every object and writes the object files
// lx<type><id>.nlb and the boot file lx1boot.nlb into OUTPUT-DIR. With
// CALENDAR-DIR, also writes the calendar files of SOURCE-DIR/calendars
// there.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "lxgen.h"

namespace lxgen {
namespace {

using builder = std::vector<object> (*)(const source&, const context&);

struct kind {
  const char* name;
  builder build;
};

// One row per kind of source.
constexpr kind kinds[] = {
    {"language", build_language},
    {"territory", build_territory},
    {"charset", build_charset},
    {"sort", build_sort},
};

// Type and id are printed in hexadecimal, the id padded to four digits: type 1 with id 10 gives
// lx1000a.nlb.
std::string object_file(const object& o) {
  char name[16];
  std::snprintf(name, sizeof name, "lx%01x%04x.nlb", o.type, o.id);
  return name;
}

// The bytes go to a sibling path with .tmp added and are then renamed into place, so a throw while
// writing leaves an earlier file at path as it was.
void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  {
    // The block ends the stream's life before the rename, so the file is flushed and closed by
    // then.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw failure(tmp.string() + ": cannot be written");
  }
  std::filesystem::rename(tmp, path);
}

// Builds every object in memory before creating the output directory, so a bad manifest line or
// source throws with no object file written.
int run(const std::filesystem::path& dir, const std::filesystem::path& outdir,
        const std::filesystem::path& caldir) {
  context ctx{dir, load_unicode(dir / "unicode")};
  std::vector<object> objects;
  std::ifstream manifest(dir / "objects.txt");
  if (!manifest) throw failure((dir / "objects.txt").string() + ": cannot be read");
  std::string line;
  int lineno = 0;
  while (std::getline(manifest, line)) {
    ++lineno;
    // Without a '#', find gives npos and substr keeps the whole line. Blank and comment-only lines
    // yield no word and are skipped, but still count in lineno.
    std::istringstream words(line.substr(0, line.find('#')));
    std::string kindname, file;
    if (!(words >> kindname)) continue;
    if (!(words >> file)) throw failure("objects.txt:" + std::to_string(lineno) + ": missing source file");
    const kind* k = nullptr;
    for (const kind& candidate : kinds) {
      if (kindname == candidate.name) k = &candidate;
    }
    if (!k) throw failure("objects.txt:" + std::to_string(lineno) + ": unknown kind " + kindname);
    source src(dir / file);
    try {
      for (object& o : k->build(src, ctx)) objects.push_back(std::move(o));
    } catch (const failure& f) {
      std::string what = f.what();
      // A message that already starts with this source's path passes unchanged; others, such as
      // the range error of image::put2, get the path put in front.
      if (what.rfind(src.path().string(), 0) != 0) src.fail(what);
      throw;
    }
  }
  std::vector<uint8_t> boot = build_boot(objects);
  std::filesystem::create_directories(outdir);
  for (const object& o : objects) write_file(outdir / object_file(o), o.bytes);
  write_file(outdir / "lx1boot.nlb", boot);
  if (!caldir.empty()) write_calendars(ctx, caldir);
  return 0;
}

}  // namespace
}  // namespace lxgen

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: lxgen SOURCE-DIR OUTPUT-DIR [CALENDAR-DIR]\n";
    return 2;
  }
  try {
    // An empty third path tells run to write no calendars.
    return lxgen::run(argv[1], argv[2], argc == 4 ? argv[3] : "");
  } catch (const std::exception& e) {
    std::cerr << "lxgen: " << e.what() << "\n";
    return 1;
  }
}
