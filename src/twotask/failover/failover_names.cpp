// Failover settings from the connect descriptor (failover_names.h).
#include "twotask/failover/failover_names.h"

#include <stdlib.h>
#include <string.h>

#include "callif/heaps/heaps.h"
#include "core/utils/small_utils.h"
#include "network/common/nvtree/nvtree.h"
#include "network/interface/connection/ni_connection.h"
#include "network/interface/frontend/ni_frontend.h"

namespace {

// Paths of the failover entry, and of its backup, in a single description
// and in a description list.
const char *const kModePaths[] = {"DESCRIPTION/CONNECT_DATA/FAILOVER_MODE",
                                  "DESCRIPTION_LIST/DESCRIPTION/CONNECT_DATA/FAILOVER_MODE"};
const char *const kBackupPaths[] = {
    "DESCRIPTION/CONNECT_DATA/FAILOVER_MODE/BACKUP",
    "DESCRIPTION_LIST/DESCRIPTION/CONNECT_DATA/FAILOVER_MODE/BACKUP"};

struct keyword {
  const char *word;
  uint32_t code;
};

const keyword kTypes[] = {{"NONE", KWFN_TYPE_NONE},
                          {"SESSION", KWFN_TYPE_SESSION},
                          {"SELECT", KWFN_TYPE_SELECT},
                          {"TRANSACTIONAL", KWFN_TYPE_TRANSACTIONAL}};
const keyword kMethods[] = {{"BASIC", KWFN_METHOD_BASIC},
                            {"PRECONNECT", KWFN_METHOD_PRECONNECT},
                            {"PREPARSE", KWFN_METHOD_PRECONNECT}};

// The code of the first keyword the value begins (over the value's length
// only, so a leading part of a keyword, or nothing, takes its code), else
// the fallback.
template <size_t N>
uint32_t code_of(const keyword (&table)[N], const char *value, uint32_t length,
                 uint32_t fallback) {
  for (const keyword &k : table)
    if (length <= strlen(k.word) && memcmp(k.word, value, length) == 0) return k.code;
  return fallback;
}

// The first of the paths found below the root, or null.
template <size_t N>
nlnvb *find_first(nlnvb *root, const char *const (&paths)[N]) {
  for (const char *path : paths) {
    nlnvb *found = nullptr;
    nlnvse se{};
    if (nlnvfbp(root, path, static_cast<uint32_t>(strlen(path)), &found, &se) == 0 &&
        found != nullptr)
      return found;
  }
  return nullptr;
}

// The failover type and method of an upper-cased descriptor text.
void read_mode(const char *text, uint32_t length, uint32_t *type, uint32_t *method) {
  nlnvb *root = nullptr;
  nlnvse se{};
  if (nlnvcrb(text, length, &root, &se) != 0 || root == nullptr) return;
  nlnvb *mode = find_first(root, kModePaths);
  if (mode != nullptr) {
    *type = KWFN_TYPE_SESSION;
    *method = KWFN_METHOD_BASIC;
    const char *value = nullptr;
    uint32_t vlen = 0;
    if (nlnvgap(mode, "FAILOVER_MODE/TYPE", 18, &value, &vlen, &se) == 0 && value != nullptr)
      *type = code_of(kTypes, value, vlen, KWFN_TYPE_NONE);
    if (nlnvgap(mode, "FAILOVER_MODE/METHOD", 20, &value, &vlen, &se) == 0 && value != nullptr)
      *method = code_of(kMethods, value, vlen, KWFN_METHOD_BASIC);
  }
  nlnvdeb(root);
}

uint32_t room_of(const int32_t *length) { return *length < 0 ? 0 : static_cast<uint32_t>(*length); }

}  // namespace

extern "C" int32_t kwfnran(const char *conn, int32_t connl, char *desc, int32_t *descl,
                           uint32_t *type, uint32_t *method) {
  *type = KWFN_TYPE_NONE;
  *method = KWFN_METHOD_NONE;
  const uint32_t room = room_of(descl) < KWFN_TEXT ? room_of(descl) : KWFN_TEXT;
  if (conn == nullptr || connl <= 0) {
    *descl = 0;
    return 0;
  }
  // The string is resolved from a copy: the work area when it fits, else a
  // copy of its own size, never a copy cut to the work area.
  char work[KWFN_WORK];
  char *copy = work;
  const size_t n = static_cast<size_t>(connl);
  if (n >= sizeof work) copy = static_cast<char *>(malloc(n + 1));
  char resolved[NIQNAME_OUTSZ + 1];
  size_t resolvedl = 0;
  int32_t r = -1;
  if (copy != nullptr) {
    memcpy(copy, conn, n);
    copy[n] = '\0';
    if (kpummtsf() != 0) {
      niconi ci;
      memset(&ci, 0, sizeof ci);
      ci.mode_niconi = NICONI_THREADED;
      r = niqname(nullptr, 0x1001, copy, n, resolved, &resolvedl, &ci);
    } else {
      r = niqname(nullptr, 1, copy, n, resolved, &resolvedl, nullptr);
    }
    if (copy != work) free(copy);
  }
  if (r != 0 || resolvedl > NIQNAME_OUTSZ) {
    // Unresolved: the connect string stands for its own descriptor.
    const uint32_t len = n < room ? static_cast<uint32_t>(n) : room;
    memcpy(desc, conn, len);
    *descl = static_cast<int32_t>(len);
    return 0;
  }
  const uint32_t len = resolvedl < room ? static_cast<uint32_t>(resolvedl) : room;
  memcpy(desc, resolved, len);
  *descl = static_cast<int32_t>(len);
  // Keywords are matched in upper case, whatever case the text used.
  resolved[resolvedl] = '\0';
  char upper[NIQNAME_OUTSZ + 1];
  lcsup(upper, resolved);
  read_mode(upper, static_cast<uint32_t>(resolvedl), type, method);
  return 0;
}

extern "C" int32_t kwfnbcs(const char *desc, int32_t descl, const kwfnrec *rec, char *out,
                           int32_t *outl) {
  if (rec->kwfnrtxl == 0 || rec->kwfnrcsl == 0 || desc == nullptr || descl <= 0)
    return KWFN_ERR_BACKUP;
  nlnvb *root = nullptr;
  nlnvse se{};
  if (nlnvcrb(desc, static_cast<uint32_t>(descl), &root, &se) != 0 || root == nullptr)
    return KWFN_ERR_BACKUP;
  const uint32_t room = room_of(outl);
  nlnvb *backup = find_first(root, kBackupPaths);
  char text[KWFN_TEXT];
  uint32_t textl = 0;
  const char *eq = nullptr, *close = nullptr;
  if (backup != nullptr && nlnvcrs(backup, text, sizeof text, &textl) == 0 && textl < sizeof text) {
    // "(BACKUP=value)": the value between the first "=" and the closing
    // parenthesis.
    eq = static_cast<const char *>(memchr(text, '=', textl));
    close = static_cast<const char *>(memrchr(text, ')', textl));
  }
  if (eq != nullptr && close != nullptr && close > eq) {
    const uint32_t len = static_cast<uint32_t>(close - eq - 1);
    const uint32_t n = room == 0 ? 0 : len < room ? len : room - 1;
    memcpy(out, eq + 1, n);
    if (room != 0) out[n] = '\0';
    *outl = static_cast<int32_t>(n);
  } else {
    const uint32_t len = static_cast<uint32_t>(descl) < room ? static_cast<uint32_t>(descl) : room;
    memcpy(out, desc, len);
    *outl = static_cast<int32_t>(len);
  }
  nlnvdeb(root);
  return 0;
}

extern "C" int32_t kwfnsis(const char *conn, int32_t connl, const kwfnii *info, kwfnrec *rec) {
  rec->kwfnrw1 = info->kwfniiw1;
  rec->kwfnrw2 = info->kwfniiw2;
  rec->kwfnrw3 = info->kwfniiw3;
  rec->kwfnrtxl = info->kwfniitxl;
  if (info->kwfniitxl == 0) return 0;
  const uint32_t txl = info->kwfniitxl < KWFN_TEXT ? info->kwfniitxl : KWFN_TEXT;
  memcpy(rec->kwfnrtxt, info->kwfniitxt, txl);
  rec->kwfnrtxl = txl;
  const uint32_t csl =
      conn == nullptr || connl <= 0 ? 0 : connl < static_cast<int32_t>(KWFN_TEXT) ? static_cast<uint32_t>(connl) : KWFN_TEXT;
  if (csl != 0) memcpy(rec->kwfnrcs, conn, csl);
  rec->kwfnrcsl = csl;
  return 0;
}
