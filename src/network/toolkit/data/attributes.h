// Attribute records of the toolkit's data layer. The repository keeps, per
// subject, attribute records whose entries name things such as the
// database roles of a user; the security-server adapter reads a subject's
// sub-attribute to learn which roles a user holds.
//
// The storage method that reads or writes a record fills the words it
// owns (the record's leading words, an entry's kind, a sub-entry's
// lengths); this layer only builds, hands over and frees the records.
#ifndef MORVEX_NETWORK_TOOLKIT_ATTRIBUTES_H
#define MORVEX_NETWORK_TOOLKIT_ATTRIBUTES_H

#include "network/toolkit/common/toolkit.h"

#ifdef __cplusplus
extern "C" {
#endif

// Words of a record that belong to the storage method that reads it.
#define NZATT_METHOD_WORDS 11

// A sub-entry: two owned blocks and their lengths.
typedef struct nzattsub {
  void *first_nzattsub;       // owned block
  void *second_nzattsub;      // owned block
  uint32_t firstlen_nzattsub;   // filled by the storage method
  uint32_t secondlen_nzattsub;  // filled by the storage method
} nzattsub;

// An attribute description: an entry without its leading word.
typedef struct nzattdesc {
  nzstring name_nzattdesc;  // the attribute's name, compared with role names
  void *block_nzattdesc;    // owned block
  nzattsub *subs_nzattdesc; // owned array of sub-entries
  uint32_t nsubs_nzattdesc; // number of sub-entries
} nzattdesc;

// An entry of a record.
typedef struct nzattent {
  uint32_t kind_nzattent;    // filled by the storage method
  nzattdesc desc_nzattent;
} nzattent;

// An attribute record; the record itself belongs to its caller.
typedef struct nzattrec {
  uint32_t method_nzattrec[NZATT_METHOD_WORDS];  // filled by the storage method
  nzattent *entries_nzattrec;                    // owned array of entries
  uint32_t nentries_nzattrec;                    // number of entries
} nzattrec;

// Retrieves the attributes of subject under the sub-attribute name into
// *out through the data layer's attribute handle (opened for the call and
// closed after it). 28795 without a context or an output; 0 and nothing
// read without a data layer.
nzerror nzdagsa_get_sub_att(nzctx *ctx, const lxstp *subject, const lxstp *subname,
                            nzattrec *out);
// Stores one attribute through the data layer's attribute handle, which
// stays open. 28795 without a context or description, 28806 without a data
// layer; otherwise the description's owned blocks pass to the call, which
// frees them whatever the outcome and clears them in *description.
nzerror nzdacat_create_att(nzctx *ctx, nzattdesc *description);
// Frees what a record's entries own (the sub-entries' blocks, each entry's
// block and sub-entry array) and the entry array, and clears them; the
// record stays the caller's. 28758 without a context or record.
nzerror nzdafat_free_att(nzctx *ctx, nzattrec *record);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_ATTRIBUTES_H
