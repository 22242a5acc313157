// Fuzz target: completing a resolved connect descriptor (niqnam_complete,
// niqnamcd) and the automatic IPC rewrite (niqnam_auto_ipc). Input: one
// byte of options (bit 0: rewrite first), then the descriptor text as a
// names file or a user could give it. Checked properties:
//  - either the front end answers an error, or the result prints into the
//    output buffer and parses again. The trees make no such promise for
//    every text they read: double quotes are lost on printing, so a
//    quoted atom such as ")" prints as text that does not parse, and a
//    copy of such a tree fails with NLNVE_BADCOPY; one holding a NUL
//    prints as text that ends there, and the copy is another tree.
//    Inputs whose tree the copy refuses, or does not print as the tree
//    does, are skipped;
//  - a completed single description has DESCRIPTION/CONNECT_DATA/CID;
//  - every ADDRESS binding of an input without a CID is still there (the
//    completion replaces a CID with whatever it held). Bindings are counted
//    in the trees, not as text: an atom runs to its ")", so a value such
//    as "x(ADDRESS=y" is text that prints like an address and is no
//    binding, and the completion rightly drops it with a plain
//    CONNECT_DATA value.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "network/common/nvtree/nvtree.h"
#include "network/interface/frontend/frontend_internal.h"

namespace {

// Number of bindings named ADDRESS (ignoring case) in the tree, at any depth.
size_t count_addresses(const nlnvb *node) {
  size_t n = 0;
  for (; node != nullptr; node = node->nlnvblstp) {
    if ((node->nlnvbflg & NLNVBFHIDDEN) != 0) continue;
    if (node->nlnvbnme.nlnvstsize == 7 && strncasecmp(node->nlnvbnme.nlnvstname, "ADDRESS", 7) == 0)
      ++n;
    if ((node->nlnvbflg & NLNVBFATOM) == 0) n += count_addresses(node->nlnvb_u.nlnvbbndp);
  }
  return n;
}

bool has_cid(const char *text, size_t len) {
  for (size_t i = 0; i + 3 <= len; ++i)
    if (strncasecmp(text + i, "CID", 3) == 0) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  const bool rewrite = (data[0] & 1) != 0;
  const char *text = reinterpret_cast<const char *>(data + 1);
  const uint32_t len = static_cast<uint32_t>(size - 1);
  nlnvb *tree = nullptr;
  nlnvse se{};
  if (nlnvcrb(text, len, &tree, &se) != 0) return 0;

  static char before[1 << 15];
  uint32_t blen = 0;
  if (nlnvcrs(tree, before, sizeof before, &blen) != 0) blen = 0;
  nlnvb *copy = nullptr;
  const uint32_t copied = nlnvcpb(tree, &copy);
  static char copy_text[sizeof before];
  uint32_t clen = 0;
  const bool same = copied == 0 && blen != 0 &&
                    nlnvcrs(copy, copy_text, sizeof copy_text, &clen) == 0 && clen == blen &&
                    memcmp(copy_text, before, blen) == 0;
  nlnvdeb(copy);
  if (copied == NLNVE_BADCOPY || (copied == 0 && blen != 0 && !same)) {
    nlnvdeb(tree);
    return 0;
  }
  const size_t addresses = count_addresses(tree);

  int32_t rc = 0;
  if (rewrite) rc = niqnam_auto_ipc(&tree, "svc", 3);
  if (rc == 0) {
    uint32_t nv = niqnam_complete(nullptr, &tree);
    rc = nv == 0 ? 0 : nif_map_nv(nv, 0);
  }
  if (rc == 0) {
    static char out[1 << 16];
    uint32_t olen = 0;
    if (nlnvcrs(tree, out, sizeof out, &olen) != 0) abort();
    nlnvb *again = nullptr;
    if (nlnvcrb(out, olen, &again, &se) != 0) abort();
    if (nif_named(again, "DESCRIPTION")) {
      nlnvb *cid = nullptr;
      if (nlnvfbp(again, "DESCRIPTION/CONNECT_DATA/CID", 28, &cid, &se) != 0) abort();
    }
    // Every address that was there is still there (the rewrite adds one
    // IPC address per rewritten description).
    if (blen != 0 && !has_cid(before, blen) && count_addresses(again) < addresses) abort();
    nlnvdeb(again);
  } else if (rc != NIF_NONAME && rc != NIF_SYNTAX && rc != NIF_TOOLONG && rc != NIF_NOMEM &&
             rc != 1) {
    abort();
  }
  nlnvdeb(tree);
  return 0;
}
