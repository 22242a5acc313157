// The two local address files of the names client: the user's
// ".qrmnames.zel" in the home directory and the system "qrmnames.zel".
// Each is a parameter file whose keys are names and whose values are
// connect descriptors; it is loaded on the first lookup and reloaded when
// it changed, but checked at most once per two seconds.
#include <string.h>

#include "network/common/files/file_names.h"
#include "network/common/files/os_files.h"
#include "network/names/client/names_client.h"
#include "network/names/common/names_errors.h"

namespace {

// Builds the file's name from the descriptor; length 0 when it cannot be
// built (the file is then never read).
void make_name(const nlfn *fn, nncpadf *file) {
  slerc err{};
  size_t len = 0;
  if (nlfncons(&err, fn, file->name_nncpadf, sizeof file->name_nncpadf, &len) != 0 ||
      len >= sizeof file->name_nncpadf) {
    file->namelen_nncpadf = 0;
    file->name_nncpadf[0] = '\0';
    return;
  }
  file->name_nncpadf[len] = '\0';
  file->namelen_nncpadf = static_cast<uint32_t>(len);
}

}  // namespace

extern "C" {

void nncpmlf_make_local_addrfile(nncpctx *, nncpsrvblk *state) {
  char home[NNCP_FILENAME];
  size_t hlen = 0;
  slerc err{};
  if (snlfnhdir(&err, home, sizeof home, &hlen) != 0) {
    state->local_nncpsrvblk.namelen_nncpadf = 0;
    return;
  }
  nlfn fn{};
  fn.nlfndname = home;
  fn.nlfndsize = static_cast<uint32_t>(hlen);
  fn.nlfnsname = ".qrmnames";
  fn.nlfnssize = 9;
  fn.nlfnename = "zel";
  fn.nlfnesize = 3;
  fn.nlfnflag = NLFN_MUSTEXIST;
  make_name(&fn, &state->local_nncpsrvblk);
}

void nncpmsf_make_sys_addrfile(nncpctx *, nncpsrvblk *state) {
  nlfn fn{};
  fn.nlfnprod = "NETWORK";
  fn.nlfnpsize = 7;
  fn.nlfnsprod = "admin";
  fn.nlfnspsize = 5;
  fn.nlfndname = "/etc";
  fn.nlfndsize = 4;
  fn.nlfnsname = "qrmnames";
  fn.nlfnssize = 8;
  fn.nlfnename = "zel";
  fn.nlfnesize = 3;
  fn.nlfnevname = "QRM_ADMIN";
  fn.nlfnevsize = 9;
  fn.nlfnflag = NLFN_MUSTEXIST;
  make_name(&fn, &state->system_nncpsrvblk);
}

void nncpldf_load_addrfile(nncpctx *, nncpadf *file) {
  if (file->namelen_nncpadf == 0) return;
  uint32_t now = nncpclock();
  slerc err{};
  uint64_t mtime = 0;
  if (snlflch(&err, file->name_nncpadf, nullptr, &mtime) != 0) return;  // missing: as it was
  if (file->checked_nncpadf != 0 &&
      (file->checked_nncpadf + NNCP_RECHECK >= now || mtime <= file->mtime_nncpadf))
    return;
  nlfn fn{};
  fn.nlfnsname = file->name_nncpadf;
  fn.nlfnssize = file->namelen_nncpadf;
  nlepe pe{};
  nlpatab *fresh = nullptr;
  int32_t rc = nlpains(&pe, &fresh, 0, &fn, nullptr, 0, nullptr, nullptr, 0, nullptr);
  file->mtime_nncpadf = mtime;
  if (rc == 0 || file->table_nncpadf == nullptr) {
    // A failed parse with no earlier table keeps what could be read.
    if (file->table_nncpadf != nullptr) nlpatrm(nullptr, &file->table_nncpadf);
    file->table_nncpadf = fresh;
  } else if (fresh != nullptr) {
    nlpatrm(nullptr, &fresh);
  }
  file->checked_nncpadf = now != 0 ? now : 1;
}

int32_t nncpcbf_copy_buffer(nlstdgd *gbl, char *buf, size_t buflen, const char *value,
                            size_t valuelen) {
  if (buf == nullptr || buflen < valuelen + 1) {
    if (gbl != nullptr)
      nlerrec(gbl->nlsgdnsc, NNC_FACILITY, NNCE_SMALLBUF, 2, NLER_PNUM,
              static_cast<unsigned>(buflen), NLER_PNUM, static_cast<unsigned>(valuelen + 1));
    return NNCE_SMALLBUF;
  }
  if (valuelen != 0) memcpy(buf, value, valuelen);
  buf[valuelen] = '\0';
  return 0;
}

int32_t nncplkp_lookup_addr(nncpctx *ctx, nncpadf *file, const char *name, size_t namelen,
                            char *buf, size_t buflen, size_t *valuelen) {
  nlstdgd *gbl = ctx->gbl_nncpctx;
  if (namelen == 0 && name != nullptr) namelen = strlen(name);
  nncpldf_load_addrfile(ctx, file);
  if (file->table_nncpadf != nullptr) {
    nlepe pe{};
    const char *value = nullptr;
    size_t len = 0;
    int32_t rc = nlpagsp(&pe, file->table_nncpadf, name, namelen, 0, &value, &len);
    if (rc == 0) {
      rc = nncpcbf_copy_buffer(gbl, buf, buflen, value, len);
      if (rc == 0 && valuelen != nullptr) *valuelen = len;
      return rc;
    }
    if (rc != NLPA_ERR_NOKEY) return nncpper_push_err(gbl, NNCE_CONTENT);
  }
  nlerrec(gbl->nlsgdnsc, NNC_FACILITY, NNCE_NOSUCHNAME, 1, NLER_PTEXT,
          static_cast<unsigned>(namelen), name);
  return NNCE_NOSUCHNAME;
}

void nncpdpt_dump_ptable(void) {}

}  // extern "C"
