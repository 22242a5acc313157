// The trace engine over the library's trace collection: with use_evcoll
// on, a context's trace calls become event records in the data file of
// the collection named after its trace file, carrying the cross-facility
// items the session layer sets. Trace collection is process-wide: the
// case runs in a child with an installation home of its own.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "core/child_check.h"
#include "network/common/trace/trace_support.h"
#include "trace/files/collection_files.h"
#include "trace/items/cross_items.h"
#include "trace/regid/registration_ids.h"
#include "trace/registry/registry.h"

namespace {

using tracetest::TraceFile;
using tracetest::TraceTest;

constexpr uint32_t kProd = NLDT_EPC_PRODUCT;

// A facility definition file for the network facility: all 14 events
// recorded with their data, event 7 also with items 1 to 3.
bool write_fdf(const std::string &path) {
  sepcfile *fh = nullptr;
  if (epcfdfcreate(path.c_str(), &fh) != 0) return false;
  epccdfrec r{};
  r.type = FDF_FAC;
  r.fac.vendor = kProd;
  r.fac.fac_num = NLDT_EPC_FACILITY;
  memcpy(r.fac.fac_ver, NLDT_EPC_FACVERSION, strlen(NLDT_EPC_FACVERSION));
  bool ok = epccdfwrite(&r, fh) == 0;
  r = {};
  r.type = FDF_EVENTFLAGS;
  r.evflags.fac_num = NLDT_EPC_FACILITY;
  r.evflags.count = NLDT_EPC_MAXEVENT;
  for (uint32_t e = 1; e <= NLDT_EPC_MAXEVENT; ++e) r.evflags.flags[e] = 1;
  ok = ok && epccdfwrite(&r, fh) == 0;
  r = {};
  r.type = FDF_ITEMFLAGS;
  r.itflags.fac_num = NLDT_EPC_FACILITY;
  for (uint32_t e = 1; e <= NLDT_EPC_MAXEVENT; ++e) r.itflags.ev[e] = {0, 0, 1};
  r.itflags.ev[NLDT_EV_REGID] = {0, 0x7, 1};
  ok = ok && epccdfwrite(&r, fh) == 0;
  sepcffclose(fh);
  return ok;
}

// The event records of a data file, read back with the library's reader.
std::vector<std::vector<uint32_t>> read_events(const std::string &path) {
  std::vector<std::vector<uint32_t>> out;
  sepcfile *fh = epcdcfopen(path.c_str());
  if (fh == nullptr) return out;
  epcverrec *ver = epcverread(&fh);
  if (ver != nullptr) {
    for (;;) {
      uint8_t *rec = nullptr;
      uint32_t len = 0;
      if (epcdcfread(fh, &rec, &len, ver->file_version) != 0) break;
      std::vector<uint32_t> words(len / 4);
      memcpy(words.data(), rec, words.size() * 4);
      out.push_back(words);
      epcmem_free(rec);
    }
    epcmem_free(ver);
  }
  sepcffclose(fh);
  return out;
}

class TraceCollection : public TraceTest {};

TEST_F(TraceCollection, EventsReachTheCollectionsDataFile) {
  const std::string dir = dir_.path().string();
  EXPECT_EQ(0, tracetest::in_child([&] {
    const std::string home = dir + "/home";
    std::filesystem::create_directories(home + "/evcoll/admin");
    setenv("TUMBIX_HOME", home.c_str(), 1);
    for (const char *v : {"EPC_COL", "EPC_FAC", "EPC_REGID", "EPC_DISABLED"}) unsetenv(v);
    epcregctx c{};
    CHILD_CHECK(epcfac_create(&c, 4) == nullptr);
    epcstat_free(epcfac_close(&c));
    CHILD_CHECK(epccol_create(&c, 8) == nullptr);
    epcstat_free(epccol_close(&c));
    epcridctx r{};
    CHILD_CHECK(epcrid_create(&r, 4) == nullptr);
    epcstat_free(epcrid_close(&r));
    const std::string fdf = dir + "/wirlex.fdf";
    CHILD_CHECK(write_fdf(fdf));

    TraceFile f(dir, "cli.trc");
    nldtcx *cx = make(f, "support");
    CHILD_CHECK(cx != nullptr && cx->nldtcxepc == &nldtepcon);
    cx->use_evcoll_nldtcx = 1;
    CHILD_CHECK(nldtotinit(cx, "QRM", 16, (dir + "/cli.trc").c_str(), fdf.c_str()) == 0);
    CHILD_CHECK((cx->nldtcxflag & NLDT_FLAG_EVCOLL) != 0 && cx->nldtcxevents != nullptr);
    // The session layer sets items 1 and 2 the way it does: item 1 by
    // value, item 2 through the address handed back.
    uint32_t *item = nullptr;
    CHILD_CHECK(epc_cf_value(EPC_VERSION, 1, 0xA1, 0, &item) == 0 && item != nullptr);
    item[1] = 0xB2;
    nlepe pe = {};
    CHILD_CHECK(nldtotrc(&pe, cx, nullptr, NLDT_FN_TRACE, 1, 0, 0, NLDT_MSG_ENTRY, nullptr) == 0);
    const uint8_t id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CHILD_CHECK(nldtotCF3(cx, id, 0xC3) == 0);
    uint32_t seq = 0;
    CHILD_CHECK(nldtotbegin(&pe, cx, nullptr, 0, 0, 0, 0, 42u, &seq) == 0 && seq != 0);
    CHILD_CHECK(nldtotend(&pe, cx, nullptr, 0, 0, 0, 0, 42u, &seq) == 0);
    nldtotdrop(cx);
    CHILD_CHECK((cx->nldtcxflag & NLDT_FLAG_EVCOLL) == 0);
    nldtdestroy(&pe, &cx);
    CHILD_CHECK(f.text().empty());  // the calls went to the collection

    const auto events = read_events(dir + "/cli.dat");
    CHILD_CHECK(events.size() == 4);
    const uint32_t pid = static_cast<uint32_t>(getpid());
    for (const auto &ev : events)
      CHILD_CHECK(ev.size() >= 9 && ev[1] == pid && ev[4] == kProd && ev[5] == NLDT_EPC_FACILITY);
    CHILD_CHECK(events[0][0] == EPC_EV_POINT && events[0][6] == NLDT_EV_OFF);
    // Event 7: the identifier's 8 bytes, then items 1 to 3.
    const auto &reg = events[1];
    CHILD_CHECK(reg[0] == EPC_EV_POINT && reg[6] == NLDT_EV_REGID && reg.size() == 9 + 2 + 3);
    CHILD_CHECK(memcmp(&reg[9], id, 8) == 0);
    CHILD_CHECK(reg[11] == 0xA1 && reg[12] == 0xB2 && reg[13] == 0xC3);
    CHILD_CHECK(events[2][0] == EPC_EV_START && events[2][6] == NLDT_EV_TIMED && events[2][8] == seq);
    CHILD_CHECK(events[3][0] == EPC_EV_END && events[3][8] == seq && events[3][10] == 42u);
    // The definition file shows the process coming and going.
    sepcfile *cdf = nullptr;
    CHILD_CHECK(epccdfopen((dir + "/cli.cdf").c_str(), &cdf) == 0);
    std::vector<uint32_t> types;
    for (;;) {
      epccdfrec *rec = nullptr;
      epcstatvec *sv = epccdfread(cdf, &rec);
      if (sv != nullptr) {
        epcstat_free(sv);
        break;
      }
      types.push_back(rec->type);
      epcmem_free(rec);
    }
    sepcffclose(cdf);
    const auto process = std::find(types.begin(), types.end(), uint32_t{CDF_PROCESS});
    CHILD_CHECK(process != types.end() && process + 1 != types.end() &&
                process[1] == CDF_FAC_REGID);
    CHILD_CHECK(types.back() == CDF_PROCESS_END);
    return 0;
  }));
}

}  // namespace
