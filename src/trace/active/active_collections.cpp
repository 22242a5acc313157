// Active collections: getting, starting, stopping, flushing and retiring
// the process's descriptors; a facility joining the collections that wait
// for it and leaving ended ones; the enable flags that follow a facility's
// collections; and the purge of the records of ended processes.
//
// Registry records are known by their offsets across calls: any registry
// call may remap its file, so a record is read again after one.
#include "trace/active/active_collections.h"

#include "trace/control/collection_control.h"
#include "trace/output/output_windows.h"

namespace {

constexpr uint32_t kRetireRounds = 20;     // idle flushes after which a descriptor goes
constexpr uint32_t kEncodeRoom = 1024;     // room for one encoded definition record
constexpr uint32_t kEvidSpan = 32768;      // event ids per process

// A text field of size bytes that may lack its terminator, as a text.
void field_text(char *out, const void *field, size_t size) {
  // The size bounds the scan, since a full field has no terminator. The copy adds one, so out
  // needs room for size + 1 bytes.
  const size_t n = strnlen(static_cast<const char *>(field), size);
  memcpy(out, field, n);
  out[n] = '\0';
}

epcstatvec *status_or_none(int32_t rc) { return rc == 0 ? nullptr : epcstat_new(rc); }

// Appends one definition record to the descriptor's definition file.
int32_t append_definition(epcactcol *desc, const epccdfrec *rec) {
  uint8_t disk[kEncodeRoom];
  const uint32_t n = epccdfencode(rec, disk, sizeof disk);
  // An encoded length of 0 means the record could not be encoded, and is reported like a failed
  // write.
  if (n == 0) return EPCF_ST_CDF_WRITE;
  return epc_write_datacapture_file(disk, static_cast<int32_t>(n), nullptr, 0, nullptr, 0, desc,
                                    desc->cdf);
}

// Writes out the bytes the window holds to the data file: 0 or a status.
int32_t write_window(epcactcol *desc) {
  // Marks all bytes in use as due for writing. The count in wused is left as it is, so after a
  // success the caller must set it to 0 or release the window, or the same bytes are written
  // again.
  desc->wwrite = desc->wused;
  return epciouflush_out_wdw(desc, desc->window, desc->dat);
}

// Drops whatever the window still holds without writing it. Setting wused to 0 along with the
// pointer keeps stop_and_pop and epcccpstop_collection from writing out a window that is gone;
// epcccpro_col_start allocates a new one when it finds none.
void release_window(epcactcol *desc) {
  epcmem_free(desc->window);
  desc->window = nullptr;
  desc->wused = 0;
}

// Closes the descriptor's files and frees it with its list; the slot
// becomes free.
void free_descriptor(epcusrprc *prc, epcactcol *desc) {
  // Kept aside because desc is freed before the slot is cleared.
  const uint32_t slot = desc->slot;
  sepcffclose(desc->dat);
  sepcffclose(desc->cdf);
  release_window(desc);
  epcmem_free(desc->regids);
  epcmem_free(desc);
  if (slot < EPC_ACTIVE_SLOTS) {
    prc->actid[slot] = 0;
    prc->actcol[slot] = nullptr;
  }
  // The count is unsigned, so the test keeps it from wrapping below 0.
  if (prc->nactive > 0) --prc->nactive;
}

// The definition and data files are opened for reading and writing and
// created when missing. Every append goes through the locked write, which
// seeks to the end, so the handles are not opened for appending: that
// would also move the one write in place, the state word, to the end.
sepcfile *open_collection_file(const uint8_t *field) {
  // One byte more than the field, for the terminator that field_text adds.
  char path[EPCCOL_PATH_SIZE + 1];
  field_text(path, field, EPCCOL_PATH_SIZE);
  return sepcffopen(path, SEPCF_RDWR | SEPCF_CREATE);
}

// The process's event flag buffer of a facility, none when it has none.
uint32_t *event_buffer(const epcusrprc *prc, uint32_t handle) {
  if (prc == nullptr) return nullptr;
  for (const epcinitnode *n = prc->initlist; n != nullptr; n = n->next)
    if (n->handle == handle) return n->evbuf;
  return nullptr;
}

// Writes status as a big-endian word into the state field of the
// definition file's collection record: 0 or 66.
int32_t record_state(sepcfile *cdf, int32_t status) {
  // The bytes are taken out by shifts, so the order in the file does not depend on the machine:
  // status 300 is written as 0, 0, 1, 44.
  const uint32_t v = static_cast<uint32_t>(status);
  const uint8_t be[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                         static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  if (cdf == nullptr || sepcffseek(cdf, EPC_CDF_STATUS_OFFSET, SEPCF_SET) != 0 ||
      sepcffwrite(be, sizeof be, 1, cdf) != 1)
    return EPCF_ST_CDF_WRITE;
  return 0;
}

// A list of collection ids without duplicates.
struct col_list {
  // Owned by the list: null until the first id is added, replaced as the list grows, released by
  // free_col_lst. A list must start out zeroed.
  uint32_t *ids;
  uint32_t n, cap;
};

bool col_found_in_lst(const col_list *l, uint32_t id) {
  for (uint32_t i = 0; i < l->n; ++i)
    if (l->ids[i] == id) return true;
  return false;
}

// 0 or 15.
int32_t add_to_col_lst(col_list *l, uint32_t id) {
  // Id 0 marks an empty place in a facility's collection table, so it is passed over. An id
  // already held counts as success too.
  if (id == 0 || col_found_in_lst(l, id)) return 0;
  if (l->n == l->cap) {
    // Room goes 16, 32, 64 and so on: the 17th id moves the list to an array of 32. The old array
    // is freed only after its ids are copied, so a failed allocation leaves the list as it was.
    const uint32_t cap = l->cap == 0 ? 16 : l->cap * 2;
    uint32_t *ids = static_cast<uint32_t *>(epcmem_alloc(sizeof(uint32_t) * cap));
    if (ids == nullptr) return EPC_ST_NOMEM;
    if (l->n != 0) memcpy(ids, l->ids, sizeof(uint32_t) * l->n);
    epcmem_free(l->ids);
    l->ids = ids;
    l->cap = cap;
  }
  l->ids[l->n++] = id;
  return 0;
}

void free_col_lst(col_list *l) {
  epcmem_free(l->ids);
  *l = {};
}

// Evicts the idlest descriptor (`trunc_active`): the scan starts from the
// slot evicted last and replaces its candidate only by a strictly greater
// idle count. The freed slot comes back.
epcstatvec *trunc_active(epcusrprc *prc, uint32_t *freed) {
  // With idle counts 3, 7, 7 and a start at slot 0, the pick moves to slot 1 and stays there,
  // because 7 is not greater than 7. A start value outside the table falls back to slot 0.
  uint32_t pick = prc->evict < EPC_ACTIVE_SLOTS ? prc->evict : 0;
  for (uint32_t i = 0; i < EPC_ACTIVE_SLOTS; ++i) {
    const epcactcol *c = prc->actcol[i], *best = prc->actcol[pick];
    // A pick without a descriptor gives way to the first slot that has one, whatever its idle
    // count.
    if (c != nullptr && (best == nullptr || c->idle > best->idle)) pick = i;
  }
  prc->evict = pick;
  *freed = pick;
  // The pick is still empty only when no slot has a descriptor, so the table is full of ids alone.
  // Clearing one id is enough to free a slot.
  if (prc->actcol[pick] == nullptr) {
    prc->actid[pick] = 0;
    return nullptr;
  }
  return stop_and_pop(prc->actcol[pick], pick);
}

// Every descriptor idle for 20 flushes or more is written out and released
// (`prune_active`).
void prune_active(epcusrprc *prc) {
  for (uint32_t i = 0; i < EPC_ACTIVE_SLOTS; ++i) {
    epcactcol *d = prc->actcol[i];
    // The status is dropped, so one descriptor's failed write-out does not keep the others from
    // being retired.
    if (d != nullptr && d->idle >= kRetireRounds) epcstat_free(stop_and_pop(d, i));
  }
}

// The facility's enable flags for events 1 to its maximum, and the same
// words of its event flag buffer, cleared.
void clear_flags(epcfacrec *f, uint32_t *evbuf) {
  // Event e has its flag at enable[e - 1] in the facility record but at evbuf[e] in the process's
  // buffer, so evbuf[0] is not touched. The loop also stops at EPC_MAX_EVENT, whatever maximum the
  // record states.
  const uint32_t max = epcget16(f->maxevent);
  for (uint32_t e = 1; e <= max && e <= EPC_MAX_EVENT; ++e) {
    f->enable[e - 1] = 0;
    if (evbuf != nullptr) evbuf[e] = 0;
  }
}

}  // namespace

// Finds the process's descriptor of a collection or makes one, evicting the idlest when no slot is
// free. A new descriptor takes over cdf. When existed comes back as 1, or on a failure, cdf still
// belongs to the caller, who must close it.
extern "C" epcstatvec *epcccadd_col_to_pro(epcusrprc *prc, uint32_t colid, uint32_t *slot,
                                           sepcfile *cdf, struct epcactcol **desc,
                                           int32_t *existed) {
  *desc = nullptr;
  *existed = 0;
  for (uint32_t i = 0; i < EPC_ACTIVE_SLOTS; ++i) {
    // The id alone is not enough: a slot can hold an id without a descriptor.
    if (prc->actid[i] == colid && prc->actcol[i] != nullptr) {
      *slot = i;
      *desc = prc->actcol[i];
      *existed = 1;
      return nullptr;
    }
  }
  // A slot whose descriptor could not be made keeps the id: use it again.
  uint32_t at = EPC_ACTIVE_SLOTS;
  for (uint32_t i = 0; i < EPC_ACTIVE_SLOTS && at == EPC_ACTIVE_SLOTS; ++i)
    if (prc->actid[i] == colid || prc->actid[i] == 0) at = i;
  if (at == EPC_ACTIVE_SLOTS) {
    epcstatvec *sv = trunc_active(prc, &at);
    if (sv != nullptr) return sv;
  }
  *slot = at;
  prc->actid[at] = colid;
  epcactcol *d = static_cast<epcactcol *>(epcmem_alloc(sizeof(epcactcol)));
  if (d == nullptr) return epcstat_new(EPC_ST_NOMEM);
  d->colid = colid;
  d->slot = at;
  d->cdf = cdf;
  d->wcap = EPC_WINDOW_SIZE;
  ++prc->nactive;
  if (epciouget_new_wdw(EPC_WINDOW_SIZE, &d->window, &d->wused) != 0) {
    epcmem_free(d);
    return epcstat_new(EPC_ST_NOMEM);
  }
  // The descriptor enters the table only once it has its window, so the loops over the table do
  // not meet a half-made one.
  prc->actcol[at] = d;
  *desc = d;
  return nullptr;
}

// Makes a descriptor ready for writing: a window, the definition file with its registration ids,
// and the data file. What is already there is kept, so it can be called again for a descriptor in
// use. When first is set it also appends the record that introduces this process to the definition
// file.
extern "C" epcstatvec *epcccpro_col_start(struct epcactcol *desc, epcusrprc *prc, int32_t first,
                                          uint8_t *colrec) {
  if (desc->window == nullptr && epciouget_new_wdw(EPC_WINDOW_SIZE, &desc->window, &desc->wused) != 0)
    return epcstat_new(EPC_ST_NOMEM);
  desc->wcap = EPC_WINDOW_SIZE;
  const epccolrec *c = reinterpret_cast<const epccolrec *>(colrec);
  if (desc->cdf == nullptr) {
    desc->cdf = open_collection_file(c->cdf);
    if (desc->cdf == nullptr) return epcstat_new(EPCF_ST_CDF_OPEN);
    const uint32_t nregid = epcget32(c->nregid);
    // The ids are read only when the collection has some and the descriptor does not hold them
    // yet; free_descriptor frees them.
    if (nregid != 0 && desc->regids == nullptr) {
      epcstatvec *sv = epcutreadres(&desc->regids, desc->cdf, nregid, epcget32(c->regidoff),
                                    sizeof(epccdfregid));
      if (sv != nullptr) return sv;
      desc->nregids = nregid;
    }
  }
  if (desc->dat == nullptr) {
    desc->dat = open_collection_file(c->dat);
    if (desc->dat == nullptr) {
      // The definition file is closed again, so a later call finds both files missing and opens
      // them as a pair.
      sepcffclose(desc->cdf);
      desc->cdf = nullptr;
      return epcstat_new(EPCF_ST_DAT_PERM);
    }
  }
  // A descriptor that existed before has introduced its process already, so a repeated start ends
  // here.
  if (!first) return nullptr;
  epccdfrec rec{};
  epccdfprocess &p = rec.process;
  p.type = CDF_PROCESS;
  p.epid = prc->pid;
  sepctime now{};
  epcstatvec *sv = sepct_seconds(&now);
  if (sv != nullptr) {
    release_window(desc);
    return sv;
  }
  p.time = now.sec;
  p.usec = now.usec;
  if (prc->evid_low == 0) {
    // Each process gets a block of 32768 event ids, set once and shared by its collections: pid 5
    // gets 163840 to 196607. The mask keeps the highest possible id at 1073741823, so the product
    // cannot overflow 32 bits.
    prc->evid_low = (prc->pid & 0x7fffu) * kEvidSpan;
    prc->evid_high = prc->evid_low + kEvidSpan - 1;
    prc->evid_cur = prc->evid_low;
  }
  memcpy(p.username, prc->login, SEPC_LOGIN_SIZE);
  char machine[SEPC_MACHINE_SIZE], version[SEPC_MACHINE_SIZE];
  sepcoget_machine(machine, version);
  field_text(p.machine, machine, sizeof machine);
  field_text(p.os_ver, version, sizeof version);
  // The limit is the target's size less one, so a longer host name is cut and still leaves room
  // for the terminator.
  field_text(p.nodename, prc->host, sizeof p.nodename - 1);
  return status_or_none(append_definition(desc, &rec));
}

// Readies the descriptor, merges the collection's event flags into the facility record, stores the
// process id there, and writes the facility's registration to the collection's files. A null
// enable takes the flags stored with the collection, at the facility's place index. Returns 0 or
// the first failure's status, and leaves the descriptor in place for the caller to drop.
extern "C" int32_t start_collection(struct epcactcol *desc, uint32_t *handle, uint32_t *output,
                                   const uint32_t *enable, uint32_t index, int32_t first) {
  epcusrprc *prc = epc__usrprc_ptr;
  if (prc == nullptr) return EPC_ST_NOBLOCK;
  uint8_t *col = nullptr;
  epcstatvec *sv = epccol_read(prc->col, desc->colid, &col);
  if (sv != nullptr) return epcstat_take(sv);
  field_text(desc->name, reinterpret_cast<epccolrec *>(col)->name, EPCCOL_NAME_SIZE);
  if ((sv = epcccpro_col_start(desc, prc, first, col)) != nullptr) return epcstat_take(sv);
  uint8_t *fac = nullptr;
  if ((sv = epcfac_read(prc->fac, *handle, &fac)) != nullptr) return epcstat_take(sv);
  // The null record makes the callee read the collection afresh by its id, instead of relying on
  // col from before the other calls.
  if ((sv = epccol_update_fac_ef(fac, prc->col, nullptr, desc->colid, index, output, enable, 0)) !=
      nullptr)
    return epcstat_take(sv);
  if ((sv = epcfac_read(prc->fac, *handle, &fac)) != nullptr) return epcstat_take(sv);
  // epccolpurge judges by this pid whether the facility's process still lives, and passes over
  // records where it is 0.
  epcput32(reinterpret_cast<epcfacrec *>(fac)->pid, prc->pid);
  if ((sv = epcfac_update(prc->fac, fac)) != nullptr) return epcstat_take(sv);
  // The registration detail is copied out of regid.dat's mapping; a
  // failed read means the facility has none.
  epcriddet detail{};
  const uint8_t *det = nullptr;
  const uint32_t detoff = epcget32(reinterpret_cast<epcfacrec *>(fac)->detail);
  if (detoff != 0) {
    uint8_t *rec = nullptr;
    sv = epcrid_read(prc->rid, detoff, &rec);
    if (sv == nullptr) {
      memcpy(&detail, rec, sizeof detail);
      det = reinterpret_cast<const uint8_t *>(&detail);
    }
    epcstat_free(sv);
    // fac must be fetched again after the registration read, before it is handed on.
    if ((sv = epcfac_read(prc->fac, *handle, &fac)) != nullptr) return epcstat_take(sv);
  }
  return epc__write_fac_reg_record(fac, desc, det, prc->pid);
}

// Retires a descriptor quietly: the window is written out and everything is freed, but no process
// end record is appended, unlike epcccpstop_collection. That function is used here only when the
// write-out fails. The caller must not use desc afterwards.
extern "C" epcstatvec *stop_and_pop(struct epcactcol *desc, uint32_t slot) {
  epcusrprc *prc = epc__usrprc_ptr;
  if (prc == nullptr || desc == nullptr) return epcstat_new(EPC_ST_NOBLOCK);
  desc->slot = slot;
  if (desc->wused != 0) {
    const int32_t rc = write_window(desc);
    // Released before the stop below, which would otherwise find bytes in the window and repeat
    // the write that has just failed.
    release_window(desc);
    if (rc != 0) {
      // The stop's own status is dropped, so that the caller learns of the write failure that
      // caused it.
      epcstat_free(epcccpstop_collection(prc, desc->colid, rc));
      return epcstat_new(rc);
    }
  }
  free_descriptor(prc, desc);
  return nullptr;
}

// Ends this process's part in a collection: appends its end record, writes out the window, notes a
// nonzero status in the definition file, and frees the descriptor. A collection the process does
// not hold counts as success, so stopping twice does no harm.
extern "C" epcstatvec *epcccpstop_collection(epcusrprc *prc, uint32_t colid, int32_t status) {
  if (prc == nullptr || colid == 0) return nullptr;
  uint32_t slot = EPC_ACTIVE_SLOTS;
  for (uint32_t i = 0; i < EPC_ACTIVE_SLOTS && slot == EPC_ACTIVE_SLOTS; ++i)
    if (prc->actid[i] == colid) slot = i;
  if (slot == EPC_ACTIVE_SLOTS) return nullptr;
  epcactcol *d = prc->actcol[slot];
  // An id left without a descriptor has no files to finish; only the slot is given back.
  if (d == nullptr) {
    prc->actid[slot] = 0;
    return nullptr;
  }
  d->slot = slot;
  epccdfrec rec{};
  rec.procend.type = CDF_PROCESS_END;
  rec.procend.epid = prc->pid;
  sepctime now{};
  epcstatvec *sv = sepct_seconds(&now);
  if (sv != nullptr) {
    release_window(d);
    return sv;
  }
  rec.procend.time = now.sec;
  rec.procend.usec = now.usec;
  int32_t rc = append_definition(d, &rec);
  if (d->window != nullptr && d->wused != 0) {
    // The write-out's status replaces the append's, but a failure of the
    // append is not turned into success by it.
    const int32_t wrc = write_window(d);
    if (wrc != 0 || rc == 0) rc = wrc;
  }
  release_window(d);
  // A status of 0 is an ordinary stop and leaves the file's state word alone.
  if (status != 0 && record_state(d->cdf, status) != 0) rc = EPCF_ST_CDF_WRITE;
  free_descriptor(prc, d);
  return status_or_none(rc);
}

extern "C" int32_t epccstop_collection(epcusrprc *prc, uint8_t *colrec, int32_t status,
                                       uint32_t *handle) {
  // The facility leaves the collection first. Its status is dropped, and the one returned tells
  // only how the process's own part ended.
  epcstat_free(epcfacstop_collection(prc->fac, prc->col, handle, colrec, nullptr));
  return epcstat_take(
      epcccpstop_collection(prc, epcget32(colrec + offsetof(epciorec, offset)), status));
}

// Takes a facility out of its collections. Without force it leaves only those that are neither
// active nor of the program kind; with force it leaves all of them, and also cancels program
// collections that are still active.
extern "C" epcstatvec *epccccan_fac_col(uint8_t *facrec, epcusrprc *prc, int32_t force) {
  // The handle is copied out because facrec may not outlast the registry calls below; each round
  // reads the facility again by it.
  uint32_t handle = epcget32(reinterpret_cast<epcfacrec *>(facrec)->offset);
  for (uint32_t i = 0; i < EPCFAC_COLS; ++i) {
    uint8_t *fac = nullptr;
    epcstatvec *sv = epcfac_read(prc->fac, handle, &fac);
    if (sv != nullptr) return sv;
    const uint32_t colid = epcget32(reinterpret_cast<epcfacrec *>(fac)->cols[i]);
    // Empty places can lie between used ones, so the walk goes on to the end of the table.
    if (colid == 0) continue;
    uint8_t *col = nullptr;
    if ((sv = epccol_read(prc->col, colid, &col)) != nullptr) return epcstat_add(sv, EPCCOL_ST_READ);
    const epccolrec *c = reinterpret_cast<const epccolrec *>(col);
    // Marker, kind and name are all copied out before the stops, after which col may no longer be
    // valid.
    const uint32_t marker = epcget32(c->marker), kind = epcget32(c->kind);
    if (!force && (marker == EPCCOL_ACTIVE || kind == EPCCOL_KIND_PROGRAM)) continue;
    char name[EPCCOL_NAME_SIZE + 1];
    field_text(name, c->name, EPCCOL_NAME_SIZE);
    if ((sv = epcfacstop_collection(prc->fac, prc->col, &handle, col, nullptr)) != nullptr) return sv;
    if ((sv = epcccpstop_collection(prc, colid, 0)) != nullptr) return sv;
    // Only a collection still active can be cancelled.
    if (force && kind == EPCCOL_KIND_PROGRAM && marker == EPCCOL_ACTIVE &&
        (sv = epccol_cancel(name, kind, colid, prc->col)) != nullptr)
      return sv;
  }
  return nullptr;
}

// Merges one collection's event flags into the facility record, the process's event buffer and
// output. It only sets flags and clears none, so calls for several collections add up to their
// union. The flags come from enable when given, else from the collection's own flag record; a
// nonzero keepbuf leaves the process's buffer alone.
extern "C" epcstatvec *epccol_update_fac_ef(uint8_t *facrec, epcregctx *colctx, uint8_t *colrec,
                                            uint32_t colid, uint32_t index, uint32_t *output,
                                            const uint32_t *enable, int32_t keepbuf) {
  epcfacrec *f = reinterpret_cast<epcfacrec *>(facrec);
  const uint8_t *flags = nullptr;
  if (enable == nullptr) {
    // An index past the table means that the collection has no entry for this facility, so there
    // is nothing to merge.
    if (index >= EPCCOL_FACS) return nullptr;
    epcstatvec *sv = nullptr;
    if (colrec == nullptr && (sv = epccol_read(colctx, colid, &colrec)) != nullptr) return sv;
    // The collection's offset is noted before its flag record is read, since colrec may not be
    // valid after that read.
    const uint32_t at = epcget32(colrec + offsetof(epciorec, offset));
    const uint32_t evoff = epcget32(reinterpret_cast<epccolrec *>(colrec)->facs[index].evflags);
    uint8_t *evf = nullptr;
    if ((sv = epccol_read(colctx, evoff, &evf)) != nullptr) {
      // The collection's flags are gone: it cannot be written any more.
      uint8_t *again = nullptr;
      epcstatvec *rsv = epccol_read(colctx, at, &again);
      if (rsv == nullptr) epcput32(again, EPCCOL_ENDED);
      epcstat_free(rsv);
      return sv;
    }
    flags = reinterpret_cast<epccolevf *>(evf)->flags;
  }
  uint32_t *evbuf = keepbuf ? nullptr : event_buffer(epc__usrprc_ptr, epcget32(f->offset));
  const uint32_t max = epcget16(f->maxevent);
  for (uint32_t e = 1; e <= max && e <= EPC_MAX_EVENT; ++e) {
    const uint32_t on = enable != nullptr ? enable[e] : flags[e];
    // Exactly 1 means on; any other value is passed over.
    if (on != 1) continue;
    f->enable[e - 1] = 1;
    if (evbuf != nullptr) evbuf[e] = 1;
    if (output != nullptr) output[e] = 1;
  }
  return nullptr;
}

// Rebuilds the facility's flags for when a collection leaves it. One event may be wanted by
// several collections, so the leaving one's flags cannot simply be cleared: if it and another both
// want event 3, the flag is cleared with the rest and then set again by the other.
extern "C" epcstatvec *epccolreset_fac_ef(uint8_t *facrec, epcregctx *colctx, uint8_t *colrec,
                                          uint32_t *out) {
  epcfacrec *f = reinterpret_cast<epcfacrec *>(facrec);
  const uint32_t leaving = epcget32(colrec + offsetof(epciorec, offset));
  clear_flags(f, event_buffer(epc__usrprc_ptr, epcget32(f->offset)));
  for (uint32_t i = 0; i < EPCFAC_COLS; ++i) {
    const uint32_t colid = epcget32(f->cols[i]);
    if (colid == 0 || colid == leaving) continue;
    uint8_t *col = nullptr;
    epcstatvec *sv = epccol_read(colctx, colid, &col);
    if (sv != nullptr) return sv;
    const int32_t index = epccolindex_of_fac(f, reinterpret_cast<const epccolrec *>(col));
    // EPCCOL_FACS or more means that the collection does not list this facility.
    if (index >= static_cast<int32_t>(EPCCOL_FACS)) continue;
    sv = epccol_update_fac_ef(facrec, colctx, col, colid, static_cast<uint32_t>(index), out,
                              nullptr, 0);
    if (sv != nullptr) return sv;
  }
  return nullptr;
}

// Walks the active collections and joins the facility to each that admits it, making or reusing
// the process's descriptor. Program collections are passed over. A refusal or a failed start does
// not end the walk; a failure to read the registry or to get a descriptor does.
extern "C" epcstatvec *epcccst_fac_col(uint32_t *handle, epcusrprc *prc) {
  uint32_t at = 0;  // offset of the collection the walk stands at
  for (;;) {
    uint8_t *rec = nullptr;
    // The record the walk stands at is read again by its offset, because the work of the last
    // round may have moved it. In the first round rec stays null, which starts the walk.
    epcstatvec *sv = at == 0 ? nullptr : epccol_read(prc->col, at, &rec);
    if (sv == nullptr) sv = epccolact_next(prc->col, &rec);
    if (sv != nullptr) {
      if (epcstat_first(sv) == EPC_ST_END) {
        epcstat_free(sv);
        return nullptr;
      }
      return sv;
    }
    at = epcreg_offset_of(prc->col, rec);
    const epccolrec *c = reinterpret_cast<const epccolrec *>(rec);
    if (epcget32(c->kind) == EPCCOL_KIND_PROGRAM) continue;
    // Size limit and name are taken now, while the record just found is still valid.
    const uint32_t maxsize = epcget32(c->maxsize);
    char name[EPCCOL_NAME_SIZE + 1];
    field_text(name, c->name, EPCCOL_NAME_SIZE);

    sepcfile *cdf = nullptr;
    int32_t result = EPCCC_REFUSED;
    uint32_t index = 0, filter = 0;
    uint8_t *regids = nullptr, *prores = nullptr;
    sv = epcccfaccollect(handle, at, prc->col, prc->rid, &cdf, &result, &index, prc->fac, &regids,
                         &prores, &filter, 0);
    epcmem_free(prores);
    epcstat_free(sv);
    if (result != EPCCC_ADMITTED) {
      // The ids and the file may have been handed over even though the collection refused the
      // facility, so both are released here.
      epcmem_free(regids);
      sepcffclose(cdf);
      continue;
    }
    uint32_t slot = 0;
    epcactcol *desc = nullptr;
    int32_t existed = 0;
    sv = epcccadd_col_to_pro(prc, at, &slot, cdf, &desc, &existed);
    if (sv != nullptr) {
      epcmem_free(regids);
      sepcffclose(cdf);
      return sv;
    }
    if (existed) {
      // The descriptor keeps the file it already has, so a second handle is closed, but not when
      // both are the same one.
      if (desc->cdf != cdf) sepcffclose(cdf);
      epcmem_free(regids);
    } else {
      // The descriptor owns the ids from here on.
      desc->regids = regids;
      uint8_t *again = nullptr;
      if (regids != nullptr && epccol_read(prc->col, at, &again) == nullptr)
        desc->nregids = epcget32(reinterpret_cast<epccolrec *>(again)->nregid);
    }
    desc->maxsize = maxsize;
    desc->filter = filter;
    // The process record is asked for only with a new descriptor.
    if (start_collection(desc, handle, nullptr, nullptr, index, existed ? 0 : 1) != 0) {
      // A collection that cannot be started is given up: its descriptor goes, the collection is
      // cancelled by the name saved above, and the walk continues.
      epcstat_free(stop_and_pop(desc, slot));
      epcstat_free(epccol_cancel(name, epcget32(c->kind), at, prc->col));
    }
  }
}

// Writes out each window that holds bytes and counts an idle round for each that is empty. A
// failed write stops that collection alone, and the result is still 0; only a missing process
// block gives another status.
extern "C" int32_t flush_colls(void) {
  epcusrprc *prc = epc__usrprc_ptr;
  if (prc == nullptr) return EPC_ST_NOBLOCK;
  for (uint32_t i = 0; i < EPC_ACTIVE_SLOTS; ++i) {
    epcactcol *d = prc->actcol[i];
    if (d == nullptr) continue;
    if (d->wused == 0) {
      ++d->idle;
      continue;
    }
    const int32_t rc = write_window(d);
    if (rc != 0) {
      // This can free d, so it must not be touched afterwards.
      epcstat_free(epcccpstop_collection(prc, d->colid, rc));
    } else {
      d->wused = 0;
      // Idle rounds count only in a row; one write starts the count anew.
      d->idle = 0;
    }
  }
  // Comes after the counting, so a descriptor that goes from 19 idle rounds to 20 in this flush is
  // retired by the same call.
  prune_active(prc);
  return 0;
}

// Works in two passes. The first goes over the facilities, gathering the collection ids of live
// processes and deleting the records of ended ones; the second ends or deletes the collections
// that are not on that list. The order matters, as the second pass judges by the finished list.
extern "C" epcstatvec *epccolpurge(epcregctx *col, epcregctx *fac, epcridctx *rid) {
  if (col == nullptr || col->addr == nullptr) return nullptr;
  epciohdr *h = epciohdr_of(col);
  const int64_t size = epciosize_of_file(-1, col->fh);
  if (size < 0) return epcstat_new(EPCIO_ST_SIZE);
  const uint32_t n = static_cast<uint32_t>(size / EPCCOL_RECSIZE);
  // The purge runs only when the header's counter has reached about two thirds of the records the
  // file has room for: with 10 records the limit is 10 - 3 = 7. The counter then starts again from
  // 0.
  if (epcget32(h->purge) < n - n / 3) return nullptr;
  epcput32(h->purge, 0);

  // The collections of live processes; the facilities of ended ones go.
  col_list live{};
  uint8_t *rec = nullptr;
  uint32_t at = 0;
  for (;;) {
    epcstatvec *sv = at == 0 ? nullptr : epcfac_read(fac, at, &rec);
    if (sv == nullptr) sv = epcfac_next_used(fac, &rec);
    if (sv != nullptr) {
      if (epcstat_first(sv) == EPC_ST_END) {
        epcstat_free(sv);
        break;
      }
      free_col_lst(&live);
      return sv;
    }
    at = epcreg_offset_of(fac, rec);
    epcfacrec *f = reinterpret_cast<epcfacrec *>(rec);
    const uint32_t pid = epcget32(f->pid);
    // Without a pid there is no process to test, so the record is neither counted nor deleted.
    if (pid == 0) continue;
    if (sepcpping(static_cast<int32_t>(pid))) {
      for (uint32_t i = 0; i < EPCFAC_COLS; ++i) {
        if (add_to_col_lst(&live, epcget32(f->cols[i])) != 0) {
          free_col_lst(&live);
          // Going on with an incomplete list would end collections that live processes still
          // write, so the purge stops here.
          return epcstat_new(EPC_ST_NOMEM);
        }
      }
      continue;
    }
    uint32_t head = epcget32(f->head);
    // The registration chain goes first, since its head is known only from the facility record
    // deleted next.
    if (head != 0) epcstat_free(epcrid_del_all_regid(rid, at, &head));
    epcstat_free(epcfac_delete(fac, at));
  }
  // Collections that no live process writes end, and ended ones go.
  at = 0;
  for (;;) {
    epcstatvec *sv = at == 0 ? nullptr : epccol_read(col, at, &rec);
    if (sv == nullptr) sv = epccolused_next(col, &rec);
    if (sv != nullptr) {
      // Both the end of the walk and a failed read leave the function here, so the list is freed
      // ahead of telling them apart.
      free_col_lst(&live);
      if (epcstat_first(sv) == EPC_ST_END) {
        epcstat_free(sv);
        return nullptr;
      }
      return sv;
    }
    at = epcreg_offset_of(col, rec);
    const epccolrec *c = reinterpret_cast<const epccolrec *>(rec);
    const uint32_t marker = epcget32(c->marker), kind = epcget32(c->kind);
    // Flag records share the file with the collections but are not collections themselves.
    if (marker == EPCCOL_EVFLAGS || marker == EPCCOL_ITFLAGS) continue;
    // Collections of the admin kind stay until they are marked ended, even when no process writes
    // them.
    if (kind == EPCCOL_KIND_ADMIN && marker != EPCCOL_ENDED) continue;
    // A collection's id is the offset of its record, so the walk's position can be looked up
    // directly.
    if (col_found_in_lst(&live, at)) continue;
    if (marker == EPCCOL_ACTIVE) {
      // Only marked in this purge; a later one that finds it ended and still unused deletes it.
      epcput32(rec, EPCCOL_ENDED);
      continue;
    }
    char name[EPCCOL_NAME_SIZE + 1];
    field_text(name, c->name, EPCCOL_NAME_SIZE);
    // A copy goes to the delete call, which takes a pointer, so that the walk keeps its position
    // in at.
    uint32_t off = at;
    epcstat_free(epccol_delete(col, name, kind, marker, &off));
  }
}
