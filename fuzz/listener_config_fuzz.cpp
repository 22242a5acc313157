// Fuzz target: pagegate's listener configuration file, read from arbitrary
// bytes, with the start-up's check of it. Checked properties:
//  - the reader reads every file, and what it holds is what the listener
//    can run with: thread counts from 1 to the limit, a read time-out, a
//    body limit and a file cache above 0, a MIME type for any extension;
//  - every line the check names is a line of the file (from 1 to the
//    number of lines, whatever NUL bytes or long lines the file holds), and
//    it refuses the start exactly when it says "not started";
//  - a thread count that the check (shared with the administration page's
//    form) takes as written is read as written.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz_support.h"
#include "gateway/gateway_config.h"
#include "gateway/listener_config/listener_config.h"

namespace {

std::string temp_path(const char *what) {
  return "/tmp/mvx_fuzz_lcfg_" + std::to_string(getpid()) + "_" + what;
}

void write_file(const std::string &path, const void *data, size_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  fwrite(data, 1, size, f);
  fclose(f);
}

wwwlcfg *read_file(const std::string &path) {
  wwwlcfg *cfg = static_cast<wwwlcfg *>(calloc(1, sizeof(wwwlcfg)));
  FUZZ_CHECK(cfg != nullptr && wwwlcrs_ReadServerCfg(cfg, path.c_str()) == 1);
  return cfg;
}

long lines_of(const uint8_t *data, size_t size) {
  long n = 0;
  for (size_t i = 0; i < size; ++i) n += data[i] == '\n';
  return n + (size > 0 && data[size - 1] != '\n' ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string in = temp_path("in");
  write_file(in, data, size);

  wwwlcfg *cfg = read_file(in);
  FUZZ_CHECK(cfg->filethreads >= 1 && cfg->filethreads <= WWW_THREADS_LIMIT);
  FUZZ_CHECK(cfg->dispthreads >= 1 && cfg->dispthreads <= WWW_THREADS_LIMIT);
  FUZZ_CHECK(cfg->readtimeout > 0 && cfg->maxbody > 0 && cfg->filecache > 0);
  FUZZ_CHECK(wwwlcemt_Ext2MimeType(cfg, "htm") != nullptr);
  wwwlcfc_FreeContext(cfg);

  char *report = nullptr;
  size_t reportsize = 0;
  FILE *said = open_memstream(&report, &reportsize);
  FUZZ_CHECK(said != nullptr);
  const int usable = wwwlccs_CheckServerCfg(in.c_str(), "fuzz", said);
  fclose(said);
  const std::string text(report, reportsize);
  free(report);
  // Each line of the report that begins "fuzz: <path> line <n>: " (the
  // text after it may quote the file).
  const std::string mark = "fuzz: " + in + " line ";
  const long lines = lines_of(data, size);
  bool refused = false;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, mark.size(), mark) == 0) {
      long n = strtol(text.c_str() + at + mark.size(), nullptr, 10);
      FUZZ_CHECK(n >= 1 && n <= lines);
      refused |= end - at >= 13 && text.compare(end - 13, 13, "; not started") == 0;
    }
    at = end + 1;
  }
  FUZZ_CHECK((usable == 0) == refused);

  // The input as a thread count: taken as written, it is read so.
  const std::string value(reinterpret_cast<const char *>(data), size);
  char why[2048], reading[32];
  if (value.find('\0') == std::string::npos && !value.empty() &&
      wwwlcsv_CheckServerValue("MaxFileThreads", value.c_str(), why, sizeof why, reading,
                               sizeof reading) == WWWL_VALUE_TAKEN) {
    const std::string line = "[SERVER]\nMaxFileThreads = " + value + "\n";
    write_file(in, line.data(), line.size());
    wwwlcfg *taken = read_file(in);
    const long written = strtol(value.c_str(), nullptr, 10);
    FUZZ_CHECK(taken->filethreads == (written == 0 ? 5 : written));
    wwwlcfc_FreeContext(taken);
  }
  unlink(in.c_str());
  return 0;
}
