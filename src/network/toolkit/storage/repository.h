// The storage repository: the toolkit's one door to stored objects. A
// handle is opened for one object kind over one or more sources, each
// described by an access descriptor (a storage method and its data). For
// each source the repository picks the row of operations that implements
// the kind in that method, shares the method's open state between handles
// that name the same source (the method-context list of the data layer),
// and then stores to every source or retrieves from the first source that
// has the object.
//
// Each method is a constant table of rows, one per object kind, found by
// the kind's position in the method's kind list; every row holds seven
// operations in a fixed order.
#ifndef MORVEX_NETWORK_TOOLKIT_REPOSITORY_H
#define MORVEX_NETWORK_TOOLKIT_REPOSITORY_H

#include "network/toolkit/common/toolkit.h"
#include "network/toolkit/data/method_contexts.h"

#ifdef __cplusplus
extern "C" {
#endif

// Object kinds.
enum {
  NZIR_ATTRIBUTES = 10,       // attribute list of a subject
  NZIR_CERTIFICATE = 11,
  NZIR_ENCRYPTED_KEY = 12,
  NZIR_WALLET = 13,           // wallet entries
  NZIR_CERT_REQUEST = 16,
  NZIR_PLAIN_BYTES = 17,      // exported certificate text
  NZIR_CLEAR_KEY = 18,
  NZIR_ROOT_CERT = 19,
  NZIR_REPOSITORY_CERT = 20,
  NZIR_TRUST_POINTS = 21,
  NZIR_ENC_TRUST_POINTS = 22,
};

// Key field kinds of a key descriptor.
enum {
  NZIK_CERT_TYPE = 0,      // certificate type name, such as "X.509v1"
  NZIK_SUBJECT = 2,        // subject name of certificates and trust points
  NZIK_KEY_OWNER = 3,      // owner of a private key; also a certificate's subject
  NZIK_WALLET_TAG = 9,     // tag of a wallet entry
  NZIK_REQUEST = 13,       // certificate-request key
  NZIK_ATT_SUBJECT = 14,   // attribute subject
  NZIK_SUB_ATTRIBUTE = 15, // sub-attribute name
};

// A record list: what a store takes and a retrieve fills. The records'
// layout is the object kind's, given by the method that stores it.
typedef struct nzirrecl {
  uint32_t count_nzirrecl;
  void *records_nzirrecl;
} nzirrecl;

// A key field: kind and an owned copy of its bytes.
typedef struct nzikfld {
  uint32_t kind_nzikfld;
  uint8_t *bytes_nzikfld;
  uint32_t len_nzikfld;
} nzikfld;

// A key descriptor.
typedef struct nzikcd {
  uint32_t count_nzikcd;
  nzikfld *fields_nzikcd;
} nzikcd;

// A caller's description of a key field for nzikcnb_create_bind.
typedef struct nzikin {
  uint32_t kind_nzikin;
  const void *bytes_nzikin;
  uint32_t len_nzikin;
} nzikin;

// An access descriptor: the method and its data (the full file name for
// the file method; user, password and address for the database method),
// and the mode the repository opened it with.
typedef struct nzirad {
  uint32_t method_nzirad;
  nzstring file_nzirad;
  nzstring user_nzirad;
  nzstring password_nzirad;
  nzstring address_nzirad;
  uint32_t mode_nzirad;
} nzirad;

// A row of a method table: the operations on one object kind, in this
// order. Each takes the source's method context.
typedef struct nzitrow {
  nzerror (*store_nzitrow)(nzctx *ctx, nzdpmctx *mctx, nzirrecl *records);
  nzerror (*retrieve_nzitrow)(nzctx *ctx, nzdpmctx *mctx, nzikcd *key, nzirrecl *records);
  nzerror (*update_nzitrow)(nzctx *ctx, nzdpmctx *mctx);
  nzerror (*delete_nzitrow)(nzctx *ctx, nzdpmctx *mctx);
  nzerror (*control_nzitrow)(nzctx *ctx, nzdpmctx *mctx);
  nzerror (*open_nzitrow)(nzctx *ctx, nzdpmctx *mctx);
  nzerror (*close_nzitrow)(nzctx *ctx, nzdpmctx *mctx);
} nzitrow;

// Rows of each method: one per kind of its kind list.
#define NZIT_ROWS 8
extern const uint32_t nzitfoi[NZIT_ROWS + 1];  // file method's kinds, then 0
extern const uint32_t nzitooi[NZIT_ROWS + 1];  // database method's kinds, then 0
extern const uint32_t nzitfc;
extern const uint32_t nzitoc;
extern const nzitrow nzitfil[NZIT_ROWS];       // the file method's rows
extern const nzitrow nzitzel[NZIT_ROWS];       // the database method's rows

// A repository handle, owned by its caller from nziropen to nzirclose.
typedef struct nzirhdl {
  uint32_t kind_nzirhdl;          // the object kind
  uint32_t count_nzirhdl;         // number of sources
  nzdpmctx **mctx_nzirhdl;        // each source's method context
  const nzitrow **rows_nzirhdl;   // each source's row
} nzirhdl;

// Opens a handle for kind over count sources. 28803 when a source's method
// has no row for the kind or its method context cannot be had; a failing
// open operation's status. A failed open leaves no handle and no new
// method context.
nzerror nziropen(nzctx *ctx, nzirhdl **out, uint32_t kind, uint32_t mode, uint32_t count,
                 nzirad *descriptors);
// Closes the handle (a source's open state goes with its last handle) and
// clears *handle; 28804 without one.
nzerror nzirclose(nzctx *ctx, nzirhdl **handle);
// Stores to every source in order, stopping at the first failure; 28806
// without a handle.
nzerror nzirstore(nzctx *ctx, nzirhdl *handle, nzirrecl *records);
// Retrieves from the first source that answers 0, else the last source's
// status; 28805 without a handle.
nzerror nzirretrieve(nzctx *ctx, nzirhdl *handle, nzikcd *key, nzirrecl *records);
// 0 with a handle, 28807 without one; no method operation is called.
nzerror nzirupdate(nzctx *ctx, nzirhdl *handle);
nzerror nzirdelete(nzctx *ctx, nzirhdl *handle);
nzerror nzirinfo(nzctx *ctx, nzirhdl *handle);
// The row of kind in the method's table, or null.
const nzitrow *nzitindx(nzctx *ctx, uint32_t method, uint32_t kind);

// A key descriptor holding copies of the fields; 28810 without a context
// or output, the allocation's status otherwise (28757 for no fields or a
// field of no bytes), with nothing left behind.
nzerror nzikcnb_create_bind(nzctx *ctx, nzikcd **out, uint32_t count, const nzikin *fields);
// Frees a key descriptor and clears *key; 0.
nzerror nzikdestroy(nzctx *ctx, nzikcd **key);
// Nothing to do; 0.
nzerror nzikbind(nzctx *ctx);

// Opens *handle, when it is not open yet, over the source that parameter
// id locates (one source); 28769 for a source of no known method.
nzerror nzihiad_init_ad(nzctx *ctx, nzirhdl **handle, uint32_t id, uint32_t kind, uint32_t mode,
                        uint32_t count);
// A look-up through an open handle: retrieves with a key descriptor of the
// fields (none when count is 0) into *records, then closes the handle and
// frees the key whatever the outcome. The retrieve's status (or the key's,
// when it cannot be made); what the records hold is the caller's. A
// read-only source's close cannot lose what was read, so its status does
// not hide the records.
nzerror nzirlookup(nzctx *ctx, nzirhdl **handle, uint32_t count, const nzikin *fields,
                   nzirrecl *records);
// Opens *handle from parameter id when it is not open, for kind read only,
// and looks up the first object stored under one key field (nzirlookup):
// *out the object, null when none; the open's or the look-up's status.
nzerror nzirlookup_one(nzctx *ctx, nzirhdl **handle, uint32_t id, uint32_t kind,
                       uint32_t keykind, const nzstring *keytext, void **out);
// Opens *handle, when it is not open yet, over the database source given.
nzerror nzihpad_provide_ad(nzctx *ctx, nzirhdl **handle, const nzstring *user,
                           const nzstring *password, const nzstring *address, void *ignored,
                           uint32_t kind, uint32_t mode, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_REPOSITORY_H
