// Admitting a facility to a collection: its slot among the facility's
// collections, the collection's entry for it, and the process and
// registration-id restrictions of the definition file.
#include <stdio.h>

#include "core/utils/small_utils.h"
#include "trace/control/collection_control.h"
#include "trace/regid/registration_ids.h"

namespace {

// A text field of size bytes that may lack its terminator, as a text.
void field_text(char *out, const void *field, size_t size) {
  // The buffer out must hold size + 1 bytes, so callers declare theirs one longer than the field:
  // a field filled to its last byte gets its terminator at out[size].
  const size_t n = strnlen(static_cast<const char *>(field), size);
  memcpy(out, field, n);
  out[n] = '\0';
}

// The process restriction admits the facility's process by login name or
// by process id.
bool process_admitted(const uint8_t *list, uint32_t count, const epcfacrec *f) {
  char login[SEPC_LOGIN_SIZE + 1];
  field_text(login, f->login, SEPC_LOGIN_SIZE);
  char pid[16];
  snprintf(pid, sizeof pid, "%u", epcget32(f->pid));
  // The list is packed at sizeof(epccdfprores), the size epcccfaccollect passes to epcutreadres.
  // One match is enough: process 4711 with login "batch" is admitted by a record "batch" or a
  // record "4711".
  for (uint32_t i = 0; i < count; ++i) {
    const epccdfprores *r = reinterpret_cast<const epccdfprores *>(list + i * sizeof(epccdfprores));
    char text[SEPC_LOGIN_SIZE + 1];
    field_text(text, r->proc_res, SEPC_LOGIN_SIZE);
    if (strcmp(text, login) == 0 || strcmp(text, pid) == 0) return true;
  }
  return false;
}

epcstatvec *open_cdf(const uint8_t *colrec, sepcfile **cdf) {
  // A handle that is already open is reused, so a collection with both restrictions opens its
  // definition file once.
  if (*cdf != nullptr) return nullptr;
  char path[EPCCOL_PATH_SIZE + 1];
  field_text(path, reinterpret_cast<const epccolrec *>(colrec)->cdf, EPCCOL_PATH_SIZE);
  const int32_t rc = epccdfopen(path, cdf);
  return rc == 0 ? nullptr : epcstat_new(rc);
}

// Compares the facility's registration text with the collection's
// registration-id records: refused (false) when a record for its facility
// number names another text. The filter flag is set by any record with a
// cross-facility item.
epcstatvec *regid_admitted(const uint8_t *list, uint32_t count, const epcfacrec *f,
                           epcridctx *rid, uint32_t *filter, bool *admitted) {
  *admitted = true;
  // The loop runs on after a mismatch because later records can still set the filter flag. A later
  // match does not lift a refusal: for a facility with text "A", two records naming "B" and "A"
  // refuse it.
  for (uint32_t i = 0; i < count; ++i) {
    const epccdfregid *r = reinterpret_cast<const epccdfregid *>(list + i * sizeof(epccdfregid));
    if (r->cf_num != 0) {
      *filter = 1;
      continue;
    }
    if (r->exempt == 1 || r->facnum != epcget32(f->facnum)) continue;
    const uint32_t detail = epcget32(f->detail);
    // A detail offset of 0 leaves no text to compare, so the record refuses nothing.
    if (detail == 0) continue;
    uint8_t *det = nullptr;
    epcstatvec *sv = epcrid_read(rid, detail, &det);
    if (sv != nullptr) return sv;
    char text[EPCRID_TEXT_MAX + 1];
    field_text(text, reinterpret_cast<const epcriddet *>(det)->text, EPCRID_TEXT_MAX);
    if (lcslcomp(text, r->regid) != 0) *admitted = false;
  }
  return nullptr;
}

}  // namespace

extern "C" epcstatvec *epcutreadres(uint8_t **list, sepcfile *cdf, uint32_t count, uint32_t offset,
                                    uint32_t size) {
  *list = nullptr;
  // The extra byte keeps the request above zero when count is 0, and size_t keeps the product from
  // wrapping at 32 bits. The caller gets the buffer only after the last record is read; on failure
  // it is freed and *list stays null.
  uint8_t *out = static_cast<uint8_t *>(epcmem_alloc(size_t{count} * size + 1));
  if (out == nullptr) return epcstat_new(EPC_ST_NOMEM);
  if (sepcffseek(cdf, offset, SEPCF_SET) != 0) {
    epcmem_free(out);
    return epcstat_new(EPCCC_ST_SEEK);
  }
  for (uint32_t i = 0; i < count; ++i) {
    epccdfrec *rec = nullptr;
    epcstatvec *sv = epccdfread(cdf, &rec);
    if (sv != nullptr) {
      epcmem_free(out);
      return epcstat_add(sv, EPCCC_ST_READRES);
    }
    // The copy stops at the end of epccdfrec when size is larger, so it does not read past the
    // record.
    memcpy(out + size_t{i} * size, rec, size < sizeof(epccdfrec) ? size : sizeof(epccdfrec));
    epcmem_free(rec);
  }
  *list = out;
  return nullptr;
}

extern "C" epcstatvec *epcccfaccollect(uint32_t *handle, uint32_t colid, epcregctx *col,
                                        epcridctx *rid, sepcfile **cdf, int32_t *result,
                                        uint32_t *index, epcregctx *fac, uint8_t **regids,
                                        uint8_t **prores, uint32_t *filter, int32_t noattach) {
  *result = EPCCC_REFUSED;
  *regids = nullptr;
  *prores = nullptr;
  *filter = 0;
  *index = EPCCOL_FACS;
  uint8_t *frec = nullptr;
  epcstatvec *sv = epcfac_read(fac, *handle, &frec);
  if (sv != nullptr) return sv;
  const epcfacrec *f = reinterpret_cast<const epcfacrec *>(frec);
  uint32_t slot = EPCFAC_COLS;
  // The value EPCFAC_COLS in slot means none is free. The scan goes on past a free slot because
  // the collection may sit in a later one: with slots 0, 9 and colid 9, slot 0 is noted, then 9
  // matches and the result is EPCCC_ALREADY.
  for (uint32_t i = 0; i < EPCFAC_COLS; ++i) {
    const uint32_t id = epcget32(f->cols[i]);
    if (id == colid) {
      *result = EPCCC_ALREADY;
      return nullptr;
    }
    if (id == 0 && slot == EPCFAC_COLS) slot = i;
  }
  if (slot == EPCFAC_COLS) return epcstat_new(EPC_ST_FIVECOLS);

  uint8_t *crec = nullptr;
  if ((sv = epccol_read(col, colid, &crec)) != nullptr) return sv;
  const epccolrec *c = reinterpret_cast<const epccolrec *>(crec);
  *index = static_cast<uint32_t>(epccolindex_of_fac(f, c));
  // A facility without an entry is refused without a status, as are a differing version and a
  // failed restriction; the caller tells these by *result alone.
  if (*index >= EPCCOL_FACS) return nullptr;
  char version[sizeof c->facs[0].version + 1], text[EPCFAC_TEXT_SIZE + 1];
  field_text(version, c->facs[*index].version, sizeof c->facs[0].version);
  field_text(text, f->factext, EPCFAC_TEXT_SIZE);
  if (strcmp(version, text) != 0) return nullptr;

  // Both restrictions read the definition file; the records they keep are
  // copied before the next registry call can remap.
  const uint32_t nproc = epcget32(c->nproc), procoff = epcget32(c->procoff);
  const uint32_t nregid = epcget32(c->nregid), regidoff = epcget32(c->regidoff);
  if (nproc != 0) {
    if ((sv = open_cdf(crec, cdf)) != nullptr) return sv;
    if ((sv = epcutreadres(prores, *cdf, nproc, procoff, sizeof(epccdfprores))) != nullptr) return sv;
    // On refusal *prores stays allocated, and freeing it is the caller's task.
    if (!process_admitted(*prores, nproc, f)) return nullptr;
  }
  if (nregid != 0) {
    if ((sv = open_cdf(crec, cdf)) != nullptr) return sv;
    if ((sv = epcutreadres(regids, *cdf, nregid, regidoff, sizeof(epccdfregid))) != nullptr) return sv;
    bool admitted = true;
    sv = regid_admitted(*regids, nregid, f, rid, filter, &admitted);
    if (sv != nullptr) {
      // The pointer is cleared after the free because the caller frees *regids itself when the
      // facility is not admitted.
      epcmem_free(*regids);
      *regids = nullptr;
      return sv;
    }
    if (!admitted) return nullptr;
  }
  if ((sv = epccol_read(col, colid, &crec)) != nullptr) return sv;
  // Without restrictions the file has not been opened yet, but an admitted facility's caller needs
  // the open handle.
  if (*cdf == nullptr && (sv = open_cdf(crec, cdf)) != nullptr) {
    epcstat_free(sv);
    return epcstat_new(EPCCC_ST_CDF_ADMIT);
  }
  if (!noattach) {
    // The record is read again because registry calls since the first read may have moved the
    // mapping; slot is an index and stays usable. The result becomes EPCCC_ADMITTED only after the
    // update succeeds.
    if ((sv = epcfac_read(fac, *handle, &frec)) != nullptr) return sv;
    epcput32(reinterpret_cast<epcfacrec *>(frec)->cols[slot], colid);
    if ((sv = epcfac_update(fac, frec)) != nullptr) return sv;
  }
  *result = EPCCC_ADMITTED;
  return nullptr;
}
