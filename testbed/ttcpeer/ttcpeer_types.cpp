// The server side of a describe by name of a type (119 with object type
// 6): the reply is the type's root alone, a node of kind 6 whose type
// record holds the REF of the type's descriptor. The client reads the
// type's attributes and methods from its object cache through that REF.
#include <string.h>

#include "ttcpeer/ttcpeer.h"

namespace {

template <typename T>
T *block(ttcpeer_describe *d, size_t n = 1) {
  d->blocks.emplace_back(sizeof(T) * n, 0);
  return reinterpret_cast<T *>(d->blocks.back().data());
}

}  // namespace

int32_t ttcpeer_describe_type(dsydef *r, ttcpeer_describe *d) {
  // The record's REF length is one byte.
  if (d->type_ref.empty() || d->type_ref.size() > 255) return 4043;
  d->blocks.clear();
  kpcds *root = block<kpcds>(d);
  root->header_kpcds = block<kpcdsh>(d);
  root->headerl_kpcds = 1;
  root->header_kpcds->type_kpcdsh = 6;
  kpcdsty *ty = block<kpcdsty>(d);
  root->type_kpcds = ty;
  root->typel_kpcds = 1;
  ty->objid_kpcdsty = 4712;
  ty->ref_kpcdsty = block<uint8_t>(d, d->type_ref.size());
  memcpy(ty->ref_kpcdsty, d->type_ref.data(), d->type_ref.size());
  ty->refl_kpcdsty = static_cast<uint8_t>(d->type_ref.size());
  r->dsybfp = root;
  if (r->dsybfl != nullptr) *r->dsybfl = 1;
  return 0;
}
