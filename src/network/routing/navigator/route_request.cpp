// Route requests: the request text "(REQ=(TYPE=n)...)" composed from the
// trees a request carries, the answer node taken from the navigator's
// reply, and the two requests the navigator side and tools make of it
// (the address of a connection manager, a partial address).
#include <stdio.h>
#include <string.h>

#include "network/routing/navigator/navigator_internal.h"

namespace {

// A text composed piece by piece into a fixed buffer; once a piece does
// not fit, the text is spoilt and stays so.
struct composer {
  char *buf;
  size_t size;
  size_t len;
  bool ok;
};

void add_text(composer *c, const char *text, size_t n) {
  if (!c->ok || n >= c->size - c->len) {
    c->ok = false;
    return;
  }
  memcpy(c->buf + c->len, text, n);
  c->len += n;
  c->buf[c->len] = '\0';
}

void add_tree(composer *c, nlnvb *tree) {
  if (!c->ok || tree == nullptr) return;
  uint32_t n = 0;
  const size_t room = c->size - c->len;
  if (nlnvcrs(tree, c->buf + c->len, static_cast<uint32_t>(room), &n) != 0 || n >= room) {
    c->ok = false;
    return;
  }
  c->len += n;
  c->buf[c->len] = '\0';
}

}  // namespace

extern "C" {

int32_t nrigrt(nlstdgd *gbl, nsgbu *sg, nsres *res, uint32_t type, nlnvb *communities,
               nlnvb *destinations, nlnvb *manager, nlnvb *community, nlnvb *failover,
               nlnvb **reply) {
  if (reply != nullptr) *reply = nullptr;
  nlu_trace_io(gbl, NRFN_GRT, 1);
  char text[NRI_TEXTMAX];
  composer c{text, sizeof text, 0, true};
  char head[32];
  const int hn = snprintf(head, sizeof head, "(REQ=(TYPE=%u)", type);
  add_text(&c, head, hn > 0 ? static_cast<size_t>(hn) : sizeof head);
  add_tree(&c, communities);
  add_tree(&c, destinations);
  add_tree(&c, community);
  add_tree(&c, manager);
  add_tree(&c, failover);
  add_text(&c, ")", 1);
  int32_t rc = NRIE_NVFAIL;
  nlnvb *tree = nullptr;
  if (!c.ok) {
    nttrc(gbl, NRFN_GRT, NLDT_LEVEL_ERR, "request of type %u does not fit %d bytes", type,
          NRI_TEXTMAX);
  } else {
    rc = nrignr(gbl, sg, type, text, c.len, &tree, res);
  }
  if (rc == 0) {
    nlnvb *answer = nri_find(tree, "DESCRIPTION/REPLY/M");
    nlnvb *first = nullptr;
    rc = NRIE_NVFAIL;
    if (nri_find(tree, "DESCRIPTION/REPLY") != nullptr &&
        nri_find(tree, "DESCRIPTION/REPLY/ERR") == nullptr && answer != nullptr &&
        nlnvisa(answer) != 0 && nlnvgin(answer, 1, &first) == 0 && nlnvcpb(first, reply) == 0)
      rc = 0;
    else
      nttrc(gbl, NRFN_GRT, NLDT_LEVEL_ERR, "navigator reply without an answer");
  }
  nri_free(&tree);
  nlu_trace_io(gbl, NRFN_GRT, 0);
  return rc;
}

int32_t nrguga(nlstdgd *gbl, nsgbu *sg, const char *name, nlnvb **tree) {
  if (tree != nullptr) *tree = nullptr;
  if (name == nullptr || tree == nullptr || name[0] == '\0') return -1;
  if (name[0] == '(') {
    *tree = nri_parse(name);
    return *tree != nullptr ? 0 : -1;
  }
  // The name must stay one atom: a name that would add elements to the
  // request is refused.
  char text[NRI_NAVADDR_MAX];
  const int n = snprintf(text, sizeof text, "(CMANAGER_NAME=%s)", name);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof text) return -1;
  nlnvb *request = nri_parse(text);
  const char *atom = nullptr;
  uint32_t alen = 0;
  if (request == nullptr || nlnvgta(request, &atom, &alen) != 0 || alen != strlen(name) ||
      memcmp(atom, name, alen) != 0) {
    nri_free(&request);
    return -1;
  }
  nlu_trace_io(gbl, NRFN_GUGA, 1);
  nsres res{};
  const int32_t rc = nrigrt(gbl, sg, &res, NRI_REQ_CMANAGER, nullptr, nullptr, request, nullptr,
                            nullptr, tree);
  nri_free(&request);
  nlu_trace_io(gbl, NRFN_GUGA, 0);
  return rc == 0 ? 0 : -1;
}

int32_t nrguea(nlstdgd *, nlnvb *list, char *buffer, size_t *length) {
  if (list == nullptr || buffer == nullptr || length == nullptr || *length == 0) return -1;
  composer c{buffer, *length, 0, true};
  static const char kHead[] = "(ADDRESS=(PARTIAL=YES)";
  add_text(&c, kHead, sizeof kHead - 1);
  uint32_t count = 0;
  if (nlnvisa(list) != 0 && nlnvnnv(list, &count) == 0) {
    for (uint32_t i = count; i >= 1; --i) {
      nlnvb *element = nullptr;
      if (nlnvgin(list, i, &element) != 0) return -1;
      add_tree(&c, element);
    }
  }
  add_text(&c, ")", 1);
  if (!c.ok) return -1;
  *length = c.len;
  return 0;
}

}  // extern "C"
