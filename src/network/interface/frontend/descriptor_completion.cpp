// Completes a connect descriptor with what the server is told about the
// client: CONNECT_DATA with the CID (program, host, user), and the options
// USE_DEDICATED_SERVER and WIRLEX.CLIENT_REGISTRATION add.
#include <stdio.h>
#include <string.h>

#include "network/common/params/params.h"
#include "network/interface/frontend/frontend_internal.h"
#include "network/interface/process/ni_process.h"
#include "network/interface/startup/ni_startup.h"

namespace {

constexpr size_t name_max = 4096;

uint32_t parse(const char *text, nlnvb **tree) {
  nlnvse se{};
  return nlnvcrb(text, static_cast<uint32_t>(strlen(text)), tree, &se);
}

// Sets the atom of the CID's element named path (below CID).
uint32_t set_item(nlnvb *cid, const char *path, const char *value, size_t len) {
  nlnvse se{};
  nlnvb *item = nullptr;
  uint32_t rc = nlnvfbp(cid, path, static_cast<uint32_t>(strlen(path)), &item, &se);
  if (rc == 0) rc = nlnvuva(item, value, static_cast<uint32_t>(len));
  return rc;
}

// The user a server passes on: the CID/USER of the listener's connect data
// of the current server connection, when there is one.
bool passed_on_user(nlstdgd *gbl, char *buf, size_t size, size_t *len) {
  const niqbl *bl = gbl != nullptr ? static_cast<const niqbl *>(gbl->nlsgdgyt) : nullptr;
  if (bl == nullptr || bl->niqblcd == nullptr) return false;
  nlnvb *cd = nullptr;
  if (parse(bl->niqblcd, &cd) != 0) return false;
  static const char path[] = "DESCRIPTION/CONNECT_DATA/CID/USER";
  const char *text = nullptr;
  uint32_t n = 0;
  nlnvse se{};
  bool ok = nlnvgap(cd, path, sizeof path - 1, &text, &n, &se) == 0 && n != 0 && n <= size;
  if (ok) {
    memcpy(buf, text, n);
    *len = n;
  }
  nlnvdeb(cd);
  return ok;
}

// Builds (CID=(PROGRAM=..)(HOST=..)(USER=..)) into *cid.
uint32_t build_cid(nlstdgd *gbl, nlnvb **cid) {
  uint32_t rc = parse("(CID=(PROGRAM=)(HOST=)(USER=))", cid);
  if (rc != 0) return rc;
  char buf[name_max + 1];
  slerc err = {};
  size_t n = slghst(&err, buf, sizeof buf);
  if (n > name_max) n = name_max;
  if (n != 0) rc = set_item(*cid, "CID/HOST", buf, n);
  n = 0;
  if (rc == 0 && !passed_on_user(gbl, buf, name_max, &n)) {
    n = snigun(&err, buf, name_max);
    niqnam_name2NCS(buf, n);
  }
  if (rc == 0 && n != 0) rc = set_item(*cid, "CID/USER", buf, n);
  n = snigpgn(&err, buf, name_max);
  if (rc == 0 && n != 0) rc = set_item(*cid, "CID/PROGRAM", buf, n);
  if (rc != 0) {
    nlnvdeb(*cid);
    *cid = nullptr;
  }
  return rc;
}

// Gives the description a CONNECT_DATA list; *cd is that list.
uint32_t connect_data(nlnvb *desc, nlnvb **cd) {
  static const char path[] = "DESCRIPTION/CONNECT_DATA";
  nlnvse se{};
  uint32_t rc = nlnvfbp(desc, path, sizeof path - 1, cd, &se);
  if (rc == 0 && nlnvisa(*cd) != 0) return 0;  // a list: use it
  if (rc == 0) {
    rc = nlnvdeb(*cd);  // a plain value says nothing: replace it
    if (rc != 0) return rc;
  } else if (rc != NLNVE_NOPATH && rc != NLNVE_NOTFOUND) {
    return rc;
  }
  static const char tmp[] = "(CONNECT_DATA=(TMP=))";
  rc = nlnvibp(desc, "DESCRIPTION", 11, tmp, sizeof tmp - 1, &se);
  if (rc == 0) rc = nlnvfbp(desc, path, sizeof path - 1, cd, &se);
  return rc;
}

}  // namespace

extern "C" int32_t niqnamcd(nlstdgd *gbl, nlnvb **tree) {
  return nlu_trace_call(gbl, NIFTR_NIQNAMCD, [&]() -> int32_t {
    if (tree == nullptr || *tree == nullptr) return NLNVE_BADARG;
    uint32_t rc = 0;
    // A bare address or address list becomes a description of its own.
    if (!nif_named(*tree, "DESCRIPTION")) {
      nlnvb *desc = nullptr;
      rc = parse("(DESCRIPTION=(CONNECT_DATA=))", &desc);
      if (rc != 0) return static_cast<int32_t>(rc);
      rc = nlnvibb(*tree, desc);
      if (rc != 0) {
        nlnvdeb(desc);
        return static_cast<int32_t>(rc);
      }
      *tree = desc;
    }
    nlnvb *cid = nullptr;
    rc = build_cid(gbl, &cid);
    if (rc != 0) return static_cast<int32_t>(rc);
    nlnvb *cd = nullptr;
    rc = connect_data(*tree, &cd);
    nlnvse se{};
    if (rc == 0) {
      nlnvdbp(*tree, "DESCRIPTION/CONNECT_DATA/CID", 28, &se);
      rc = nlnvibb(cid, cd);
    }
    if (rc != 0) {
      nlnvdeb(cid);
      return static_cast<int32_t>(rc);
    }
    nlnvdbp(*tree, "DESCRIPTION/CONNECT_DATA/TMP", 28, &se);

    if (nif_param_on(gbl, "USE_DEDICATED_SERVER")) {
      static const char srv[] = "(SERVER=dedicated)";
      rc = nlnvibp(*tree, "DESCRIPTION/CONNECT_DATA", 24, srv, sizeof srv - 1, &se);
      if (rc != 0) return static_cast<int32_t>(rc);
    }
    const char *reg = nullptr;
    size_t reglen = 0;
    nlepe quiet;
    memset(&quiet, 0, sizeof quiet);
    static const char regkey[] = "WIRLEX.CLIENT_REGISTRATION";
    if (gbl != nullptr && gbl->nlsgdnpc != nullptr &&
        nlpagsp(&quiet, gbl->nlsgdnpc, regkey, sizeof regkey - 1, 0, &reg, &reglen) == 0 &&
        reg != nullptr) {
      char text[64 + 4096];
      int w = snprintf(text, sizeof text, "(CLIENT_REGISTRATION=%.*s)", static_cast<int>(reglen), reg);
      if (w < 0 || static_cast<size_t>(w) >= sizeof text) return 1;
      if (nlnvibp(*tree, "DESCRIPTION/CONNECT_DATA", 24, text, static_cast<uint32_t>(w), &se) != 0)
        return 1;
    }
    return 0;
  });
}
