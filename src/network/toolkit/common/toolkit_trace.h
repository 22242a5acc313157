// Function and message numbers of the toolkit's trace lines (texts in
// facility 37 of the network message file) and the helpers that write the
// conventional lines: entry and exit at level 3, a failing status and a
// failing kit call at level 1.
#ifndef MORVEX_NETWORK_TOOLKIT_TOOLKIT_TRACE_H
#define MORVEX_NETWORK_TOOLKIT_TOOLKIT_TRACE_H

#include "network/toolkit/common/toolkit.h"

// Trace levels of the toolkit.
enum { NZ_TRL_ERROR = 1, NZ_TRL_ADMIN = 2, NZ_TRL_SUPPORT = 3 };

// Messages.
enum {
  NZMSG_KITFAIL = 2129,    // "%s() returned error %d": kit function, kit code
  NZMSG_FAILED = 5024,     // "failed with status %d"
  NZMSG_ENTRY = 11000,
  NZMSG_EXIT = 11001,
  NZMSG_OSFAIL = 11026,    // "%s() failed": operating-system call
  NZMSG_TEXTVAL = 11060,   // "%s: %d"
  NZMSG_PARAMTEXT = 11061, // "%s = %s": a parameter and its value
  NZMSG_PARAMINT = 11062,  // "%s = %d"
  NZMSG_PARAMNONE = 11063, // "%s not found"
};

// Function numbers (the number of the function's name in the message file).
enum {
  NZFN_DSI_INITIALIZE = 9044,
  NZFN_GBLINITIALIZE = 9099,
  NZFN_GBLTERMINATE = 9100,
  NZFN_USTRALLOC = 9170,
  NZFN_USNT_SAVE = 9164,
  NZFN_UONS_OPEN = 9208,
  NZFN_UCPGET_PARAMETER = 9084,
  NZFN_DCPIG_INIT_GLOBAL = 9171,
  NZFN_DCPGD_DEFAULT_DATA = 9172,
  NZFN_DCPTG_TERM_GLOBAL = 9175,
  NZFN_DCPGS_GET_STRING = 9104,
  NZFN_DCPFS_FREE_STRING = 9105,
  NZFN_DYCS1_START = 9164,
  NZFN_DYCS0_STOP = 9165,
  NZFN_DDRI_INIT = 9166,
  NZFN_DDRC1_START = 9167,
  NZFN_DDREN_ENCRYPT = 9168,
  NZFN_DDRDE_DECRYPT = 9169,
  NZFN_DDRDI_DEINIT = 9176,
  NZFN_DDRPE = 9177,
  NZFN_DDRPD = 9178,
  NZFN_DYE_ENCRYPT = 9010,
  NZFN_DYD_DECRYPT = 9007,
  NZFN_DYS_SIGN = 9073,
  NZFN_DDRS_SIGN = 9156,
  NZFN_DYVC_VERIFY_BY_CERT = 9081,
  NZFN_DYVS_VERIFY_BY_SUBJECT = 9082,
  NZFN_DYVU_VERIFY_BY_PUBLIC = 9083,
  NZFN_DYGE_GET_EXPANSION = 9041,
  NZFN_DYIR_INIT_RANDOM = 9121,
  NZFN_DYRANDOM = 9122,
  NZFN_DDRCK_CREATE_KEYPAIR = 9150,
  NZFN_DDRSC_STORE_CLEAR = 9157,
  NZFN_DUCKI_INITIO = 9136,
  NZFN_DUCKD_INITDB = 9137,
  NZFN_DUCK0_READ = 9138,
  NZFN_DUCK2_WRITE = 9139,
  NZFN_DUCK3_INSERTCERT = 9140,
  NZFN_DUCK6_CERTBYSERIAL = 9142,
  NZFN_DUCK7_CERTSBYSUBJECT = 9143,
  NZFN_DUCK9_SELECTVKEY = 9144,
  NZFN_DUCKA_ADDKEY = 9151,
  NZFN_DCCCR_CREATE_CERT_REQ = 9003,
  NZFN_DCDC_DESTROY_CERT = 9008,
  NZFN_DCEC_EXPAND_CERT = 9012,
  NZFN_DCFCX_FREE_CERT_CTX = 9019,
  NZFN_DKFSK_FREE_PRIVATE = 9035,
  NZFN_DCGC_GET_CERT = 9038,
  NZFN_DKGESV_GET_ENC_PRIVATE = 9042,
  NZFN_DCSC_STORE_CERT = 9075,
  NZFN_DKSESV_STORE_ENC_PRIVATE = 9078,
  NZFN_DKCUV_CREATE_PUBLIC_PRIVATE = 9106,
  NZFN_DCCE2S = 9107,
  NZFN_DCCS2E = 9108,
  NZFN_DKGEV_GET_ENC_PRIVATE = 9129,
  NZFN_DURCN_CREATENAME = 9145,
  NZFN_DCCC_CREATE_CERT = 9146,
  NZFN_DDRCS_STORE_CERT = 9158,
  NZFN_DDRDC_DER_TO_CERT = 9159,
  NZFN_DCFCR_FULFILL_CERT_REQ = 9160,
  NZFN_DCFCC_FULFILL_CLIENT_REQ = 9243,
  NZFN_DCGR_GET_REPOSITORYCERT = 9250,
  NZFN_UMALLOC = 9300,
  NZFN_UMREALLOC = 9301,
  NZFN_UMFREE = 9302,
  NZFN_DUCKR_READ_CERTREQ = 11095,
  NZFN_DUCKW_WRITE_CERTREQ = 11096,
  NZFN_DDRGINFO_GET_INFO = 11119,
  NZFN_SNZUTMTS_TOSTR = 11120,
  NZFN_DCPGP_GET_PARAMETER = 9001,  // also nzdcpwl_wallet_lookup
  NZFN_DFC_CLOSE = 9017,
  NZFN_DFO_OPEN = 9027,
  NZFN_DFR_RESET = 9028,
  NZFN_DFRMV_READ_MAGIC_VERSION = 9029,
  NZFN_DFSE_SEEK_ENTRY = 9032,
  NZFN_DFWMV_WRITE_MAGIC_VERSION = 9036,
  NZFN_DACAT_CREATE_ATT = 9089,
  NZFN_DFWE_WRITE_ENTRY = 9091,
  NZFN_DFRE_READ_ENTRY = 9092,
  NZFN_DCPGFD_GET_FILE_DATA = 9101,
  NZFN_DCPGOD_GET_TUMBIX_DATA = 9102,
  NZFN_DCPFP_FREE_PARAMETER = 9103,
  NZFN_DCPFM_FIND_METHOD = 9109,
  NZFN_DCPGV_GET_VALUE = 9110,
  NZFN_DCPIP_INITIAL_PARSE = 9111,
  NZFN_SNZDGMT_TIME = 9148,
  NZFN_DCPAF_ASSEMBLE_FILENAME = 9173,
  NZFN_SNZDAFN_ASSEMBLE_FILENAME = 9174,
  NZFN_DAGSA_GET_SUB_ATT = 9196,
  NZFN_DAFAT_FREE_ATT = 9207,
  NZFN_SNZDFO_OPEN_FILE = 9244,
  NZFN_IHAD_ACCESS_DESCRIPTOR = 9253,  // nzihiad_init_ad and nzihpad_provide_ad
  NZFN_IROPEN = 11110,
  NZFN_IRCLOSE = 11111,
  NZFN_IRSTORE = 11113,
  NZFN_IRRETRIEVE = 11114,
  NZFN_IRUPDATE = 11115,
  NZFN_IRDELETE = 11116,
  NZFN_IRINFO = 11117,
};

#ifdef __cplusplus

// Whether the context traces at all (level and callback both set).
inline bool nzutraced(const nzctx *ctx) {
  return ctx != nullptr && ctx->trclevel_nzctx != 0 && ctx->trccb_nzctx != nullptr;
}

// The standard trace words before the message number.
#define NZ_TRWORDS 10, 1, 1, 1, 0

// The entry line of a traced operation.
inline void nzutr_entry(nzctx *ctx, int32_t fn) {
  if (nzutraced(ctx)) nzutrace(ctx, NZ_TRL_SUPPORT, fn, NZ_TRWORDS, NZMSG_ENTRY);
}

// A failing kit call: the kit function's name and the kit's code.
inline void nzutr_kit(nzctx *ctx, int32_t fn, const char *kitfn, int32_t code) {
  if (nzutraced(ctx)) nzutrace(ctx, NZ_TRL_ERROR, fn, NZ_TRWORDS, NZMSG_KITFAIL, kitfn, code);
}

// A text and a value at level 1.
inline void nzutr_textval(nzctx *ctx, int32_t fn, const char *text, int32_t value) {
  if (nzutraced(ctx)) nzutrace(ctx, NZ_TRL_ERROR, fn, NZ_TRWORDS, NZMSG_TEXTVAL, text, value);
}

#endif

#endif  // MORVEX_NETWORK_TOOLKIT_TOOLKIT_TRACE_H
