// The remote-call form of a names message: the transfer record the
// marshalling callback works on, and the two descriptor sets the remote-call
// runtime walks: the x_ set, whose names, texts and arrays travel with
// their own lengths, and the fixed-size set, whose names are 260-byte and
// whose data buffers are 532-byte records.
//
// Offsets and record sizes are those of this build's records; the order of
// the elements, their widths and the union selectors are the wire's.
#ifndef MORVEX_NETWORK_NAMES_MESSAGE_RPC_H
#define MORVEX_NETWORK_NAMES_MESSAGE_RPC_H

#include <stdint.h>

#include "network/names/message/names_message.h"
#include "network/rpc/interp/type_descriptor.h"

#ifdef __cplusplus
extern "C" {
#endif

// The x_ set.
extern const ncrftypc x_nngtms_ctx[];
extern const ncrftypc x_nngtobj_ctx[];
extern const ncrftypc x_nngrr_ctx[];
extern const ncrftypc x_nngrrtyp_ctx[];
extern const ncrftypc x_nngxdn_ctx[];
extern const ncrftypc x_nngxdbuf_ctx[];
// The fixed-size set.
extern const ncrftypc nngctmsctx[];
extern const ncrftypc nngctobctx[];
extern const ncrftypc nngcgrrctx[];
extern const ncrftypc nngcgrtctx[];
extern const ncrftypc nngcxdnctx[];
extern const ncrftypc nngcxbufctx[];

// The body arm selectors of the message's type byte while it travels.
enum { NNGC_ARM_QUERY = 1, NNGC_ARM_RENAME = 13, NNGC_ARM_OTHER = 17 };

// The fixed-size records: a name of 255 characters, a data buffer whose
// strings and byte arrays hold 512.
enum { NNGC_FIXED_NAME = 255, NNGC_FIXED_DATA = 512 };
#define NNGC_DN_SIZE (NNGXDN_HEAD + NNGC_FIXED_NAME + 1u)
#define NNGC_DBUF_SIZE (NNCIDBUF_HEAD + NNCIADR_HEAD + NNGC_FIXED_DATA)

// The procedure the remote-call form calls.
enum { NNGC_PROC = 101, NNGC_PROC_VERSION = 1, NNGC_PROC_FLAGS = 128 };

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_NAMES_MESSAGE_RPC_H
