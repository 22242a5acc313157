// Distinguished names: X.509 names read attribute by attribute, built
// attribute by attribute and encoded.
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/toolkit/kit/kit_internal.h"

namespace {

// The string types a name's value may carry.
bool nzk_string_tag(uint32_t tag) {
  // nzk_name_add_ava turns away a tag outside this set before libcrypto is asked to build the
  // entry.
  switch (tag) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_UNIVERSALSTRING:
    case V_ASN1_BMPSTRING:
      return true;
    default:
      return false;
  }
}

// An object identifier from its content bytes (the DER with its tag and
// length put back, decoded and so checked).
ASN1_OBJECT *nzk_object(const uint8_t *content, uint32_t len) {
  // The longest length form written below has two length bytes, which sets the 0xFFFF limit and
  // lets head do with four bytes.
  if (content == nullptr || len == 0 || len > 0xFFFF) return nullptr;
  uint8_t head[4];
  uint32_t headlen = 0;
  head[headlen++] = V_ASN1_OBJECT;
  // DER demands the shortest length form. The three bytes 55 04 03 become 06 03 55 04 03, while
  // 200 bytes of content start with 06 81 C8 and 300 with 06 82 01 2C.
  if (len < 0x80) {
    head[headlen++] = static_cast<uint8_t>(len);
  } else if (len < 0x100) {
    head[headlen++] = 0x81;
    head[headlen++] = static_cast<uint8_t>(len);
  } else {
    head[headlen++] = 0x82;
    head[headlen++] = static_cast<uint8_t>(len >> 8);
    head[headlen++] = static_cast<uint8_t>(len);
  }
  auto *der = static_cast<uint8_t *>(slalloc(headlen + len));
  if (der == nullptr) return nullptr;
  memcpy(der, head, headlen);
  memcpy(der + headlen, content, len);
  const unsigned char *p = der;
  ASN1_OBJECT *obj = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(headlen + len));
  // The decoder has to consume the whole block; an object that ends early is dropped and reported
  // as null.
  if (obj != nullptr && p != der + headlen + len) {
    ASN1_OBJECT_free(obj);
    obj = nullptr;
  }
  free(der);
  return obj;
}

}  // namespace

void nzk_name_view(nzkname *view, X509_NAME *name) {
  // Whatever the view pointed to before is not freed, since a view never owns its name.
  view->name = name;
  view->owned = 0;
}

extern "C" {

int32_t nzk_name_create(nzkname **out) {
  if (out == nullptr) return NZK_E_ARGUMENT;
  *out = nullptr;
  auto *n = static_cast<nzkname *>(slalloc(sizeof(nzkname)));
  if (n == nullptr) return NZK_E_MEMORY;
  n->name = X509_NAME_new();
  n->owned = 1;
  // The wrapper is released here because the caller's pointer is still null and could not be used
  // to free it.
  if (n->name == nullptr) {
    free(n);
    return nzk_fail(NZK_E_MEMORY);
  }
  *out = n;
  return NZK_OK;
}

void nzk_name_destroy(nzkname **name) {
  if (name == nullptr || *name == nullptr) return;
  // A certificate's own names go with the certificate.
  if ((*name)->owned) {
    // Only an owned name is a heap block of its own. A view is a member of its nzkcert, so freeing
    // it would hand free() a pointer into the middle of another object.
    X509_NAME_free((*name)->name);
    free(*name);
  }
  *name = nullptr;
}

int32_t nzk_name_count(const nzkname *name, uint32_t *count) {
  if (name == nullptr || name->name == nullptr || count == nullptr) return NZK_E_ARGUMENT;
  const int n = X509_NAME_entry_count(name->name);
  *count = n > 0 ? static_cast<uint32_t>(n) : 0;
  return NZK_OK;
}

int32_t nzk_name_ava(const nzkname *name, uint32_t index, nzkava *out) {
  if (name == nullptr || name->name == nullptr || out == nullptr) return NZK_E_ARGUMENT;
  const int n = X509_NAME_entry_count(name->name);
  // The sign is tested before the cast, as a negative count would turn into a huge unsigned one
  // and let a bad index through.
  if (n <= 0 || index >= static_cast<uint32_t>(n)) return NZK_E_ARGUMENT;
  // X509_NAME keeps its attributes in one flat sequence, each with the number of its set. Entries
  // in sets 0, 1, 1, 2 therefore come out with flags 1, 1, 0, 1.
  const int i = static_cast<int>(index);
  const X509_NAME_ENTRY *e = X509_NAME_get_entry(name->name, i);
  const ASN1_OBJECT *obj = X509_NAME_ENTRY_get_object(e);
  const ASN1_STRING *value = X509_NAME_ENTRY_get_data(e);
  if (obj == nullptr || value == nullptr) return nzk_fail(NZK_E_DATA);
  const size_t typelen = OBJ_length(obj);
  const int valuelen = ASN1_STRING_length(value);
  if (typelen == 0 || typelen > UINT32_MAX || valuelen < 0) return nzk_fail(NZK_E_DATA);
  // Type and value are pointers into the name, not copies, so they last only while the name lives
  // and is not changed. The type is the identifier's content bytes without tag and length, the
  // form nzk_name_add_ava takes.
  out->type_nzkava = OBJ_get0_data(obj);
  out->typelen_nzkava = static_cast<uint32_t>(typelen);
  out->tag_nzkava = static_cast<uint32_t>(ASN1_STRING_type(value));
  out->value_nzkava = ASN1_STRING_get0_data(value);
  out->valuelen_nzkava = static_cast<uint32_t>(valuelen);
  // An attribute starts a new relative name unless it shares the set of
  // the one before.
  out->flag_nzkava =
      i == 0 || X509_NAME_ENTRY_set(e) != X509_NAME_ENTRY_set(X509_NAME_get_entry(name->name, i - 1))
          ? 1u
          : 0u;
  return NZK_OK;
}

int32_t nzk_name_add_ava(nzkname *name, const uint8_t *type, uint32_t typelen, uint32_t tag,
                         const uint8_t *value, uint32_t valuelen, uint32_t flag) {
  // Views are refused here because a change would alter the name inside somebody else's
  // certificate.
  if (name == nullptr || name->name == nullptr || !name->owned || !nzk_string_tag(tag) ||
      (value == nullptr && valuelen != 0) || valuelen > INT32_MAX)
    return NZK_E_ARGUMENT;
  ASN1_OBJECT *obj = nzk_object(type, typelen);
  if (obj == nullptr) return nzk_fail(NZK_E_ARGUMENT);
  // An empty value may come with a null pointer; this gives libcrypto a real address to go with
  // the zero length.
  static const unsigned char kEmpty[1] = {0};
  // set 0 opens a new relative name at the end; -1 joins the last one.
  const int ok = X509_NAME_add_entry_by_OBJ(name->name, obj, static_cast<int>(tag),
                                            valuelen != 0 ? value : kEmpty,
                                            static_cast<int>(valuelen), -1, flag != 0 ? 0 : -1);
  // The new entry holds its own copy of the identifier, so this one is freed on success and
  // failure alike.
  ASN1_OBJECT_free(obj);
  return ok == 1 ? NZK_OK : nzk_fail(NZK_E_MEMORY);
}

int32_t nzk_name_der(const nzkname *name, uint8_t *out, uint32_t room, uint32_t *len) {
  if (name == nullptr || name->name == nullptr || len == nullptr) return NZK_E_ARGUMENT;
  // As with the key encoders, a null out asks for the length alone, and the length is also stored
  // when room turns out too small.
  const int n = i2d_X509_NAME(name->name, nullptr);
  if (n <= 0) return nzk_fail(NZK_E_DATA);
  *len = static_cast<uint32_t>(n);
  if (out == nullptr) return NZK_OK;
  if (room < *len) return NZK_E_OUTPUT;
  unsigned char *p = out;
  // The encoder advances p, so out keeps pointing at the start, and a second length that differs
  // from the first is an error.
  return i2d_X509_NAME(name->name, &p) == n ? NZK_OK : nzk_fail(NZK_E_DATA);
}

}  // extern "C"
