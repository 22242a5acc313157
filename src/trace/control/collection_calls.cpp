// The public collection calls: epc_collect, epc_cancel, epc_flush and
// epc_bind.
#include "trace/active/active_collections.h"
#include "trace/control/collection_control.h"

namespace {

constexpr size_t kFacTextMax = 11;  // facility text accepted by epc_collect
// Both suffix arrays include their terminator, so sizeof is 5 and copying that many bytes also
// ends the path.
constexpr char kCdfSuffix[] = ".cdf";
constexpr char kDatSuffix[] = ".dat";

// The request of epc_collect, built from the name as given: its paths, its
// base name and one facility-file record. Kept in one allocation.
struct collect_args {
  // The request points at cdfpath and facfiles in this same block, so the block must not be moved
  // or copied, and must outlive the last use of req, including req.name in cancel.
  epccolreq req;
  char cdfpath[EPCCOL_PATH_SIZE];
  epccdfrec ffac;
  epccdfrec *facfiles[2];
};

// The common checks of both calls after the version and disabled switch.
int32_t handle_and_block(uint32_t *handle) {
  if (handle == nullptr || *handle == 0) return EPC_ST_HANDLE;
  // The process block is set up on first use; a failure there becomes the call's return code.
  if (epc__usrprc_ptr == nullptr || epc__usrprc_ptr->pid == 0) return epcinit_process_block();
  return 0;
}

void cancel(const char *name, epcusrprc *prc, uint32_t colid) {
  // The status is dropped because the callers are already returning an error of their own.
  epcstat_free(epccol_cancel(name, EPCCOL_KIND_PROGRAM, colid, prc->col));
}

}  // namespace

extern "C" char *epccccopy_col_name(char *dest, size_t size, const char *name) {
  const char *base = strrchr(name, '/');
  base = base == nullptr ? name : base + 1;
  // The dot is searched for in the base name only, so dots in directories do not count:
  // "/tmp/a.b/run.1.cdf" gives "run.1". A name such as ".cdf" gives an empty text, which
  // epccol_sched refuses.
  const char *dot = strrchr(base, '.');
  size_t n = dot == nullptr ? strlen(base) : static_cast<size_t>(dot - base);
  if (size == 0) return dest;
  if (n >= size) n = size - 1;
  memcpy(dest, base, n);
  dest[n] = '\0';
  return dest;
}

extern "C" int32_t epc_collect(uint32_t version, uint32_t, uint32_t facnum, const char *factext,
                               const uint32_t *enable, const char *colname, const char *fdfpath,
                               uint32_t *output, uint32_t maxsize, uint32_t *handle) {
  if (version != EPC_VERSION) return EPC_ST_VERSION;
  if (epcdisabled()) return EPC_ST_DISABLED;
  int32_t rc = handle_and_block(handle);
  if (rc != 0) return rc;
  if (facnum == 0 || facnum > EPCRID_FACNUM_MAX) return EPC_ST_FACNUM;
  if (factext == nullptr || factext[0] == '\0') return EPC_ST_FACTEXT;
  // The scan is bounded at 12 bytes, enough to tell 11 characters, which pass, from 12, which do
  // not, without reading further into a long text.
  if (strnlen(factext, kFacTextMax + 1) > kFacTextMax) return EPC_ST_FACTEXT_LONG;
  if (colname == nullptr) return EPC_ST_NONAME;
  if (fdfpath == nullptr) return EPC_ST_NOFDF;
  // The paths name.cdf and name.dat must fit the collection record's
  // 256-byte fields with their terminator: a longer name is refused before
  // anything is copied.
  const size_t namelen = strnlen(colname, EPCCOL_PATH_SIZE);
  // With 256-byte fields, 251 characters are the most that pass: 251 + 5 = 256. A longer name is
  // measured as at most 256 and fails the same test.
  if (namelen + sizeof kCdfSuffix > EPCCOL_PATH_SIZE) return EPC_ST_NONAME;

  // Fields not assigned below must come back from epcmem_alloc as zero: facfiles[1] ends the list,
  // and more1 and more2 mean no further records.
  collect_args *a = static_cast<collect_args *>(epcmem_alloc(sizeof(collect_args)));
  if (a == nullptr) return EPC_ST_NOMEM;
  epcusrprc *prc = epc__usrprc_ptr;
  epccolreq &req = a->req;
  req.kind = EPCCOL_KIND_PROGRAM;
  memcpy(a->cdfpath, colname, namelen);
  memcpy(a->cdfpath + namelen, kCdfSuffix, sizeof kCdfSuffix);
  memcpy(req.datpath, colname, namelen);
  memcpy(req.datpath + namelen, kDatSuffix, sizeof kDatSuffix);
  req.cdfpath = a->cdfpath;
  epccccopy_col_name(req.name, sizeof req.name, colname);
  memcpy(req.login, prc->login, sizeof req.login);
  req.maxsize = maxsize;
  a->ffac.ffac.type = CDF_FFACFIL;
  memcpy(a->ffac.ffac.path, fdfpath, strnlen(fdfpath, EPCCOL_PATH_SIZE));
  a->facfiles[0] = &a->ffac;
  req.facfiles = a->facfiles;

  sepcfile *cdf = nullptr, *dat = nullptr;
  uint32_t colid = 0;
  // When scheduling fails it closes the files it opened, so only the request is freed here.
  epcstatvec *sv = epccol_sched(&req, &cdf, &dat, prc->col, prc->fac, prc->rid, &colid);
  if (sv != nullptr) {
    epcmem_free(a);
    return epcstat_take(sv);
  }
  int32_t result = EPCCC_REFUSED;
  uint32_t index = 0, filter = 0;
  uint8_t *regids = nullptr, *prores = nullptr;
  sv = epcccfaccollect(handle, colid, prc->col, prc->rid, &cdf, &result, &index, prc->fac,
                       &regids, &prores, &filter, 0);
  // The process records serve admission alone and go whatever the result; the registration-id
  // records are kept for the descriptor.
  epcmem_free(prores);
  if (result != EPCCC_ADMITTED) {
    epcmem_free(regids);
    sepcffclose(cdf);
    sepcffclose(dat);
    // The facility already collects here, so the collection is left uncancelled and the call
    // succeeds.
    if (result == EPCCC_ALREADY && sv == nullptr) {
      epcmem_free(a);
      return 0;
    }
    cancel(req.name, prc, colid);
    epcmem_free(a);
    // A status that comes with EPCCC_REFUSED is freed, and the caller sees EPC_ST_NOT_ADMITTED in
    // its place.
    if (result == EPCCC_REFUSED) {
      epcstat_free(sv);
      return EPC_ST_NOT_ADMITTED;
    }
    return epcstat_take(sv);
  }
  if (sv != nullptr) epcstat_free(sv);

  uint32_t slot = 0;
  epcactcol *desc = nullptr;
  int32_t existed = 0;
  sv = epcccadd_col_to_pro(prc, colid, &slot, cdf, &desc, &existed);
  if (sv != nullptr) {
    epcmem_free(regids);
    sepcffclose(cdf);
    sepcffclose(dat);
    epcmem_free(a);
    return epcstat_take(sv);
  }
  // A descriptor this process already had keeps its definition file; its
  // data file is the one scheduling opened. Handles no longer used close.
  if (desc->cdf != cdf) sepcffclose(cdf);
  if (desc->dat != nullptr && desc->dat != dat) sepcffclose(desc->dat);
  desc->maxsize = maxsize;
  desc->dat = dat;
  desc->filter = filter;
  // From here the descriptor holds the file handles, so the failure path stops and pops it instead
  // of closing them. The regids list has not been handed over yet and is freed separately.
  rc = start_collection(desc, handle, output, enable, index, existed ? 0 : 1);
  if (rc != 0) {
    epcmem_free(regids);
    epcstat_free(stop_and_pop(desc, slot));
    cancel(req.name, prc, colid);
    epcmem_free(a);
    return rc;
  }
  // The descriptor takes over the new list; one left from an earlier call on the same descriptor
  // is released first.
  epcmem_free(desc->regids);
  desc->regids = regids;
  // The count stays 0 if the collection record cannot be read, and the call still succeeds because
  // collection has started.
  desc->nregids = 0;
  uint8_t *col = nullptr;
  if (regids != nullptr && (sv = epccol_read(prc->col, colid, &col)) == nullptr)
    desc->nregids = epcget32(reinterpret_cast<epccolrec *>(col)->nregid);
  epcstat_free(sv);
  epcmem_free(a);
  return 0;
}

extern "C" int32_t epc_cancel(uint32_t version, uint32_t, uint32_t, uint32_t, const char *colname,
                              uint32_t *output, uint32_t *handle) {
  if (version != EPC_VERSION) return EPC_ST_VERSION;
  if (epcdisabled()) return EPC_ST_DISABLED;
  const int32_t rc = handle_and_block(handle);
  if (rc != 0) return rc;
  if (colname == nullptr) return EPC_ST_NONAME;
  epcusrprc *prc = epc__usrprc_ptr;
  char name[EPCCOL_NAME_SIZE];
  // The name is cut by the same rule as in epc_collect, so "/tmp/run" and "run.cdf" both find the
  // collection "run".
  epccccopy_col_name(name, sizeof name, colname);
  uint32_t off = 0;
  uint8_t *rec = nullptr;
  epcstatvec *sv = epccol_find(prc->col, name, EPCCOL_KIND_PROGRAM, &off, nullptr, &rec);
  if (sv != nullptr) {
    if (epcstat_first(sv) == EPC_ST_END) {
      epcstat_free(sv);
      return EPC_ST_NOCOL;
    }
    return epcstat_take(sv);
  }
  // The facility is stopped first, then the process's use of the collection, and the collection
  // record is cancelled last. A failure in either stop leaves that record uncancelled.
  if ((sv = epcfacstop_collection(prc->fac, prc->col, handle, rec, output)) != nullptr)
    return epcstat_take(sv);
  if ((sv = epcccpstop_collection(prc, off, 0)) != nullptr) return epcstat_take(sv);
  epcstat_free(epccol_cancel(name, EPCCOL_KIND_PROGRAM, off, prc->col));
  return 0;
}

extern "C" int32_t epc_flush(uint32_t version) {
  if (version != EPC_VERSION) return EPC_ST_VERSION;
  // A process without a block has nothing to flush; unlike the other calls, this one does not set
  // a block up.
  if (epc__usrprc_ptr == nullptr) return 0;
  flush_colls();
  return 0;
}

extern "C" int32_t epc_bind(void) { return EPC_ST_NOTSUPP; }
