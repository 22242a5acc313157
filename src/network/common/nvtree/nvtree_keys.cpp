// Key tables: how the transport adapters turn the elements of an address
// binding into fields and fields back into elements. An entry lists the
// aliases of one field separated by ':' ("ARGS:ARGUMENTS:ARG").
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "core/utils/small_utils.h"
#include "network/common/nvtree/nvtree_internal.h"

extern "C" int nlnvkey(const char* entry, const char* name, uint32_t length) {
  for (;;) {
    size_t alias = 0;
    while (entry[alias] != '\0' && entry[alias] != ':') ++alias;
    if (alias == length && lcmlcomp(entry, name, length) == 0) return 1;
    if (entry[alias] == '\0') return 0;
    entry += alias + 1;
  }
}

namespace {

// The first entry of keys that name matches, or -1.
ptrdiff_t nlnvkfind(const char* const* keys, const nlnvb* element) {
  if (keys == nullptr) return -1;
  for (ptrdiff_t i = 0; keys[i] != nullptr; ++i) {
    if (nlnvkey(keys[i], element->nlnvbnme.nlnvstname, element->nlnvbnme.nlnvstsize)) return i;
  }
  return -1;
}

// The visible elements of node in order: an atom is its own only element.
nlnvb* nlnvfirst(nlnvb* node) {
  return (node->nlnvbflg & NLNVBFATOM) ? node : node->nlnvb_u.nlnvbbndp;
}
nlnvb* nlnvnext(const nlnvb* node, const nlnvb* element) {
  return element == node ? nullptr : element->nlnvblstp;
}

}  // namespace

extern "C" uint32_t nlnvlet(nlnvb* node, const char* const* keys, const char** values,
                            uint32_t* lengths) {
  if (keys == nullptr || values == nullptr || lengths == nullptr) return NLNVE_BADARG;
  for (size_t i = 0; keys[i] != nullptr; ++i) {
    values[i] = nullptr;
    lengths[i] = 0;
  }
  uint32_t count;
  const uint32_t rc = nlnvnnv(node, &count);
  if (rc != 0) return rc;
  for (nlnvb* e = nlnvfirst(node); e != nullptr; e = nlnvnext(node, e)) {
    if ((e->nlnvbflg & NLNVBFHIDDEN) != 0 || (e->nlnvbflg & NLNVBFATOM) == 0) continue;
    const ptrdiff_t i = nlnvkfind(keys, e);
    if (i < 0) continue;
    // A quoted value is handed out without its single quotes.
    const char* text = e->nlnvb_u.nlnvbatom.nlnvstname;
    uint32_t len = e->nlnvb_u.nlnvbatom.nlnvstsize;
    if (len > 0 && text[0] == '\'') {
      ++text;
      --len;
      if (len > 0 && text[len - 1] == '\'') --len;
    }
    values[i] = text;
    lengths[i] = len;
  }
  return 0;
}

extern "C" uint32_t nlnvcet(nlnvb* node, const char* const* keys1, const char* const* keys2,
                            char* buffer, uint32_t size, uint32_t* length) {
  if (keys1 == nullptr || buffer == nullptr || length == nullptr) return NLNVE_BADARG;
  *length = 0;
  uint32_t count;
  const uint32_t rc = nlnvnnv(node, &count);
  if (rc != 0) return rc;
  // Every element is tested: an unknown parameter anywhere in an address
  // is reported, not only in its last element.
  for (nlnvb* e = nlnvfirst(node); e != nullptr; e = nlnvnext(node, e)) {
    if ((e->nlnvbflg & NLNVBFHIDDEN) != 0) continue;
    if (nlnvkfind(keys1, e) >= 0 || nlnvkfind(keys2, e) >= 0) continue;
    const uint32_t n = e->nlnvbnme.nlnvstsize;
    if (n <= size) {
      memcpy(buffer, e->nlnvbnme.nlnvstname, n);
      buffer[n] = '\0';
      *length = n;
    } else {
      buffer[0] = '\0';
    }
    return NLNVE_UNKNOWNKEY;
  }
  return 0;
}

extern "C" uint32_t nlnviet(nlnvb* node, const char* const* keys, const char* const* values,
                            const uint32_t* lengths) {
  if (keys == nullptr || values == nullptr || lengths == nullptr) return NLNVE_BADARG;
  if (!nlnvvalid(node)) return NLNVE_INVALID;
  for (size_t i = 0; keys[i] != nullptr; ++i) {
    if (lengths[i] == 0) continue;
    if (values[i] == nullptr) return NLNVE_BADARG;
    const char* alias = keys[i];
    if (alias[0] == '/') ++alias;
    size_t alen = 0;
    while (alias[alen] != '\0' && alias[alen] != ':') ++alen;
    const size_t size = alen + lengths[i] + 3;
    if (size > UINT32_MAX) return NLNVE_NOMEM;
    auto* text = static_cast<char*>(slalloc(size));
    if (text == nullptr) return NLNVE_NOMEM;
    text[0] = '(';
    memcpy(text + 1, alias, alen);
    text[alen + 1] = '=';
    memcpy(text + alen + 2, values[i], lengths[i]);
    text[size - 1] = ')';
    nlnvb* item;
    nlnvse se;
    uint32_t rc = nlnvcrb(text, static_cast<uint32_t>(size), &item, &se);
    free(text);
    if (rc == 0) {
      rc = nlnvibb(item, node);
      if (rc != 0) nlnvkil(item, 0);
    }
    if (rc != 0) return rc;
  }
  return 0;
}
