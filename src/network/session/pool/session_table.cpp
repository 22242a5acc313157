// Sessions of a shared transport by identifier. The identifiers are the
// unique identifiers of the network library, so their hash and equality
// are the library's own.
#include "network/common/hash/hash_table.h"
#include "network/common/utils/network_utils.h"
#include "network/session/pool/session_table.h"

extern "C" uint32_t nsctxkey(const void *key, size_t) { return nluihkey(key, NLUID_SIZE); }

extern "C" int nsctxeql(const void *key1, size_t, const void *key2, size_t) {
  return nluiheql(key1, NLUID_SIZE, key2, NLUID_SIZE);
}

extern "C" int32_t nssesent(nsntx *ntx, nsctx *ctx) {
  if (ntx->session_hash_table_nsntx == nullptr) {
    ntx->session_hash_table_nsntx = nlhthnew(nsctxkey, nsctxeql);
    if (ntx->session_hash_table_nsntx == nullptr) return NSE_NOMEM;
  }
  // The key is the context's own identifier, which lives as long as the
  // entry.
  if (nlhthput(ntx->session_hash_table_nsntx, ctx->session_identifier_nsctx, NLUID_SIZE, ctx) ==
      nullptr)
    return NSE_NOMEM;
  return 0;
}
