// The server side of the encrypted logons, as the stand-in servers answer
// them.
#include <ctype.h>
#include <string.h>

#include "ttcpeer/ttcpeer.h"
#include "twotask/identity/session_identity.h"
#include "twotask/logon/credential_encryption.h"

namespace {

constexpr uint32_t AUTH_ENCRYPTED = 0x100;  // record flag: the passwords are encrypted

// A null pointer or a length of zero or less gives an empty string, so the handlers can pass
// record fields without testing them first.
std::string text_of(const char *p, int32_t len) {
  return p != nullptr && len > 0 ? std::string(p, static_cast<size_t>(len)) : std::string();
}

// The account of a user text as the server names users: blanks trimmed, a
// quoted name as it stands, any other upper-cased.
const ttcpeer_account *account_of(const ttcpeer_logon *l, const std::string &text) {
  size_t b = text.find_first_not_of(' ');
  std::string name = b == std::string::npos ? "" : text.substr(b);
  // For a name left empty, find_last_not_of returns npos, and adding 1 wraps it to 0, so the erase
  // is harmless.
  name.erase(name.find_last_not_of(' ') + 1);
  // The size test keeps a lone quote mark, which is both front and back, from making size() - 2
  // wrap around. With these rules ` scott ` becomes SCOTT and `"Scott"` stays Scott.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    name = name.substr(1, name.size() - 2);
  } else {
    for (char &c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  }
  // The match is exact, so an account listed in lower or mixed case is reached only through a
  // quoted name.
  for (size_t i = 0; i < l->naccounts; ++i)
    if (name == l->accounts[i].user) return &l->accounts[i];
  return nullptr;
}

// The verifier of a password for the account's user: 16 digits, or empty
// when none can be made (a password beyond the verifier's work area).
std::string verifier_of(const ttcpeer_account *a, const std::string &password) {
  char verifier[17] = {};
  const size_t n = lmxepw(verifier, sizeof verifier,
                          reinterpret_cast<const uint8_t *>(password.data()), password.size(),
                          reinterpret_cast<const uint8_t *>(a->user), strlen(a->user), nullptr, 1);
  return std::string(verifier, n == 16 ? 16 : 0);
}

std::string account_verifier(const ttcpeer_account *a) {
  // A plain password takes precedence over a stored verifier; the stored one counts only when the
  // account has no password.
  if (a->password == nullptr) return a->verifier != nullptr ? a->verifier : "";
  return verifier_of(a, a->password);
}

// The session key encrypted under the account's verifier, as hex digits;
// key_digits other than 16 pad with "0" or cut.
std::string key_text(const ttcpeer_logon *l, const ttcpeer_account *a) {
  char verifier[17] = {};
  const std::string v = account_verifier(a);
  memcpy(verifier, v.data(), v.size() < 16 ? v.size() : 16);
  uint8_t vkey[8] = {};
  kzsrx2u(verifier, 16, vkey, sizeof vkey);
  uint8_t enc[8];
  kzsrenc(l->session_key, enc, vkey);
  char hex[16];
  kzsru2x(enc, 8, hex, sizeof hex);
  std::string t(hex, sizeof hex);
  // A key_digits of 16 leaves the text whole, 20 appends four zeros, 8 keeps the first eight
  // digits, and zero or less leaves it empty.
  t.resize(static_cast<size_t>(l->key_digits > 0 ? l->key_digits : 0), '0');
  return t;
}

// An encrypted password text back to the password: false when it is no
// such text.
bool decrypt(const ttcpeer_logon *l, const char *text, int32_t len, std::string *out) {
  // The text is whole 8-byte blocks as hex, 16 digits each, followed by one digit that counts the
  // filler bytes. A text of 33 characters ending in 3 therefore carries 16 bytes, 13 of them
  // password.
  if (text == nullptr || len < 1 || (len - 1) % 16 != 0) return false;
  const int pad = text[len - 1] - '0';
  if (pad < 0 || pad > 7) return false;
  const int32_t n = (len - 1) / 2;
  // The spare byte gives the vector storage even when n is 0, the case of a text that is only the
  // filler digit.
  std::vector<uint8_t> bytes(static_cast<size_t>(n) + 1);
  if (n > 0 && kzsrx2u(text, len - 1, bytes.data(), n) != n) return false;
  // Decryption works in place. A filler count above n is refused here, before n - pad is used as
  // an index and a length.
  if (kzsrdep(bytes.data(), bytes.data(), n, l->session_key) != n || pad > n) return false;
  // The filler must decrypt to zero bytes, otherwise the text is rejected instead of being cut
  // short.
  for (int32_t i = n - pad; i < n; ++i)
    if (bytes[static_cast<size_t>(i)] != 0) return false;
  out->assign(reinterpret_cast<const char *>(bytes.data()), static_cast<size_t>(n - pad));
  return true;
}

// Keeps a copy of the list that arrived: the array and the texts of its
// entries are the call's, released when the handler returns.
void keep_list(ttcpeer_logon *l, const kvaldf *list, uint32_t n) {
  l->keys.clear();
  for (uint32_t i = 0; list != nullptr && i < n; ++i)
    l->keys.emplace_back(text_of(list[i].kvalky, list[i].kvalkyl),
                         text_of(list[i].kvalvl, list[i].kvalvll));
}

// With a repeated key the first entry wins, because keep_list keeps the order in which the entries
// arrived.
const std::string *find_key(const ttcpeer_logon *l, const char *key) {
  for (const auto &kv : l->keys)
    if (kv.first == key) return &kv.second;
  return nullptr;
}

// Points the record's reply list at the logon's entries.
void reply(ttcpeer_logon *l, authdf *rec,
           std::initializer_list<std::pair<const char *, std::string>> kv) {
  uint32_t n = 0;
  for (const auto &p : kv) {
    // The texts are copied into the logon because the pairs in `kv` are temporaries of the
    // caller's expression, while the reply entries are read after that. The slot follows n, so
    // this relies on kpzpkvl advancing n for each entry.
    std::string *text = l->reply_text[n];
    text[0] = p.first;
    text[1] = p.second;
    kpzpkvl(l->reply, &n, text[0].c_str(), static_cast<int32_t>(text[0].size()),
            text[1].c_str(), static_cast<int32_t>(text[1].size()), 0);
  }
  rec->authovl = l->reply;
  if (rec->authovln != nullptr) *rec->authovln = static_cast<uint16_t>(n);
}

// First half of an encrypted logon: it finds the account, leaves it in l->pending for check() and
// makes the encrypted session key. An unknown user leaves pending null, which also drops any
// earlier request.
int32_t key_request(ttcpeer_logon *l, const std::string &user, char *out, int32_t room,
                    uint16_t *outlen) {
  l->user = user;
  l->pending = account_of(l, user);
  if (l->pending == nullptr) return KZSR_ERR_LOGON;
  l->key_text = key_text(l, l->pending);
  // Call 118 passes no output and sends l->key_text through its reply list instead. For call 82
  // the digits are cut to the client's room, and the length reported is the number copied.
  if (out != nullptr) {
    const size_t n = l->key_text.size() < static_cast<size_t>(room) ? l->key_text.size()
                                                                   : static_cast<size_t>(room);
    memcpy(out, l->key_text.data(), n);
    if (outlen != nullptr) *outlen = static_cast<uint16_t>(n);
  }
  return 0;
}

// The password of an authentication against the pending account (or, with
// no key requested, the account of the user text).
int32_t check(ttcpeer_logon *l, const std::string &user, const char *pw, int32_t pwl,
              bool encrypted) {
  const ttcpeer_account *a = l->pending != nullptr ? l->pending : account_of(l, user);
  // Clearing this before any test makes a key request good for one check, whether that check
  // succeeds or fails.
  l->pending = nullptr;
  l->password.clear();
  // The user text is resolved again and must lead to the same account as the key request.
  // Comparing accounts rather than texts lets `scott` and `"SCOTT"` count as one user when they
  // resolve alike.
  if (a == nullptr || account_of(l, user) != a) return KZSR_ERR_LOGON;
  if (encrypted) {
    if (!decrypt(l, pw, pwl, &l->password)) return KZSR_ERR_LOGON;
  } else {
    l->password = text_of(pw, pwl);
  }
  // An account with a password compares texts; one with only a verifier compares the verifier made
  // from the password received. The test for an empty result keeps a password that yields no
  // verifier from matching an account whose verifier is empty.
  if (a->password != nullptr ? l->password != a->password
                             : (a->verifier == nullptr || verifier_of(a, l->password).empty() ||
                                verifier_of(a, l->password) != a->verifier))
    return KZSR_ERR_LOGON;
  ++l->logged_on;
  return 0;
}

}  // namespace

// Calls 82 and 81 are the two steps of one logon, key request and then password, and 118 and 115
// are the same steps with key and value lists. Call 58 does it in one step with a plain password.
// The state between steps lives in l, so interleaved logons on one ttcpeer_logon would overwrite
// each other's pending account.
int32_t ttcpeer_logon_serve(ttcpeer_call *call, ttcpeer_logon *l) {
  if (call->fcn == 82 || call->fcn == 81) {
    lon2df *rec = static_cast<lon2df *>(call->record);
    const std::string user = text_of(rec->lonusr, rec->lonusrl);
    const std::pair<const char *, int32_t> items[5] = {
        {rec->lontrm, rec->lontrml}, {rec->lonmnm, rec->lonmnml}, {rec->lonsid, rec->lonsidl},
        {rec->lonpid, rec->lonpidl}, {rec->lonpnm, rec->lonpnml}};
    // Both steps store these, so after a full logon the identity is the one sent with call 81.
    for (int i = 0; i < 5; ++i) l->identity[i] = text_of(items[i].first, items[i].second);
    if (call->fcn == 82) return key_request(l, user, rec->lonsrv, rec->lonsrvl, rec->lonsrvr);
    l->user = user;
    return check(l, user, rec->lonpsw, rec->lonpswl, true);
  }
  if (call->fcn == 58) {
    lon2df *rec = static_cast<lon2df *>(call->record);
    l->user = text_of(rec->lonusr, rec->lonusrl);
    // A key request left over from an unfinished logon must not choose the account here, so
    // check() falls back to the user text.
    l->pending = nullptr;
    return check(l, l->user, rec->lonpsw, rec->lonpswl, false);
  }
  if (call->fcn == 118 || call->fcn == 115) {
    authdf *rec = static_cast<authdf *>(call->record);
    const std::string user = text_of(rec->authusr, rec->authusrl);
    l->auth_flags = rec->authflg;
    keep_list(l, rec->authivl, rec->authivln);
    if (call->fcn == 118) {
      const int32_t e = key_request(l, user, nullptr, 0, nullptr);
      if (e != 0) return e;
      // The client gets the key digits only through this entry, as key_request was given no output
      // place.
      reply(l, rec, {{"AUTH_SESSKEY", l->key_text}});
      return 0;
    }
    l->user = user;
    const bool encrypted = (rec->authflg & AUTH_ENCRYPTED) != 0;
    const std::string *pw = find_key(l, "AUTH_PASSWORD");
    const std::string *npw = find_key(l, "AUTH_NEWPASSWORD");
    l->new_password.clear();
    // The new password is decoded before the old one is checked, so a malformed one refuses the
    // logon with pending untouched and logged_on not raised.
    if (npw != nullptr && encrypted &&
        !decrypt(l, npw->data(), static_cast<int32_t>(npw->size()), &l->new_password))
      return KZSR_ERR_LOGON;
    if (npw != nullptr && !encrypted) l->new_password = *npw;
    if (pw == nullptr) return KZSR_ERR_LOGON;
    const int32_t e = check(l, user, pw->data(), static_cast<int32_t>(pw->size()), encrypted);
    if (e != 0) return e;
    reply(l, rec, {{"AUTH_SESSION_ID", "17"}, {"AUTH_SERIAL_NUM", "4242"}});
    return 0;
  }
  return TTC_ERR_DESC;
}

// ---------------------------------------------------------------------------
// The client side, as the logon tests drive it.

ttcpeer_identity::ttcpeer_identity() {
  // The record borrows these texts by pointer, so they must stay alive as long as it is in use.
  // The lengths are fixed numbers and have to change together with the texts.
  rec.lontrm = trm;
  rec.lontrml = 5;
  rec.lonmnm = mnm;
  rec.lonmnml = 3;
  rec.lonsid = sid;
  rec.lonsidl = 3;
  rec.lonpid = pid;
  rec.lonpidl = 4;
  rec.lonpnm = pnm;
  rec.lonpnml = 8;
  rec.lonacl = 2048;
}

int32_t ttcpeer_client_logon(ttcpeer_client *c, const char *user, const char *password) {
  ttcpeer_identity t;
  char key[KZSR_KEY_DIGITS + 1] = {};
  uint16_t keylen = 0;
  lon2df one;
  kzsrlcra(&t.rec, user, static_cast<int32_t>(strlen(user)), 0, key, KZSR_KEY_DIGITS, &keylen,
           &one);
  // The server's handler writes its digits and their count through the record into key and keylen,
  // so both are valid only after this call succeeds.
  int32_t e = ttcpeer_client_call(c, 82, &one, nullptr);
  if (e != 0) return e;
  // The second step needs a full key, so a server scripted to send fewer digits ends the logon
  // here and call 81 is not sent.
  if (keylen != KZSR_KEY_DIGITS) return KZSR_ERR_NOKEY;
  char text[KZSR_TEXT_SIZE];
  lon2df two;
  e = kzsrlcrb(&c->hst, &t.rec, user, static_cast<int32_t>(strlen(user)), password,
               static_cast<int32_t>(strlen(password)), key, nullptr, &two, text, sizeof text);
  if (e != 0) return e;
  return ttcpeer_client_call(c, 81, &two, nullptr);
}

int32_t ttcpeer_client_plain_logon(ttcpeer_client *c, const char *user, const char *password) {
  ttcpeer_identity t;
  // This copies the pointers and not the texts, so t has to stay in scope until the call returns.
  lon2df rec = t.rec;
  rec.lonusr = const_cast<char *>(user);
  rec.lonusrl = static_cast<int32_t>(strlen(user));
  rec.lonpsw = const_cast<char *>(password);
  rec.lonpswl = static_cast<int32_t>(strlen(password));
  return ttcpeer_client_call(c, 58, &rec, nullptr);
}
