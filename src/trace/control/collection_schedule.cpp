// Scheduling a collection: its record in collect.dat and its two files,
// the definition file's contents, and the collection record filled back
// from a definition file.
#include <setjmp.h>

#include "datatypes/dates/date_type.h"
#include "nls/handles/language_environment.h"
#include "trace/active/active_collections.h"
#include "trace/control/collection_control.h"

namespace {

void close_file(sepcfile **fh) {
  // Clearing the handle lets cleanup paths overlap: epccolfill may already have closed the file
  // when epccol_sched closes it again.
  if (fh != nullptr && *fh != nullptr) {
    sepcffclose(*fh);
    *fh = nullptr;
  }
}

// A null list counts as empty.
size_t count_of(epccdfrec *const *list) {
  size_t n = 0;
  while (list != nullptr && list[n] != nullptr) ++n;
  return n;
}

// The date service's errors leave through the jump point its owner set.
void epccclderrf(ldxx *ctx, int32_t) {
  // The buffer is the one current_date passed to ldxini, so this is valid only while that call is
  // still running.
  longjmp(*static_cast<jmp_buf *>(ctx->ldxxecx), 1);
}

// The current local date and its milliseconds from the date service, in a
// default language environment: 0, or 94 when the clock cannot be read.
// The frame holds nothing a jump could skip.
int32_t current_date(epcrecdate *out) {
  // Static storage keeps these objects' values across a longjmp, which automatic variables changed
  // after setjmp would not guarantee; thread_local gives each thread its own set.
  static thread_local lxglo glo;
  static thread_local lxhnd handle;
  static thread_local ldxx dctx;
  static thread_local jmp_buf jump;
  lxinitc(&glo, nullptr, nullptr, 0);
  lx_langid lang = lxhcurrlangid(&handle, &glo);
  // The jump point must be armed before ldxini, because the error callback registered there jumps
  // to it. After a jump *out is untouched, since it is filled only once sldxgd has returned.
  if (setjmp(jump) != 0) return SEPC_ST_TIME;
  ldxini(&dctx, lang, epccclderrf, &jump);
  ldxg now;
  int32_t ms = 0;
  sldxgd(&dctx, &now, &ms);
  out->year = static_cast<uint16_t>(now.ldxgye);
  out->month = now.ldxgmo;
  out->day = now.ldxgda;
  out->hour = now.ldxgtim.ldximhh;
  out->minute = now.ldxgtim.ldximmm;
  out->second = now.ldxgtim.ldximss;
  out->msec = static_cast<uint32_t>(ms);
  return 0;
}

// The request lists facility file path: reads forward from the current
// position for a facility-file record of exactly that path.
bool lists_path(sepcfile *cdf, const char *path) {
  // The file is not rewound between calls, so the request's paths must appear in the file in the
  // same order. For a request A, B and a file listing B, A, the search for A passes B, and the
  // search for B then ends without a match. A read error also counts as not listed.
  for (;;) {
    epccdfrec *rec = nullptr;
    epcstatvec *sv = epccdfread(cdf, &rec);
    if (sv != nullptr) {
      epcstat_free(sv);
      return false;
    }
    const bool found = rec->type == CDF_FFACFIL && strcmp(rec->ffac.path, path) == 0;
    epcmem_free(rec);
    if (found) return true;
  }
}

epcstatvec *write_list(epccdfrec *const *list, sepcfile *cdf) {
  // Writing stops at the first failure, leaving the earlier records in the file; a null list
  // writes nothing.
  for (size_t i = 0; list != nullptr && list[i] != nullptr; ++i) {
    const int32_t rc = epccdfwrite(list[i], cdf);
    if (rc != 0) return epcstat_new(rc);
  }
  return nullptr;
}

// Adds a flags record to collect.dat; its offset comes back.
epcstatvec *add_flags(epcregctx *col, uint8_t *image, uint32_t marker, uint32_t kind,
                      uint32_t *off) {
  epcput32(image + 8, kind);
  return epccol_add(col, image, off, marker);
}

void delete_flags(epcregctx *col, uint32_t kind, uint32_t marker, uint32_t off) {
  // Offset 0 means no record was added. The status is dropped because this runs while another
  // error is being returned.
  if (off != 0) epcstat_free(epccol_delete(col, nullptr, kind, marker, &off));
}

// The facility record of a definition file and the two flags records that
// must follow it, into entry e of the image.
epcstatvec *fill_facility(const epcfdffac *fac, sepcfile *cdf, epccolrec *img, uint32_t e,
                          epcregctx *col) {
  // The facility number is stored before the flags are read, so drop_flags_of visits a partly
  // filled entry too. The entry's offsets must therefore be 0 or name records that still exist.
  epccolfac *entry = &img->facs[e];
  const uint32_t kind = epcget32(img->kind);
  epcput32(entry->prodid, fac->vendor);
  epcput32(entry->facnum, fac->fac_num);
  memcpy(entry->name, fac->fac_name, sizeof entry->name);
  memcpy(entry->version, fac->fac_ver, EPCFAC_TEXT_SIZE);

  epccdfrec *rec = nullptr;
  epcstatvec *sv = epccdfread(cdf, &rec);
  // The end of the file here means the flags records are missing, which is reported as an order
  // error; other read errors pass through unchanged.
  if (sv != nullptr) return epcstat_first(sv) == EPC_ST_END ? (epcstat_free(sv), epcstat_new(EPCCC_ST_ORDER)) : sv;
  if (rec->type != FDF_EVENTFLAGS) {
    epcmem_free(rec);
    return epcstat_new(EPCCC_ST_ORDER);
  }
  const uint32_t count = rec->evflags.count;
  epcput32(entry->nevents, count);
  epccolevf evf{};
  // Event numbers start at 1 and slot 0 stays unused: a count of 3 fills flags[1] to flags[3].
  for (uint32_t i = 1; i <= count; ++i) evf.flags[i] = static_cast<uint8_t>(rec->evflags.flags[i]);
  epcmem_free(rec);
  uint32_t evoff = 0;
  if ((sv = add_flags(col, reinterpret_cast<uint8_t *>(&evf), EPCCOL_EVFLAGS, kind, &evoff)) != nullptr)
    return sv;
  epcput32(entry->evflags, evoff);

  if ((sv = epccdfread(cdf, &rec)) != nullptr || rec->type != FDF_ITEMFLAGS) {
    // A record of another type or the end of the file is an order error; other read failures
    // become EPCF_ST_SHORT. For both codes epccolfill leaves the file open.
    const bool order = sv == nullptr || epcstat_first(sv) == EPC_ST_END;
    epcstat_free(sv);
    epcmem_free(rec);
    delete_flags(col, kind, EPCCOL_EVFLAGS, evoff);
    // Clearing the offset keeps drop_flags_of from deleting the same record a second time.
    epcput32(entry->evflags, 0);
    return epcstat_new(order ? int32_t{EPCCC_ST_ORDER} : int32_t{EPCF_ST_SHORT});
  }
  epccolitf itf{};
  // Each event takes 6 bytes, so event 2 starts at byte 12: the resource mask at 12, the
  // cross-facility mask at 14 and 15, the facility items at 16. Bytes 13 and 17 stay zero, and the
  // masks keep 7 and 14 bits.
  for (uint32_t i = 1; i <= count; ++i) {
    uint8_t *p = itf.items + 6 * i;
    p[0] = static_cast<uint8_t>(rec->itflags.ev[i].resource_mask & 0x7F);
    epcput16(p + 2, static_cast<uint16_t>(rec->itflags.ev[i].cf_mask & 0x3FFF));
    p[4] = rec->itflags.ev[i].fac_items;
  }
  epcmem_free(rec);
  uint32_t itoff = 0;
  if ((sv = add_flags(col, reinterpret_cast<uint8_t *>(&itf), EPCCOL_ITFLAGS, kind, &itoff)) != nullptr) {
    // Without its item flags the entry is unusable, so the event flags record added above is taken
    // back as well.
    delete_flags(col, kind, EPCCOL_EVFLAGS, evoff);
    epcput32(entry->evflags, 0);
    return sv;
  }
  epcput32(entry->itflags, itoff);
  return nullptr;
}

// Removes the flags records that filling added to an image.
void drop_flags_of(epcregctx *col, const epccolrec *img) {
  // The image's kind must already be set, because the flags records were added under it;
  // epccol_sched stores it before filling.
  const uint32_t kind = epcget32(img->kind);
  for (const epccolfac &e : img->facs) {
    if (epcget32(e.facnum) == 0) continue;
    delete_flags(col, kind, EPCCOL_ITFLAGS, epcget32(e.itflags));
    delete_flags(col, kind, EPCCOL_EVFLAGS, epcget32(e.evflags));
  }
}

}  // namespace

extern "C" epcstatvec *epcccpopulate_cdf(epccolreq *req, sepcfile **cdf) {
  epcrecdate now{};
  int32_t rc = current_date(&now);
  sepcdate epoch{};
  // Both times are fetched before the first write, so a clock failure leaves no partial records
  // behind.
  epcstatvec *sv = rc != 0 ? epcstat_new(rc) : sepct_epoch(&epoch);
  if (sv != nullptr) {
    close_file(cdf);
    return sv;
  }
  uint32_t gran = 0;
  sepct_granularity(&gran);

  // The text copies below leave out the terminator and rely on this record starting as zero; so
  // does col_status, which is not set here and which epccolfill refuses when nonzero.
  epccdfrec rec{};
  epccdfcol &c = rec.col;
  c.type = CDF_COL;
  memcpy(c.col_name, req->name, strnlen(req->name, sizeof req->name));
  memcpy(c.dat_path, req->datpath, strnlen(req->datpath, sizeof req->datpath));
  c.ns_time = now;
  c.epoch = {epoch.year, epoch.month, epoch.day, epoch.hour, epoch.minute, epoch.second, 0};
  c.ms_gran = gran;
  memcpy(c.sched_by, req->login, sizeof req->login);
  c.job_id = req->jobid;
  c.resubmit = req->resubmit;
  c.maxcdf_filesize = req->maxsize;
  rc = epccdfwrite(&rec, *cdf);
  // Facility-file records go out in the request's order, the order epccccdf_open_or_create later
  // searches them in. The first failure skips the remaining writes.
  sv = rc != 0 ? epcstat_new(rc) : write_list(req->facfiles, *cdf);
  if (sv == nullptr) sv = write_list(req->more1, *cdf);
  if (sv == nullptr) sv = write_list(req->more2, *cdf);
  // After the records that name the facility files come the files' contents, which supply the
  // facility and flags records epccolfill reads back. Each file is closed before the next is
  // opened, even when appending failed.
  for (size_t i = 0; sv == nullptr && i < count_of(req->facfiles); ++i) {
    sepcfile *fdf = nullptr;
    rc = epcfdfopen(req->facfiles[i]->ffac.path, &fdf);
    if (rc == 0) rc = epcioappend_files(*cdf, fdf);
    close_file(&fdf);
    if (rc != 0) sv = epcstat_new(rc);
  }
  if (sv != nullptr) close_file(cdf);
  return sv;
}

extern "C" epcstatvec *epccccdf_open_or_create(epccolreq *req, sepcfile **cdf, sepcfile **dat) {
  *dat = nullptr;
  if (epccdfopen(req->cdfpath, cdf) == 0) {
    bool all = true;
    for (size_t i = 0; all && i < count_of(req->facfiles); ++i)
      all = lists_path(*cdf, req->facfiles[i]->ffac.path);
    // A matching definition file is kept even if its data file cannot be opened: the call then
    // fails instead of creating both anew.
    if (all) {
      *dat = epcdcfopen(req->datpath);
      if (*dat != nullptr) return nullptr;
      close_file(cdf);
      return epcstat_new(EPCF_ST_DAT_PERM);
    }
    close_file(cdf);
  }
  // This is reached when the definition file could not be opened or does not list the requested
  // facility files; the handle of a file that did not match is already closed.
  int32_t rc = epccdfcreate(req->cdfpath, cdf);
  if (rc != 0) return epcstat_new(rc);
  epcstatvec *sv = epcccpopulate_cdf(req, cdf);
  if (sv != nullptr) {
    // A definition file written only in part (a facility file missing or
    // unreadable) goes: kept, it would list its facility files and so pass
    // for complete on the next try, which would then stop at the data file
    // instead of reporting the facility file again.
    sepcfdel(req->cdfpath);
    return sv;
  }
  rc = epcdcfcreate(req->datpath, dat);
  if (rc != 0) {
    close_file(cdf);
    return epcstat_new(rc);
  }
  return nullptr;
}

extern "C" epcstatvec *epccolfill(epccolreq *req, uint8_t *image, sepcfile **cdf, epcregctx *col) {
  if (cdf == nullptr || *cdf == nullptr) return epcstat_new(EPCCC_ST_NOCDF);
  epccolrec *img = reinterpret_cast<epccolrec *>(image);
  epcput32(img->nregid, 0);
  epcput32(img->nproc, 0);
  // The handle arrives wherever writing or the path search left it, so reading has to start over
  // from the beginning.
  if (sepcffseek(*cdf, 0, SEPCF_SET) != 0) return epcstat_new(EPCCC_ST_SEEK);
  uint32_t nfac = 0;
  for (;;) {
    epccdfrec *rec = nullptr;
    epcstatvec *sv = epccdfread(*cdf, &rec);
    if (sv != nullptr) {
      if (epcstat_first(sv) == EPC_ST_END) {
        epcstat_free(sv);
        return nullptr;
      }
      return sv;
    }
    // The reader already stands behind the record, so its start is the current offset less its
    // size: offset 500 after a 120-byte record gives 380. It is taken before fill_facility reads
    // further.
    const uint32_t at = static_cast<uint32_t>(sepcffoffset(*cdf)) - epccdfsize(rec->type);
    switch (rec->type) {
      case CDF_COL: {
        const epccdfcol &c = rec->col;
        // A nonzero status stored in the file is returned as the error code itself.
        if (c.col_status != 0) {
          sv = epcstat_new(static_cast<int32_t>(c.col_status));
          break;
        }
        memcpy(img->name, c.col_name, sizeof img->name);
        memcpy(img->dat, c.dat_path, sizeof img->dat);
        memset(img->cdf, 0, sizeof img->cdf);
        // The path comes from the request rather than from the file, and copying at most size - 1
        // bytes keeps the terminator.
        memcpy(img->cdf, req->cdfpath, strnlen(req->cdfpath, sizeof img->cdf - 1));
        // The year fills bytes 0 and 1, so the single-byte parts from month to second follow at 2
        // to 6.
        epcput16(img->date, c.ns_time.year);
        img->date[2] = c.ns_time.month;
        img->date[3] = c.ns_time.day;
        img->date[4] = c.ns_time.hour;
        img->date[5] = c.ns_time.minute;
        img->date[6] = c.ns_time.second;
        epcput32(img->msec, c.ns_time.msec);
        epcput32(img->jobid, c.job_id);
        epcput32(img->maxsize, c.maxcdf_filesize);
        break;
      }
      case CDF_PRORES:
        // Only the first record's offset is kept. Admission later reads nproc records in a row
        // from there, so records of this type must stand together in the file; the registration-id
        // records below follow the same rule.
        if (epcget32(img->nproc) == 0) epcput32(img->procoff, at);
        epcput32(img->nproc, epcget32(img->nproc) + 1);
        break;
      case CDF_REGID:
        if (epcget32(img->nregid) == 0) epcput32(img->regidoff, at);
        epcput32(img->nregid, epcget32(img->nregid) + 1);
        break;
      case FDF_FAC:
        // The collection record holds 5 facility entries: a sixth is
        // refused before anything of it is copied.
        if (nfac >= EPCCOL_FACS) {
          sv = epcstat_new(EPCCC_ST_ORDER);
          break;
        }
        // This call also consumes the two flags records after the facility record, so the loop
        // resumes behind them. rec must stay allocated until it returns, since it reads from
        // rec->fac.
        sv = fill_facility(&rec->fac, *cdf, img, nfac++, col);
        break;
      default:
        break;
    }
    epcmem_free(rec);
    if (sv != nullptr) {
      // Order and short-file errors leave the handle open for the caller; other errors close it
      // here.
      if (epcstat_first(sv) != EPCCC_ST_ORDER && epcstat_first(sv) != EPCF_ST_SHORT) close_file(cdf);
      return sv;
    }
  }
}

extern "C" epcstatvec *epccol_sched(epccolreq *req, sepcfile **cdf, sepcfile **dat,
                                    epcregctx *col, epcregctx *fac, epcridctx *rid,
                                    uint32_t *colid) {
  *cdf = nullptr;
  *dat = nullptr;
  *colid = 0;
  if (req->name[0] == '\0' || req->datpath[0] == '\0' || req->cdfpath == nullptr ||
      count_of(req->facfiles) == 0)
    return epcstat_new(EPCCC_ST_INCOMPLETE);
  // Opening serves only as a test for existence: a new administrative collection may not take over
  // an existing definition file, while a resubmitted one may.
  if (req->kind == EPCCOL_KIND_ADMIN && !req->resubmit && epccdfopen(req->cdfpath, cdf) == 0) {
    close_file(cdf);
    return epcstat_new(EPCCC_ST_KIND2_EXISTS);
  }
  uint32_t off = 0;
  uint8_t *rec = nullptr;
  epcstatvec *sv = epccol_find(col, req->name, req->kind, &off, nullptr, &rec);
  // EPC_ST_END means no such record and is the one status that lets scheduling go on.
  if (sv != nullptr && epcstat_first(sv) != EPC_ST_END) return sv;
  if (sv == nullptr) {
    // A program collection, or a resubmitted one, joins the existing record: its files are opened
    // or recreated and the record is marked active in place.
    if (req->kind == EPCCOL_KIND_PROGRAM || req->resubmit) {
      if ((sv = epccccdf_open_or_create(req, cdf, dat)) != nullptr) return sv;
      if ((sv = epccol_read(col, off, &rec)) != nullptr) {
        close_file(cdf);
        close_file(dat);
        return sv;
      }
      epcput32(rec, EPCCOL_ACTIVE);
      *colid = off;
      return nullptr;
    }
    // Another process's collection of this name: its records may be those
    // of ended processes, which a purge clears.
    epciohdr *hdr = epciohdr_of(col);
    // The purge field gets the number of records the file size holds: 11000 bytes at 1100 each
    // give 10.
    epcput32(hdr->purge, epcget32(hdr->fsize) / EPCCOL_RECSIZE);
    if ((sv = epccolpurge(col, fac, rid)) != nullptr) return sv;
    off = 0;
    // The purge may have removed the record, so the name is looked up again. If it is gone,
    // control falls through to creating the collection; if not, the record's first word decides
    // which error is returned.
    sv = epccol_find(col, req->name, req->kind, &off, nullptr, &rec);
    if (sv == nullptr)
      return epcstat_new(epcget32(rec) == EPCCOL_ACTIVE ? EPCCC_ST_ACTIVE : EPCCC_ST_EXISTS);
    if (epcstat_first(sv) != EPC_ST_END) return sv;
  }
  // On both ways here sv holds the end status of a search without a match, which is not an error.
  epcstat_free(sv);
  if ((sv = epccccdf_open_or_create(req, cdf, dat)) != nullptr) return sv;
  // Unused facility entries must read as zero, because drop_flags_of skips an entry by its
  // facility number 0.
  uint8_t *image = static_cast<uint8_t *>(epcmem_alloc(EPCCOL_RECSIZE));
  if (image == nullptr) {
    close_file(cdf);
    close_file(dat);
    return epcstat_new(EPC_ST_NOMEM);
  }
  // The kind has to be in place before filling, which adds the flags records under it.
  epcput32(image + offsetof(epccolrec, kind), req->kind);
  sv = epccolfill(req, image, cdf, col);
  // The collection record goes in last, after the flags records whose offsets it carries, so a
  // search does not find it half filled.
  if (sv == nullptr) sv = epccol_add(col, image, &off, EPCCOL_ACTIVE);
  if (sv != nullptr) {
    // The flags records are already in collect.dat at this point and would remain without an
    // owner, so they are removed using the offsets in the image before it is freed.
    drop_flags_of(col, reinterpret_cast<epccolrec *>(image));
    close_file(cdf);
    close_file(dat);
  } else {
    *colid = off;
  }
  epcmem_free(image);
  return sv;
}
