// Gateway information: the refuse data a connection manager sends when it
// cannot take a call, (DESCRIPTION=(GWAY=(ERROR=...)...)). Its error class
// decides whether the same manager is offered again, the next address is
// tried, the manager is marked failed, the call follows a redirect, or the
// connect ends.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "network/routing/navigator/navigator_internal.h"

namespace {

struct error_class {
  const char *text;
  int32_t code;
};

const error_class kClasses[] = {
    {"NOROUTE", NRIE_NOROUTE},     {"REDFAIL", NRIE_GW_REDIRECT}, {"NOCONN", NRIE_GW_NOCONN},
    {"NETWORK", NRIE_GW_NETWORK},  {"ACPTFAIL", NRIE_GW_ACCEPT},  {"SHUTDOWN", NRIE_GW_NETWORK},
};

bool positive_number(const char *text, uint32_t len) {
  if (len == 0) return false;
  bool nonzero = false;
  for (uint32_t i = 0; i < len; ++i) {
    if (!isdigit(static_cast<unsigned char>(text[i]))) return false;
    if (text[i] != '0') nonzero = true;
  }
  return nonzero;
}

// The routing error of an ERROR text; 0 for a positive number.
int32_t classify(const char *text, uint32_t len) {
  if (positive_number(text, len)) return 0;
  for (const error_class &c : kClasses)
    if (nri_same(text, len, c.text, strlen(c.text))) return c.code;
  return NRIE_GW_UNKNOWN;
}

// The four numbers of an ERROR_STACK text, each read after the separator
// before it; a missing number reads as 0.
void read_stack(const char *text, uint32_t len, int32_t out[4]) {
  char buf[128];
  const size_t n = len < sizeof buf - 1 ? len : sizeof buf - 1;
  memcpy(buf, text, n);
  buf[n] = '\0';
  const char *p = buf;
  for (int i = 0; i < 4; ++i) {
    while (*p != '\0' && !isdigit(static_cast<unsigned char>(*p)) && *p != '-') ++p;
    char *end = nullptr;
    const long v = *p != '\0' ? strtol(p, &end, 10) : 0;
    out[i] = v > INT32_MAX || v < INT32_MIN ? 0 : static_cast<int32_t>(v);
    if (end != nullptr && end != p) p = end;
    else if (*p != '\0') ++p;
  }
}

// Offers the manager just tried once more on the next selection.
void back_off(nricd *rec) {
  if (rec->nricdnpi > 0 && rec->nricdpii > 0) rec->nricdpii -= 1;
}

int32_t drop_address(nlnvb *skeleton, nsres *res) {
  nlnvb *address = nri_find(skeleton, "DESCRIPTION/ADDRESS");
  if (address == nullptr || nlnvdeb(address) != 0) return nri_fail(res, NRIE_NVFAIL);
  return NRI_RETRY;
}

// Remembers that the manager redirected away from the descriptor's
// community, unless that is known already.
int32_t note_redirect_away(nricd *rec, nlnvb *tree, nlnvb *gateway) {
  const char *community = nullptr, *manager = nullptr;
  uint32_t clen = 0, mlen = 0;
  if (nri_atom(tree, "DESCRIPTION/ADDRESS/COMMUNITY", &community, &clen) != 0) return 0;
  if (nri_atom(gateway, "DESCRIPTION/GWAY/CMANAGER_NAME", &manager, &mlen) != 0) return 0;
  nlnvb *entry = nri_parse("(FADR=(COMMUNITY=c)(CMANAGER_NAME=m))");
  char mine[NRI_TEXTMAX], known[NRI_TEXTMAX];
  uint32_t mine_len = 0, known_len = 0;
  int32_t rc = -1;
  if (entry != nullptr && nlnvuva(nri_child(entry, "COMMUNITY", 9), community, clen) == 0 &&
      nlnvuva(nri_child(entry, "CMANAGER_NAME", 13), manager, mlen) == 0 &&
      nlnvcrs(entry, mine, sizeof mine, &mine_len) == 0 &&
      nlnvcrs(rec->nricdpfc, known, sizeof known, &known_len) == 0) {
    nlnvb *list = nri_find(rec->nricdpfc, "FADRL");
    if (memmem(known, known_len, mine, mine_len) != nullptr)
      rc = 0;
    else if (list != nullptr && nri_put(list, entry) == 0)
      rc = 0;
  }
  nri_free(&entry);
  return rc;
}

// The position (from 0) among the preferred managers of the one named
// like the redirect's manager; -1 when none is.
int32_t preferred_position(nricd *rec) {
  const char *name = nullptr;
  uint32_t len = 0;
  uint32_t count = 0;
  if (nri_atom(rec->nricdred, "DESCRIPTION/ADDRESS/CMANAGER_NAME", &name, &len) != 0 ||
      rec->nricdpit == nullptr || nlnvisa(rec->nricdpit) == 0 ||
      nlnvnnv(rec->nricdpit, &count) != 0)
    return -1;
  for (uint32_t i = 1; i <= count; ++i) {
    nlnvb *address = nullptr;
    const char *m = nullptr;
    uint32_t mlen = 0;
    if (nlnvgin(rec->nricdpit, i, &address) == 0 &&
        nri_atom(address, "ADDRESS/CMANAGER_NAME", &m, &mlen) == 0 && mlen == len &&
        memcmp(m, name, len) == 0)
      return static_cast<int32_t>(i - 1);
  }
  return -1;
}

// ERROR 12234 with a RED element: follow the redirect, mark the manager,
// or fall back to the client's own communities.
int32_t follow_redirect(nlstdgd *gbl, nricd *rec, nlnvb *skeleton, nlnvb *tree, nlnvb *gateway,
                        nlnvb *red, nsres *res) {
  const char *text = nullptr;
  uint32_t len = 0;
  if (nlnvgta(red, &text, &len) != 0) {
    nlnvb *address = nri_child(red, "ADDRESS", 7);
    if (address == nullptr || nri_put(rec->nricdred, address) != 0)
      return nri_fail(res, NRIE_NVFAIL);
    const int32_t pos = preferred_position(rec);
    if (pos >= 0) rec->nricdpis = pos;
    if (note_redirect_away(rec, tree, gateway) != 0) return nri_fail(res, NRIE_NVFAIL);
    return drop_address(skeleton, res);
  }
  if (len > 4 || strncasecmp(text, "NONE", len) != 0) {
    back_off(rec);
    return nricfg(gbl, rec, skeleton, res);
  }
  nlnvb *dest = nri_find(gateway, "DESCRIPTION/GWAY/DCNME");
  if (dest == nullptr) return nri_fail(res, NRIE_NVFAIL);
  const int32_t r = nrigla(gbl, rec, tree, rec->nricdpad, dest, rec->nricdfal, res);
  if (r != NRI_FOUND) return nri_fail(res, NRIE_BADREPLY);
  return drop_address(skeleton, res);
}

}  // namespace

extern "C" {

void nri_keep_result(nricd *rec, const nsres *res, const char *manager, size_t len) {
  if (rec == nullptr || res == nullptr) return;
  const int32_t slot = rec->nricdrsp < 0 ? 0 : rec->nricdrsp;
  if (slot >= NRICD_RESULTS) return;
  rec->nricdres[slot] = *res;
  char *name = rec->nricdrin[slot];
  memset(name, 0, NRICD_NAMELEN);
  if (manager != nullptr) memcpy(name, manager, len < NRICD_NAMELEN - 1 ? len : NRICD_NAMELEN - 1);
  rec->nricdrsp = slot <= NRICD_RESULTS - 2 ? slot + 1 : slot;
}

int32_t nricpgi(nlstdgd *gbl, nricd *rec, nlnvb *skeleton, nlnvb *tree, nlnvb *gateway,
                nsres *res) {
  const char *text = nullptr;
  uint32_t len = 0;
  if (rec == nullptr || nri_atom(gateway, "DESCRIPTION/GWAY/ERROR", &text, &len) != 0)
    return nri_fail(res, NRIE_GWAYINFO);
  nlu_trace_io(gbl, NRFN_CPGI, 1);
  int32_t code = classify(text, len);
  nttrc(gbl, NRFN_CPGI, NLDT_LEVEL_USER, "connection manager error %.*s (%d)",
        static_cast<int>(len), text, code);
  int32_t r = -1;
  if (code == 0) {
    nri_fail(res, NRIE_GWAYINFO);
  } else {
    nsres kept{};
    kept.nsresop = res != nullptr ? res->nsresop : 0;
    kept.nsresnr = code;
    const char *stack = nullptr;
    uint32_t slen = 0;
    if (nri_atom(gateway, "DESCRIPTION/GWAY/ERROR_STACK", &stack, &slen) == 0) {
      int32_t numbers[4];
      read_stack(stack, slen, numbers);
      // A stack without a routing error must still end the connect with
      // one: the information is then unusable.
      code = kept.nsresnr = numbers[0] > 0 ? numbers[0] : NRIE_GWAYINFO;
      kept.nsresns = numbers[1];
      kept.nsresnt[0] = numbers[2];
      kept.nsresnt[1] = numbers[3];
    }
    const char *manager = nullptr;
    uint32_t mlen = 0;
    if (nri_atom(gateway, "DESCRIPTION/GWAY/CMANAGER_NAME", &manager, &mlen) != 0) mlen = 0;
    nri_keep_result(rec, &kept, manager, mlen);

    nlnvb *fadrl = nri_find(gateway, "DESCRIPTION/GWAY/FADRL");
    nlnvb *copy = nullptr;
    nlnvb *red = nri_find(gateway, "DESCRIPTION/GWAY/RED");
    if (fadrl == nullptr) {
      back_off(rec);
      r = nricfg(gbl, rec, skeleton, res);
    } else if (nlnvcpb(fadrl, &copy) != 0) {
      nri_fail(res, NRIE_NVFAIL);
    } else {
      nri_free(&rec->nricdfal);
      rec->nricdfal = copy;
      if (code == NRIE_GW_NETWORK) {
        // The manager is shutting down or lost its network for a moment:
        // the same one is offered again.
        r = drop_address(skeleton, res);
        back_off(rec);
      } else if (code == NRIE_GW_FIRST || code == NRIE_GW_NOCONN || code == NRIE_GW_ACCEPT ||
                 code == NRIE_GW_REDIRECT) {
        r = drop_address(skeleton, res);
      } else if (code == NRIE_GW_UNKNOWN && red != nullptr) {
        r = follow_redirect(gbl, rec, skeleton, tree, gateway, red, res);
      } else {
        nri_fail(res, code);
      }
    }
  }
  nlu_trace_io(gbl, NRFN_CPGI, 0);
  return r;
}

}  // extern "C"
