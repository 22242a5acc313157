// The security-server adapter's answers after the exchange: the user
// name, the names of client, peer and server, roles and privileges from
// the subject attributes the toolkit holds, and the shared-memory block
// through which a server hands its credentials to another process.
#include <stdlib.h>
#include <string.h>

#include <openssl/crypto.h>

#include "core/utils/small_utils.h"
#include "network/security/authentication/vkf_adapter_internal.h"
#include "network/security/common/name_strings.h"
#include "network/security/common/security_errors.h"
#include "network/toolkit/data/attributes.h"

namespace {

// Privilege names by privilege kind (0, 1, 2).
const struct {
  const char *name;
  uint32_t len;
} nauza_privileges[] = {{"TUMBIX_DBA", 10}, {"TUMBIX_OPERATOR", 15}, {"TUMBIX_SERVER", 13}};

// Role attribute names and the flag value that sets them.
constexpr char kDefault[] = "Default";
constexpr char kAdmin[] = "Admin";
constexpr char kYes[] = "Y";

bool nauza_ready(const nauzactx *a) { return a != nullptr && a->tk_nauzactx != nullptr; }

// nauza15_get_name: the user certificate's name of kind 5, else of kind
// 4, kept in the adapter context once found.
int32_t nauza15_get_name(nauctx *ctx, nauzactx *a, const char **text, uint32_t *len) {
  nzctx *tk = a->tk_nauzactx;
  if (a->username_nauzactx == nullptr) {
    if (nauza_userinfo(tk, a->usercert_nauzactx, &a->userui_nauzactx) != NZERROR_OK) {
      nauza_trace(ctx, "nauza15_get_name", "nzdcgui_get_userinfo");
      return 0;
    }
    char *name = nullptr;
    uint32_t n = 0;
    if (nzduui6_get_name(tk, a->userui_nauzactx, NZDUUI_PRODUCT, &name, &n) != NZERROR_OK &&
        nzduui6_get_name(tk, a->userui_nauzactx, NZDUUI_COMMON_NAME, &name, &n) != NZERROR_OK) {
      nauza_trace(ctx, "nauza15_get_name", "nzduui6_get_name");
      return 0;
    }
    a->username_nauzactx = name;
  }
  *text = a->username_nauzactx;
  *len = static_cast<uint32_t>(strlen(a->username_nauzactx));
  return 1;
}

// A name string over the whole-name text of a certificate's user info
// (made on first use); the text stays the adapter's.
int32_t nauza_uitext(nauctx *ctx, nauzactx *a, nzcertctx *cert, nzuserinfo **ui, lxstp *out) {
  if (nauza_userinfo(a->tk_nauzactx, cert, ui) != NZERROR_OK) {
    nauza_trace(ctx, "nauzacontrol", "nzdcgui_get_userinfo");
    return 0;
  }
  const nzstring &name = (*ui)->name_nzuserinfo;
  return nam_ngcso(ctx->gbl_nauctx, name.text_nzstring, name.len_nzstring, out) == 0 ? 1 : 0;
}

int32_t nauza_names(nauctx *ctx, nauzactx *a, int32_t request, nauname2 *pair) {
  switch (request) {
    case NAU_CTL_CLIENT_NAMES: {
      const char *text = nullptr;
      uint32_t len = 0;
      if (nauza15_get_name(ctx, a, &text, &len) != 1 ||
          nam_ngcso(ctx->gbl_nauctx, text, len, &pair->first_nauname2) != 0)
        return 0;
      return nauza_uitext(ctx, a, a->usercert_nauzactx, &a->userui_nauzactx,
                          &pair->second_nauname2);
    }
    case NAU_CTL_PEER_NAME:
      return nauza_uitext(ctx, a, a->peercert_nauzactx, &a->peerui_nauzactx,
                          &pair->second_nauname2);
    default:
      return nauza_uitext(ctx, a, a->owncert_nauzactx, &a->ownui_nauzactx,
                          &pair->second_nauname2);
  }
}

bool nauza_is(const void *text, uint32_t len, const char *want, uint32_t wantlen) {
  return len == wantlen && text != nullptr && memcmp(text, want, len) == 0;
}

// A flag from a sub-attribute's value: 1 when it begins with "Y" in
// either case.
int32_t nauza_flag(const nzattsub &s) {
  return s.secondlen_nzattsub >= 1 && s.second_nzattsub != nullptr &&
                 lcmlcomp(s.second_nzattsub, kYes, 1) == 0
             ? 1
             : 0;
}

// nauza16_assign_client_roles and nauza17_assign_other_roles: one role
// per attribute of the record's names, named by the attribute's value;
// client roles carry the default and admin flags of its sub-attributes.
int32_t nauza_roles(nauctx *ctx, nauzactx *a, bool client, naurolerec *rec) {
  const char *step = client ? "nauza16_assign_client_roles" : "nauza17_assign_other_roles";
  nzctx *tk = a->tk_nauzactx;
  nzattrec att;
  memset(&att, 0, sizeof att);
  if (nzdagsa_get_sub_att(tk, &rec->client_naurolerec, &rec->second_naurolerec, &att) !=
      NZERROR_OK) {
    nauza_trace(ctx, step, "nzdagsa_get_sub_att");
    nzdafat_free_att(tk, &att);
    return 0;
  }
  const uint32_t count = att.entries_nzattrec != nullptr ? att.nentries_nzattrec : 0;
  const size_t size = client ? sizeof(naurole) : sizeof(lxstp);
  void *mem = nullptr;
  int32_t ok = count == 0 || nam_mal(ctx->nactx_nauctx, size * count, &mem) == 0 ? 1 : 0;
  uint32_t made = 0;
  for (; ok == 1 && made < count; ++made) {
    const nzattdesc &d = att.entries_nzattrec[made].desc_nzattent;
    lxstp *name = client ? &static_cast<naurole *>(mem)[made].name_naurole
                         : &static_cast<lxstp *>(mem)[made];
    if (nam_ngmcso(ctx->gbl_nauctx, d.name_nzattdesc.text_nzstring, d.name_nzattdesc.len_nzstring,
                   name) != 0) {
      ok = 0;
      break;
    }
    if (!client) continue;
    naurole &role = static_cast<naurole *>(mem)[made];
    for (uint32_t s = 0; d.subs_nzattdesc != nullptr && s < d.nsubs_nzattdesc; ++s) {
      const nzattsub &sub = d.subs_nzattdesc[s];
      if (nauza_is(sub.first_nzattsub, sub.firstlen_nzattsub, kDefault, sizeof kDefault - 1))
        role.default_naurole = nauza_flag(sub);
      else if (nauza_is(sub.first_nzattsub, sub.firstlen_nzattsub, kAdmin, sizeof kAdmin - 1))
        role.admin_naurole = nauza_flag(sub);
    }
  }
  nzdafat_free_att(tk, &att);
  if (ok != 1) {
    nauza_trace(ctx, step, "no memory for the roles");
    for (uint32_t i = 0; i < made; ++i)
      nau_freename(client ? &static_cast<naurole *>(mem)[i].name_naurole
                          : &static_cast<lxstp *>(mem)[i]);
    free(mem);
    return 0;
  }
  rec->roles_naurolerec = static_cast<naurole *>(mem);
  rec->count_naurolerec = count;
  return 1;
}

// The privilege check of a name under the first value: *out 1 when one
// of its attributes is named for the privilege kind.
int32_t nauza_privilege(nauctx *ctx, nauzactx *a, const lxstp *name, const lxstp *first,
                        int32_t kind, int32_t *out) {
  *out = 0;
  nzctx *tk = a->tk_nauzactx;
  nzattrec att;
  memset(&att, 0, sizeof att);
  if (nzdagsa_get_sub_att(tk, name, first, &att) != NZERROR_OK) {
    nauza_trace(ctx, "nauzacpv", "nzdagsa_get_sub_att");
    nzdafat_free_att(tk, &att);
    return 0;
  }
  if (kind >= 0 && kind < 3) {
    const auto &want = nauza_privileges[kind];
    for (uint32_t i = 0; att.entries_nzattrec != nullptr && i < att.nentries_nzattrec; ++i) {
      const nzstring &n = att.entries_nzattrec[i].desc_nzattent.name_nzattdesc;
      if (nauza_is(n.text_nzstring, n.len_nzstring, want.name, want.len)) *out = 1;
    }
  }
  nzdafat_free_att(tk, &att);
  return 1;
}

// The BER of the own certificate and of the own private key, each at most
// NAUZA_SAVED_MAX bytes.
struct nauza_credentials {
  uint8_t cert[NAUZA_SAVED_MAX];
  uint8_t key[NAUZA_SAVED_MAX];
  uint32_t certlen, keylen;
};

int32_t nauza_encode(nauctx *ctx, nauzactx *a, const char *step, nauza_credentials *c) {
  if (a->owncert_nauzactx == nullptr ||
      nzdcgb_get_ber(a->tk_nauzactx, a->owncert_nauzactx, c->cert, sizeof c->cert, &c->certlen) !=
          NZERROR_OK) {
    nauza_trace(ctx, step, "nzdcgb_get_ber");
    return 0;
  }
  if (nzdkgvber_get_privatekey_BER(a->tk_nauzactx, a->ownkey_nauzactx, c->key, sizeof c->key,
                                   &c->keylen) != NZERROR_OK) {
    nauza_trace(ctx, step, "nzdkgvber_get_privatekey_BER");
    return 0;
  }
  return 1;
}

// Request 13: the size of the credentials block, 0 when an encoding fails.
int32_t nauzagsms_get_shared_memory_sz(nauctx *ctx, nauzactx *a, uint32_t *size) {
  *size = 0;
  nauza_credentials c;
  const int32_t ok = nauza_encode(ctx, a, "nauzagsms_get_shared_memory_sz", &c);
  OPENSSL_cleanse(c.key, sizeof c.key);
  if (ok != 1) return 0;
  *size = (c.certlen + 4) + (c.keylen + 4);
  return 1;
}

// Request 14: the credentials block into the buffer behind the 32-bit
// host-order capacity; a buffer too small is left as it was.
int32_t nauzafsm_fill_shared_memory(nauctx *ctx, nauzactx *a, uint8_t *block) {
  uint32_t capacity = 0;
  memcpy(&capacity, block, sizeof capacity);
  nauza_credentials c;
  int32_t ok = nauza_encode(ctx, a, "nauzafsm_fill_shared_memory", &c);
  if (ok == 1 && uint64_t{capacity} < uint64_t{c.certlen} + c.keylen + 8) {
    nauza_trace(ctx, "nauzafsm_fill_shared_memory", "buffer too small");
    ok = 0;
  }
  if (ok == 1) {
    uint8_t *p = block + 4;
    memcpy(p, &c.certlen, 4);
    memcpy(p + 4, c.cert, c.certlen);
    memcpy(p + 4 + c.certlen, &c.keylen, 4);
    memcpy(p + 8 + c.certlen, c.key, c.keylen);
  }
  OPENSSL_cleanse(c.key, sizeof c.key);
  return ok;
}

}  // namespace

int32_t nauzacontrol(nauctx *ctx, int32_t request, void *arg) {
  nauzactx *a = nauza_actx(ctx);
  if (!nauza_ready(a) || arg == nullptr) {
    nauza_trace(ctx, "nauzacontrol", "request not answered");
    return 0;
  }
  switch (request) {
    case NAU_CTL_CLIENT_NAMES:
    case NAU_CTL_PEER_NAME:
    case NAU_CTL_SERVER_NAME:
      return nauza_names(ctx, a, request, static_cast<nauname2 *>(arg));
    case NAU_CTL_CLIENT_ROLES:
      return nauza_roles(ctx, a, true, static_cast<naurolerec *>(arg));
    case NAU_CTL_PEER_ROLES:
    case NAU_CTL_SERVER_ROLES:
      return nauza_roles(ctx, a, false, static_cast<naurolerec *>(arg));
    case NAU_CTL_SM_SIZE:
      return nauzagsms_get_shared_memory_sz(ctx, a, static_cast<uint32_t *>(arg));
    case NAU_CTL_SM_FILL:
      return nauzafsm_fill_shared_memory(ctx, a, static_cast<uint8_t *>(arg));
    case NAU_CTL_PRIVILEGE: {
      const auto *p = static_cast<const naupriv *>(arg);
      if (p->out_naupriv == nullptr) return 0;
      return nauza_privilege(ctx, a, p->user_naupriv, p->first_naupriv, p->kind_naupriv,
                             p->out_naupriv);
    }
    default:
      // Request 6 among them: this adapter has no server authentication.
      nauza_trace(ctx, "nauzacontrol", "request not supported");
      return 0;
  }
}

int32_t nauzagun(nauctx *ctx, nlstrret *buf) {
  nauzactx *a = nauza_actx(ctx);
  const char *text = nullptr;
  uint32_t len = 0;
  if (!nauza_ready(a) || nauza15_get_name(ctx, a, &text, &len) != 1) return 0;
  nlstreturn(text, len, buf);
  return 1;
}

int32_t nauzacpv(nauctx *ctx, const lxstp *first, const lxstp *client, int32_t value,
                 int32_t *out) {
  nauzactx *a = nauza_actx(ctx);
  if (!nauza_ready(a) || out == nullptr) return 0;
  return nauza_privilege(ctx, a, client, first, value, out);
}
