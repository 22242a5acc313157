// Where the toolkit keeps each kind of stored object: the source
// parameters "vkf.source.*" of the network parameter files, their parsing
// into a method and its data with the default-source record filling the
// gaps, the full names of files in a file source, and the check whether
// the security server's address already names an authentication service.
//
// Located sources hold the database password: it is never traced and is
// wiped before its block is freed.
#include <stdio.h>
#include <string.h>

#include <openssl/crypto.h>

#include "core/os/os_services.h"
#include "network/names/switch/naming_switch.h"
#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/data/security_params.h"
#include "network/toolkit/system/toolkit_system.h"
#include "nls/text/counted_strings.h"


namespace {

// Turns a source id, or a wallet locator, into a filled nzdcpsrc. A lookup finds the id's table
// row, fetches the parameter's text, parses it into a binding tree to settle the method, then
// fills in either a full file name or a user, password and address. Gaps are closed in a fixed
// order: the parameter's own value, then the context's default-source record, then a built-in
// constant. The tree lives until the data has been taken from it, and the lookup that caused it to
// be built frees it. A source filled successfully belongs to the caller, who releases it with
// nzdcpfp_free_parameter.
constexpr char kSourceCerts[] = "vkf.source.certificates";
constexpr char kSourceKey[] = "vkf.source.encrypted_private_key";
constexpr char kSourceLocation[] = "vkf.source.location";
constexpr char kSourceCrl[] = "vkf.source.certificate_revocation_list";
constexpr char kSourceWallet[] = "vkf.source.my_wallet";
constexpr char kSourceAttributes[] = "vkf.source.attributes";

}  // namespace

extern "C" {

// Each row gives an id, the parameter name and its length without the NUL, the method used when
// the parameter names none, and a default file name with its length. Two rows share the encrypted
// key's parameter name but differ in default method, so rows are told apart by id and not by name.
// The file lengths are written by hand and must change with the text: "my_wallet.vkf" is 13.
const nzdcpprm nzdcp_param_info[] = {
    {NZDCP_ID_ENCKEY_FILE, kSourceKey, sizeof kSourceKey - 1, NZ_METHOD_FILE, "encryptedkey.vkf",
     16},
    {NZDCP_ID_ENCKEY_DB, kSourceKey, sizeof kSourceKey - 1, NZ_METHOD_DATABASE, nullptr, 0},
    {NZDCP_ID_CERTIFICATES, kSourceCerts, sizeof kSourceCerts - 1, NZ_METHOD_DATABASE, nullptr,
     0},
    {NZDCP_ID_LOCATION, kSourceLocation, sizeof kSourceLocation - 1, NZ_METHOD_DATABASE, nullptr,
     0},
    {NZDCP_ID_CRL, kSourceCrl, sizeof kSourceCrl - 1, NZ_METHOD_DATABASE, nullptr, 0},
    {NZDCP_ID_WALLET, kSourceWallet, sizeof kSourceWallet - 1, NZ_METHOD_FILE, "my_wallet.vkf", 13},
    {NZDCP_ID_ATTRIBUTES, kSourceAttributes, sizeof kSourceAttributes - 1, NZ_METHOD_DATABASE,
     "attributes.vkf", 14},
};
const uint32_t nzdcpnum_params = sizeof nzdcp_param_info / sizeof nzdcp_param_info[0];

// The length must equal the word's own, because nzdcpfm_find_method compares only words of the
// same length and reads that many bytes of both.
const nzdcpmth nzdcp_valid_methods[] = {
    {"FILE", 4, NZ_METHOD_FILE},
    {"TUMBIX", 6, NZ_METHOD_DATABASE},
};
const uint32_t nzdcp_number_methods = sizeof nzdcp_valid_methods / sizeof nzdcp_valid_methods[0];

}  // extern "C"

namespace {

// These three paths are looked up from the root of the parsed parameter.
constexpr char kSource[] = "SOURCE";
constexpr char kMethod[] = "SOURCE/METHOD";
constexpr char kMethodData[] = "SOURCE/METHOD_DATA";
// The METHOD_DATA paths start at the node nzdcpip_initial_parse returns, not at the root, so their
// first part names that node itself.
constexpr char kDirectory[] = "METHOD_DATA/DIRECTORY";
constexpr char kUser[] = "METHOD_DATA/USERNAME";
constexpr char kPassword[] = "METHOD_DATA/PASSWORD";
constexpr char kAddress[] = "METHOD_DATA/WIRLEX_ADDRESS";
// Looked up in the description that the security server's address resolves to, not in a source
// parameter.
constexpr char kAuthService[] = "DESCRIPTION/SECURITY/AUTHENTICATION_SERVICE";

// Whether a name-value status means only that the name is not there.
bool nzdcp_missing(uint32_t rc) { return rc == NLNVE_NOTFOUND || rc == NLNVE_NOPATH; }

// The code on standard output, without a line end, as the lookups report
// an unusable parameter to the person running the program.
void nzdcp_print_code(nzerror code) {
  printf("ZEL-%d", static_cast<int>(code));
  // With no line end written, the text could otherwise stay in the stream's buffer.
  fflush(stdout);
}

// The file name of a wallet file kind, or null.
const char *nzdcp_kind_file(uint32_t kind) {
  // Null means that the kind has no file of its own. nzdcpwl_wallet_lookup then takes the table
  // row's file name, while nzihgfp_get_full_path refuses the request.
  switch (kind) {
    case NZDCP_FILE_ENCKEY: return "encryptedkey.vkf";
    case NZDCP_FILE_CLEARKEY: return "clearkey.vkf";
    case NZDCP_FILE_CERT: return "certificate.vkf";
    case NZDCP_FILE_TRUST: return "trustpts.vkf";
    case NZDCP_FILE_ETRUST: return "etrustpts.vkf";
    case NZDCP_FILE_PROXY: return "proxypts.vkf";
    default: return nullptr;
  }
}

// Null when there is no context or no global context, or when no default record is set;
// nzdcp_fill_data then keeps to the built-in constants.
const nzdcpdsr *nzdcp_defaults(const nzctx *ctx) {
  return ctx != nullptr && ctx->gbl_nzctx != nullptr ? ctx->gbl_nzctx->defsrc_nzgblctx : nullptr;
}

// Reads and parses the source parameter of id (no mapping) into src, the
// METHOD_DATA node and the tree; a missing parameter leaves the row's
// default method and no tree.
nzerror nzdcp_read_source(nzctx *ctx, uint32_t id, nzdcpsrc *src, const nzdcpprm **row,
                          nlnvb **node, nlnvb **tree) {
  nzucpreq req{};
  req.kind_nzucpreq = NZUCP_TEXT;
  nzerror st = nzdcpgv_get_value(ctx, id, &req, row);
  // An absent parameter is a normal case. The row is set by then, since an unknown id gives a
  // different status, and node and tree keep the nulls the caller put there.
  if (st == NZERROR_NO_SUCH_PARAMETER) {
    src->method_nzdcpsrc = (*row)->method_nzdcpprm;
    return NZERROR_OK;
  }
  if (st != NZERROR_OK) return st;
  // A failed parse can still leave a tree behind, so callers must free a non-null tree whatever
  // the status.
  return nzdcpip_initial_parse(ctx, &req, *row, src, node, tree);
}

// The method's data of a located source from the node or the defaults.
nzerror nzdcp_fill_data(nzctx *ctx, nlnvb *node, const char *file, nzdcpsrc *src) {
  const nzdcpdsr *def = nzdcp_defaults(ctx);
  // Any method other than the file method is filled as a database source. Only the file branch
  // uses the file argument, where null becomes an empty name.
  if (src->method_nzdcpsrc == NZ_METHOD_FILE) {
    const char *dir = NZDCP_DEFAULT_DIRECTORY;
    uint32_t dirlen = sizeof NZDCP_DEFAULT_DIRECTORY - 1;
    if (def != nullptr && def->directory_nzdcpdsr.text_nzstring != nullptr) {
      dir = def->directory_nzdcpdsr.text_nzstring;
      // The directory travels with its length, unlike the account and address defaults below,
      // which are passed as plain C strings and so must be terminated.
      dirlen = def->directory_nzdcpdsr.len_nzstring;
    }
    return nzdcpgfd_get_file_data(ctx, node, dir, dirlen, file != nullptr ? file : "",
                                  &src->file_nzdcpsrc);
  }
  const char *user = NZDCP_DEFAULT_ACCOUNT, *password = NZDCP_DEFAULT_ACCOUNT;
  const char *address = NZDCP_DEFAULT_ADDRESS;
  // Each field is replaced on its own: a record that sets just the address still leaves the
  // constants for user and password.
  if (def != nullptr) {
    if (def->user_nzdcpdsr.text_nzstring != nullptr) user = def->user_nzdcpdsr.text_nzstring;
    if (def->password_nzdcpdsr.text_nzstring != nullptr)
      password = def->password_nzdcpdsr.text_nzstring;
    if (def->address_nzdcpdsr.text_nzstring != nullptr)
      address = def->address_nzdcpdsr.text_nzstring;
  }
  return nzdcpgod_get_tumbix_data(ctx, node, &src->user_nzdcpsrc, &src->password_nzdcpsrc,
                                  &src->address_nzdcpsrc, user, password, address);
}

// A text of the context's memory with its bytes wiped before it goes.
nzerror nzdcp_free_secret(nzctx *ctx, nzstring *text) {
  // The wipe needs both the pointer and the length, so it has to come before the free.
  // OPENSSL_cleanse is used because a plain memset on memory about to be released may be optimised
  // away.
  if (text->text_nzstring != nullptr && text->len_nzstring != 0)
    OPENSSL_cleanse(text->text_nzstring, text->len_nzstring);
  return nzdcpfs_free_string(ctx, text);
}

}  // namespace

extern "C" {

// Takes the failed call's name and its status but no parameter text, which for a located source
// could contain the password.
void nzdcptne_trace_nl_error(nzctx *ctx, int32_t function, const char *call, int32_t status) {
  nzutr_kit(ctx, function, call, status);
}

// Hands back the table row as well as the text, so that a caller can fall back on the row's
// defaults when the parameter itself is absent.
nzerror nzdcpgv_get_value(nzctx *ctx, uint32_t id, nzucpreq *req, const nzdcpprm **row) {
  nzutr_entry(ctx, NZFN_DCPGV_GET_VALUE);
  const nzdcpprm *found = nullptr;
  for (uint32_t i = 0; i < nzdcpnum_params && found == nullptr; ++i)
    if (nzdcp_param_info[i].id_nzdcpprm == id) found = &nzdcp_param_info[i];
  // Set before either outcome is known: null for an unknown id, otherwise valid even if fetching
  // the parameter fails.
  if (row != nullptr) *row = found;
  if (found == nullptr) {
    nzdcp_print_code(NZERROR_INVALID_PARAMETER);
    return nzutr_exit(ctx, NZFN_DCPGV_GET_VALUE, NZERROR_INVALID_PARAMETER);
  }
  return nzutr_exit(ctx, NZFN_DCPGV_GET_VALUE,
                    nzucpget_parameter(ctx, found->name_nzdcpprm, found->namelen_nzdcpprm, 1, 0,
                                       req));
}

// Sets the method in src only on a match; with no match, a null word or a null src, the result is
// NZERROR_BAD_PARAMETER_METHOD and nothing is written.
nzerror nzdcpfm_find_method(nzctx *ctx, const char *word, uint32_t len, nzdcpsrc *src) {
  nzutr_entry(ctx, NZFN_DCPFM_FIND_METHOD);
  const nzgblctx *gbl = ctx != nullptr ? ctx->gbl_nzctx : nullptr;
  for (uint32_t i = 0; word != nullptr && src != nullptr && i < nzdcp_number_methods; ++i) {
    const nzdcpmth &m = nzdcp_valid_methods[i];
    // Equal lengths first: "FIL" cannot pass as "FILE", and the comparison stays within the
    // table's word.
    if (m.len_nzdcpmth != len) continue;
    bool same;
    if (gbl != nullptr && gbl->langhnd_nzgblctx != nullptr && gbl->glo_nzgblctx != nullptr) {
      // The record's call context is shared: each call works on a copy.
      lxglo glo = *gbl->glo_nzgblctx;
      same = lxncml(reinterpret_cast<const uint8_t *>(word), len,
                    reinterpret_cast<const uint8_t *>(m.word_nzdcpmth), len,
                    gbl->langhnd_nzgblctx, &glo) == 0;
    } else {
      // Without a language handle and call context the bytes must match exactly, so "file" is not
      // taken for "FILE" here.
      same = memcmp(word, m.word_nzdcpmth, len) == 0;
    }
    if (same) {
      src->method_nzdcpsrc = m.method_nzdcpmth;
      return nzutr_exit(ctx, NZFN_DCPFM_FIND_METHOD, NZERROR_OK);
    }
  }
  return nzutr_exit(ctx, NZFN_DCPFM_FIND_METHOD, NZERROR_BAD_PARAMETER_METHOD);
}

// Settles the method and finds the data node. For a SOURCE holding METHOD "FILE" and a METHOD_DATA
// with DIRECTORY "/w", src gets NZ_METHOD_FILE and node is the METHOD_DATA binding, from which the
// directory is read later. The node is part of the tree, so it must not be used once the tree is
// freed. Failures after the tree is built leave it in *tree for the caller to free.
nzerror nzdcpip_initial_parse(nzctx *ctx, const nzucpreq *req, const nzdcpprm *row,
                              nzdcpsrc *src, nlnvb **node, nlnvb **tree) {
  nzutr_entry(ctx, NZFN_DCPIP_INITIAL_PARSE);
  // Both outputs are cleared before the arguments are checked, so a caller may test the tree even
  // after a refusal.
  if (node != nullptr) *node = nullptr;
  if (tree != nullptr) *tree = nullptr;
  if (req == nullptr || row == nullptr || src == nullptr || node == nullptr || tree == nullptr)
    return nzutr_exit(ctx, NZFN_DCPIP_INITIAL_PARSE, NZERROR_INVALID_INPUT);
  nlnvse se{};
  uint32_t rc = nlnvcrb(req->text_nzucpreq, req->textlen_nzucpreq, tree, &se);
  if (rc != 0) {
    *tree = nullptr;
    nzdcptne_trace_nl_error(ctx, NZFN_DCPIP_INITIAL_PARSE, "nlnvcrb", static_cast<int32_t>(rc));
    return nzutr_exit(ctx, NZFN_DCPIP_INITIAL_PARSE, NZERROR_BINDING_CREATION_FAILED);
  }
  // Only the presence of SOURCE matters; the binding found is not used further. Without this check
  // a parameter lacking SOURCE would look like one that merely omits its method and data.
  nlnvb *found = nullptr;
  rc = nlnvfbp(*tree, kSource, sizeof kSource - 1, &found, &se);
  if (rc != 0) {
    nzdcptne_trace_nl_error(ctx, NZFN_DCPIP_INITIAL_PARSE, "nlnvfbp", static_cast<int32_t>(rc));
    return nzutr_exit(ctx, NZFN_DCPIP_INITIAL_PARSE, NZERROR_PARAMETER_MALFORMED);
  }
  const char *word = nullptr;
  uint32_t wordlen = 0;
  rc = nlnvgap(*tree, kMethod, sizeof kMethod - 1, &word, &wordlen, &se);
  nzerror st = NZERROR_OK;
  // A missing METHOD is allowed and selects the row's default; any other lookup failure ends the
  // parse.
  if (nzdcp_missing(rc)) {
    src->method_nzdcpsrc = row->method_nzdcpprm;
  } else if (rc != 0) {
    nzdcptne_trace_nl_error(ctx, NZFN_DCPIP_INITIAL_PARSE, "nlnvgap", static_cast<int32_t>(rc));
    nzdcp_print_code(NZERROR_PARAMETER_NO_METHOD);
    return nzutr_exit(ctx, NZFN_DCPIP_INITIAL_PARSE, NZERROR_PARAMETER_NO_METHOD);
  } else {
    st = nzdcpfm_find_method(ctx, word, wordlen, src);
    if (st != NZERROR_OK) return nzutr_exit(ctx, NZFN_DCPIP_INITIAL_PARSE, st);
  }
  rc = nlnvfbp(*tree, kMethodData, sizeof kMethodData - 1, node, &se);
  if (rc != 0) {
    *node = nullptr;
    // Missing METHOD_DATA is no error: the null node makes the later steps use their defaults.
    if (!nzdcp_missing(rc)) {
      nzdcptne_trace_nl_error(ctx, NZFN_DCPIP_INITIAL_PARSE, "nlnvfbp", static_cast<int32_t>(rc));
      st = NZERROR_PARAMETER_NO_DATA;
    }
  }
  return nzutr_exit(ctx, NZFN_DCPIP_INITIAL_PARSE, st);
}

nzerror nzdcpgp_get_parameter(nzctx *ctx, uint32_t id, nzdcpsrc *src) {
  nzutr_entry(ctx, NZFN_DCPGP_GET_PARAMETER);
  if (src == nullptr) return nzutr_exit(ctx, NZFN_DCPGP_GET_PARAMETER, NZERROR_INVALID_INPUT);
  // Zeroing first lets a lookup that fails early be freed without touching stray pointers. Texts
  // already held in src are not released, so the caller must free an earlier result before reusing
  // it.
  memset(src, 0, sizeof *src);
  // The certificates, the database copy of the encrypted key and the
  // attributes share one location.
  if (id == NZDCP_ID_ENCKEY_DB || id == NZDCP_ID_CERTIFICATES || id == NZDCP_ID_ATTRIBUTES ||
      id == NZDCP_ID_SHARED)
    id = NZDCP_ID_LOCATION;
  const nzdcpprm *row = nullptr;
  nlnvb *node = nullptr, *tree = nullptr;
  // The row is that of the id after the mapping above, so a request for the attributes takes its
  // default method and file from the location row.
  nzerror st = nzdcp_read_source(ctx, id, src, &row, &node, &tree);
  if (st == NZERROR_OK) st = nzdcp_fill_data(ctx, node, row->file_nzdcpprm, src);
  // Must follow nzdcp_fill_data, which still reads the node inside this tree.
  if (tree != nullptr) nlnvdeb(tree);
  // The status of the free is dropped so that the caller sees why the lookup failed.
  if (st != NZERROR_OK) nzdcpfp_free_parameter(ctx, src);
  return nzutr_exit(ctx, NZFN_DCPGP_GET_PARAMETER, st);
}

// Like nzdcpgp_get_parameter, but the id is not mapped, only the file method is accepted, and the
// file kind chooses the name. It traces under the same function number as that method.
nzerror nzdcpwl_wallet_lookup(nzctx *ctx, uint32_t id, uint32_t filekind, nzdcpsrc *src) {
  nzutr_entry(ctx, NZFN_DCPGP_GET_PARAMETER);
  if (src == nullptr) return nzutr_exit(ctx, NZFN_DCPGP_GET_PARAMETER, NZERROR_INVALID_INPUT);
  memset(src, 0, sizeof *src);
  const nzdcpprm *row = nullptr;
  nlnvb *node = nullptr, *tree = nullptr;
  nzerror st = nzdcp_read_source(ctx, id, src, &row, &node, &tree);
  // Tested before the data is filled, so no user or password is fetched for a source that will be
  // refused.
  if (st == NZERROR_OK && src->method_nzdcpsrc != NZ_METHOD_FILE) st = NZERROR_UNSUPPORTED_METHOD;
  if (st == NZERROR_OK) {
    // For the wallet id, NZDCP_FILE_CERT gives "certificate.vkf", while a kind without a name
    // falls back to the row's "my_wallet.vkf".
    const char *file = nzdcp_kind_file(filekind);
    st = nzdcp_fill_data(ctx, node, file != nullptr ? file : row->file_nzdcpprm, src);
  }
  if (tree != nullptr) nlnvdeb(tree);
  if (st != NZERROR_OK) nzdcpfp_free_parameter(ctx, src);
  return nzutr_exit(ctx, NZFN_DCPGP_GET_PARAMETER, st);
}

// Builds the full name in three steps: choose the directory, translate it, join it to the file. A
// null node means the default directory is used.
nzerror nzdcpgfd_get_file_data(nzctx *ctx, nlnvb *node, const char *defdir, uint32_t defdirlen,
                               const char *file, nzstring *out) {
  nzutr_entry(ctx, NZFN_DCPGFD_GET_FILE_DATA);
  if (out == nullptr || file == nullptr || (defdir == nullptr && defdirlen != 0))
    return nzutr_exit(ctx, NZFN_DCPGFD_GET_FILE_DATA, NZERROR_INVALID_INPUT);
  const char *dir = defdir;
  uint32_t dirlen = defdirlen;
  if (node != nullptr) {
    const char *found = nullptr;
    uint32_t flen = 0;
    nlnvse se{};
    const uint32_t rc = nlnvgap(node, kDirectory, sizeof kDirectory - 1, &found, &flen, &se);
    if (rc == 0) {
      // A DIRECTORY that is present replaces the default even when it is empty; the empty one then
      // fails below instead of falling back.
      dir = found;
      dirlen = flen;
    } else if (!nzdcp_missing(rc)) {
      nzdcptne_trace_nl_error(ctx, NZFN_DCPGFD_GET_FILE_DATA, "nlnvgap", static_cast<int32_t>(rc));
      return nzutr_exit(ctx, NZFN_DCPGFD_GET_FILE_DATA, NZERROR_PARAMETER_RETRIEVAL);
    }
  }
  char translated[NZDCP_TRANSLATED_SIZE];
  size_t n = 0;
  slerc err{};
  if (dirlen != 0) sltln(&err, dir, dirlen, translated, sizeof translated, &n);
  // Success is judged by the translated length. An empty directory skips the translation and ends
  // here too, with the error record still zero.
  if (n == 0) {
    nzdcptne_trace_nl_error(ctx, NZFN_DCPGFD_GET_FILE_DATA, "sltln", err.slercoer);
    return nzutr_exit(ctx, NZFN_DCPGFD_GET_FILE_DATA, NZERROR_FILE_NAME_TRANSLATION);
  }
  return nzutr_exit(ctx, NZFN_DCPGFD_GET_FILE_DATA,
                    nzdcpaf_assemble_filename(ctx, translated, file, out));
}

// Stops at the first text that fails and does not release the earlier ones; nzdcpgp_get_parameter
// does that through nzdcpfp_free_parameter.
nzerror nzdcpgod_get_tumbix_data(nzctx *ctx, nlnvb *node, nzstring *user, nzstring *password,
                                 nzstring *address, const char *defuser, const char *defpassword,
                                 const char *defaddress) {
  nzutr_entry(ctx, NZFN_DCPGOD_GET_TUMBIX_DATA);
  nzerror st = nzdcpgs_get_string(ctx, node, kUser, sizeof kUser - 1, defuser, user);
  if (st == NZERROR_OK)
    st = nzdcpgs_get_string(ctx, node, kPassword, sizeof kPassword - 1, defpassword, password);
  if (st == NZERROR_OK)
    st = nzdcpgs_get_string(ctx, node, kAddress, sizeof kAddress - 1, defaddress, address);
  return nzutr_exit(ctx, NZFN_DCPGOD_GET_TUMBIX_DATA, st);
}

nzerror nzdcpfp_free_parameter(nzctx *ctx, nzdcpsrc *src) {
  nzutr_entry(ctx, NZFN_DCPFP_FREE_PARAMETER);
  if (src == nullptr) return nzutr_exit(ctx, NZFN_DCPFP_FREE_PARAMETER, NZERROR_OK);
  // Every text is looked at whatever the method, so that a source whose
  // lookup failed half-way is freed whole.
  nzerror first = NZERROR_OK;
  // Every initialiser runs, in order, before a status is looked at, so one failed free does not
  // keep the remaining texts, the password among them, from being released. The first failure is
  // the one reported.
  const nzerror sts[] = {nzdcpfs_free_string(ctx, &src->file_nzdcpsrc),
                         nzdcpfs_free_string(ctx, &src->address_nzdcpsrc),
                         nzdcpfs_free_string(ctx, &src->user_nzdcpsrc),
                         nzdcp_free_secret(ctx, &src->password_nzdcpsrc)};
  for (nzerror st : sts)
    if (first == NZERROR_OK) first = st;
  return nzutr_exit(ctx, NZFN_DCPFP_FREE_PARAMETER, first);
}

// Both parts must be terminated, as their lengths are measured here. For "/w" and
// "certificate.vkf" the resulting length is 2 + 1 + 15 = 18, the 1 being the separator.
nzerror nzdcpaf_assemble_filename(nzctx *ctx, const char *dir, const char *file, nzstring *out) {
  nzutr_entry(ctx, NZFN_DCPAF_ASSEMBLE_FILENAME);
  if (dir == nullptr || file == nullptr || out == nullptr)
    return nzutr_exit(ctx, NZFN_DCPAF_ASSEMBLE_FILENAME, NZERROR_INVALID_INPUT);
  const nzstring d = {const_cast<char *>(dir), static_cast<uint32_t>(strlen(dir))};
  const nzstring f = {const_cast<char *>(file), static_cast<uint32_t>(strlen(file))};
  nzerror st = snzdafn_assemble_filename(ctx, &d, &f, out);
  // The join reports its block's size; a file name carries its text's
  // length, which is what an open or a comparison of names must see.
  if (st == NZERROR_OK) out->len_nzstring = d.len_nzstring + 1 + f.len_nzstring;
  return nzutr_exit(ctx, NZFN_DCPAF_ASSEMBLE_FILENAME, st);
}

// NZERROR_OK is returned for a file source, and for a database source when no authentication
// service was found in its address, which includes an address that does not resolve or parse.
// NZERROR_METHOD_NOT_FOUND covers two cases: a method that is neither file nor database, and a
// description that does name a service.
nzerror nzdcpca_connection_authenticated(nzctx *ctx, uint32_t id) {
  if (ctx == nullptr) return NZERROR_INVALID_INPUT;
  nzdcpsrc src{};
  nzerror st = nzdcpgp_get_parameter(ctx, id, &src);
  // Nothing to release on this path: the failed lookup has already freed what it had filled.
  if (st != NZERROR_OK) return st;
  if (src.method_nzdcpsrc == NZ_METHOD_FILE) {
    st = NZERROR_OK;
  } else if (src.method_nzdcpsrc != NZ_METHOD_DATABASE) {
    st = NZERROR_METHOD_NOT_FOUND;
  } else if (src.address_nzdcpsrc.len_nzstring >= NZDCP_ADDRESS_SIZE) {
    // The address cannot be resolved whole: refused, never cut short.
    st = NZERROR_INVALID_INPUT;
  } else {
    char name[NZDCP_ADDRESS_SIZE];
    char desc[NZDCP_ADDRESS_SIZE];
    char qname[NZDCP_ADDRESS_SIZE];
    size_t namelen = src.address_nzdcpsrc.len_nzstring, desclen = 0, qlen = 0;
    // The length is below the buffer's size by now, so the NUL always fits: a text of
    // NZDCP_ADDRESS_SIZE - 1 bytes puts it in the last element. The test avoids a memcpy from a
    // pointer that may be null when the text is empty.
    if (namelen != 0) memcpy(name, src.address_nzdcpsrc.text_nzstring, namelen);
    name[namelen] = '\0';
    const int32_t rc = nnfsn2a(ctx->gd_nzctx, name, sizeof name, &namelen, desc, sizeof desc,
                               &desclen, qname, sizeof qname, &qlen);
    // Called whether or not the name resolved; the description is still usable afterwards because
    // it was written to a local buffer.
    nnfsdei(ctx->gd_nzctx);
    nlnvb *tree = nullptr;
    nlnvse se{};
    st = NZERROR_OK;
    // The tree is built only from a resolved description whose length fits the buffer, so the
    // parser is not given a length beyond it.
    if (rc == 0 && desclen < sizeof desc &&
        nlnvcrb(desc, static_cast<uint32_t>(desclen), &tree, &se) == 0) {
      const char *value = nullptr;
      uint32_t vlen = 0;
      // The presence of the service decides; its value is not examined.
      if (nlnvgap(tree, kAuthService, sizeof kAuthService - 1, &value, &vlen, &se) == 0)
        st = NZERROR_METHOD_NOT_FOUND;
      nlnvdeb(tree);
    }
    OPENSSL_cleanse(name, sizeof name);
  }
  // Reached from all the branches above, so the login is released for refused sources as well. The
  // result of the free does not change the answer.
  nzdcpfp_free_parameter(ctx, &src);
  return st;
}

// Accepts three locators, compared byte for byte. "default:" and "wirlex:" must be the whole text,
// whereas "file:" is a prefix followed by a directory: "file:/w" with NZDCP_FILE_CERT gives
// "/w/certificate.vkf". Anything else, such as "default:/w", gives NZERROR_TK_WRLTYPE.
nzerror nzihgfp_get_full_path(nzctx *ctx, uint32_t filekind, const char *locator,
                              uint32_t locatorlen, nzdcpsrc *out) {
  if (ctx == nullptr || out == nullptr) return NZERROR_GENERIC;
  memset(out, 0, sizeof *out);
  const char *file = nullptr;
  // Narrower than nzdcp_kind_file: the clear key and proxy kinds have names there but are refused
  // here.
  if (filekind == NZDCP_FILE_ENCKEY || filekind == NZDCP_FILE_CERT ||
      filekind == NZDCP_FILE_TRUST || filekind == NZDCP_FILE_ETRUST)
    file = nzdcp_kind_file(filekind);
  if (file == nullptr || locator == nullptr) return NZERROR_TK_WRLTYPE;
  // The locator is its text up to the first NUL within its length.
  const size_t len = strnlen(locator, locatorlen);
  static const char kDefault[] = "default:";
  static const char kWirlex[] = "wirlex:";
  static const char kFile[] = "file:";
  nzerror st;
  if (len == sizeof kDefault - 1 && memcmp(locator, kDefault, len) == 0) {
    // Uses the built-in directory directly; the context's default-source record is consulted only
    // on the "wirlex:" path, through the wallet lookup.
    st = nzdcpgfd_get_file_data(ctx, nullptr, NZDCP_DEFAULT_DIRECTORY,
                                sizeof NZDCP_DEFAULT_DIRECTORY - 1, file, &out->file_nzdcpsrc);
    out->method_nzdcpsrc = NZ_METHOD_FILE;
  } else if (len == sizeof kWirlex - 1 && memcmp(locator, kWirlex, len) == 0) {
    st = nzdcpwl_wallet_lookup(ctx, NZDCP_ID_WALLET, filekind, out);
  } else if (len >= sizeof kFile - 1 && memcmp(locator, kFile, sizeof kFile - 1) == 0) {
    // The directory is what follows the five bytes of "file:", so "file:/w" passes length 7 - 5 =
    // 2. A bare "file:" passes 0 and fails with NZERROR_FILE_NAME_TRANSLATION.
    st = nzdcpgfd_get_file_data(ctx, nullptr, locator + sizeof kFile - 1,
                                static_cast<uint32_t>(len - (sizeof kFile - 1)), file,
                                &out->file_nzdcpsrc);
    out->method_nzdcpsrc = NZ_METHOD_FILE;
  } else {
    st = NZERROR_TK_WRLTYPE;
  }
  if (st != NZERROR_OK) nzdcpfp_free_parameter(ctx, out);
  return st;
}

}  // extern "C"
