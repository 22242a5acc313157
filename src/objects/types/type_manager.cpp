// The type manager's session state: ordered trees keyed by "schema$name"
// in the session's linguistic order, the name/OID stack of type
// definitions in progress, and the user version table.
#include "objects/types/type_manager.h"

#include <stddef.h>
#include <string.h>

#include "kernel/errors/kernel_errors.h"
#include "kernel/heap/heap.h"
#include "nls/text/counted_strings.h"
#include "objects/datamgr/data_manager.h"
#include "objects/cache/object_cache.h"
#include "objects/datatypes/number_family.h"
#include "objects/datatypes/varrays.h"
#include "objects/heap/object_heap.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_records.h"

namespace {

constexpr const char kTree[] = "kot tree";
constexpr const char kNameOid[] = "kot name/oid";
constexpr const char kVersion[] = "kot vers";
constexpr uint32_t KOT_PIN_ANY = 3;
constexpr uint32_t KOT_LOCK_NONE = 1;

// Every search and insertion here orders keys through this function, and the two must agree or a
// search takes the wrong branch. The language id is fetched on each call, so a tree can be
// searched only while the order its nodes were placed in still applies.
int32_t compare(kgsmp* ctx, const char* a, uint32_t alen, const char* b, uint32_t blen) {
  return lxncmp(reinterpret_cast<const uint8_t*>(a), alen, reinterpret_cast<const uint8_t*>(b), blen,
                kolnlid(ctx), ctx->kgelxg);
}

int32_t compare_key(kgsmp* ctx, const char* key, uint32_t keylen, const kottn* node) {
  return compare(ctx, key, keylen, node->kottnkey->data_kolvstr, node->kottnkey->len_kolvstr);
}

// Does not return, so callers can drop straight into the code that assumes the key is new.
[[noreturn]] void duplicate(kgsmp* ctx, const kolvstr* key) {
  kgesicu(ctx, ctx->kgefac, KOT_E_DUPKEY, 1, KGETXT(key->data_kolvstr, key->len_kolvstr));
}

// Hangs a whole subtree below root at the place its root key selects.
void attach(kgsmp* ctx, kottn** root, kottn* subtree) {
  // place is the address of a link, not a node, so an empty root and an empty child link are
  // filled the same way.
  kottn** place = root;
  while (*place != nullptr) {
    const int32_t c = compare_key(ctx, subtree->kottnkey->data_kolvstr, subtree->kottnkey->len_kolvstr, *place);
    if (c == 0) duplicate(ctx, subtree->kottnkey);
    place = c < 0 ? &(*place)->kottnlft : &(*place)->kottnrgt;
  }
  *place = subtree;
}

// The value is released as one heap block, so whatever is stored in a tree must be a single
// allocation with nothing separately owned inside it. The node goes last because the other two
// pointers are read from it.
void free_node(kgsmp* ctx, kottn* node) {
  kohfrm(ctx, node->kottnkey, kTree, nullptr, nullptr);
  if (node->kottnval != nullptr) kohfrm(ctx, node->kottnval, kTree, nullptr, nullptr);
  kohfrm(ctx, node, kTree, nullptr, nullptr);
}

// Visits in ascending key order. The right link is read after the callback returns, so the
// callback must not delete entries from the tree being walked.
void visit_in_order(kgsmp* ctx, kottn* node, kotnovisit visit, uint8_t connection, void* arg, void* userfn) {
  if (node == nullptr) return;
  visit_in_order(ctx, node->kottnlft, visit, connection, arg, userfn);
  visit(ctx, connection, static_cast<kotno*>(node->kottnval), arg, userfn);
  visit_in_order(ctx, node->kottnrgt, visit, connection, arg, userfn);
}

kotug* session(kgsmp* ctx) { return static_cast<kotug*>(ctx->kgsmup->kotuga); }

// The top level of the name/OID stack; raises 19409 with the name when
// the stack is empty.
kottn** top_level(kgsmp* ctx, const char* name, uint32_t namelen) {
  kotug* ug = session(ctx);
  if (ug->kotugdep == 0) {
    if (name != nullptr) kgesicu(ctx, ctx->kgefac, KOT_E_EMPTYSTACK, 1, KGETXT(name, namelen));
    kgesicu(ctx, ctx->kgefac, KOT_E_EMPTYSTACK, 0);
  }
  // The result points into the stack's array, which lets callers replace the root itself. It must
  // not be held across kotnopsh, which may move the array.
  return &ug->kotugnos[ug->kotugdep - 1];
}

}  // namespace

extern "C" {

void kotsgi(kgsmp* ctx) {
  ctx->kgsmsp->kotsga = kghalp(ctx, ctx->kgsmsp->kgsmsg, sizeof(uint32_t), 1, nullptr, "type manager");
}

void kotpgi(kgsmp* ctx) { ctx->kotpga = kghalp(ctx, ctx->kgsmpg, sizeof(uint32_t), 1, nullptr, "type manager"); }

void kotugi(kgsmp* ctx) {
  // Zeroed: empty roots, depth 0, no flags.
  ctx->kgsmup->kotuga = kghalp(ctx, ctx->kgsmup->kgsmug, sizeof(kotug), 1, nullptr, "type manager");
}

// Can be called repeatedly: state that already exists is kept.
void kotvini(kgsmp* ctx) {
  if (ctx->kgsmup->kotuga == nullptr) kotugi(ctx);
}

kotug* kotugp(kgsmp* ctx) { return session(ctx); }

void kotrini(kgsmp* ctx, uint8_t connection, korfc* rec, uint16_t index) {
  kotug* ug = session(ctx);
  // The type table's REF is built once per session, with the connection of the first call, and
  // reused for every later index.
  if ((ug->kotugflg & KOTUG_PREREFS) == 0) {
    korfc* table = &ug->kotugttr.kotugrc;
    kodtgei(ctx, connection, 1, ug->kotugttr.kotugrb);
    table->korfccon = connection;
    table->korfcflg = 0;
    table->korfcrfp = ug->kotugttr.kotugrb;
    // Set only after the table REF is complete, so an error raised while fetching it leaves the
    // next call to try again.
    ug->kotugflg |= KOTUG_PREREFS;
  }
  // A caller may bring its own buffer of KORFP_BUFFER bytes, as kotugri does; otherwise one is
  // allocated for the session and left in rec.
  if (rec->korfcrfp == nullptr) {
    rec->korfcrfp = static_cast<korfp*>(kohalm(ctx, KORFP_BUFFER, KOHD_SESSION, "kotrini pref", nullptr, nullptr));
    rec->korfcrfp[0] = 0;
  }
  kotoini(nullptr, rec->korfcrfp, index);
  kodiini(ctx, connection, rec->korfcrfp, &ug->kotugttr.kotugrc);
}

void kotugri(kgsmp* ctx, kotug* ug) {
  if ((ug->kotugflg & KOTUG_PREREFS) != 0) return;
  // The order matters: kottyref takes entry 0 to be the REF of KOTTD.
  static constexpr uint16_t kIndexes[KOTUG_PREREFS_COUNT] = {KOTPRE_KOTTD, KOTPRE_KOTTB, KOTPRE_KOTAD,
                                                             KOTPRE_KOTMD, KOTPRE_REFARRAY};
  for (int i = 0; i < KOTUG_PREREFS_COUNT; ++i) {
    korfc* rec = &ug->kotugpre[i].kotugrc;
    // Pointing at the buffer inside the session state beforehand keeps kotrini from allocating
    // one.
    rec->korfcrfp = ug->kotugpre[i].kotugrb;
    rec->korfccon = 0;
    kotrini(ctx, 0, rec, kIndexes[i]);
  }
}

int kottyref(kgsmp* ctx, korfc* ref) {
  if (ref == nullptr || ref->korfcrfp == nullptr) return 0;
  // A primary-key REF names a row of a table, never a type.
  if ((ref->korfcrfp[2] & KORFP_PKEY) != 0) return 0;
  // A predefined type is recognised from its OID alone, which avoids pinning the object.
  const uint8_t* oid = nullptr;
  if (korfpoid(ref->korfcrfp, &oid) == KOIDF_SIZE && kotoidrsv(oid)) return 1;
  kotug* ug = session(ctx);
  kotugri(ctx, ug);
  // For other REFs the object itself is pinned and the REF of its type compared with that of
  // KOTTD: a type is an instance of KOTTD. The pin is dropped once the answer is computed.
  void* inst = kocpin(ctx, ref, KOT_PIN_ANY, 0, KOHD_SESSION, KOHD_NULL, KOT_LOCK_NONE, 0);
  korfc type = {};
  kocgtr(ctx, inst, &type, 0);
  const int is_type = type.korfcrfp != nullptr &&
                      korfpequ(type.korfcrfp, ug->kotugpre[0].kotugrc.korfcrfp) != 0;
  kocunp(ctx, inst, 0);
  return is_type;
}

// Sets KORFC_PART on the REFs a descriptor holds, chosen by kind. Only the flag bit is added, so
// marking twice changes nothing, and an unknown kind is ignored.
void kotspart(kgsmp* ctx, void* descriptor, uint32_t kind) {
  const auto mark = [](korfc* ref) {
    if (ref != nullptr) ref->korfcflg |= KORFC_PART;
  };
  const auto mark_all = [&](korfc** refs) {
    if (refs == nullptr) return;
    const uint32_t n = kolasiz(ctx, refs);
    for (uint32_t i = 0; i < n; ++i) mark(refs[i]);
  };
  switch (kind) {
    case KOTSPART_TD: {
      korfc* body = static_cast<kottd*>(descriptor)->kottdtb;
      if (!kolrnul(body)) mark(body);
      break;
    }
    case KOTSPART_TB: {
      kottb* tb = static_cast<kottb*>(descriptor);
      mark_all(tb->kottbatt);
      mark_all(tb->kottbmet);
      // kottbxrf is looked at only when the count is exactly 1.
      if (tb->kottbcnt == 1) mark(tb->kottbxrf);
      break;
    }
    case KOTSPART_MD: {
      kotmd* md = static_cast<kotmd*>(descriptor);
      mark_all(md->kotmdpar);
      // With KOTMD_F_NORESULT set, the result array is not touched at all.
      if ((md->kotmdflg & KOTMD_F_NORESULT) == 0) mark_all(md->kotmdres);
      break;
    }
    default:
      break;
  }
}

void kottsnm(kgsmp* ctx, uint8_t connection, const char* schema, uint32_t schemalen, const char* name,
             uint32_t namelen, char* key, uint32_t* keylen) {
  // Holds the connection's current schema when none is given. The text is copied into key before
  // return, so the local buffer does not escape.
  char current[KODM_SCHEMA];
  if (schema == nullptr) {
    kodosch(ctx, connection, current, &schemalen);
    schema = current;
  }
  // Longer names cannot name a type, and would overrun the key buffer.
  if (schemalen > KOTKEY_NAMEMAX || namelen > KOTKEY_NAMEMAX) {
    kgesec2(ctx, ctx->kgefac, KOT_E_NOTYPE, KGETXT(schema, schemalen), KGETXT(name, namelen));
  }
  // For schema HR and name ADDR, the '$' lands at key[2], the name starts at key[3], the length is
  // 2 + 1 + 4 = 7 and the terminator, which is not counted, goes to key[7].
  memcpy(key, schema, schemalen);
  key[schemalen] = '$';
  memcpy(key + schemalen + 1, name, namelen);
  *keylen = schemalen + 1 + namelen;
  key[*keylen] = '\0';
}

void kottins(kgsmp* ctx, kottn** root, const char* key, uint32_t keylen, void* value) {
  // The place is found before anything is allocated, so that a duplicate
  // leaves nothing behind.
  kottn** place = root;
  while (*place != nullptr) {
    const int32_t c = compare_key(ctx, key, keylen, *place);
    if (c == 0) duplicate(ctx, (*place)->kottnkey);
    place = c < 0 ? &(*place)->kottnlft : &(*place)->kottnrgt;
  }
  // The tree keeps the value pointer itself and frees it with the node, so the caller gives up
  // ownership once this returns.
  auto* node = static_cast<kottn*>(kohalm(ctx, sizeof(kottn), KOHD_SESSION, kTree, nullptr, nullptr));
  node->kottnkey = nullptr;
  node->kottnval = value;
  node->kottnlft = nullptr;
  node->kottnrgt = nullptr;
  // The key is copied before the node is linked in, so an error here leaves the tree as it was.
  kolvats(ctx, key, keylen, KOHD_SESSION, &node->kottnkey);
  *place = node;
}

kottn* kottsel(kgsmp* ctx, kottn* root, const char* key, uint32_t keylen) {
  while (root != nullptr) {
    const int32_t c = compare_key(ctx, key, keylen, root);
    if (c == 0) return root;
    root = c < 0 ? root->kottnlft : root->kottnrgt;
  }
  return nullptr;
}

void kottdel(kgsmp* ctx, kottn** root, const char* key, uint32_t keylen) {
  kottn** place = root;
  while (*place != nullptr) {
    const int32_t c = compare_key(ctx, key, keylen, *place);
    if (c == 0) break;
    place = c < 0 ? &(*place)->kottnlft : &(*place)->kottnrgt;
  }
  kottn* node = *place;
  // Deleting a key that is not there is silently accepted.
  if (node == nullptr) return;
  // With at most one child, that child, or null for a leaf, simply takes the node's place.
  if (node->kottnlft == nullptr || node->kottnrgt == nullptr) {
    *place = node->kottnlft != nullptr ? node->kottnlft : node->kottnrgt;
  } else {
    // With two children, the left one moves up and takes over the right subtree; its own former
    // right subtree is hung back in. Deleting 50 with children 30 (right child 40) and 70 (left
    // child 60) puts 30 on top with 70 to its right, and attach takes 40 past 30, 70 and 60 to
    // become the left child of 60.
    kottn* left = node->kottnlft;
    kottn* moved = left->kottnrgt;
    left->kottnrgt = node->kottnrgt;
    *place = left;
    // Comparing only the root key of the moved subtree is enough: all its keys lie between the
    // left child's key and those of the right subtree.
    if (moved != nullptr) attach(ctx, place, moved);
  }
  free_node(ctx, node);
}

void kottdtree(kgsmp* ctx, kottn** root) {
  kottn* node = *root;
  if (node == nullptr) return;
  // Children go first, since their links are stored in the node about to be freed.
  kottdtree(ctx, &node->kottnlft);
  kottdtree(ctx, &node->kottnrgt);
  free_node(ctx, node);
  *root = nullptr;
}

void kotnopsh(kgsmp* ctx) {
  kotug* ug = session(ctx);
  if (ug->kotugnos == nullptr || ug->kotugdep == ug->kotugcap) {
    const uint32_t cap = ug->kotugcap + KOTNO_GROW;
    auto* roots = static_cast<kottn**>(kohalm(ctx, cap * sizeof(kottn*), KOHD_SESSION, kNameOid, nullptr, nullptr));
    memset(roots, 0, cap * sizeof(kottn*));
    if (ug->kotugnos != nullptr) {
      // Only the root pointers move to the larger array; the trees stay where they are.
      memcpy(roots, ug->kotugnos, ug->kotugdep * sizeof(kottn*));
      kohfrm(ctx, ug->kotugnos, kNameOid, nullptr, nullptr);
    }
    ug->kotugnos = roots;
    ug->kotugcap = static_cast<uint16_t>(cap);
  }
  ug->kotugnos[ug->kotugdep] = nullptr;
  ug->kotugdep++;
}

void kotnopop(kgsmp* ctx) {
  // Popping never shrinks the array, so this pointer stays valid after the depth is lowered.
  kottn** top = top_level(ctx, nullptr, 0);
  session(ctx)->kotugdep--;
  kottdtree(ctx, top);
}

void kotnoproc(kgsmp* ctx, kotnovisit visit, uint8_t connection, void* arg, void* userfn) {
  visit_in_order(ctx, *top_level(ctx, nullptr, 0), visit, connection, arg, userfn);
}

kotno* kotnosel(kgsmp* ctx, const char* schema, uint32_t schemalen, const char* name, uint32_t namelen) {
  kotug* ug = session(ctx);
  // Unlike insertion and deletion, a lookup on an empty stack is no error and finds nothing. Only
  // the top level is searched, never the levels below it.
  if (ug->kotugdep == 0) return nullptr;
  char key[KOTKEY_SIZE];
  uint32_t keylen = 0;
  kottsnm(ctx, ug->kotugcon, schema, schemalen, name, namelen, key, &keylen);
  kottn* node = kottsel(ctx, ug->kotugnos[ug->kotugdep - 1], key, keylen);
  return node != nullptr ? static_cast<kotno*>(node->kottnval) : nullptr;
}

void kotnoins(kgsmp* ctx, const char* schema, uint32_t schemalen, const char* name, uint32_t namelen,
              uint8_t flags, const uint8_t* oid) {
  kottn** top = top_level(ctx, name, namelen);
  char key[KOTKEY_SIZE];
  uint32_t keylen = 0;
  kottsnm(ctx, session(ctx)->kotugcon, schema, schemalen, name, namelen, key, &keylen);
  // A name already on this level is refused before its entry is made.
  if (const kottn* dup = kottsel(ctx, *top, key, keylen); dup != nullptr) duplicate(ctx, dup->kottnkey);
  auto* entry = static_cast<kotno*>(kohalm(ctx, sizeof(kotno), KOHD_SESSION, kNameOid, nullptr, nullptr));
  // Clears the fields that are not filled below, including the OID when none is given.
  memset(entry, 0, sizeof *entry);
  entry->kotnoflg = flags;
  if (oid != nullptr) memcpy(entry->kotnooid, oid, KOIDF_SIZE);
  kottins(ctx, top, key, keylen, entry);
}

void kotnodel(kgsmp* ctx, const char* schema, uint32_t schemalen, const char* name, uint32_t namelen) {
  kottn** top = top_level(ctx, name, namelen);
  char key[KOTKEY_SIZE];
  uint32_t keylen = 0;
  kottsnm(ctx, session(ctx)->kotugcon, schema, schemalen, name, namelen, key, &keylen);
  kottdel(ctx, top, key, keylen);
}

void kotvins(kgsmp* ctx, const char* schema, uint32_t schemalen, const char* name, uint32_t namelen,
             const char* version, uint32_t versionlen) {
  kotug* ug = session(ctx);
  char key[KOTKEY_SIZE];
  uint32_t keylen = 0;
  kottsnm(ctx, ug->kotugcon, schema, schemalen, name, namelen, key, &keylen);
  // Recording the same version again does nothing, while a different version for a known type is
  // an error; a stored version is never replaced.
  if (kottn* node = kottsel(ctx, ug->kotugvrt, key, keylen); node != nullptr) {
    const kolvstr* stored = static_cast<kotvr*>(node->kottnval)->kotvrnam;
    if (compare(ctx, stored->data_kolvstr, stored->len_kolvstr, version, versionlen) != 0) {
      kgesec1(ctx, ctx->kgefac, KOT_E_VERSION, KGETXT(name, namelen));
    }
    return;
  }
  // The record and its text in one block, so that freeing the tree's value
  // frees both.
  const size_t textat = (sizeof(kotvr) + alignof(kolvstr) - 1) / alignof(kolvstr) * alignof(kolvstr);
  // textat is the record size rounded up to the text's alignment: a 10-byte record with alignment
  // 4 would give (10 + 3) / 4 * 4 = 12. The extra byte is for the terminator.
  const size_t size = textat + offsetof(kolvstr, data_kolvstr) + versionlen + 1;
  auto* block = static_cast<char*>(kohalm(ctx, size, KOHD_SESSION, kVersion, nullptr, nullptr));
  auto* vr = reinterpret_cast<kotvr*>(block);
  vr->kotvrnam = reinterpret_cast<kolvstr*>(block + textat);
  vr->kotvrnam->len_kolvstr = versionlen;
  // An empty version may come with a null pointer, so nothing is copied then.
  if (versionlen != 0) memcpy(vr->kotvrnam->data_kolvstr, version, versionlen);
  vr->kotvrnam->data_kolvstr[versionlen] = '\0';
  vr->kotvrivn = 1;
  kottins(ctx, &ug->kotugvrt, key, keylen, vr);
}

// Returns null when no version is recorded. The record still belongs to the table, so the caller
// must not free it.
kotvr* kotvsel(kgsmp* ctx, const char* schema, uint32_t schemalen, const char* name, uint32_t namelen) {
  kotug* ug = session(ctx);
  char key[KOTKEY_SIZE];
  uint32_t keylen = 0;
  kottsnm(ctx, ug->kotugcon, schema, schemalen, name, namelen, key, &keylen);
  kottn* node = kottsel(ctx, ug->kotugvrt, key, keylen);
  return node != nullptr ? static_cast<kotvr*>(node->kottnval) : nullptr;
}

}  // extern "C"
