// Fuzz target: the gateway configuration file, read from arbitrary bytes.
// Checked properties:
//  - the reader never fails on an existing file and leaves a consistent
//    record: every DAD record in use has a non-empty name, no value holds a
//    line break or tab;
//  - with two or more DADs the writer writes the record, and reading the
//    written file gives the same settings (an unset name_prefix comes back
//    empty), as long as no value is too long for one line of the file;
//  - pagegate's start-up check of the file counts the DADs the reader
//    read, and every line it names is a line of the file (from 1 to the
//    number of lines, whatever NUL bytes or long lines the file holds).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz_support.h"
#include "gateway/gateway_config.h"

namespace {

std::string temp_path(const char *what) {
  return "/tmp/mvx_fuzz_gwcfg_" + std::to_string(getpid()) + "_" + what;
}

wwwcfgstate *read_file(const std::string &path) {
  wwwcfgstate *cfg = static_cast<wwwcfgstate *>(calloc(1, sizeof(wwwcfgstate)));
  FUZZ_CHECK(wwwsrgf_ReadGatewayFile(cfg, path.c_str()) == 1);
  return cfg;
}

bool clean(const char *v) { return v == nullptr || strpbrk(v, "\r\n\t") == nullptr; }

bool short_values(const wwwcfgstate *cfg) {
  for (const char *v : {cfg->debugModules, cfg->defaultDAD, cfg->timingsTable, cfg->timingsModules,
                        cfg->administrators, cfg->adminPath}) {
    if (v != nullptr && strlen(v) > 900) return false;
  }
  for (int32_t d = 0; d <= cfg->lastdad; ++d) {
    for (const char *v : cfg->dads[d].values) {
      if (v != nullptr && strlen(v) > 900) return false;
    }
  }
  return true;
}

// The lines of a file of these bytes: its line ends, and a last line
// without one.
long lines_of(const uint8_t *data, size_t size) {
  long n = 0;
  for (size_t i = 0; i < size; ++i) n += data[i] == '\n';
  return n + (size > 0 && data[size - 1] != '\n' ? 1 : 0);
}

// Every line of the check's report that begins "fuzz: <path> line <n>: "
// names a line of the file (the text after it may quote the file).
void check_line_numbers(const std::string &report, const std::string &path, long lines) {
  const std::string mark = "fuzz: " + path + " line ";
  for (size_t at = 0; at < report.size();) {
    size_t end = report.find('\n', at);
    if (report.compare(at, mark.size(), mark) == 0) {
      long n = strtol(report.c_str() + at + mark.size(), nullptr, 10);
      FUZZ_CHECK(n >= 1 && n <= lines);
    }
    at = end == std::string::npos ? report.size() : end + 1;
  }
}

bool same(const char *a, const char *b) {
  if (a == nullptr || b == nullptr) return (a == nullptr || !*a) && (b == nullptr || !*b);
  return strcmp(a, b) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string in = temp_path("in");
  std::string out = temp_path("out");
  FILE *f = fopen(in.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  fwrite(data, 1, size, f);
  fclose(f);

  wwwcfgstate *cfg = read_file(in);
  FUZZ_CHECK(cfg->lastdad == -1 || (cfg->lastdad >= 0 && cfg->lastdad < cfg->dadcap));
  char *report = nullptr;
  size_t reportsize = 0;
  FILE *said = open_memstream(&report, &reportsize);
  FUZZ_CHECK(said != nullptr);
  int32_t dads = -1;
  wwwsccg_CheckGatewayFile(in.c_str(), "fuzz", said, 1, &dads);
  fclose(said);
  FUZZ_CHECK(dads == cfg->lastdad + 1);
  check_line_numbers(std::string(report, reportsize), in, lines_of(data, size));
  free(report);
  for (int32_t d = 0; d <= cfg->lastdad; ++d) {
    FUZZ_CHECK(cfg->dads[d].values[WWWDAD_NAME] != nullptr);
    FUZZ_CHECK(cfg->dads[d].values[WWWDAD_NAME][0] != '\0');
    for (const char *v : cfg->dads[d].values) FUZZ_CHECK(clean(v));
  }
  if (cfg->lastdad >= 1 && short_values(cfg)) {
    FUZZ_CHECK(wwwswgf_WriteGatewayFile(cfg, out.c_str()) == 1);
    wwwcfgstate *back = read_file(out);
    FUZZ_CHECK(back->lastdad == cfg->lastdad);
    FUZZ_CHECK(same(back->defaultDAD, cfg->defaultDAD));
    FUZZ_CHECK(same(back->adminPath, cfg->adminPath));
    FUZZ_CHECK(same(back->administrators, cfg->administrators));
    FUZZ_CHECK(same(back->debugModules, cfg->debugModules));
    FUZZ_CHECK(same(back->timingsTable, cfg->timingsTable));
    FUZZ_CHECK(same(back->timingsModules, cfg->timingsModules));
    for (int32_t d = 0; d <= cfg->lastdad; ++d) {
      for (int k = 0; k < WWWDAD_NKEYS; ++k) {
        FUZZ_CHECK(same(back->dads[d].values[k], cfg->dads[d].values[k]));
      }
    }
    wwwsfcs_FreeConfigState(back);
  }
  wwwsfcs_FreeConfigState(cfg);
  unlink(in.c_str());
  unlink(out.c_str());
  return 0;
}
