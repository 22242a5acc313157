// Conversions between ADDRESS text and bound addresses. The common
// keywords are handled here; each adapter's b2a and a2b slots handle its
// own (HOST and PORT for TCP/IP, KEY for IPC ...).
#include <stdlib.h>
#include <strings.h>

#include "network/transport/framework/transport_internal.h"

namespace {

enum { kProtocol = 0, kDev = 1, kPartial = 3, kQueueSize = 4, kKeywords = 9 };

int fail(ntres *res, int32_t error) {
  ntresset(res, 0, error, 0);
  return -1;
}

// A decimal number from the digits at the start of a counted text,
// saturated at the largest unsigned 32-bit value.
uint32_t decimal(const char *text, uint32_t length) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    if (value > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(value);
}

nlnvb *address_node(nlnvb *tree) {
  for (const char *const *path = ntapp; *path != nullptr; ++path) {
    nlnvb *node = nullptr;
    nlnvse se;
    if (nlnvfbp(tree, *path, static_cast<uint32_t>(strlen(*path)), &node, &se) == 0) return node;
  }
  return nullptr;
}

// Whether a DEV name would not read back as one atom on its own (it starts
// with a parenthesis or a quote, holds a closing parenthesis, or has
// blanks at its ends). The tree drops double quotes when it reads them, so
// such a name needs single quotes, which the tree keeps.
bool needs_single_quotes(const char *name, uint32_t length) {
  if (length == 0) return false;
  const char first = name[0], last = name[length - 1];
  return first == '(' || first == '"' || first == ' ' || first == '\t' || last == ' ' || last == '\t' ||
         memchr(name, ')', length) != nullptr;
}

// Whether a DEV name prints as text that binds to it again: it holds no
// NUL, where its printed form would end, and when it needs single quotes
// it holds none itself.
bool printable_dev_name(const char *name, uint32_t length) {
  if (memchr(name, '\0', length) != nullptr) return false;
  return !needs_single_quotes(name, length) || memchr(name, '\'', length) == nullptr;
}

}  // namespace

extern "C" {

int ntacbnd2addr(nlstdgd *gd, const char *text, size_t length, ntaddr *addr, ntres *res) {
  ntres local;
  if (res == nullptr) res = &local;
  ntresclr(res);
  if (addr == nullptr || text == nullptr || length > UINT32_MAX) return fail(res, NTE_BADADDR);
  nlnvb *tree = nullptr;
  nlnvse se;
  uint32_t rc = nlnvcrb(text, static_cast<uint32_t>(length), &tree, &se);
  if (rc != 0) {
    // Only a tree that parsed whole is used; every other parse failure is
    // a bad address.
    nlnvdeb(tree);
    return fail(res, rc == NLNVE_NOMEM ? NTE_NOMEM : NTE_BADADDR);
  }
  nlnvb *node = address_node(tree);
  if (node == nullptr) {
    nlnvdeb(tree);
    return fail(res, NTE_BADADDR);
  }
  const char *values[kKeywords + 1];
  uint32_t lengths[kKeywords + 1];
  if (nlnvlet(node, ntapl, values, lengths) != 0) {
    nlnvdeb(tree);
    return fail(res, NTE_BADADDR);
  }
  if (lengths[kProtocol] == 0) {
    nlnvdeb(tree);
    return fail(res, NTE_NOADAPTER);
  }
  memset(addr, 0, sizeof *addr);
  ntpa *adapter = nullptr;
  ntpafind(gd, values[kProtocol], lengths[kProtocol], &adapter);
  if (adapter == nullptr) {
    nttrc(gd, NTFN_ACBND, NLDT_LEVEL_ERR, "no adapter for protocol %.*s",
          static_cast<int>(lengths[kProtocol]), values[kProtocol]);
    nlnvdeb(tree);
    return fail(res, NTE_NOADAPTER);
  }
  addr->ntadddrv = adapter;
  addr->ntaddpro = adapter->ntpadsc;
  if (lengths[kDev] >= 1 && lengths[kDev] < NTADD_NAMESIZE) {
    // A name the address could not be printed back with (a double-quoted
    // one holding a single quote and a parenthesis, or one holding a NUL)
    // is refused here, where its writer learns of it, rather than when the
    // address is passed on.
    if (!printable_dev_name(values[kDev], lengths[kDev])) {
      nttrc(gd, NTFN_ACBND, NLDT_LEVEL_ERR, "DEV name %.*s cannot be printed back",
            static_cast<int>(lengths[kDev]), values[kDev]);
      nlnvdeb(tree);
      return fail(res, NTE_BADADDR);
    }
    memcpy(addr->ntaddnam, values[kDev], lengths[kDev]);
    addr->ntaddnml = lengths[kDev];
  }
  if (lengths[kQueueSize] != 0) addr->ntaddqsz = decimal(values[kQueueSize], lengths[kQueueSize]);
  if (lengths[kPartial] >= 3 && strncasecmp(values[kPartial], "yes", 3) == 0)
    addr->ntaddflg |= NTADD_PARTIAL;
  int b2a = adapter->ntpavec.ntvecb2af(gd, node, addr, res);
  nlnvdeb(tree);
  if (b2a != 0 && res->ntresnt[0] == 0) res->ntresnt[0] = NTE_BADADDR;
  return res->ntresnt[0] != 0 ? -1 : 0;
}

int ntacaddr2bnd(nlstdgd *gd, const ntaddr *addr, char *buffer, size_t *length, ntres *res) {
  ntres local;
  if (res == nullptr) res = &local;
  ntresclr(res);
  if (addr == nullptr || addr->ntadddrv == nullptr) return fail(res, NTE_BADADDR);
  if (buffer == nullptr || length == nullptr) return fail(res, NTE_BUFSIZE);
  static const char kTemplate[] = "(ADDRESS=(NTAC_TEMP=))";
  nlnvb *tree = nullptr;
  nlnvse se;
  if (nlnvcrb(kTemplate, sizeof kTemplate - 1, &tree, &se) != 0) {
    nlnvdeb(tree);
    return fail(res, NTE_NOMEM);
  }
  char item[NTADD_NAMESIZE + 16];
  int n = snprintf(item, sizeof item, "(PROTOCOL=%s)", addr->ntadddrv->ntpades);
  bool ok = n > 0 && static_cast<size_t>(n) < sizeof item &&
            nlnvibp(tree, "ADDRESS", 7, item, static_cast<uint32_t>(n), &se) == 0;
  if (ok && addr->ntaddnml != 0) {
    uint32_t nml = addr->ntaddnml < NTADD_NAMESIZE ? addr->ntaddnml : NTADD_NAMESIZE - 1;
    // A name that would not read back as one atom goes in single quotes,
    // which the tree keeps and the keyword reader takes off again: the
    // text then binds to this name. (One that also holds a single quote,
    // or a NUL, was refused when bound; made by hand, it goes in double
    // quotes.)
    const bool single = needs_single_quotes(addr->ntaddnam, nml) &&
                        printable_dev_name(addr->ntaddnam, nml);
    const char quote = single ? '\'' : '"';
    n = snprintf(item, sizeof item, "(DEV=%c%.*s%c)", quote, static_cast<int>(nml), addr->ntaddnam,
                 quote);
    ok = n > 0 && static_cast<size_t>(n) < sizeof item &&
         nlnvibp(tree, "ADDRESS", 7, item, static_cast<uint32_t>(n), &se) == 0;
  }
  if (!ok) {
    nlnvdeb(tree);
    return fail(res, NTE_NOMEM);
  }
  int rc = addr->ntadddrv->ntpavec.ntveca2bf(gd, tree, const_cast<ntaddr *>(addr), res);
  if (rc == 0 && res->ntresnt[0] == 0) {
    nlnvdbp(tree, "ADDRESS/NTAC_TEMP", 17, &se);
    uint32_t size = *length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(*length);
    uint32_t printed = 0;
    if (nlnvcrs(tree, buffer, size, &printed) != 0) {
      rc = fail(res, NTE_BUFSIZE);
    } else {
      *length = printed;
    }
  } else {
    if (res->ntresnt[0] == 0) res->ntresnt[0] = NTE_BADADDR;
    rc = -1;
  }
  nlnvdeb(tree);
  return rc;
}

}  // extern "C"
