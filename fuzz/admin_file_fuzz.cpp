// Fuzz target: trace collection's administration files, which every
// process of a host may write. Byte 0 chooses the registry (its value mod
// 3: collect.dat, facility.dat, regid.dat); the rest is the file, written
// to a temporary path that the registry's variable names. The registry is
// walked, searched, taken from and freed; regid.dat chains are stored to,
// iterated and deleted. Every record handed back must be a whole record of
// the current mapping on a record boundary, and every walk must end within
// as many steps as the file has records. The extension count is held to 20
// so that growing a file stays cheap.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz_support.h"
#include "trace/regid/registration_ids.h"
#include "trace/registry/registry.h"

namespace {

struct state {
  std::string path[3];
};

const char* const kVars[3] = {"EPC_COL", "EPC_FAC", "EPC_REGID"};

state& get_state() {
  static state* s = [] {
    auto* st = new state;
    for (int i = 0; i < 3; ++i) {
      char tmpl[] = "/tmp/morvex-fuzz-adm.XXXXXX";
      const int fd = mkstemp(tmpl);
      FUZZ_CHECK(fd >= 0);
      close(fd);
      st->path[i] = tmpl;
      setenv(kVars[i], tmpl, 1);
    }
    atexit([] {
      for (const std::string& p : get_state().path) unlink(p.c_str());
    });
    return st;
  }();
  return *s;
}

// A record address handed back lies whole in the mapping on a boundary.
void check_record(const epcregctx* ctx, const uint8_t* rec, uint32_t recsize) {
  FUZZ_CHECK(rec != nullptr && ctx->addr != nullptr);
  FUZZ_CHECK(rec >= ctx->addr + EPCIO_HDRSIZE);
  const size_t off = static_cast<size_t>(rec - ctx->addr);
  FUZZ_CHECK((off - EPCIO_HDRSIZE) % recsize == 0);
  FUZZ_CHECK(off + recsize <= ctx->maplen);
}

uint32_t records_of(const epcregctx* ctx, uint32_t recsize) {
  return (ctx->maplen > EPCIO_HDRSIZE ? (ctx->maplen - EPCIO_HDRSIZE) / recsize : 0) + 1;
}

void walk(const epcregfam* fam, epcregctx* ctx) {
  uint8_t* rec = nullptr;
  uint32_t steps = 0;
  for (;;) {
    epcstatvec* sv = epcreg_next(fam, ctx, &rec);
    if (sv != nullptr) {
      epcstat_free(sv);
      break;
    }
    check_record(ctx, rec, fam->recsize);
    FUZZ_CHECK(++steps <= records_of(ctx, fam->recsize));
  }
}

// Takes a record and frees it again.
void take_and_free(epcregctx* ctx, uint32_t recsize) {
  uint8_t* rec = nullptr;
  epcstatvec* sv = epciomfirst_free(ctx, recsize, &rec, 9);
  if (sv != nullptr) {
    epcstat_free(sv);
    return;
  }
  check_record(ctx, rec, recsize);
  FUZZ_CHECK(epcget32(rec) == 9);
  epcstat_free(epcimfree_record(ctx, rec, recsize));
}

void collections(epcregctx* ctx, uint32_t seed) {
  walk(&epccol_family, ctx);
  static const uint32_t filters[] = {EPCCOL_ACTIVE, EPCCOL_EVFLAGS, EPCCOL_ITFLAGS};
  for (int f = -1; f < 3; ++f) {
    uint32_t off = seed;
    uint8_t* rec = nullptr;
    epcstatvec* sv = epccol_find(ctx, "NET", 1 + (seed & 1), &off, f < 0 ? nullptr : &filters[f], &rec);
    if (sv == nullptr) check_record(ctx, rec, EPCCOL_RECSIZE);
    epcstat_free(sv);
  }
  uint8_t* rec = nullptr;
  epcstatvec* sv = epccolused_next(ctx, &rec);
  if (sv == nullptr) {
    // Deleting the first record in use with whatever its entries name.
    const epccolrec* c = reinterpret_cast<const epccolrec*>(rec);
    char name[EPCCOL_NAME_SIZE + 1] = {};
    memcpy(name, c->name, strnlen(reinterpret_cast<const char*>(c->name), EPCCOL_NAME_SIZE));
    uint32_t off = epcreg_offset_of(ctx, rec);
    sv = epccol_delete(ctx, name, epcget32(c->kind), epcget32(c->marker), &off);
  }
  epcstat_free(sv);
  take_and_free(ctx, EPCCOL_RECSIZE);
}

void facilities(epcregctx* ctx) {
  walk(&epcfac_family, ctx);
  uint8_t* rec = nullptr;
  epcstatvec* sv = epcfac_add(ctx, &rec);
  if (sv == nullptr) {
    check_record(ctx, rec, EPCFAC_RECSIZE);
    sv = epcfac_delete(ctx, epcreg_offset_of(ctx, rec));
  }
  epcstat_free(sv);
}

void regids(epcridctx* ctx, uint32_t seed) {
  walk(&epcrid_family, &ctx->reg);
  // Every facility's details, and the file's first head's facility.
  uint8_t* det = nullptr;
  uint32_t fac = seed;
  for (uint32_t steps = 0;; ++steps) {
    epcstatvec* sv = epcrid_get_regid(ctx, 0, 0, &det);
    if (sv != nullptr) {
      epcstat_free(sv);
      break;
    }
    check_record(&ctx->reg, det, EPCRID_RECSIZE);
    fac = epcget32(reinterpret_cast<const epcriddet*>(det)->fac);
    FUZZ_CHECK(steps <= records_of(&ctx->reg, EPCRID_RECSIZE));
  }
  uint32_t head = seed, off = 0;
  epcstatvec* sv = epcrid_add_regid(ctx, fac, &head, 3, seed, 1, 115, "0123456789ABCDEF", &off, &det);
  if (sv == nullptr) check_record(&ctx->reg, det, EPCRID_RECSIZE);
  epcstat_free(sv);
  uint32_t removed = 0;
  epcstat_free(epcrid_del_regid(ctx, fac, head, 1, 115, "0123456789abcdef", &removed));
  epcstat_free(epcrid_del_all_regid(ctx, fac, &head));
  take_and_free(&ctx->reg, EPCRID_RECSIZE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  state& st = get_state();
  const int which = data[0] % 3;
  std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  if (file.size() >= EPCIO_HDRSIZE) {
    uint32_t ext;
    memcpy(&ext, &file[152], sizeof ext);
    ext %= 21;
    memcpy(&file[152], &ext, sizeof ext);
  }
  {
    FILE* f = fopen(st.path[which].c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(fwrite(file.data(), 1, file.size(), f) == file.size());
    fclose(f);
  }
  const uint32_t seed = size > 5 ? static_cast<uint32_t>(data[1] | data[2] << 8 | data[3] << 16) : 0;
  if (which == 0) {
    epcregctx ctx{};
    collections(&ctx, seed);
    epcstat_free(epccol_close(&ctx));
  } else if (which == 1) {
    epcregctx ctx{};
    facilities(&ctx);
    epcstat_free(epcfac_close(&ctx));
  } else {
    epcridctx ctx{};
    regids(&ctx, seed);
    epcstat_free(epcrid_close(&ctx));
  }
  return 0;
}
