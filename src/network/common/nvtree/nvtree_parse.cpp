// Parsing name-value text into a tree. The parser descends once per level
// of nesting, so it refuses texts that nest deeper than NLNV_MAX_DEPTH
// before the stack can run out; the elements of one list are read in a
// loop, however many there are.
#include <stdlib.h>

#include "network/common/nvtree/nvtree_internal.h"

namespace {

// The text being parsed and where the parser stands in it.
struct nlnvps {
  const char* text;
  uint32_t length;
  uint32_t pos;
  nlnvse* se;
};

// Records the detail of a failure and where it happened.
uint32_t nlnvpfail(nlnvps* ps, uint32_t code) {
  ps->se->nlnvsecode = static_cast<int32_t>(code);
  ps->se->nlnvseposn = ps->pos;
  return code;
}

uint32_t nlnvpbi(nlnvps* ps, nlnvb* node, uint32_t depth);

// Reads a list's elements into node: "(" begins each element; the ")" that
// ends the list is left for the owner.
uint32_t nlnvpbl(nlnvps* ps, nlnvb* node, uint32_t depth) {
  nlnvb* last = nullptr;
  for (;;) {
    nlnvb* element = nlnvmal();
    if (element == nullptr) return NLNVE_NOMEM;
    element->nlnvbmagic = NLNVBMAGIC;
    // Linked before it is read, so that a failure destroys it with the tree.
    if (last == nullptr) {
      element->nlnvbflg = NLNVBFFIRST;
      element->nlnvbparp = node;
      node->nlnvb_u.nlnvbbndp = element;
    } else {
      element->nlnvbparp = last;
      last->nlnvblstp = element;
    }
    last = element;
    const uint32_t rc = nlnvpbi(ps, element, depth + 1);
    if (rc != 0) return rc;
    if (!nlnvskip(ps->text, ps->length, &ps->pos)) return nlnvpfail(ps, NLNVE_EOT);
    if (ps->text[ps->pos] == ')') return 0;
  }
}

// Reads the value after "=": a list when it begins with "(", else an atom.
uint32_t nlnvpva(nlnvps* ps, nlnvb* node, uint32_t depth) {
  if (!nlnvskip(ps->text, ps->length, &ps->pos)) return nlnvpfail(ps, NLNVE_EOT);
  if (ps->text[ps->pos] == '(') return nlnvpbl(ps, node, depth);
  nlnvgs found;
  uint32_t rc = nlnvgst(ps->text, ps->length, &ps->pos, NLNVGST_ATOM, &found);
  if (rc != 0) return nlnvpfail(ps, rc);
  rc = nlnvgsc(ps->text, &found, &node->nlnvb_u.nlnvbatom);
  if (rc != 0) return rc;
  node->nlnvbflg |= NLNVBFATOM;
  return 0;
}

// Reads one binding "(" name "=" value ")" into node, at the given level.
uint32_t nlnvpbi(nlnvps* ps, nlnvb* node, uint32_t depth) {
  if (!nlnvskip(ps->text, ps->length, &ps->pos) || ps->text[ps->pos] != '(') {
    return nlnvpfail(ps, NLNVE_LPAREN);
  }
  // One level too deep: the binding above had to end here, so this is the
  // syntax failure of a missing ")".
  if (depth > NLNV_MAX_DEPTH) return nlnvpfail(ps, NLNVE_RPAREN);
  ++ps->pos;
  nlnvgs found;
  uint32_t rc = nlnvgst(ps->text, ps->length, &ps->pos, NLNVGST_NAME, &found);
  if (rc != 0) return nlnvpfail(ps, rc);
  rc = nlnvgsc(ps->text, &found, &node->nlnvbnme);
  if (rc != 0) return rc;
  if (!nlnvskip(ps->text, ps->length, &ps->pos) || ps->text[ps->pos] != '=') {
    return nlnvpfail(ps, NLNVE_EQUALS);
  }
  ++ps->pos;
  rc = nlnvpva(ps, node, depth);
  if (rc != 0) return rc;
  if (!nlnvskip(ps->text, ps->length, &ps->pos) || ps->text[ps->pos] != ')') {
    return nlnvpfail(ps, NLNVE_RPAREN);
  }
  ++ps->pos;
  return 0;
}

// Reads the root binding; only blanks, or a NUL and whatever follows it,
// may come after it.
uint32_t nlnvpds(nlnvps* ps, nlnvb* root) {
  const uint32_t rc = nlnvpbi(ps, root, 1);
  if (rc != 0) return rc;
  if (nlnvskip(ps->text, ps->length, &ps->pos) && ps->text[ps->pos] != '\0') {
    return nlnvpfail(ps, NLNVE_LEFTOVER);
  }
  return 0;
}

}  // namespace

extern "C" uint32_t nlnvcrb(const char* text, uint32_t length, nlnvb** root, nlnvse* se) {
  if (text == nullptr || length == 0 || root == nullptr || se == nullptr) return NLNVE_BADARG;
  se->nlnvsecode = 0;
  se->nlnvseposn = 0;
  *root = nullptr;
  nlnvb* node = nlnvmal();
  if (node == nullptr) return NLNVE_NOMEM;
  node->nlnvbmagic = NLNVBMAGIC;
  nlnvps ps{text, length, 0, se};
  const uint32_t rc = nlnvpds(&ps, node);
  if (rc != 0) {
    nlnvkil(node, 0);
    return rc >= NLNVE_EOT && rc <= NLNVE_SLASH ? NLNVE_PARSE : rc;
  }
  *root = node;
  return 0;
}
