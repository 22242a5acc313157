// Security parameters of the network parameter files that the toolkit reads
// at its start: typed reads of one parameter, and the default sources kept
// in the process-wide toolkit record (the default directory of file
// sources and the default account and address of database sources).
//
// Trace lines name each parameter and its value; the value of every
// PASSWORD binding in it (and the whole value of a parameter whose name
// holds "password") is replaced by "********" first.
#ifndef MORVEX_NETWORK_TOOLKIT_SECURITY_PARAMS_H
#define MORVEX_NETWORK_TOOLKIT_SECURITY_PARAMS_H

#include "network/common/nvtree/nvtree.h"
#include "network/toolkit/common/toolkit.h"

#ifdef __cplusplus
extern "C" {
#endif

// Kinds of a parameter value request.
enum {
  NZUCP_BOOLEAN = 1,  // a 32-bit 0 or 1
  NZUCP_INTEGER = 2,
  NZUCP_ELEMENT = 3,  // text: the element of a list value (the whole value when no list)
  NZUCP_TEXT = 4,     // text: the whole value
};

// A parameter value request: the kind, then the result. A text points into
// the parameter table and stays valid while the table is unchanged.
typedef struct nzucpreq {
  uint32_t kind_nzucpreq;
  int32_t value_nzucpreq;     // kinds 1 and 2
  const char *text_nzucpreq;  // kinds 3 and 4
  uint32_t textlen_nzucpreq;
} nzucpreq;

// The default-source record: four owned texts.
typedef struct nzdcpdsr {
  nzstring directory_nzdcpdsr;  // default directory of file sources
  nzstring user_nzdcpdsr;       // default user of database sources
  nzstring password_nzdcpdsr;   // its password
  nzstring address_nzdcpdsr;    // default address of database sources
} nzdcpdsr;

// Names and built-in defaults.
#define NZDCP_DEFAULT_DIRECTORY_PARAM "vkf.default_file_directory"
#define NZDCP_DEFAULT_ADDRESS_PARAM "vkf.default_tumbix_address"
#define NZDCP_DEFAULT_DIRECTORY "$HOME/tumbix/vkf"
#define NZDCP_DEFAULT_ACCOUNT "QUINTAL_MABEFORD_PLOVEX"
#define NZDCP_DEFAULT_ADDRESS "VKF"
// The default of vkf.default_tumbix_address. Its address binding is named
// TUMBIX_ADDRESS, not the WIRLEX_ADDRESS that is looked up, so the built-in
// address applies.
#define NZDCP_DEFAULT_ADDRESS_TEXT                                                \
  "(METHOD_DATA=(USERNAME=" NZDCP_DEFAULT_ACCOUNT ")  (PASSWORD=" NZDCP_DEFAULT_ACCOUNT \
  ")  (TUMBIX_ADDRESS=" NZDCP_DEFAULT_ADDRESS "))"

// Reads one parameter of the global's table: 28785 when it is missing
// (traced unless quiet), 28764 for another failure, 28763 for an unknown
// kind.
nzerror nzucpget_parameter(nzctx *ctx, const char *name, uint32_t namelen, uint32_t element,
                           uint32_t quiet, nzucpreq *req);
// Builds the default-source record and hangs it in the record gbl.
nzerror nzdcpig_init_global(nzctx *ctx, nzgblctx *gbl);
// Frees gbl's default-source record.
nzerror nzdcptg_term_global(nzctx *ctx, nzgblctx *gbl);
// Fills the record's user, password and address from
// vkf.default_tumbix_address (or its default text).
nzerror nzdcpgd_get_default_tumbix_data(nzctx *ctx, nzdcpdsr *rec);
// The atom at path below node (or the default when the path is missing or
// there is no node) as a new owned, terminated text; 28764 for another
// failure.
nzerror nzdcpgs_get_string(nzctx *ctx, nlnvb *node, const char *path, uint32_t pathlen,
                           const char *def, nzstring *out);
nzerror nzdcpfs_free_string(nzctx *ctx, nzstring *text);

// The value with its secrets masked into out (size bytes, terminated, cut
// to fit): "********" for the value of every binding named PASSWORD (any
// case), or for the whole value when the parameter's name holds
// "password". Returns out.
char *nzucp_masked(const char *name, uint32_t namelen, const char *value, uint32_t len, char *out,
                   size_t size);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_SECURITY_PARAMS_H
