// Printing a binding back to name-value text, sizing that text, and
// copying a binding by printing and parsing it back. The text is
// "(" name "=" atom ")" or "(" name "=" elements ")", names and atoms byte
// for byte as stored, hidden elements left out. The length is known before
// a byte is written, so a buffer that is too small is left untouched.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/nvtree/nvtree_internal.h"

namespace {

// Appends n bytes at *at, never past end.
void nlnvput(char* buffer, size_t size, size_t* at, const char* bytes, size_t n) {
  if (*at > size || n > size - *at) n = *at < size ? size - *at : 0;
  if (n != 0) memcpy(buffer + *at, bytes, n);
  *at += n;
}

void nlnvwr(const nlnvb* node, char* buffer, size_t size, size_t* at) {
  nlnvput(buffer, size, at, "(", 1);
  nlnvput(buffer, size, at, node->nlnvbnme.nlnvstname, node->nlnvbnme.nlnvstsize);
  nlnvput(buffer, size, at, "=", 1);
  if (node->nlnvbflg & NLNVBFATOM) {
    nlnvput(buffer, size, at, node->nlnvb_u.nlnvbatom.nlnvstname,
            node->nlnvb_u.nlnvbatom.nlnvstsize);
  } else {
    for (const nlnvb* e = node->nlnvb_u.nlnvbbndp; e != nullptr; e = e->nlnvblstp) {
      if ((e->nlnvbflg & NLNVBFHIDDEN) == 0) nlnvwr(e, buffer, size, at);
    }
  }
  nlnvput(buffer, size, at, ")", 1);
}

}  // namespace

extern "C" size_t nlnvsz1(const nlnvb* node) {
  size_t total = static_cast<size_t>(node->nlnvbnme.nlnvstsize) + 2;
  if (node->nlnvbflg & NLNVBFATOM) return total + node->nlnvb_u.nlnvbatom.nlnvstsize + 1;
  for (const nlnvb* e = node->nlnvb_u.nlnvbbndp; e != nullptr; e = e->nlnvblstp) {
    if ((e->nlnvbflg & NLNVBFHIDDEN) == 0) total += nlnvsz1(e);
  }
  return total + 1;
}

extern "C" size_t nlnvrec(const nlnvb* node, char* buffer, size_t size) {
  size_t at = 0;
  nlnvwr(node, buffer, size, &at);
  return at;
}

extern "C" uint32_t nlnvszs(nlnvb* node, uint32_t* length) {
  if (length == nullptr) return NLNVE_BADARG;
  *length = 0;
  if (!nlnvvalid(node)) return NLNVE_INVALID;
  const size_t size = nlnvsz1(node);
  // Lengths cross the interface in 32 bits; no buffer could hold more.
  if (size >= UINT32_MAX) return NLNVE_SMALL;
  *length = static_cast<uint32_t>(size);
  return 0;
}

extern "C" uint32_t nlnvcrs(nlnvb* node, char* buffer, uint32_t size, uint32_t* length) {
  if (buffer == nullptr || size == 0 || length == nullptr) return NLNVE_BADARG;
  *length = 0;
  if (!nlnvvalid(node)) return NLNVE_INVALID;
  const size_t need = nlnvsz1(node);
  if (need > size) return NLNVE_SMALL;
  const size_t written = nlnvrec(node, buffer, need);
  if (written < size) buffer[written] = '\0';
  *length = static_cast<uint32_t>(written);
  return 0;
}

extern "C" uint32_t nlnvcpb(nlnvb* node, nlnvb** copy) {
  if (copy == nullptr) return NLNVE_BADARG;
  *copy = nullptr;
  if (!nlnvvalid(node)) return NLNVE_INVALID;
  const size_t size = nlnvsz1(node);
  if (size >= UINT32_MAX) return NLNVE_NOMEM;
  auto* text = static_cast<char*>(slalloc(size + 1));
  if (text == nullptr) return NLNVE_NOMEM;
  const size_t written = nlnvrec(node, text, size);
  text[written] = '\0';
  nlnvse se;
  const uint32_t rc = nlnvcrb(text, static_cast<uint32_t>(written), copy, &se);
  free(text);
  return rc == NLNVE_PARSE ? NLNVE_BADCOPY : rc;
}
