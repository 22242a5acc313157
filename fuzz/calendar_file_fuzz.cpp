// Fuzz target: calendar files (xcommon/nls/lxecal<short name>.nlb). The
// first byte picks one of the six calendars (and the handle's character
// set: JA16EUC or UTF8); the rest is its file, written
// into a private installation home made once per process (its language
// data is a link to the build's). The calendar's eras and deviations are
// read through lxegera / lxegdev and used by the date conversions, month
// lengths, month addition and the information items; the file is removed
// again so that every input starts from the same state.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz_support.h"
#include "nls/calendars/calendars.h"
#include "nls/handles/language_handles.h"
#include "nls/boot/nls_objects.h"

namespace {

namespace fs = std::filesystem;

// Eras and deviations asked for beyond the built-in ones.
constexpr int32_t kFileRecords = 6;

struct calendar_home {
  fs::path home;
  void** table = nullptr;
  lxglo ctx{};
};

void remove_home();

calendar_home& state() {
  static calendar_home* s = [] {
    auto* st = new calendar_home;
    fs::path real = fuzzsupport::installation_home();
    fuzzsupport::installed_files();  // checks that the data is there
    std::string tmpl = (fs::temp_directory_path() / "morvex-fuzz-calendar.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) abort();
    st->home = tmpl;
    fs::create_directories(st->home / "xcommon/nls");
    fs::create_directory_symlink(fs::absolute(real / "xcommon/nls/admin"), st->home / "xcommon/nls/admin");
    atexit(remove_home);
    setenv("TUMBIX_HOME", st->home.c_str(), 1);
    uint32_t status = 99;
    st->table = lxlinit(nullptr, 0, &status);
    FUZZ_CHECK(st->table && status == LXE_OK);
    lxinitc(&st->ctx, st->table, nullptr, 0);
    return st;
  }();
  return *s;
}

void remove_home() {
  std::error_code ec;
  fs::remove_all(state().home, ec);
}

ldxg date(int y, int m, int d) {
  ldxg g{};
  g.ldxgye = static_cast<int16_t>(y);
  g.ldxgmo = static_cast<uint8_t>(m);
  g.ldxgda = static_cast<uint8_t>(d);
  return g;
}

// A handle of the language text with the calendar and its texts' set.
bool calendar_handle(const char* text, unsigned number, const lxecdef* cal, lxhnd* h, lxglo* ctx) {
  if (!lxhlntoid(text, strlen(text), h, ctx)) return false;
  h->lxhndcdx = static_cast<uint16_t>(number);
  int nf = 0;
  h->lxhndcct = lxpe2i(cal->lxecdcsi, ctx->lxgloobl, LXOT_CHARSET, &nf);
  return nf == 0;
}

void use_calendar(const lxhnd& h, const lxecdef* cal, lxglo* ctx) {
  const int32_t eras = cal->lxecdner + kFileRecords;
  lxeera era;
  for (int32_t i = 0; i < eras; ++i) {
    if (lxegera(cal, i, &era)) {
      FUZZ_CHECK(strlen(era.lxeeranam) == era.lxeeranml && strlen(era.lxeeraabb) == era.lxeeraabl);
      FUZZ_CHECK(strlen(era.lxeerat3) == era.lxeerat3l && strlen(era.lxeerat4) == era.lxeerat4l);
    }
  }
  lxedev dev;
  for (int32_t i = 0; i < cal->lxecdndv + kFileRecords; ++i) lxegdev(cal, i, &dev);

  const ldxg dates[] = {date(1868, 10, 23), date(2019, 5, 1), date(1, 1, 1),
                        date(9999, 12, 31), date(-4712, 1, 1), date(1400, 2, 29)};
  // Eras of the file, and the last built-in one whose end the file sets.
  const int32_t first_file_era = cal->lxecdner > 0 ? cal->lxecdner - 1 : 0;
  for (const ldxg& d : dates) {
    ldxg out{}, back{};
    int32_t e = -1;
    if (lxeg2u(&h, &out, &d, &e, ctx)) {
      lxeu2g(&h, &back, &out, &e, ctx);
      lxeisl(&h, &out, ctx);
      lxeldm(&h, &out, ctx);
      lxeldd(&h, &back, &out, ctx);
      lxeadm(&h, &back, &out, 13, ctx);
    }
    for (int32_t k = first_file_era; k < eras; ++k) {
      e = k;
      lxeu2g(&h, &out, &d, &e, ctx);
    }
  }
  // The era items, and eras recognised in texts.
  uint8_t buf[64];
  for (int32_t k = first_file_era; k < eras; ++k) {
    for (int item : {LXEI_ERA_ABBR, LXEI_ERA_NAME, LXEI_ERA_TEXT3, LXEI_ERA_TEXT4, LXEI_ERA_FIRST,
                     LXEI_ERA_LAST}) {
      lxeinf r{};
      r.lxeinflen = sizeof buf;
      r.lxeinfctx = ctx;
      r.lxeinfarg.lxeinfnum = k;
      r.lxeinfres.lxeinfbuf = buf;
      if (lxeifnd(&h, &r, item) && item != LXEI_ERA_FIRST && item != LXEI_ERA_LAST) {
        FUZZ_CHECK(r.lxeinflen < sizeof buf);
      }
    }
  }
  static const char* const texts[] = {"R1", "Heisei", "\xCA\xBF\xC0\xAE", "M", "", "xyz"};
  for (const char* t : texts) {
    for (int item : {LXEI_FIND_ERA_ABBR, LXEI_FIND_ERA_NAME, LXEI_FIND_ERA_TEXT3, LXEI_FIND_ERA_TEXT4}) {
      lxstp c;
      lxmcpen(t, static_cast<uint32_t>(strlen(t)), &c, &h, ctx);
      lxeinf r{};
      r.lxeinflen = static_cast<uint16_t>(strlen(t));
      r.lxeinfctx = ctx;
      r.lxeinfarg.lxeinfcur = &c;
      lxeifnd(&h, &r, item);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  calendar_home& st = state();
  const unsigned number = 1 + data[0] % (LXE_CALENDARS - 1);
  const lxecdef* cal = lxetbn[number];
  fs::path file = st.home / "xcommon/nls" / (std::string("lxecal") + cal->lxecdsht + ".nlb");
  {
    FILE* f = fopen(file.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    if (size > 1) FUZZ_CHECK(fwrite(data + 1, 1, size - 1, f) == size - 1);
    fclose(f);
  }
  // The era texts as they are, or converted for a handle of another set.
  const char* text = (data[0] / (LXE_CALENDARS - 1)) % 2 ? "AMERICAN_AMERICA.UTF8" : "AMERICAN_AMERICA.JA16EUC";
  lxhnd h;
  st.ctx.lxgloerr = 0;
  if (calendar_handle(text, number, cal, &h, &st.ctx)) use_calendar(h, cal, &st.ctx);
  unlink(file.c_str());
  return 0;
}
