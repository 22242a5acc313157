// Fuzz target: trace collection's definition and data files, which any
// process of a host may write. Byte 0 chooses the reader (even: definition
// records, printed as well; odd: data records, of file version 2 when bit
// 1 is set, else 3); the rest is the file. Every definition record read
// has a known in-memory type, an event count of at most 128 and texts
// terminated within their fields, and encoding it, reading the encoding
// back and encoding again gives the same bytes. Every data record read
// after the version record has an event type and a length within the
// file. Both walks end within
// as many steps as the file has 4-byte words.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz_support.h"
#include "trace/files/collection_files.h"
#include "trace/files/definition_layouts.h"

namespace {

struct state {
  std::string file, copy;
};

std::string temp_path() {
  char tmpl[] = "/tmp/morvex-fuzz-col.XXXXXX";
  const int fd = mkstemp(tmpl);
  FUZZ_CHECK(fd >= 0);
  close(fd);
  return tmpl;
}

state& get_state() {
  static state* s = [] {
    auto* st = new state{temp_path(), temp_path()};
    // The printer writes to standard output.
    FUZZ_CHECK(freopen("/dev/null", "w", stdout) != nullptr);
    atexit([] {
      unlink(get_state().file.c_str());
      unlink(get_state().copy.c_str());
    });
    return st;
  }();
  return *s;
}

void write_file(const std::string& path, const void* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(fwrite(data, 1, size, f) == size);
  fclose(f);
}

// The texts of a record end within their fields.
void check_texts(const epccdfrec* rec) {
  const epcreclayout* lay = epccdflayout(rec->type);
  FUZZ_CHECK(lay != nullptr);
  const uint8_t* mem = reinterpret_cast<const uint8_t*>(rec);
  for (uint32_t i = 0; i < lay->nfields; ++i) {
    const epcfield& f = lay->fields[i];
    if (f.kind == EPCF_TEXT || f.kind == EPCF_RAW)
      FUZZ_CHECK(strnlen(reinterpret_cast<const char*>(mem + f.mem), f.disk + 1u) <= f.disk);
  }
}

// Encoding, reading back and encoding again is stable.
void check_round_trip(const epccdfrec* rec, const std::string& copy) {
  uint8_t first[2400], second[2400];
  const uint32_t n = epccdfencode(rec, first, sizeof first);
  if (rec->type == CDF_EVENTFLAGS) {
    FUZZ_CHECK(n == 0);
    return;
  }
  FUZZ_CHECK(n == epccdfsize(rec->type) && n > 0);
  write_file(copy, first, n);
  sepcfile* fh = sepcffopen(copy.c_str(), SEPCF_READ);
  FUZZ_CHECK(fh != nullptr);
  epccdfrec* back = nullptr;
  epcstatvec* sv = epccdfread(fh, &back);
  sepcffclose(fh);
  FUZZ_CHECK(sv == nullptr);
  FUZZ_CHECK(back->type == rec->type);
  FUZZ_CHECK(epccdfencode(back, second, sizeof second) == n);
  FUZZ_CHECK(memcmp(first, second, n) == 0);
  epcmem_free(back);
}

void definitions(const state& st, size_t size) {
  sepcfile* fh = sepcffopen(st.file.c_str(), SEPCF_READ);
  FUZZ_CHECK(fh != nullptr);
  for (size_t steps = 0;; ++steps) {
    FUZZ_CHECK(steps <= size / 4 + 1);
    epccdfrec* rec = nullptr;
    epcstatvec* sv = epccdfread(fh, &rec);
    if (sv != nullptr) {
      const int32_t rc = epcstat_take(sv);
      FUZZ_CHECK(rc == -1 || rc == EPCF_ST_SHORT || rc == EPCF_ST_BADTYPE || rc == EPC_ST_NOMEM);
      break;
    }
    FUZZ_CHECK(rec->type <= EPC_LAST_BASE_TYPE && rec->type != CDF_EVENTFLAGS);
    if (rec->type == FDF_EVENTFLAGS) FUZZ_CHECK(rec->evflags.count <= EPC_EVENT_COUNT_MAX);
    check_texts(rec);
    check_round_trip(rec, st.copy);
    epcmem_free(rec);
  }
  sepcffclose(fh);
  epccdfdump(st.file.c_str());
}

void data_records(const state& st, size_t size, uint32_t version) {
  sepcfile* fh = sepcffopen(st.file.c_str(), SEPCF_READ);
  FUZZ_CHECK(fh != nullptr);
  // Event records follow the version record.
  epcverrec* ver = epcverread(&fh);
  size_t used = 0;
  if (ver != nullptr) {
    FUZZ_CHECK(ver->type == 0 && strnlen(ver->epc_version, 12) <= 11 &&
               strnlen(ver->created_by, 9) <= 8);
    used = EPC_VERSION_SIZE;
    epcmem_free(ver);
  } else {
    FUZZ_CHECK(sepcffseek(fh, 0, SEPCF_SET) == 0);
  }
  for (size_t steps = 0;; ++steps) {
    FUZZ_CHECK(steps <= size / 4 + 1);
    uint8_t* rec = nullptr;
    uint32_t len = 0;
    const int32_t rc = epcdcfread(fh, &rec, &len, version);
    if (rc != 0) {
      FUZZ_CHECK(rec == nullptr);
      FUZZ_CHECK(rc == -1 || rc == EPCF_ST_DAT_SHORT || rc == EPCF_ST_DAT_TYPE || rc == EPC_ST_NOMEM);
      break;
    }
    const uint32_t type = epcget32(rec);
    FUZZ_CHECK(type == EPC_EV_START || type == EPC_EV_END || type == EPC_EV_POINT);
    const uint32_t stored = version <= 2 ? len - 4 : len;
    used += 4 + stored;
    FUZZ_CHECK(used <= size);
    FUZZ_CHECK(len >= (type == EPC_EV_POINT ? EPC_POINT_HDR : EPC_DATA_HDR) - (version <= 2 ? 0 : 4));
    epcmem_free(rec);
  }
  sepcffclose(fh);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const state& st = get_state();
  write_file(st.file, data + 1, size - 1);
  if ((data[0] & 1) == 0)
    definitions(st, size - 1);
  else
    data_records(st, size - 1, (data[0] & 2) != 0 ? 2 : 3);
  return 0;
}
