// The listener configuration file: [SERVER] settings, [DirMaps] from URL
// paths to directories and [MimeTypes] with their extensions.
#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <strings.h>

#include <string>

#include "gateway/gateway_config.h"
#include "gateway/listener_config/listener_config.h"
#include "gateway/sosd/sosd.h"

namespace {

char *dup(const char *s) { return s != nullptr ? strdup(s) : nullptr; }

void replace(char **field, const char *value) {
  free(*field);
  *field = dup(value);
}

// Newlines, carriage returns and tabs become blanks, trailing blanks go, and
// the leading blanks are skipped.
char *clean(char *line) {
  for (char *p = line; *p != '\0'; ++p) {
    if (*p == '\n' || *p == '\r' || *p == '\t') *p = ' ';
  }
  size_t n = strlen(line);
  while (n > 0 && line[n - 1] == ' ') line[--n] = '\0';
  while (*line == ' ') ++line;
  return line;
}

// The first word of text (ended by a blank), or empty.
std::string first_word(const char *text) {
  while (*text == ' ' || *text == '\t') ++text;
  size_t n = strcspn(text, " \t\n");
  return std::string(text, n);
}

enum Section { kNone, kServer, kMime, kDirMaps };

// The section a "[name]" line opens, any case; kNone for one the server
// file does not have.
Section section_named(const std::string &name) {
  if (strcasecmp(name.c_str(), "SERVER") == 0) return kServer;
  if (strcasecmp(name.c_str(), "MimeTypes") == 0) return kMime;
  if (strcasecmp(name.c_str(), "DirMaps") == 0) return kDirMaps;
  return kNone;
}

struct Key {
  const char *name;
  size_t field;  // offset of the text field
};

const Key kKeys[] = {
    {"HomePage", offsetof(wwwlcfg, homepage)},
    {"DefaultMimeType", offsetof(wwwlcfg, defmime)},
    {"OnlyClient", offsetof(wwwlcfg, onlyclient)},
    {"SERVER_PORT", offsetof(wwwlcfg, serverport)},
    {"LoggingLevel", offsetof(wwwlcfg, loglevtext)},
    {"MaxFileCache", offsetof(wwwlcfg, filecachetext)},
    {"MaxFileThreads", offsetof(wwwlcfg, filethrtext)},
    {"MaxDispatcherThreads", offsetof(wwwlcfg, dispthrtext)},
    {"ReadTimeout", offsetof(wwwlcfg, readtimeouttext)},
    {"MaxBodySize", offsetof(wwwlcfg, maxbodytext)},
};

char **text_field(wwwlcfg *cfg, size_t offset) {
  return reinterpret_cast<char **>(reinterpret_cast<char *>(cfg) + offset);
}

void server_line(wwwlcfg *cfg, const char *line) {
  const char *eq = strchr(line, '=');
  if (eq == nullptr) return;
  std::string value = first_word(eq + 1);
  if (value.empty()) return;
  size_t keylen = static_cast<size_t>(eq - line);
  for (const Key &key : kKeys) {
    size_t n = strlen(key.name);
    if (keylen >= n && strncasecmp(line, key.name, n) == 0) {
      replace(text_field(cfg, key.field), value.c_str());
      return;
    }
  }
}

void mime_line(wwwlcfg *cfg, const char *line) {
  size_t n = strcspn(line, " \t");
  std::string type(line, n);
  const char *rest = line + n;
  while (*rest == ' ' || *rest == '\t') ++rest;
  wwwlcamt_AddMimeType(cfg, type.c_str(), *rest != '\0' ? rest : "na");
}

std::string with_slash(std::string s) {
  if (s.size() > 255) s.resize(255);
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

void dirmap_line(wwwlcfg *cfg, const char *line) {
  const char *split = strstr(line, " /");
  if (split == nullptr) return;
  std::string physical(line, static_cast<size_t>(split - line));
  while (!physical.empty() && physical.back() == ' ') physical.pop_back();
  std::string virt = first_word(split + 1);
  std::string v = virt.empty() ? std::string() : with_slash(virt);
  wwwlcadm_AddDirMap(cfg, with_slash(physical).c_str(), v.c_str());
}

// The number a value's leading digits (after blanks and a sign) give, as
// atoi reads it, but held within 32 bits instead of overflowing; 0 without
// digits.
int32_t number(const char *text) {
  if (text == nullptr) return 0;
  long long n = strtoll(text, nullptr, 10);
  return static_cast<int32_t>(n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n);
}

// The defaults of the thread counts, which 0, a value without digits, and
// a count beyond the limit read as.
constexpr int32_t kDefaultFileThreads = 5;
constexpr int32_t kDefaultDispThreads = 7;

int32_t thread_count(const char *text, int32_t fallback) {
  int32_t n = number(text);
  return n > 0 && n <= WWW_THREADS_LIMIT ? n : fallback;
}

void apply_defaults(wwwlcfg *cfg) {
  if (cfg->defmime == nullptr) cfg->defmime = strdup("application/octet-stream");
  cfg->loglevel = wwwlcll_LogLevel(cfg->loglevtext);
  int64_t cache = static_cast<int64_t>(number(cfg->filecachetext)) * 1024;
  cfg->filecache = cache > 0 && cache <= INT32_MAX ? static_cast<int32_t>(cache) : 102400;
  cfg->filethreads = thread_count(cfg->filethrtext, kDefaultFileThreads);
  cfg->dispthreads = thread_count(cfg->dispthrtext, kDefaultDispThreads);
  cfg->readtimeout =
      number(cfg->readtimeouttext) > 0 ? number(cfg->readtimeouttext) : WWWL_DEFAULT_READ_TIMEOUT;
  int64_t kb = number(cfg->maxbodytext) > 0 ? number(cfg->maxbodytext) : WWWL_DEFAULT_MAX_BODY_KB;
  cfg->maxbody = kb * 1024;
}

}  // namespace

extern "C" int wwwlcamt_AddMimeType(wwwlcfg *cfg, const char *type, const char *exts) {
  if (cfg->nmime == cfg->mimecap) {
    int32_t cap = cfg->mimecap + WWWL_MIME_STEP;
    char **types = static_cast<char **>(realloc(cfg->mimetypes, sizeof(char *) * cap));
    if (types == nullptr) return 0;
    cfg->mimetypes = types;
    char **lists = static_cast<char **>(realloc(cfg->mimeexts, sizeof(char *) * cap));
    if (lists == nullptr) return 0;
    cfg->mimeexts = lists;
    cfg->mimecap = cap;
  }
  char *t = strdup(type);
  char *e = strdup(exts);
  if (t == nullptr || e == nullptr) {
    free(t);
    free(e);
    return 0;
  }
  cfg->mimetypes[cfg->nmime] = t;
  cfg->mimeexts[cfg->nmime] = e;
  ++cfg->nmime;
  return 1;
}

extern "C" int wwwlcadm_AddDirMap(wwwlcfg *cfg, const char *physical, const char *virt) {
  if (cfg->ndirmaps == cfg->dirmapcap) {
    int32_t cap = cfg->dirmapcap + WWWL_DIRMAP_STEP;
    wwwldirmap *maps = static_cast<wwwldirmap *>(realloc(cfg->dirmaps, sizeof(wwwldirmap) * cap));
    if (maps == nullptr) return 0;
    cfg->dirmaps = maps;
    cfg->dirmapcap = cap;
  }
  char *p = strdup(physical);
  char *v = strdup(virt);
  if (p == nullptr || v == nullptr) {
    free(p);
    free(v);
    return 0;
  }
  wwwldirmap &m = cfg->dirmaps[cfg->ndirmaps++];
  m.physical = p;
  m.virt = v;
  m.vlen = static_cast<int32_t>(strlen(v));
  return 1;
}

extern "C" int32_t wwwlcll_LogLevel(const char *name) {
  static const struct {
    const char *name;
    int32_t level;
  } kLevels[] = {{"Test", -1},    {"ETest", -2},    {"None", 0},  {"Standard", 1},
                 {"Extended", 2}, {"Error", 3},     {"Debug", 4}, {"EDebug", 5}};
  if (name == nullptr) return 0;
  for (const auto &l : kLevels) {
    // Five characters: a four-letter name must end there.
    if (strncasecmp(name, l.name, 5) == 0) return l.level;
  }
  return 0;
}

namespace {

// How the check reads the value of a [SERVER] setting that is not any text.
enum class Rule {
  kLevel,    // a level name; another name reads as None
  kCache,    // kilobytes; a value that is not a whole number reads as its leading digits
  kThreads,  // a thread count up to the limit; 0 or no digits read as the default
  kOwn,      // a whole number above 0, or the listener does not start
};

struct CheckedKey {
  const char *name;
  Rule rule;
  int32_t fallback;  // what 0 or a value without digits reads as
};

// Settings of our own (ReadTimeout, MaxBodySize) are read by nothing else,
// so a value that is not a whole number above 0 refuses the start; the
// fixed readings (a thread count that is not a number reads as its leading
// digits, and 0 as the default) are said, and used as read, except a
// thread count beyond the limit, which would take the machine's memory.
const CheckedKey kChecked[] = {
    {"LoggingLevel", Rule::kLevel, 0},
    {"MaxFileCache", Rule::kCache, 100},
    {"MaxFileThreads", Rule::kThreads, kDefaultFileThreads},
    {"MaxDispatcherThreads", Rule::kThreads, kDefaultDispThreads},
    {"ReadTimeout", Rule::kOwn, 0},
    {"MaxBodySize", Rule::kOwn, 0},
};

// The key of the reader's table that a line's key text (keylen bytes)
// names, as the reader matches it: the text begins with the key's name.
const Key *key_named(const char *text, size_t keylen) {
  for (const Key &key : kKeys) {
    size_t len = strlen(key.name);
    if (keylen >= len && strncasecmp(text, key.name, len) == 0) return &key;
  }
  return nullptr;
}

// A whole number written with digits only: its value, or -1 (also when it
// would not fit 32 bits).
int64_t whole_number(const std::string &text) {
  if (text.empty() || text.size() > 10 || strspn(text.c_str(), "0123456789") != text.size())
    return -1;
  int64_t n = strtoll(text.c_str(), nullptr, 10);
  return n <= INT32_MAX ? n : -1;
}

// What the check says about one line, to out.
void say(FILE *out, const char *program, const char *path, int32_t line, const std::string &what) {
  fprintf(out, "%s: %s line %d: %s\n", program, path, static_cast<int>(line), what.c_str());
}

}  // namespace

extern "C" int32_t wwwlcsv_CheckServerValue(const char *key, const char *value, char *why,
                                            size_t size, char *reading, size_t readsize) {
  if (size > 0) why[0] = '\0';
  if (readsize > 0) reading[0] = '\0';
  const Key *found = key != nullptr ? key_named(key, strlen(key)) : nullptr;
  if (found == nullptr || value == nullptr || value[0] == '\0') return WWWL_VALUE_TAKEN;
  const CheckedKey *checked = nullptr;
  for (const CheckedKey &c : kChecked)
    if (strcmp(c.name, found->name) == 0) checked = &c;
  if (checked == nullptr) return WWWL_VALUE_TAKEN;
  const std::string v = value;
  const int64_t whole = whole_number(v);
  const int32_t read = number(value);
  std::string fault, as;
  int32_t verdict = WWWL_VALUE_TAKEN;
  switch (checked->rule) {
    case Rule::kLevel:
      if (wwwlcll_LogLevel(value) == 0 && strncasecmp(value, "None", 5) != 0) {
        fault = "is not a level (Test, ETest, None, Standard, Extended, Error, Debug, EDebug)";
        as = "None";
        verdict = WWWL_VALUE_READ;
      }
      break;
    case Rule::kCache:
      if (whole < 0) {
        fault = "is not a whole number";
        as = std::to_string(read > 0 ? read : checked->fallback);
        verdict = WWWL_VALUE_READ;
      }
      break;
    case Rule::kThreads:
      if (read > WWW_THREADS_LIMIT || whole > WWW_THREADS_LIMIT) {
        fault = "is not a whole number from 1 to " + std::to_string(WWW_THREADS_LIMIT);
        verdict = WWWL_VALUE_REFUSED;
      } else if (whole < 0) {
        fault = "is not a whole number";
        as = std::to_string(read > 0 ? read : checked->fallback);
        verdict = WWWL_VALUE_READ;
      }
      break;
    case Rule::kOwn:
      if (whole <= 0) {
        fault = "is not a whole number greater than 0";
        verdict = WWWL_VALUE_REFUSED;
      }
      break;
  }
  if (verdict != WWWL_VALUE_TAKEN) {
    if (size > 0) snprintf(why, size, "%s = %s %s", found->name, value, fault.c_str());
    if (readsize > 0) snprintf(reading, readsize, "%s", as.c_str());
  }
  return verdict;
}

namespace {

// Checks one [SERVER] line: false when it refuses the start.
bool check_server_line(FILE *out, const char *program, const char *path, int32_t n,
                       const char *line) {
  const char *eq = strchr(line, '=');
  if (eq == nullptr) {
    say(out, program, path, n, std::string("\"") + line + "\" is not a setting NAME = value; ignored");
    return true;
  }
  std::string value = first_word(eq + 1);
  size_t keylen = static_cast<size_t>(eq - line);
  const Key *found = key_named(line, keylen);
  std::string key(line, keylen);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  if (found == nullptr) {
    say(out, program, path, n, "unknown setting \"" + key + "\"; ignored");
    return true;
  }
  if (value.empty()) {
    say(out, program, path, n, key + " has no value; ignored");
    return true;
  }
  char why[1200], reading[32];
  int32_t verdict =
      wwwlcsv_CheckServerValue(found->name, value.c_str(), why, sizeof why, reading, sizeof reading);
  // Said with the key as the line spells it.
  std::string said = why;
  if (verdict != WWWL_VALUE_TAKEN) said.replace(0, strlen(found->name), key);
  if (verdict == WWWL_VALUE_READ) say(out, program, path, n, said + "; read as " + reading);
  if (verdict == WWWL_VALUE_REFUSED) say(out, program, path, n, said + "; not started");
  return verdict != WWWL_VALUE_REFUSED;
}

}  // namespace

extern "C" int wwwlccs_CheckServerCfg(const char *path, const char *program, FILE *out) {
  FILE *f = path != nullptr ? fopen(path, "r") : nullptr;
  if (f == nullptr) return 1;  // the reader says so
  char buf[1024];
  Section section = kNone;
  bool server = false, any_section = false, usable = true;
  swwwflines lines{};
  int nul = 0;
  for (int32_t n; (n = swwwfnl_FNextLinePiece(&lines, buf, sizeof buf, f, &nul)) > 0;) {
    // The reader sees a line's text up to a NUL byte.
    if (nul) say(out, program, path, n, "holds a NUL byte; the rest of the line after it is ignored");
    char *line = clean(buf);
    if (*line == ';' || *line == '\0') continue;
    if (*line == '[') {
      std::string name(line + 1, strcspn(line + 1, "]"));
      section = section_named(name);
      if (section == kNone)
        say(out, program, path, n,
            "section [" + name + "] is none of [SERVER], [DirMaps], [MIMETypes]; its lines are ignored");
      server |= section == kServer;
      any_section = true;
      continue;
    }
    if (section == kServer && !check_server_line(out, program, path, n, line)) usable = false;
    if (section == kDirMaps && strstr(line, " /") == nullptr)
      say(out, program, path, n,
          std::string("\"") + line + "\" is not a mapping DIRECTORY /PATH/; ignored");
    if (section == kNone && !any_section)
      say(out, program, path, n, std::string("\"") + line + "\" is before any section; ignored");
  }
  fclose(f);
  if (!server)
    fprintf(out, "%s: %s has no [SERVER] section: every setting takes its default\n", program, path);
  return usable ? 1 : 0;
}

extern "C" int wwwlcrs_ReadServerCfg(wwwlcfg *cfg, const char *path) {
  FILE *f = path != nullptr ? fopen(path, "r") : nullptr;
  if (f == nullptr) return 0;
  char buf[1024];
  Section section = kNone;
  while (fgets(buf, sizeof buf, f) != nullptr) {
    char *line = clean(buf);
    if (*line == ';' || *line == '\0') continue;
    if (*line == '[') {
      std::string name(line + 1, strcspn(line + 1, "]"));
      section = section_named(name);
      continue;
    }
    if (section == kServer) server_line(cfg, line);
    if (section == kMime) mime_line(cfg, line);
    if (section == kDirMaps) dirmap_line(cfg, line);
  }
  fclose(f);
  apply_defaults(cfg);
  return 1;
}

// Each line of the written file is formatted within this many bytes.
constexpr size_t kWriteLine = 1024;

namespace {

bool put(FILE *f, const char *format, const char *a, const char *b = "") {
  char line[kWriteLine];
  return swwwfwl_FWriteLine(f, line, swwwusnp_SNPrintf(line, sizeof line, format, a, b)) != 0;
}

// The lines of a fixed text, one at a time.
bool put_lines(FILE *f, const char *const *lines) {
  for (; *lines != nullptr; ++lines) {
    if (!put(f, "%s%s", *lines)) return false;
  }
  return true;
}

bool write_server_cfg(FILE *f, const wwwlcfg *cfg) {
  const struct {
    const char *name;
    const char *value;
    const char *placeholder;
  } lines[] = {
      {"HomePage", cfg->homepage, ";HomePage = \n"},
      {"DefaultMimeType", cfg->defmime, ";DefaultMimeType = \n"},
      {"LoggingLevel", cfg->loglevtext, ";LoggingLevel = Standard\n"},
      {"MaxFileCache", cfg->filecachetext, ";MaxFileCache = \n"},
      {"MaxFileThreads", cfg->filethrtext, ";MaxFileThreads = \n"},
      {"MaxDispatcherThreads", cfg->dispthrtext, ";MaxDispatcherThreads = \n"},
      {"OnlyClient", cfg->onlyclient, ";OnlyClient = \n"},
      {"SERVER_PORT", cfg->serverport, ";SERVER_PORT = \n"},
  };
  const char *const server[] = {";\n", "[SERVER]\n", nullptr};
  if (!put_lines(f, server)) return false;
  for (const auto &l : lines) {
    bool ok = l.value == nullptr || *l.value == '\0' ? put(f, "%s%s", l.placeholder)
                                                     : put(f, "%s = %s\n", l.name, l.value);
    if (!ok) return false;
  }
  // The limits are written only when set, so a file without them stays as it was.
  if (cfg->readtimeouttext != nullptr && !put(f, "%s = %s\n", "ReadTimeout", cfg->readtimeouttext))
    return false;
  if (cfg->maxbodytext != nullptr && !put(f, "%s = %s\n", "MaxBodySize", cfg->maxbodytext))
    return false;
  const char *const dirmaps[] = {";\n", "[DirMaps]\n", nullptr};
  if (!put_lines(f, dirmaps)) return false;
  for (int32_t i = 0; i < cfg->ndirmaps; ++i) {
    if (cfg->dirmaps[i].physical[0] != '\0' &&
        !put(f, "%s  %s\n", cfg->dirmaps[i].physical, cfg->dirmaps[i].virt))
      return false;
  }
  const char *const mimetypes[] = {";\n", "[MIMETypes]\n", nullptr};
  if (!put_lines(f, mimetypes)) return false;
  for (int32_t i = 0; i < cfg->nmime; ++i) {
    if (cfg->mimetypes[i][0] != '\0' && !put(f, "%s  %s\n", cfg->mimetypes[i], cfg->mimeexts[i]))
      return false;
  }
  return put(f, "%s%s", ";\n");
}

}  // namespace

// The new text goes to a temporary file beside the old one, renamed over it
// only when every line was written: a failed write keeps the old file.
extern "C" int wwwlcws_WriteServerCfg(const wwwlcfg *cfg, const char *path) {
  if (cfg->nmime == 0 || path == nullptr) return 0;
  char tmpname[4096];
  FILE *f = swwwftc_TempCreate(path, tmpname, sizeof tmpname);
  if (f == nullptr) return 0;
  if (!write_server_cfg(f, cfg)) {
    swwwftd_TempDiscard(f, tmpname);
    return 0;
  }
  return swwwftk_TempKeep(f, tmpname, path);
}

extern "C" void wwwlcfc_FreeContext(wwwlcfg *cfg) {
  if (cfg == nullptr) return;
  for (const Key &key : kKeys) free(*text_field(cfg, key.field));
  for (int32_t i = 0; i < cfg->nmime; ++i) {
    free(cfg->mimetypes[i]);
    free(cfg->mimeexts[i]);
  }
  free(cfg->mimetypes);
  free(cfg->mimeexts);
  for (int32_t i = 0; i < cfg->ndirmaps; ++i) {
    free(cfg->dirmaps[i].physical);
    free(cfg->dirmaps[i].virt);
  }
  free(cfg->dirmaps);
  free(cfg);
}

namespace {

// The URL path with "//" restarting at the root, "." segments dropped and
// ".." segments removing the segment before them, never above the root. A
// final "." or ".." is resolved too, so no path that leaves the root, or
// names a directory above a mapping, can come out.
std::string normalise(const char *url) {
  std::string out;
  std::string in = url;
  out.reserve(in.size() + 1);
  if (in.empty() || in[0] != '/') in.insert(in.begin(), '/');
  size_t i = 0;
  while (i < in.size()) {
    if (in[i] == '/') {
      size_t end = in.find('/', i + 1);
      std::string seg = in.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      bool last = end == std::string::npos;
      if (seg.empty() && !last) {
        out.clear();  // "//": back to the root
        i = end;
        continue;
      }
      if (seg == ".") {
        if (last) out += '/';
        i = last ? in.size() : end;
        continue;
      }
      if (seg == "..") {
        size_t cut = out.rfind('/');
        out.resize(cut == std::string::npos ? 0 : cut);
        if (last) out += '/';
        i = last ? in.size() : end;
        continue;
      }
      out += '/';
      out += seg;
      i = last ? in.size() : end;
      continue;
    }
    ++i;
  }
  if (out.empty()) out = "/";
  return out;
}

// The real location of path lies inside the real directory dir.
bool inside_real(const char *dir, const std::string &path) {
  char realdir[PATH_MAX], realpath_[PATH_MAX];
  // A mapped directory that does not exist holds nothing to escape from.
  if (realpath(dir, realdir) == nullptr) return true;
  if (realpath(path.c_str(), realpath_) == nullptr) return true;  // missing: a 404 later
  size_t n = strlen(realdir);
  if (strncmp(realpath_, realdir, n) != 0) return false;
  return realpath_[n] == '\0' || realpath_[n] == '/' || (n > 0 && realdir[n - 1] == '/');
}

// The file dir + rest (rest normalised: no "." or ".." segments) lies inside
// dir. Without a symbolic link among the segments of rest it lies there by
// construction, which one lstat per segment shows; only a link costs the
// comparison of both real paths (a readlink per segment of each, which the
// static path of every request would otherwise pay).
bool inside(const char *dir, const std::string &rest) {
  std::string path;
  path.reserve(strlen(dir) + rest.size() + 1);
  path = dir;
  size_t at = 0;
  while (at < rest.size()) {
    size_t end = rest.find('/', at);
    if (end == std::string::npos) end = rest.size();
    if (end > at) {
      if (!path.empty() && path.back() != '/') path += '/';
      path.append(rest, at, end - at);
      struct stat st;
      if (lstat(path.c_str(), &st) != 0) return true;  // missing: a 404 later
      if (S_ISLNK(st.st_mode)) return inside_real(dir, std::string(dir) + rest);
    }
    at = end + 1;
  }
  return true;
}

}  // namespace

extern "C" char *wwwlcpt_PathTranslated(const wwwlcfg *cfg, const char *urlpath) {
  if (cfg == nullptr || urlpath == nullptr) return nullptr;
  std::string path = normalise(urlpath);
  // Longest prefix first: the whole path, then cut after each "/".
  for (size_t len = path.size(); len > 0; --len) {
    if (len != path.size() && path[len - 1] != '/') continue;
    for (int32_t i = 0; i < cfg->ndirmaps; ++i) {
      const wwwldirmap &m = cfg->dirmaps[i];
      if (static_cast<size_t>(m.vlen) != len || path.compare(0, len, m.virt) != 0) continue;
      const std::string rest = path.substr(len);
      // A symbolic link inside the tree must not lead out of it.
      if (!inside(m.physical, rest)) return nullptr;
      const size_t dirlen = strlen(m.physical);
      char *result = static_cast<char *>(malloc(dirlen + rest.size() + 1));
      if (result == nullptr) return nullptr;
      memcpy(result, m.physical, dirlen);
      memcpy(result + dirlen, rest.c_str(), rest.size() + 1);
      return result;
    }
  }
  return nullptr;
}

extern "C" const char *wwwlcemt_Ext2MimeType(const wwwlcfg *cfg, const char *ext) {
  if (ext != nullptr && *ext != '\0') {
    for (int32_t i = 0; i < cfg->nmime; ++i) {
      if (strstr(cfg->mimeexts[i], ext) != nullptr) return cfg->mimetypes[i];
    }
  }
  return cfg->defmime != nullptr ? cfg->defmime : "text/html";
}

extern "C" int wwwlcivm_IsValidMimeType(const wwwlcfg *cfg, const char *type) {
  for (int32_t i = 0; i < cfg->nmime; ++i) {
    if (strcmp(cfg->mimetypes[i], type) == 0) return 1;
  }
  return 0;
}
