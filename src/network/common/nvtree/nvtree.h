// Name-value trees: the parsed form of the parenthesised text that every
// network layer uses for addresses, connect descriptors, parameter values
// and names-service records, such as
//
//   (ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=p))
//
// A binding is a name with either an atom (a text) or a list of bindings as
// its value. The operations parse text into a tree, find bindings by a
// slash path that begins with the root's own name (ADDRESS/PROTOCOL), read
// and edit them, copy a binding, and print it back to text.
//
// Texts cross the interface as (pointer, length) pairs and need no
// terminator. Names compare without regard to case. Printing writes names
// and atoms exactly as stored: a double-quoted atom was stored without its
// quotes and comes out without them; a single-quoted one keeps them.
//
// Every operation returns 0 or one of the NLNVE codes below; none traces,
// raises or keeps state between calls. Nodes come from the system allocator
// (through slalloc, so tests can make an allocation fail) and a tree
// belongs to one thread at a time.
//
// Nesting is bounded: texts come from peers and names servers, and every
// walk over a tree recurses once per level, so no text and no edit may
// build a tree whose bindings nest deeper than NLNV_MAX_DEPTH. Parsing a
// deeper text fails with NLNVE_PARSE (detail NLNVE_RPAREN at the "(" that
// opens the binding one level too deep: the binding above had to end
// there); an append or a
// value update that would nest deeper fails with NLNVE_PARSE and changes
// nothing. Long lists cost no stack: elements of a list are walked in a
// loop.
#ifndef MORVEX_NETWORK_COMMON_NVTREE_H
#define MORVEX_NETWORK_COMMON_NVTREE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// How deep bindings may nest: (A=x) is one level, (A=(B=x)) two. Connect
// descriptors nest well under ten levels, but a value from a parameter file
// may be any tree its writer likes. Every recursive walk together needs
// about 100 bytes of stack per level in the optimised library (GCC 12 at
// -O2: 203 KB for 2048 levels), well under a quarter of an 8 MiB stack, as
// a test holds them in the release build. AddressSanitizer's frames at -O0 take more: about
// 460 bytes a level with GCC 12, 1,640 with clang 14 (the test allows
// those half of the stack).
#define NLNV_MAX_DEPTH 2048

// Results.
#define NLNVE_NOTFOUND 301   // no visible element, or the name is not in the subtree
#define NLNVE_INVALID 302    // node NULL, not alive, or hidden
#define NLNVE_PARSE 303      // the text does not parse (detail in nlnvse), or nests too deep
#define NLNVE_BADPATH 304    // the path does not parse (detail in nlnvse)
#define NLNVE_NOPATH 305     // the path names no binding; no path of a path list found
#define NLNVE_NOMEM 306      // out of memory
#define NLNVE_NOTATOM 308    // the node holds a list where an atom is needed
#define NLNVE_ATOMTARGET 309 // the append target holds an atom
#define NLNVE_BADCOPY 310    // bad string kind; a copy whose printed text does not parse
#define NLNVE_INDEX 311      // element index out of range
#define NLNVE_SMALL 312      // print buffer too small
#define NLNVE_BADARG 313     // NULL pointer or zero length where one is needed
#define NLNVE_UNKNOWNKEY 381 // an element name in neither key table (nlnvcet)

// Details of NLNVE_PARSE and NLNVE_BADPATH, left in nlnvse.nlnvsecode with
// the position in the text where reading stopped. They never come back as
// a result.
#define NLNVE_EOT 351        // text ended inside a string or before an expected character
#define NLNVE_LEFTOVER 371   // text left over after the binding or path
#define NLNVE_LPAREN 372     // "(" expected
#define NLNVE_RPAREN 373     // ")" expected
#define NLNVE_EQUALS 374     // "=" expected
#define NLNVE_SLASH 375      // "/" expected between path components

// The marker of a live node, and the node flags.
#define NLNVBMAGIC 0x55      // 'U'
#define NLNVBFATOM 0x01      // the value is an atom (nlnvbatom), else a list (nlnvbbndp)
#define NLNVBFHIDDEN 0x02    // skipped by every reader (only while nlnvunm swaps a name)
#define NLNVBFFIRST 0x04     // first element of a list: nlnvbparp is the owner

// A counted text. The text is a private copy with a NUL after the counted
// bytes.
typedef struct nlnvst {
  char* nlnvstname;     // the bytes
  uint32_t nlnvstsize;  // their number, without the NUL
} nlnvst;

// One binding (a node of the tree), allocated zero-filled.
typedef struct nlnvb {
  nlnvst nlnvbnme;            // the name
  union {
    nlnvst nlnvbatom;         // the atom text, when NLNVBFATOM is set
    struct nlnvb* nlnvbbndp;  // else the first element of the list
  } nlnvb_u;
  struct nlnvb* nlnvblstp;    // next element of the same list; NULL at the end and for a root
  struct nlnvb* nlnvbparp;    // first element: the owner; later element: the one before; root: NULL
  uint8_t nlnvbmagic;         // NLNVBMAGIC while alive, 0 just before the node is freed
  uint8_t nlnvbflg;           // NLNVBF* flags
} nlnvb;

// Where a parse or path search failed: the detail code and the position in
// the text. Cleared at the start of every parse and path search.
typedef struct nlnvse {
  int32_t nlnvsecode;
  uint32_t nlnvseposn;
} nlnvse;

// A key table is a NULL-terminated array of NUL-terminated entries, each a
// list of aliases separated by ':' ("PROTOCOL:PRO"). An element name
// matches an entry when it equals one alias entirely, ignoring case.

// Parsing and destruction.

// Parses one binding from text into a new tree; *root is NULL after a
// failure. Blanks (space, tab, line feed, carriage return) may surround
// every part; a NUL after the binding ends the text. A double-quoted name
// or atom is stored without its quotes, a single-quoted one with them; a
// backslash makes the next character ordinary and both are kept.
uint32_t nlnvcrb(const char* text, uint32_t length, nlnvb** root, nlnvse* se);
// Destroys the node with its whole value and unlinks it from its list. The
// only element of a list leaves its owner an atom with the empty text.
uint32_t nlnvdeb(nlnvb* node);

// Paths.

// Finds the binding named by a slash path below and including node. The
// first component names node itself; an empty path finds node.
uint32_t nlnvfbp(nlnvb* node, const char* path, uint32_t pathlen, nlnvb** found, nlnvse* se);
// nlnvfbp, then nlnvgta on the binding found.
uint32_t nlnvgap(nlnvb* node, const char* path, uint32_t pathlen, const char** text,
                 uint32_t* length, nlnvse* se);
// nlnvfbp, then nlnvdeb on the binding found.
uint32_t nlnvdbp(nlnvb* node, const char* path, uint32_t pathlen, nlnvse* se);
// nlnvfbp for the target, nlnvcrb of text, nlnvibb of the parsed binding
// into the target.
uint32_t nlnvibp(nlnvb* node, const char* path, uint32_t pathlen, const char* text,
                 uint32_t textlen, nlnvse* se);
// Replaces the tree *root by a copy of one of its subtrees: the first path
// of paths (a NULL-terminated array of NUL-terminated paths) that is found,
// or with no paths the name itself taken as a path. The copy is renamed to
// name when its name differs. A failed copy leaves the old tree in place.
uint32_t nlnvcbp(const char* const* paths, const char* name, uint32_t namelen, nlnvb** root);

// Reading.

// The atom text and its length (no copy); NLNVE_NOTATOM for a list.
uint32_t nlnvgta(nlnvb* node, const char** text, uint32_t* length);
// The name and its length (no copy).
uint32_t nlnvgtn(nlnvb* node, const char** name, uint32_t* length);
// 0 for an atom, NLNVE_NOTATOM for a list.
uint32_t nlnvisa(nlnvb* node);
// The number of visible elements; 1 for an atom.
uint32_t nlnvnnv(nlnvb* node, uint32_t* count);
// The index-th visible element, counted from 1; an atom is its own only
// element.
uint32_t nlnvgin(nlnvb* node, uint32_t index, nlnvb** element);
// 0 when node or a binding in its subtree bears the name: its first length
// bytes equal name ignoring case. Stored names carry a NUL, so the key's
// length plus one asks for an exact match ("ADDRESS" with 8).
uint32_t nlnvlkn(nlnvb* node, const char* name, uint32_t length);

// Printing and copying.

// Prints the binding (not the elements that follow it in its list) into
// buffer. Writes nothing and answers NLNVE_SMALL when the text is longer
// than size; a NUL follows the text when there is room for it.
uint32_t nlnvcrs(nlnvb* node, char* buffer, uint32_t size, uint32_t* length);
// The length nlnvcrs prints, without the terminator.
uint32_t nlnvszs(nlnvb* node, uint32_t* length);
// An independent copy of the binding and its value, made by printing and
// parsing back: hidden elements and double quotes are lost, and a text that
// no longer parses gives NLNVE_BADCOPY.
uint32_t nlnvcpb(nlnvb* node, nlnvb** copy);

// Editing.

// Appends item as the last element of target's list. An item already
// linked into a list, or one that shares a node with target, is copied and
// the copy appended; otherwise the tree takes the item over.
uint32_t nlnvibb(nlnvb* item, nlnvb* target);
// Replaces the name by a copy of the given bytes.
uint32_t nlnvunm(nlnvb* node, const char* name, uint32_t length);
// Makes the value an atom holding a copy of the given bytes.
uint32_t nlnvuva(nlnvb* node, const char* text, uint32_t length);
// Makes the value the list that begins with first (and the elements that
// follow it); the tree takes those elements over. first must not belong to
// node's own tree (NLNVE_BADARG), where it would be freed with the old
// value or make a cycle.
uint32_t nlnvuvb(nlnvb* node, nlnvb* first);

// Key tables (the transport adapters' address fields).

// For each visible element, the first entry matching its name receives the
// element's atom text, one pair of single quotes stripped (a leading quote,
// and then a trailing one); values and lengths are cleared first up to the
// table's end. A later element overrides an earlier one.
uint32_t nlnvlet(nlnvb* node, const char* const* keys, const char** values, uint32_t* lengths);
// NLNVE_UNKNOWNKEY when a visible element's name is in neither table (keys2
// may be NULL): the first such name is copied into buffer (which holds
// size + 1 bytes) with a NUL, and its length stored; a name longer than
// size is not copied (empty text, length 0).
uint32_t nlnvcet(nlnvb* node, const char* const* keys1, const char* const* keys2, char* buffer,
                 uint32_t size, uint32_t* length);
// For each entry whose value length is not zero, appends the element
// (first-alias=value) to node; the first alias loses a leading "/". The
// first failure ends the run and is returned.
uint32_t nlnviet(nlnvb* node, const char* const* keys, const char* const* values,
                 const uint32_t* lengths);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_NVTREE_H
