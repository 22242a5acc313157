// Name strings of the security services: NLS cursors over a text in the
// client character set (the security global's language handle), and the
// case-insensitive comparisons the services make between names.
//
// A name string refers to its text and does not own it, except one made by
// nam_ngmcso, whose copy its owner frees (lxstpbeg).
#ifndef MORVEX_NETWORK_SECURITY_NAME_STRINGS_H
#define MORVEX_NETWORK_SECURITY_NAME_STRINGS_H

#include <stddef.h>
#include <stdint.h>

#include "network/security/common/security_records.h"
#include "nls/text/string_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

// Opens a name string over text with lxmopen and the given mode flag; 0 or
// 12665.
int32_t nam_ngso(nagbl *gbl, void *text, uint32_t len, int32_t flag, lxstp *out);
// The same through lxmcpen (a reading cursor); 0 or 12665.
int32_t nam_ngcso(nagbl *gbl, const void *text, uint32_t len, lxstp *out);
// nam_ngcso over a new zero-filled copy of the text; 0, 12634 or 12665.
int32_t nam_ngmcso(nagbl *gbl, const void *text, uint32_t len, lxstp *out);
// 1 when both names have the same length and are equal ignoring case.
int32_t nam_nscmp(nagbl *gbl, const lxstp *a, const lxstp *b);
// Password names: 1 when both are missing or empty, 0 when only one is,
// else nam_nscmp under the context's security global.
int32_t nam_vpw(nactx *ctx, const lxstp *a, const lxstp *b);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SECURITY_NAME_STRINGS_H
