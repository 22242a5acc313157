// The event calls and the logging of one event into the collections of a
// facility.
//
// Registry records are known by their offsets across calls: any registry
// call may remap its file, so a record is read again after one.
#include "trace/events/event_calls.h"

#include "trace/files/collection_files.h"
#include "trace/output/output_windows.h"

namespace {

constexpr uint32_t kResourceBits = 7;        // resource values 0 to 6
constexpr uint32_t kThreadResources = 6;     // of which a thread adds its own to 0 to 5
constexpr uint32_t kItemFlagBytes = 6;       // item flags entry of one event
constexpr uint32_t kNetFacility = 5;         // facility whose item 7 of 0 passes the filter
constexpr uint32_t kNetItem = 7;

enum event_kind { EV_START, EV_END, EV_POINT };

// One event call's arguments.
struct event_args {
  event_kind kind;
  uint32_t prodid, facnum, event;
  uint32_t *evid;
  int32_t thread;
  const void *data;
  uint32_t datalen;
  const uint32_t *cfv;
  const uint32_t *enable;
  uint32_t *handle;
};

// The header of a data record: host order, the event id only for
// duration events.
struct event_header {
  uint32_t word[EPC_DATA_HDR / 4];
  uint32_t len;
};

bool enabled(const epcfacrec *f, const uint32_t *enable, uint32_t event) {
  return enable != nullptr ? enable[event] != 0 : f->enable[event - 1] != 0;
}

// Writes the event into the data file of every collection of the facility
// that enables it (`epc__log_event`): 0 or a status.
int32_t log_event(epcusrprc *prc, const event_args &a, const event_header &hdr,
                  epcthdrec *threc) {
  const uint32_t e = a.event;
  // Thread mode: the record of the thread the process runs now.
  const bool thread_mode = a.thread != 0 && threc != nullptr;
  if (thread_mode && static_cast<uint32_t>(a.thread) != prc->curthread)
    return EPC_ST_NOT_CURRENT;
  const uint32_t *vector = a.cfv != nullptr ? a.cfv : thread_mode ? threc->cfitems : prc->cfitems;
  uint32_t stats[SEPC_STATS] = {};
  bool have_stats = false;
  const uint8_t *data = static_cast<const uint8_t *>(a.data);
  const uint32_t datalen = a.data != nullptr ? a.datalen : 0;

  for (uint32_t i = 0; i < EPCFAC_COLS; ++i) {
    uint8_t *fac = nullptr;
    epcstatvec *sv = epcfac_read(prc->fac, *a.handle, &fac);
    if (sv != nullptr) return epcstat_take(sv);
    const uint32_t colid = epcget32(reinterpret_cast<epcfacrec *>(fac)->cols[i]);
    if (colid == 0) continue;
    uint8_t *col = nullptr;
    if ((sv = epccol_read(prc->col, colid, &col)) != nullptr) return epcstat_take(sv);
    const epccolrec *c = reinterpret_cast<const epccolrec *>(col);
    const int32_t index = epccolindex_of_fac(reinterpret_cast<epcfacrec *>(fac), c);
    if (index >= static_cast<int32_t>(EPCCOL_FACS)) continue;
    const uint32_t evoff = epcget32(c->facs[index].evflags);
    const uint32_t itoff = epcget32(c->facs[index].itflags);
    const uint32_t maxsize = epcget32(c->maxsize);
    uint8_t *flags = nullptr;
    if ((sv = epccol_read(prc->col, evoff, &flags)) != nullptr) return epcstat_take(sv);
    if (reinterpret_cast<epccolevf *>(flags)->flags[e] == 0) continue;

    uint32_t slot = 0;
    epcactcol *desc = nullptr;
    int32_t existed = 0;
    if ((sv = epcccadd_col_to_pro(prc, colid, &slot, nullptr, &desc, &existed)) != nullptr)
      return epcstat_take(sv);
    if (!existed) {
      desc->maxsize = maxsize;
      if ((sv = epccol_read(prc->col, colid, &col)) == nullptr)
        sv = epcccpro_col_start(desc, prc, 0, col);
      if (sv != nullptr) {
        // A descriptor without its files would only gather records that
        // can never be written: it goes again.
        epcstat_free(stop_and_pop(desc, slot));
        return epcstat_take(sv);
      }
    }
    if ((sv = epcfac_read(prc->fac, *a.handle, &fac)) != nullptr) return epcstat_take(sv);
    if (epcutcheck_cf_values(desc, fac, vector) != 0) continue;

    uint8_t *items = nullptr;
    if ((sv = epccol_read(prc->col, itoff, &items)) != nullptr) return epcstat_take(sv);
    const uint8_t *entry = reinterpret_cast<epccolitf *>(items)->items + kItemFlagBytes * e;
    const uint32_t resmask = entry[0] & 0x7Fu;
    const uint32_t cfmask = epcget16(entry + 2) & 0x3FFFu;
    const bool with_data = entry[4] != 0;
    if (resmask != 0 && !have_stats) {
      if (sepcp_get_stats(stats) != 0) return EPC_ST_STATS;
      have_stats = true;
    }
    uint32_t extra[kResourceBits + EPC_CF_ITEMS];
    uint32_t n = 0;
    for (uint32_t b = 0; b < kResourceBits; ++b) {
      if ((resmask & (1u << b)) == 0) continue;
      uint32_t v = stats[b];
      if (thread_mode && b < kThreadResources) v += threc->res[b] - prc->baseline[b];
      extra[n++] = v;
    }
    for (uint32_t b = 0; b < EPC_CF_ITEMS; ++b)
      if ((cfmask & (1u << b)) != 0) extra[n++] = vector[b];

    const int32_t rc = epc_write_datacapture_file(
        reinterpret_cast<const uint8_t *>(hdr.word), static_cast<int32_t>(hdr.len),
        with_data ? data : nullptr, with_data ? static_cast<int32_t>(datalen) : 0,
        reinterpret_cast<const uint8_t *>(extra), static_cast<int32_t>(n * sizeof(uint32_t)),
        desc, desc->dat);
    if (rc == 0) continue;
    // The collection stops for this process, with the failure recorded in
    // its definition file; the event goes on to the others.
    if ((sv = epccol_read(prc->col, colid, &col)) != nullptr) return epcstat_take(sv);
    epccstop_collection(prc, col, rc, a.handle);
    if (prc->nactive == 0) return rc;
  }
  return 0;
}

// The checks and header of the three event calls, then the logging.
int32_t event_call(uint32_t version, const event_args &a) {
  if (version != EPC_VERSION) return EPC_ST_VERSION;
  if (epcdisabled()) return EPC_ST_DISABLED;
  if (a.handle == nullptr || *a.handle == 0) return EPC_ST_HANDLE;
  if (epc__usrprc_ptr == nullptr || epc__usrprc_ptr->pid == 0) {
    const int32_t rc = epcinit_process_block();
    if (rc != 0) return rc;
  }
  epcusrprc *prc = epc__usrprc_ptr;
  if (a.facnum == 0) return EPC_ST_FACNUM_ZERO;
  if (a.facnum > EPCRID_FACNUM_MAX) return EPC_ST_FACNUM;
  if (a.event == 0) return EPC_ST_EVENT_ZERO;
  if (a.event > EPC_MAX_EVENT) return EPC_ST_EVENT_RANGE;
  if (a.kind != EV_POINT && a.evid == nullptr) return EPC_ST_NO_EVID;
  if (a.thread < 0) return EPC_ST_THREAD;
  epcthdrec *threc = nullptr;
  if (a.thread != 0) {
    int32_t id = a.thread;
    const int32_t rc = epc__context_validate_thread_id(prc, &id, &threc);
    if (rc != 0) return rc;
  }
  uint8_t *rec = nullptr;
  epcstatvec *sv = epcfac_read(prc->fac, *a.handle, &rec);
  if (sv != nullptr) {
    epcstat_free(sv);
    return EPC_ST_NOT_ADMITTED;
  }
  epcfacrec *f = reinterpret_cast<epcfacrec *>(rec);
  // An end whose start could not have been logged is refused first.
  if (a.kind == EV_END && !enabled(f, a.enable, a.event)) return EPC_ST_NOT_ADMITTED;
  if (a.event > epcget16(f->maxevent)) return EPC_ST_ABOVE_MAX;

  // Another process changed the facility's collections: leave the ended
  // ones and join the waiting ones before looking at the flags.
  if (f->change != f->seenchange) {
    f->seenchange = f->change;
    if ((sv = epccccan_fac_col(rec, prc, 0)) != nullptr) return epcstat_take(sv);
    if ((sv = epcccst_fac_col(a.handle, prc)) != nullptr) return epcstat_take(sv);
    if ((sv = epcfac_read(prc->fac, *a.handle, &rec)) != nullptr) {
      epcstat_free(sv);
      return EPC_ST_NOT_ADMITTED;
    }
    f = reinterpret_cast<epcfacrec *>(rec);
  }
  if (!enabled(f, a.enable, a.event)) return EPC_ST_NOT_ENABLED;

  sepctime now{};
  if ((sv = sepct_seconds(&now)) != nullptr) return epcstat_take(sv);
  event_header hdr{};
  uint32_t n = 0;
  hdr.word[n++] = a.kind == EV_START ? EPC_EV_START : a.kind == EV_END ? EPC_EV_END : EPC_EV_POINT;
  hdr.word[n++] = prc->pid;
  hdr.word[n++] = now.sec;
  hdr.word[n++] = now.usec;
  hdr.word[n++] = a.prodid;
  hdr.word[n++] = a.facnum;
  hdr.word[n++] = a.event;
  hdr.word[n++] = static_cast<uint32_t>(a.thread);
  if (a.kind == EV_START) {
    // Ids run through the process's range and start again at its low end.
    if (++prc->evid_cur == prc->evid_high) prc->evid_cur = prc->evid_low;
    *a.evid = prc->evid_cur;
  }
  if (a.kind != EV_POINT) hdr.word[n++] = *a.evid;
  hdr.word[n++] = *a.handle;
  hdr.len = n * sizeof(uint32_t);
  return log_event(prc, a, hdr, threc);
}

}  // namespace

extern "C" int32_t epc__check_event_flags(const uint32_t *enable, uint32_t event) {
  return enable != nullptr && enable[event] == 1 ? 0 : EPC_ST_NOT_ENABLED;
}

extern "C" int32_t epcut_facility(epcusrprc *prc, uint8_t **rec, const uint32_t *handle) {
  epcstatvec *sv = epcfac_read(prc->fac, *handle, rec);
  if (sv == nullptr) return 0;
  epcstat_free(sv);
  return EPC_ST_FACREAD;
}

extern "C" int32_t epcutcheck_cf_values(const epcactcol *desc, const uint8_t *facrec,
                                        const uint32_t *vector) {
  if (desc->filter == 0 || desc->regids == nullptr) return 0;
  const epcfacrec *f = reinterpret_cast<const epcfacrec *>(facrec);
  const uint32_t prodid = epcget32(f->prodid), facnum = epcget32(f->facnum);
  enum { UNDECIDED, MATCHED, MISMATCHED };
  uint8_t state[EPC_CF_ITEMS + 1] = {};
  if (prodid == EPC_NET_PRODUCT && facnum == kNetFacility && vector[kNetItem - 1] == 0)
    state[kNetItem] = MATCHED;
  for (uint32_t r = 0; r < desc->nregids; ++r) {
    epccdfregid rid;
    memcpy(&rid, desc->regids + size_t{r} * sizeof(epccdfregid), sizeof rid);
    const uint32_t k = rid.cf_num;
    // The numbers come from a file: an item outside 1..14 names nothing.
    if (k == 0 || k > EPC_CF_ITEMS || state[k] == MATCHED) continue;
    if (rid.facnum != 0 && (rid.facnum != facnum || rid.vendor != prodid)) continue;
    state[k] = rid.cf_val == vector[k - 1] ? MATCHED : MISMATCHED;
  }
  for (uint32_t k = 1; k <= EPC_CF_ITEMS; ++k)
    if (state[k] == MISMATCHED) return EPC_ST_NOT_ENABLED;
  return 0;
}

extern "C" int32_t epc_start_event(uint32_t version, uint32_t prodid, uint32_t facnum,
                                   uint32_t event, uint32_t *evid, int32_t thread,
                                   const void *data, uint32_t datalen, uint32_t,
                                   const uint32_t *cfv, const uint32_t *enable,
                                   uint32_t *handle) {
  return event_call(version, {EV_START, prodid, facnum, event, evid, thread, data, datalen, cfv,
                              enable, handle});
}

extern "C" int32_t epc_end_event(uint32_t version, uint32_t prodid, uint32_t facnum,
                                 uint32_t event, uint32_t *evid, int32_t thread, const void *data,
                                 uint32_t datalen, uint32_t, const uint32_t *cfv,
                                 const uint32_t *enable, uint32_t *handle) {
  return event_call(version, {EV_END, prodid, facnum, event, evid, thread, data, datalen, cfv,
                              enable, handle});
}

extern "C" int32_t epc_event(uint32_t version, uint32_t prodid, uint32_t facnum, uint32_t event,
                             int32_t thread, const void *data, uint32_t datalen, uint32_t,
                             const uint32_t *cfv, const uint32_t *enable, uint32_t *handle) {
  return event_call(version, {EV_POINT, prodid, facnum, event, nullptr, thread, data, datalen,
                              cfv, enable, handle});
}

extern "C" int32_t epc_check_ef(uint32_t, uint32_t event, uint32_t *handle) {
  if (handle == nullptr || *handle == 0) return 0;
  if ((epc__usrprc_ptr == nullptr || epc__usrprc_ptr->pid == 0) && epcinit_process_block() != 0)
    return 0;
  if (event < 1 || event > EPC_MAX_EVENT) return 0;
  uint8_t *rec = nullptr;
  if (epcut_facility(epc__usrprc_ptr, &rec, handle) != 0) return 0;
  return reinterpret_cast<epcfacrec *>(rec)->enable[event - 1] != 0 ? 1 : 0;
}
