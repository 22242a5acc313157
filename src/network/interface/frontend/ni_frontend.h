// The connect-string front end of the network interface: it turns what the
// user gave as a connect string (nothing, the TWO_TASK variable, a service
// name or a connect descriptor, with or without the "QRM:" prefix) into a
// connect descriptor, completes it with the client's identity, picks a row
// of a two-task driver table by prefix and calls that row's open function.
// niqname is also the name resolver of the failover logic.
#ifndef MORVEX_NETWORK_INTERFACE_FRONTEND_H
#define MORVEX_NETWORK_INTERFACE_FRONTEND_H

#include <stddef.h>
#include <stdint.h>

#include "core/os/os_services.h"
#include "network/common/context/global_context.h"
#include "network/common/nvtree/nvtree.h"
#include "network/interface/connection/ni_connection.h"
#include "twotask/conversion/conversion_table.h"

#ifdef __cplusplus
extern "C" {
#endif

// Flags of gytcon beyond those the open takes (client 0x1, user interrupts
// 0x2, break routine 0x8, session handle 0x800).
enum {
  GYTCON_CLIENT = 0x1,
  GYTCON_BREAK = 0x8,
  GYTCON_CONNINFO = 0x1000,   // the connect information follows
  GYTCON_TABLE = 0x4000,      // the caller's own driver table follows
};

// Answers of the front end.
enum {
  NIF_NOTABLE = 6400,      // no driver table, or a row without an open function
  NIF_NOPREFIX = 6401,     // no driver row matches the text's prefix
  NIF_NOMEM = 6403,        // out of memory
  NIF_PENDING = 3123,      // a non-blocking connect is under way
  NIF_NONAME = 12154,      // empty text, unknown service name, bad descriptor
  NIF_SYNTAX = 12162,      // descriptor not buildable, or its syntax is wrong
  NIF_TOOLONG = 12163,     // name or descriptor too long
  NIF_HOPS = 12166,        // a descriptor with DESCRIPTION/HO
};

// Sizes the front end works with.
#define NIGCONCBS_SIZE 4097u   // the bequeath descriptor's buffer
#define NIQNAME_OUTSZ 4096u    // niqname's output buffer
#define NIGSHS_MAX 511u        // longest TWO_TASK value taken

// The user program interface's connect: see the file comment. Optional
// arguments follow the fixed ones in this order: break routine and its
// context (flag 0x8), connect information (0x1000), driver table (0x4000).
// Returns 0, 3123 (non-blocking connect pending) or an error number.
int32_t gytcon(const char *text, int32_t length, uint32_t flags, void **vector, ifccdf *cursor,
               int32_t *maxlen, int32_t *oserr, const ttcrtn **ttc, ...);

// TWO_TASK into buf (at most 511 characters, fewer than size), NUL-terminated;
// 1 with its length, 0 when unset, empty, too long or unreadable.
int32_t nigshs(slerc *err, char *buf, size_t size, size_t *len);

// The descriptor that starts a local server for this user into buf
// (NIGCONCBS_SIZE bytes); 0 or 12162 (also when it would not fit).
int32_t nigconcbs(char *buf, size_t *len, nlstdgd *gbl);

// The open of the built-in driver rows (nioqrm) with the same arguments.
int32_t nigcall(const char *text, size_t length, const ifcdef *row, uint32_t flags, void **vector,
                ifccdf *cursor, int32_t *maxlen, int32_t *oserr, nibrkf brk, void *brkctx,
                niconi *ci);

// The two-task network driver tables, each ended by an all-null row, and
// the size of each in bytes. gytdfn and gytdfh name the default table.
extern const ifcdef gyttab[2];
extern const ifcdef gyttab1[2];
extern const size_t gyttabsz;
extern const ifcdef *const gytdfn;
extern const ifcdef *const gytdfh;

// Resolves and completes a connect string into out (NIQNAME_OUTSZ bytes,
// NUL-terminated). gbl may be null: a context is then started for the call.
// Returns 0 or 6403, 12154, 12162, 12163, 12166.
int32_t niqname(nlstdgd *gbl, uint32_t flags, const char *name, size_t namelen, char *out,
                size_t *outlen, niconi *ci);

// Completes one descriptor tree with CONNECT_DATA and CID (the root may be
// replaced); 0, a name-value error, or 1 when the client registration could
// not be added.
int32_t niqnamcd(nlstdgd *gbl, nlnvb **tree);

// Replaces in place every byte outside the network character set by '?'.
void niqnam_name2NCS(char *text, size_t length);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_INTERFACE_FRONTEND_H
