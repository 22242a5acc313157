// Security parameters read at the toolkit's start and the default sources
// of the process-wide toolkit record.
#include "network/toolkit/data/security_params.h"

#include <ctype.h>
#include <string.h>

#include "network/common/params/params.h"
#include "network/toolkit/common/toolkit_trace.h"

namespace {

constexpr char kMask[] = "********";

// Whether text[i..] begins with word, ignoring case.
bool nzucp_at(const char *text, uint32_t len, uint32_t i, const char *word) {
  const size_t n = strlen(word);
  // The subtraction is unsigned, so i must not exceed len. Only the text is upper-cased; word has
  // to be given in capitals.
  if (len - i < n) return false;
  for (size_t k = 0; k < n; ++k)
    if (toupper(static_cast<unsigned char>(text[i + k])) != word[k]) return false;
  return true;
}

// Appends bytes to out within size, keeping room for the terminator.
void nzucp_put(char *out, size_t size, size_t *len, const char *bytes, size_t n) {
  // Keeps *len at most size - 1, so the terminator always fits. With size 8 and *len 5, four bytes
  // are cut to two; at *len 7 nothing more is added.
  if (*len + 1 >= size) return;
  if (n > size - 1 - *len) n = size - 1 - *len;
  memcpy(out + *len, bytes, n);
  *len += n;
}

// The end of a binding's value that starts at i: the ")" that closes the
// binding, outside quotes and nested bindings; len when there is none.
uint32_t nzucp_value_end(const char *text, uint32_t len, uint32_t i) {
  // In "(PASSWORD=a(b)c)" with i at the a, the inner parentheses raise depth to 1 and back to 0,
  // so the last ")" at index 15 is returned, not the one at 13.
  int depth = 0;
  char quote = 0;
  for (; i < len; ++i) {
    const char c = text[i];
    if (quote != 0) {
      // A backslash inside quotes skips the next character, so an escaped quote does not end the
      // quoted stretch and expose a later ")" as the end.
      if (c == '\\' && i + 1 < len) ++i;
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 0) return i;
      --depth;
    }
  }
  return len;
}

// Traces the value found for a parameter, its secrets masked.
void nzucp_trace_value(nzctx *ctx, const char *name, uint32_t namelen, const nzucpreq *req) {
  if (!nzutraced(ctx)) return;
  char shown[NZ_MSGBUF];
  char key[NZ_MSGBUF];
  // The name comes with a length and need not be terminated, so the trace gets a terminated copy,
  // cut to the buffer.
  const size_t klen = namelen < sizeof key - 1 ? namelen : sizeof key - 1;
  memcpy(key, name, klen);
  key[klen] = '\0';
  switch (req->kind_nzucpreq) {
    case NZUCP_BOOLEAN:
      nzutrace(ctx, NZ_TRL_SUPPORT, NZFN_UCPGET_PARAMETER, NZ_TRWORDS, NZMSG_PARAMTEXT, key,
               req->value_nzucpreq != 0 ? "TRUE" : "FALSE");
      break;
    case NZUCP_INTEGER:
      nzutrace(ctx, NZ_TRL_SUPPORT, NZFN_UCPGET_PARAMETER, NZ_TRWORDS, NZMSG_PARAMINT, key,
               static_cast<int>(req->value_nzucpreq));
      break;
    default:
      // Masking is given the full name rather than the cut copy in key, so PASSWORD is recognized
      // even beyond the cut.
      nzucp_masked(name, namelen, req->text_nzucpreq, req->textlen_nzucpreq, shown, sizeof shown);
      nzutrace(ctx, NZ_TRL_SUPPORT, NZFN_UCPGET_PARAMETER, NZ_TRWORDS, NZMSG_PARAMTEXT, key,
               shown);
      break;
  }
}

void nzdcp_free_record(nzctx *ctx, nzdcpdsr **rec) {
  nzstring *texts[] = {&(*rec)->directory_nzdcpdsr, &(*rec)->user_nzdcpdsr,
                       &(*rec)->password_nzdcpdsr, &(*rec)->address_nzdcpdsr};
  for (nzstring *t : texts)
    if (t->len_nzstring != 0 || t->text_nzstring != nullptr) nzdcpfs_free_string(ctx, t);
  nzumfree(ctx, reinterpret_cast<void **>(rec));
}

}  // namespace

extern "C" {

char *nzucp_masked(const char *name, uint32_t namelen, const char *value, uint32_t len, char *out,
                   size_t size) {
  if (out == nullptr || size == 0) return out;
  size_t n = 0;
  bool secret_name = false;
  // The word is sought at every position, so a name that merely contains it in any case hides the
  // whole value.
  for (uint32_t i = 0; name != nullptr && i < namelen && !secret_name; ++i)
    secret_name = nzucp_at(name, namelen, i, "PASSWORD");
  // The mask has a fixed length, so the trace does not show how long the secret is. An empty value
  // has nothing to hide and gives an empty text.
  if (secret_name && len != 0) {
    nzucp_put(out, size, &n, kMask, sizeof kMask - 1);
  } else {
    for (uint32_t i = 0; value != nullptr && i < len;) {
      if (!nzucp_at(value, len, i, "PASSWORD")) {
        nzucp_put(out, size, &n, value + i, 1);
        ++i;
        continue;
      }
      // The word is copied from the value, which keeps its case. "(Password = abc)" comes out as
      // "(Password=********)": the blanks before the equals sign are dropped.
      nzucp_put(out, size, &n, value + i, 8);
      uint32_t j = i + 8;
      while (j < len && isspace(static_cast<unsigned char>(value[j]))) ++j;
      // Without an equals sign the word is ordinary text, as in PASSWORD_X, and scanning goes on
      // after its eight letters.
      if (j == len || value[j] != '=') {
        i += 8;
        continue;
      }
      nzucp_put(out, size, &n, "=", 1);
      // i lands on the closing ")", which the next round copies as plain text, or on len when the
      // binding is not closed, so everything to the end is masked.
      i = nzucp_value_end(value, len, j + 1);
      nzucp_put(out, size, &n, kMask, sizeof kMask - 1);
    }
  }
  out[n] = '\0';
  return out;
}

nzerror nzucpget_parameter(nzctx *ctx, const char *name, uint32_t namelen, uint32_t element,
                           uint32_t quiet, nzucpreq *req) {
  nzutr_entry(ctx, NZFN_UCPGET_PARAMETER);
  nlpatab *tab = ctx != nullptr && ctx->gd_nzctx != nullptr ? ctx->gd_nzctx->nlsgdnpc : nullptr;
  nlepe pe{};
  // Starting from the missing-key status makes a context without a parameter table behave like a
  // parameter that is not set, so callers fall back to their defaults.
  int32_t rc = NLPA_ERR_NOKEY;
  nzerror st = NZERROR_OK;
  if (req == nullptr || name == nullptr) {
    st = NZERROR_INVALID_INPUT;
  } else if (req->kind_nzucpreq < NZUCP_BOOLEAN || req->kind_nzucpreq > NZUCP_TEXT) {
    st = NZERROR_PARAMETER_BAD_TYPE;
  } else if (tab != nullptr) {
    const char *text = nullptr;
    size_t len = 0;
    switch (req->kind_nzucpreq) {
      case NZUCP_BOOLEAN:
        rc = nlpagbp(&pe, tab, name, namelen, element, &req->value_nzucpreq);
        break;
      case NZUCP_INTEGER:
        rc = nlpagip(&pe, tab, name, namelen, element, &req->value_nzucpreq);
        break;
      default:
        // The element number counts only for NZUCP_ELEMENT; NZUCP_TEXT passes 0 to get the whole
        // value.
        rc = nlpagsp(&pe, tab, name, namelen, req->kind_nzucpreq == NZUCP_ELEMENT ? element : 0,
                     &text, &len);
        if (rc == 0) {
          // The request is filled only on success and borrows the table's text, so a caller that
          // keeps it must copy it.
          req->text_nzucpreq = text;
          req->textlen_nzucpreq = static_cast<uint32_t>(len);
        }
        break;
    }
  }
  if (st == NZERROR_OK && rc == NLPA_ERR_NOKEY) {
    st = NZERROR_NO_SUCH_PARAMETER;
    // quiet suppresses only this line; the returned status stays the same.
    if (quiet == 0 && nzutraced(ctx)) {
      char key[NZ_MSGBUF];
      const size_t klen = namelen < sizeof key - 1 ? namelen : sizeof key - 1;
      memcpy(key, name, klen);
      key[klen] = '\0';
      nzutrace(ctx, NZ_TRL_SUPPORT, NZFN_UCPGET_PARAMETER, NZ_TRWORDS, NZMSG_PARAMNONE, key);
    }
  } else if (st == NZERROR_OK && rc != 0) {
    st = NZERROR_PARAMETER_RETRIEVAL;
  } else if (st == NZERROR_OK) {
    nzucp_trace_value(ctx, name, namelen, req);
  }
  return nzutr_exit(ctx, NZFN_UCPGET_PARAMETER, st);
}

nzerror nzdcpgs_get_string(nzctx *ctx, nlnvb *node, const char *path, uint32_t pathlen,
                           const char *def, nzstring *out) {
  nzutr_entry(ctx, NZFN_DCPGS_GET_STRING);
  nzerror st = NZERROR_OK;
  // The default is set up first and replaced only when the path is found, so a null node and a
  // missing path both end with it.
  const char *text = def;
  uint32_t len = def != nullptr ? static_cast<uint32_t>(strlen(def)) : 0;
  if (out == nullptr) {
    st = NZERROR_INVALID_INPUT;
  } else if (node != nullptr) {
    const char *found = nullptr;
    uint32_t flen = 0;
    nlnvse se{};
    const uint32_t rc = nlnvgap(node, path, pathlen, &found, &flen, &se);
    if (rc == 0) {
      text = found;
      len = flen;
    } else if (rc != NLNVE_NOPATH) {
      st = NZERROR_PARAMETER_RETRIEVAL;
    }
  }
  if (st == NZERROR_OK) {
    const nzstring in = {const_cast<char *>(text), len};
    // The copy detaches the result from the tree, which lets callers free the tree right
    // afterwards.
    st = nzustralloc(ctx, &in, out);
  }
  return nzutr_exit(ctx, NZFN_DCPGS_GET_STRING, st);
}

nzerror nzdcpfs_free_string(nzctx *ctx, nzstring *text) {
  nzutr_entry(ctx, NZFN_DCPFS_FREE_STRING);
  nzerror st = NZERROR_OK;
  if (text != nullptr && text->text_nzstring != nullptr) {
    st = nzumfree(ctx, reinterpret_cast<void **>(&text->text_nzstring));
    // The length is reset along with the text, even if the free failed, so the pair does not claim
    // bytes it no longer owns.
    text->len_nzstring = 0;
  }
  return nzutr_exit(ctx, NZFN_DCPFS_FREE_STRING, st);
}

nzerror nzdcpgd_get_default_tumbix_data(nzctx *ctx, nzdcpdsr *rec) {
  nzutr_entry(ctx, NZFN_DCPGD_DEFAULT_DATA);
  if (rec == nullptr) return nzutr_exit(ctx, NZFN_DCPGD_DEFAULT_DATA, NZERROR_INVALID_INPUT);
  nzucpreq req{};
  req.kind_nzucpreq = NZUCP_TEXT;
  const char *name = NZDCP_DEFAULT_ADDRESS_PARAM;
  nzerror st = nzucpget_parameter(ctx, name, static_cast<uint32_t>(strlen(name)), 0, 0, &req);
  const char *text = req.text_nzucpreq;
  uint32_t len = req.textlen_nzucpreq;
  // Only a missing parameter selects the built-in text; other read failures skip the parsing and
  // the lookups and are returned.
  if (st == NZERROR_NO_SUCH_PARAMETER) {
    text = NZDCP_DEFAULT_ADDRESS_TEXT;
    len = sizeof NZDCP_DEFAULT_ADDRESS_TEXT - 1;
    st = NZERROR_OK;
  }
  nlnvb *tree = nullptr;
  if (st == NZERROR_OK) {
    nlnvse se{};
    const uint32_t rc = nlnvcrb(text, len, &tree, &se);
    if (rc != 0) {
      nzutr_kit(ctx, NZFN_DCPGD_DEFAULT_DATA, "nlnvcrb", static_cast<int32_t>(rc));
      st = NZERROR_BINDING_CREATION_FAILED;
    }
  }
  static const char kUser[] = "METHOD_DATA/USERNAME";
  static const char kPassword[] = "METHOD_DATA/PASSWORD";
  static const char kAddress[] = "METHOD_DATA/WIRLEX_ADDRESS";
  // Each lookup runs only while st is still good. Texts copied before a failure stay in rec and
  // are the caller's to free.
  if (st == NZERROR_OK)
    st = nzdcpgs_get_string(ctx, tree, kUser, sizeof kUser - 1, NZDCP_DEFAULT_ACCOUNT,
                            &rec->user_nzdcpdsr);
  if (st == NZERROR_OK)
    st = nzdcpgs_get_string(ctx, tree, kPassword, sizeof kPassword - 1, NZDCP_DEFAULT_ACCOUNT,
                            &rec->password_nzdcpdsr);
  if (st == NZERROR_OK)
    st = nzdcpgs_get_string(ctx, tree, kAddress, sizeof kAddress - 1, NZDCP_DEFAULT_ADDRESS,
                            &rec->address_nzdcpdsr);
  // The three texts are copies by now, so the tree can go; this also covers a tree left behind by
  // a failed parse.
  if (tree != nullptr) nlnvdeb(tree);
  return nzutr_exit(ctx, NZFN_DCPGD_DEFAULT_DATA, st);
}

nzerror nzdcpig_init_global(nzctx *ctx, nzgblctx *gbl) {
  nzutr_entry(ctx, NZFN_DCPIG_INIT_GLOBAL);
  if (ctx == nullptr || gbl == nullptr)
    return nzutr_exit(ctx, NZFN_DCPIG_INIT_GLOBAL, NZERROR_INVALID_INPUT);
  // The record hangs in the process-wide record, which outlives this
  // context: its memory is the system allocator's.
  nzctx sys = nzumsystem(ctx);
  nzerror st = NZERROR_OK;
  auto *rec = static_cast<nzdcpdsr *>(nzumalloc(&sys, sizeof(nzdcpdsr), &st));
  if (rec == nullptr) return nzutr_exit(ctx, NZFN_DCPIG_INIT_GLOBAL, st);
  nzucpreq req{};
  req.kind_nzucpreq = NZUCP_ELEMENT;
  const char *name = NZDCP_DEFAULT_DIRECTORY_PARAM;
  // Element 1 is asked for, so when the parameter is a list its first entry becomes the default
  // directory.
  st = nzucpget_parameter(&sys, name, static_cast<uint32_t>(strlen(name)), 1, 0, &req);
  nzstring dir = {const_cast<char *>(req.text_nzucpreq), req.textlen_nzucpreq};
  if (st == NZERROR_NO_SUCH_PARAMETER) {
    dir = {const_cast<char *>(NZDCP_DEFAULT_DIRECTORY), sizeof NZDCP_DEFAULT_DIRECTORY - 1};
    st = NZERROR_OK;
  }
  // dir borrows either the table's text or a literal, so the record takes its own copy, from the
  // same allocator as the record itself.
  if (st == NZERROR_OK) st = nzustralloc(&sys, &dir, &rec->directory_nzdcpdsr);
  if (st == NZERROR_OK) st = nzdcpgd_get_default_tumbix_data(&sys, rec);
  if (st != NZERROR_OK) {
    nzdcp_free_record(&sys, &rec);
    return nzutr_exit(ctx, NZFN_DCPIG_INIT_GLOBAL, st);
  }
  // Published last, so gbl never points to a record whose texts are only partly filled.
  gbl->defsrc_nzgblctx = rec;
  return nzutr_exit(ctx, NZFN_DCPIG_INIT_GLOBAL, NZERROR_OK);
}

nzerror nzdcptg_term_global(nzctx *ctx, nzgblctx *gbl) {
  nzutr_entry(ctx, NZFN_DCPTG_TERM_GLOBAL);
  if (gbl != nullptr && gbl->defsrc_nzgblctx != nullptr) {
    // The record was allocated through the system context in nzdcpig_init_global and must be freed
    // through one too, not through ctx's own memory functions.
    nzctx sys = nzumsystem(ctx);
    nzdcp_free_record(&sys, &gbl->defsrc_nzgblctx);
  }
  return nzutr_exit(ctx, NZFN_DCPTG_TERM_GLOBAL, NZERROR_OK);
}

}  // extern "C"
