// The lists of valid-node checking: parsing a list value from the protocol
// file into entries, turning host names into dotted addresses, and checking
// a peer against the lists.
#include <arpa/inet.h>
#include <ctype.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include "core/os/os_alloc.h"
#include "network/transport/framework/transport_internal.h"
#include "network/transport/validnode/valid_nodes.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char *list_name(int32_t which) {
  return which == NTVL_LIST_INVITED ? "invited" : "excluded";
}

// Appends one entry (len bytes of text) to the list's tail: 0, 1 when it
// was skipped, -1 without memory.
int32_t add_entry(nlstdgd *gd, ntvlnd **head, const char *text, size_t len, int32_t which) {
  if (memchr(text, '\0', len) != nullptr) {
    // The entry would be matched, or looked up as a host name, only up to
    // its NUL, and what stands before it could name another host (or end
    // in a blank no peer text holds): it is left out like a long entry.
    nttrc(gd, NTFN_VLLHS, NLDT_LEVEL_ERR, "entry holding a NUL character skipped: %s", text);
    return 1;
  }
  char name[NI_MAXHOST];
  if (len > 0 && ntvlisname(static_cast<unsigned char>(text[0])) && len < sizeof name) {
    memcpy(name, text, len);
    name[len] = '\0';
    char dotted[INET_ADDRSTRLEN];
    ntvlmkaddr(name, dotted, sizeof dotted);
    if (dotted[0] == '\0')
      nttrc(gd, NTFN_VLLHS, NLDT_LEVEL_ERR, "host name %s unknown: its entry matches no peer", name);
    len = strlen(dotted);
    memcpy(name, dotted, len + 1);
    text = name;
  }
  if (len > NTVL_ENTRYMAX) {
    // A cut entry could name another host; it is left out instead.
    nttrc(gd, NTFN_VLLHS, NLDT_LEVEL_ERR, "entry of more than %u characters skipped: %.*s...",
          NTVL_ENTRYMAX, static_cast<int>(NTVL_ENTRYMAX), text);
    return 1;
  }
  auto *nd = static_cast<ntvlnd *>(slalloc(sizeof(ntvlnd)));
  if (nd == nullptr) return -1;
  memcpy(nd->ntvlndtxt, text, len);
  nd->ntvlndtxt[len] = '\0';
  nd->ntvlndnext = nullptr;
  while (*head != nullptr) head = &(*head)->ntvlndnext;
  *head = nd;
  nttrc(gd, NTFN_VLLHS, NLDT_LEVEL_SUPPORT, "%s list entry: %s", list_name(which), nd->ntvlndtxt);
  return 0;
}

void free_list(ntvlnd **head) {
  while (*head != nullptr) {
    ntvlnd *next = (*head)->ntvlndnext;
    free(*head);
    *head = next;
  }
}

bool on_list(const char *peer, const ntvlnd *nd) {
  for (; nd != nullptr; nd = nd->ntvlndnext)
    if (strcmp(peer, nd->ntvlndtxt) == 0) return true;
  return false;
}

}  // namespace

extern "C" {

int32_t ntvlisname(int c) { return isalpha(c) ? 1 : 0; }

void ntvlmkaddr(const char *host, char *out, size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) return;
  const auto *sin = reinterpret_cast<const sockaddr_in *>(res->ai_addr);
  char dotted[INET_ADDRSTRLEN];
  if (inet_ntop(AF_INET, &sin->sin_addr, dotted, sizeof dotted) != nullptr &&
      strlen(dotted) < size)
    memcpy(out, dotted, strlen(dotted) + 1);
  freeaddrinfo(res);
}

// The value is read as "(a, b, c)": blanks and "(" before an entry are
// skipped, an entry ends at the next "," or, after the last one, at ")";
// text after the last delimiter is ignored. Blanks that end an entry are
// dropped too: "a , b" names a, which "a " would never match.
int32_t ntvllhs(nlstdgd *gd, ntvlst *vl, const char *value, size_t len, int32_t which) {
  ntvlnd **head = which == NTVL_LIST_INVITED ? &vl->ntvlinv : &vl->ntvlexc;
  size_t pos = 0;
  for (;;) {
    while (pos < len && (is_blank(value[pos]) || value[pos] == '(')) ++pos;
    const char *rest = value + pos;
    const size_t left = len - pos;
    const char *end = static_cast<const char *>(memchr(rest, ',', left));
    if (end == nullptr) end = static_cast<const char *>(memchr(rest, ')', left));
    if (end == nullptr) return 0;
    size_t n = static_cast<size_t>(end - rest);
    while (n > 0 && is_blank(rest[n - 1])) --n;
    if (add_entry(gd, head, rest, n, which) < 0) return -1;
    pos += static_cast<size_t>(end - rest) + 1;
  }
}

void ntvlclr(ntvlst *vl) {
  if (vl == nullptr) return;
  free_list(&vl->ntvlinv);
  free_list(&vl->ntvlexc);
  if (vl->ntvlpar != nullptr) nlpatrm(nullptr, &vl->ntvlpar);
  vl->ntvlmode = NTVL_OFF;
}

int32_t ntvlser(const char *peer, const ntvlst *vl) {
  if (vl == nullptr || peer == nullptr) return vl == nullptr ? NTVL_ACCEPT : NTVL_REFUSE;
  switch (vl->ntvlmode) {
    case NTVL_OFF:
      return NTVL_ACCEPT;
    case NTVL_INVITED:
      if (strcmp(peer, NTVL_LOOPBACK_PEER) == 0 || on_list(peer, vl->ntvlinv)) return NTVL_ACCEPT;
      return NTVL_REFUSE;
    case NTVL_EXCLUDED:
      return on_list(peer, vl->ntvlexc) ? NTVL_REFUSE : NTVL_ACCEPT;
    default:
      return strcmp(peer, NTVL_LOOPBACK_PEER) == 0 ? NTVL_ACCEPT : NTVL_REFUSE;
  }
}

int nttvlser(nlstdgd *gd, const struct sockaddr_in *peer, ntvlst *vl) {
  if (vl == nullptr || vl->ntvlmode == NTVL_OFF) return NTVL_ACCEPT;
  char dotted[INET_ADDRSTRLEN] = "";
  if (peer != nullptr && peer->sin_family == AF_INET)
    inet_ntop(AF_INET, &peer->sin_addr, dotted, sizeof dotted);
  const int32_t rc = dotted[0] != '\0' ? ntvlser(dotted, vl) : NTVL_REFUSE;
  nttrc(gd, NTFN_VLSER, NLDT_LEVEL_USER, "peer %s %s", dotted[0] != '\0' ? dotted : "(not IPv4)",
        rc == NTVL_ACCEPT ? "accepted" : "refused");
  return rc;
}

}  // extern "C"
