// Steps shared by the name-value tree operations: node allocation, the
// string reader of the parser and the path search, destruction, printing
// and sizing, and the walks that keep trees within NLNV_MAX_DEPTH.
#ifndef MORVEX_NETWORK_COMMON_NVTREE_INTERNAL_H
#define MORVEX_NETWORK_COMMON_NVTREE_INTERNAL_H

#include "network/common/nvtree/nvtree.h"

#ifdef __cplusplus
extern "C" {
#endif

// Kinds of string nlnvgst reads, by what ends an unquoted one.
#define NLNVGST_NAME 1  // "="
#define NLNVGST_ATOM 2  // ")"
#define NLNVGST_PATH 3  // "/" or the end of the text

// A string nlnvgst found: where its bytes are in the text, and the quote
// that enclosed it (0 when unquoted).
typedef struct nlnvgs {
  uint32_t start;
  uint32_t length;
  char quote;
} nlnvgs;

// A node of sizeof(nlnvb) zero bytes, or NULL.
nlnvb* nlnvmal(void);
// 1 for the blanks of name-value text: space, tab, line feed, carriage return.
int nlnvblank(char c);
// Advances *pos over blanks; 1 when a character remains.
int nlnvskip(const char* text, uint32_t length, uint32_t* pos);
// Skips blanks from *pos, then advances it to the terminator term; a
// backslash makes the character after it ordinary. 0, or NLNVE_EOT at the
// end of the text (unless endok) and for a backslash in the last position.
uint32_t nlnvsmc(const char* text, uint32_t length, uint32_t* pos, char term, int endok);
// Reads one string of the kind at *pos; on success *pos is past a quoted
// string's closing quote or at an unquoted string's terminator. 0,
// NLNVE_EOT or NLNVE_BADCOPY (bad kind).
uint32_t nlnvgst(const char* text, uint32_t length, uint32_t* pos, int kind, nlnvgs* found);
// Stores a string nlnvgst found as a private NUL-terminated copy: without
// double quotes, with single quotes put back. 0 or NLNVE_NOMEM.
uint32_t nlnvgsc(const char* text, const nlnvgs* found, nlnvst* out);

// Destroys node (ignored when NULL or not alive). With chain set, the
// elements that follow it go too and nothing is unlinked; with chain clear
// the node is unlinked from its list first (NLNVE_NOMEM when its owner
// cannot be given the empty atom; nothing changes then).
uint32_t nlnvkil(nlnvb* node, int chain);
// Frees a list: first and every element after it, with their values.
void nlnvfrl(nlnvb* first);

// The printed length of node and its visible value.
size_t nlnvsz1(const nlnvb* node);
// Prints node into buffer, which the caller has sized with nlnvsz1; returns
// the number of bytes written.
size_t nlnvrec(const nlnvb* node, char* buffer, size_t size);

// 1 when node is alive and not hidden.
int nlnvvalid(const nlnvb* node);
// The level of node in its tree: 1 for a root.
uint32_t nlnvlvl(const nlnvb* node);
// The levels node and its value span: 1 for an atom.
uint32_t nlnvhgt(const nlnvb* node);
// The root of the tree that holds node.
nlnvb* nlnvroot(nlnvb* node);
// 1 when the subtrees of item and target share a node.
int nlnvib_verify(nlnvb* item, nlnvb* target);

// 1 when name (length bytes) equals one alias of the key-table entry.
int nlnvkey(const char* entry, const char* name, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_NVTREE_INTERNAL_H
