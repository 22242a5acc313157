// Helpers shared by the fuzz targets: a check that ends the run loudly, the
// installation home the targets read generated data from, and a loader
// record that serves language data from memory instead of files, so that a
// target can boot a private object table from a fuzzed boot image or object
// many times in one process without touching the file system or any
// process-wide state.
#ifndef MORVEX_FUZZ_FUZZ_SUPPORT_H
#define MORVEX_FUZZ_FUZZ_SUPPORT_H

#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/files/file_manager.h"
#include "core/registry/meta_process.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_context.h"
#include "nls/boot/nls_loader.h"
#include "nls/handles/language_handles.h"

// A property the target asserts: a failure ends the run like a crash.
#define FUZZ_CHECK(cond)                                                              \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);       \
      abort();                                                                        \
    }                                                                                 \
  } while (0)

namespace fuzzsupport {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

// Character sets the file manager's targets read text in: single-byte,
// UTF-8, shift-state and four-byte EUC.
inline const char* const kFileSets[] = {".US7ASCII", ".UTF8", ".JA16DBCS", ".ZHT32EUC"};

// The file manager of the process, started once.
inline lfictx* file_manager() {
  static lfictx* ctx = [] {
    lslmc* meta = lpminit();
    FUZZ_CHECK(meta != nullptr);
    return static_cast<lfictx*>(meta->basic_lslmc[LSLMC_SLOT_FIL]->ctx_lslpd);
  }();
  return ctx;
}

// The installation home holding the generated language data (TUMBIX_HOME).
inline fs::path installation_home() {
  const char* home = getenv("TUMBIX_HOME");
  if (!home || !*home) {
    fprintf(stderr, "fuzz: TUMBIX_HOME must name the build's installation home\n");
    abort();
  }
  return fs::path(home);
}

inline bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The language-data files of the installation, by file name without the
// extension ("lx1boot", "lx2001f", ...), read once.
inline const std::map<std::string, bytes>& installed_files() {
  static const std::map<std::string, bytes> files = [] {
    std::map<std::string, bytes> m;
    fs::path dir = installation_home() / LXLD_DATA_DIR;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() == LXLD_EXT) m[e.path().stem().string()] = read_file(e.path());
    }
    if (m.find("lx1boot") == m.end()) {
      fprintf(stderr, "fuzz: no generated language data in %s\n", dir.c_str());
      abort();
    }
    return m;
  }();
  return files;
}

// What the memory loader serves: the boot image and the object files, any
// of which a target may replace.
struct memory_source {
  const uint8_t* boot = nullptr;  // boot image bytes ("file" lx1boot)
  size_t boot_size = 0;
  const std::map<std::string, bytes>* files = nullptr;  // object files by name
  const char* replaced_name = nullptr;                    // one object file replaced
  const uint8_t* replaced = nullptr;
  size_t replaced_size = 0;
};

inline void* memory_alloc(void*, size_t size) { return size ? malloc(size) : nullptr; }

inline int memory_free(void*, void* p) {
  free(p);
  return 1;
}

// The boot image, with the checks of the file loader: a header must be
// there, its size must cover the header and the "file" must hold that size.
// The copy is exactly the stated size, so a read past it is caught.
inline void* memory_boot(void* ctx, const char* name, int source) {
  const auto* src = static_cast<const memory_source*>(ctx);
  if (source == 0 || strcmp(name, "lx1boot") != 0 || src->boot_size < LXBOOT_HEADER_SIZE) return nullptr;
  size_t size = lxrd2(src->boot + LXBOOT_OFF_SIZE);
  if (size < LXBOOT_HEADER_SIZE || size > src->boot_size) return nullptr;
  void* image = malloc(size);
  if (image) memcpy(image, src->boot, size);
  return image;
}

// An object, with the checks of the file loader: the name must denote the
// entry being loaded with the size the entry states, and the "file" must
// hold that many bytes.
inline void* memory_load(void* ctx, const char* name, void** table, uint16_t index) {
  const auto* src = static_cast<const memory_source*>(ctx);
  uint16_t size = lxlgsz(name, table);
  if (index == 0 || index >= lxbcount(lxbimage(table)) || lxbesize(lxbimage(table), index) != size) {
    return nullptr;
  }
  const uint8_t* data = nullptr;
  size_t have = 0;
  if (src->replaced_name && strcmp(name, src->replaced_name) == 0) {
    data = src->replaced;
    have = src->replaced_size;
  } else if (src->files) {
    auto it = src->files->find(name);
    if (it == src->files->end()) return nullptr;
    data = it->second.data();
    have = it->second.size();
  }
  if (size == 0 || have < size) return nullptr;
  void* obj = malloc(size);
  if (!obj) return nullptr;
  memcpy(obj, data, size);
  table[index] = obj;
  return obj;
}

inline int memory_unload(void*, void** slot) {
  free(*slot);
  *slot = nullptr;
  return 1;
}

// A loader record over a memory source (which must outlive the tables).
inline lxlfn memory_loader(memory_source* src) {
  lxlfn r{};
  r.lxlfnalc = memory_alloc;
  r.lxlfnacx = src;
  r.lxlfnfre = memory_free;
  r.lxlfnfcx = src;
  r.lxlfnlod = memory_load;
  r.lxlfnlcx = src;
  r.lxlfnunl = memory_unload;
  r.lxlfnucx = src;
  r.lxlfnlbb = memory_boot;
  r.lxlfnbcx = src;
  r.lxlfnubb = memory_free;
  r.lxlfntcx = src;
  return r;
}

// Language handles of the generated data over the shared object table,
// which stays open for the whole run so that the date and number services
// (each opening and closing the shared table) find it booted.
struct shared_handles {
  void** table = nullptr;
  lxglo glo{};
  std::vector<lxhnd> h;
};

inline shared_handles* open_shared_handles(std::initializer_list<const char*> names) {
  auto* st = new shared_handles;
  installed_files();  // checks that the data is there
  uint32_t status = 99;
  st->table = lxlinit(nullptr, 1, &status);
  FUZZ_CHECK(st->table && status == LXE_OK);
  lxinitc(&st->glo, st->table, nullptr, 0);
  for (const char* name : names) {
    lxhnd h{};
    FUZZ_CHECK(lxhlntoid(name, strlen(name), &h, &st->glo) != nullptr);
    st->h.push_back(h);
  }
  return st;
}

// Parameter-file targets work in a private directory, made once and removed
// at exit, where the input is "input.zel" beside "inc.zel" (holding
// inc_text, which includes the input back), so that include entries naming
// either file nest and loop. An input longer than max, holding "/" (which
// could name files elsewhere) or more than two "ifile" (each level would
// multiply the reads) is skipped: false. Otherwise it is written to
// "input.zel": true.
inline char param_dir[] = "/tmp/morvex-param-fuzz.XXXXXX";

inline void leave_param_dir() {
  if (chdir("/") != 0) return;
  const std::string dir = param_dir;
  unlink((dir + "/input.zel").c_str());
  unlink((dir + "/inc.zel").c_str());
  rmdir(dir.c_str());
}

inline bool param_input(const uint8_t* data, size_t size, size_t max, const char* inc_text) {
  if (size > max || memchr(data, '/', size) != nullptr) return false;
  std::string lower(reinterpret_cast<const char*>(data), size);
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  size_t includes = 0;
  for (size_t at = 0; (at = lower.find("ifile", at)) != std::string::npos; at += 5) includes++;
  if (includes > 2) return false;
  static bool entered = [inc_text] {
    FUZZ_CHECK(mkdtemp(param_dir) != nullptr);
    FUZZ_CHECK(chdir(param_dir) == 0);
    atexit(leave_param_dir);
    FILE* inc = fopen("inc.zel", "w");
    FUZZ_CHECK(inc != nullptr);
    fputs(inc_text, inc);
    fclose(inc);
    return true;
  }();
  (void)entered;
  FILE* f = fopen("input.zel", "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(fwrite(data, 1, size, f) == size);
  fclose(f);
  return true;
}

}  // namespace fuzzsupport

#endif  // MORVEX_FUZZ_FUZZ_SUPPORT_H
