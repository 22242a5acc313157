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

// --- Sources of stored objects (security_sources.cpp) ---
//
// One parameter per object source names its storage method and the
// method's data: "(SOURCE=(METHOD=FILE)(METHOD_DATA=(DIRECTORY=...)))" or
// "(SOURCE=(METHOD=TUMBIX)(METHOD_DATA=(USERNAME=...)(PASSWORD=...)
// (WIRLEX_ADDRESS=...)))". What a source leaves out comes from the
// default-source record.

// A row of the parameter table.
typedef struct nzdcpprm {
  uint32_t id_nzdcpprm;          // parameter id
  const char *name_nzdcpprm;     // parameter name
  uint32_t namelen_nzdcpprm;
  uint32_t method_nzdcpprm;      // default method
  const char *file_nzdcpprm;     // default file name, or null
  uint32_t filelen_nzdcpprm;
} nzdcpprm;

// A method word of source values.
typedef struct nzdcpmth {
  const char *word_nzdcpmth;
  uint32_t len_nzdcpmth;
  uint32_t method_nzdcpmth;
} nzdcpmth;

extern const nzdcpprm nzdcp_param_info[];
extern const uint32_t nzdcpnum_params;
extern const nzdcpmth nzdcp_valid_methods[];
extern const uint32_t nzdcp_number_methods;

// Parameter ids.
enum {
  NZDCP_ID_ENCKEY_FILE = 2,
  NZDCP_ID_ENCKEY_DB = 3,
  NZDCP_ID_CERTIFICATES = 5,
  NZDCP_ID_CRL = 6,
  NZDCP_ID_WALLET = 8,
  NZDCP_ID_LOCATION = 9,
  NZDCP_ID_ATTRIBUTES = 11,
  NZDCP_ID_SHARED = 15,
};

// Wallet file kinds and their file names.
enum {
  NZDCP_FILE_ENCKEY = 2,      // "encryptedkey.vkf"
  NZDCP_FILE_CLEARKEY = 4,    // "clearkey.vkf"
  NZDCP_FILE_CERT = 5,        // "certificate.vkf"
  NZDCP_FILE_TRUST = 14,      // "trustpts.vkf"
  NZDCP_FILE_ETRUST = 15,     // "etrustpts.vkf"
  NZDCP_FILE_PROXY = 16,      // "proxypts.vkf": peers trusted to act for other users
};

// Size of the buffer a directory is translated into.
#define NZDCP_TRANSLATED_SIZE 513u
// Size of the security server's address and descriptor buffers; an address
// must leave room for its terminator.
#define NZDCP_ADDRESS_SIZE 1024u

// A located source: the method and its data, all owned (file name for the
// file method; user, password and address for the database method).
typedef struct nzdcpsrc {
  uint32_t method_nzdcpsrc;
  nzstring file_nzdcpsrc;
  nzstring user_nzdcpsrc;
  nzstring password_nzdcpsrc;
  nzstring address_nzdcpsrc;
} nzdcpsrc;

// The id's row, its parameter read as text (element 1) into req. An
// unknown id prints "ZEL-28783" on standard output and gives 28783.
nzerror nzdcpgv_get_value(nzctx *ctx, uint32_t id, nzucpreq *req, const nzdcpprm **row);
// Parses a source value: the tree (to be freed by the caller, also on
// failure) and the METHOD_DATA node (null when missing); src's method from
// METHOD, or the row's default. 28777 for a value that does not parse,
// 28778 without SOURCE, 28779 when METHOD cannot be read (printing
// "ZEL-28779"), 28780 for an unknown method word, 28781 when METHOD_DATA
// cannot be read.
nzerror nzdcpip_initial_parse(nzctx *ctx, const nzucpreq *req, const nzdcpprm *row,
                              nzdcpsrc *src, nlnvb **node, nlnvb **tree);
// The method of a method word (equal length and equal under the language's
// comparison); 28780 for none.
nzerror nzdcpfm_find_method(nzctx *ctx, const char *word, uint32_t len, nzdcpsrc *src);
// Locates the source of an id (ids 3, 5, 11 and 15 read the location
// parameter, 9). Free it with nzdcpfp_free_parameter.
nzerror nzdcpgp_get_parameter(nzctx *ctx, uint32_t id, nzdcpsrc *src);
// Locates a file of the given kind in the file source of id; 28796 when
// the source is not the file method.
nzerror nzdcpwl_wallet_lookup(nzctx *ctx, uint32_t id, uint32_t filekind, nzdcpsrc *src);
// The full name of file in the node's DIRECTORY (or defdir), translated
// (environment references expanded); 28784 when the translation yields
// nothing, 28764 when the node cannot be read.
nzerror nzdcpgfd_get_file_data(nzctx *ctx, nlnvb *node, const char *defdir, uint32_t defdirlen,
                               const char *file, nzstring *out);
// Copies the node's USERNAME, PASSWORD and WIRLEX_ADDRESS, each default
// taken when missing.
nzerror nzdcpgod_get_tumbix_data(nzctx *ctx, nlnvb *node, nzstring *user, nzstring *password,
                                 nzstring *address, const char *defuser, const char *defpassword,
                                 const char *defaddress);
// Frees a located source's texts (the password wiped first); the first
// failure is returned.
nzerror nzdcpfp_free_parameter(nzctx *ctx, nzdcpsrc *src);
// dir "/" file as a new owned, terminated text whose length is the text's.
nzerror nzdcpaf_assemble_filename(nzctx *ctx, const char *dir, const char *file, nzstring *out);
// Traces a failing network-library call.
void nzdcptne_trace_nl_error(nzctx *ctx, int32_t function, const char *call, int32_t status);
// 28769 when the database source of id names a security server whose
// connect descriptor already holds DESCRIPTION/SECURITY/
// AUTHENTICATION_SERVICE (or when the source is of no known method), 0
// for a file source or an address that does not resolve or parse. An
// address that does not fit NZDCP_ADDRESS_SIZE, or no context, gives
// 28788.
nzerror nzdcpca_connection_authenticated(nzctx *ctx, uint32_t id);
// The full name of one wallet file (kind 2, 5, 14 or 15) for a wallet
// resource locator ("default:", "file:<directory>" or "wirlex:");
// 29248 for another kind or locator, 28750 without a context or result.
nzerror nzihgfp_get_full_path(nzctx *ctx, uint32_t filekind, const char *locator,
                              uint32_t locatorlen, nzdcpsrc *out);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_SECURITY_PARAMS_H
