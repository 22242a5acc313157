// HOST and PORT of a TCP/IP ADDRESS, dotted numbers, and the socket
// addresses made from bound addresses.
#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <stdio.h>
#include <unistd.h>

#include "core/utils/small_utils.h"
#include "network/transport/tcp/tcp_adapter.h"

namespace {

// Converts between the HOST and PORT text of an address, the bound address record and the system's
// socket address. nttbnd2addr tries HOST as a dotted number through nttdot2ip first and looks it
// up as a name through ntthostip otherwise, noting in the address flags when it was numeric.
// nttadd2socadd later uses that flag to choose what a listener binds to, and nttaddr2bnd writes an
// address back as text. Addresses and ports are held in network byte order throughout.
const char *const nttlutab[] = {"HOST", "PORT", nullptr};
// Indexes into the values and lengths looked up through nttlutab, so they must follow its order.
enum { kHost = 0, kPort = 1 };

// The size includes the closing zero: 255 bytes fit, 256 are refused. Service names share this
// limit.
constexpr size_t kHostText = 256;   // longest HOST value looked up
constexpr size_t kLocalHost = 65;   // the local host name, as the empty HOST gives it

int fail(ntres *res, int32_t error, int oserr) {
  ntresset(res, 0, error, oserr);
  return -1;
}

}  // namespace

extern "C" {

// Parts are hexadecimal after "0x", octal after a leading "0", else
// decimal; digits are taken as long as they are digits (hexadecimal
// letters only in a hexadecimal part) and are not checked against the
// base. Exactly four parts of at most 255, then the end or white space.
uint32_t nttdot2ip(const char *text) {
  if (text == nullptr) return INADDR_NONE;
  uint32_t address = 0;
  const char *p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (*p != '.') return INADDR_NONE;
      ++p;
    }
    int base = 10;
    bool digits = false;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
      base = 16;
      p += 2;
    } else if (p[0] == '0') {
      base = 8;
      ++p;
      digits = true;  // a lone "0" is zero
    }
    uint32_t value = 0;
    for (;; ++p) {
      int d = lmxhexdigit(*p);
      if (d < 0 || (d > 9 && base != 16)) break;
      value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
      digits = true;
      // Checked at each digit, so value cannot overflow however long the part is.
      if (value > 255) return INADDR_NONE;
    }
    if (!digits) return INADDR_NONE;
    address = (address << 8) | value;
  }
  if (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return INADDR_NONE;
  if (address == 0xFFFFFFFFu) return INADDR_NONE;
  return htonl(address);
}

uint32_t ntthostip(const char *name) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  // Asking for IPv4 only is what allows the cast to sockaddr_in below.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo *found = nullptr;
  int rc = getaddrinfo(name, nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    // getaddrinfo sets errno only for EAI_SYSTEM; other failures get a fixed value so that callers
    // have one to report.
    if (rc != EAI_SYSTEM || errno == 0) errno = EADDRNOTAVAIL;
    return 0;
  }
  uint32_t ip = reinterpret_cast<const struct sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return ip;
}

uint32_t nttmyip(void) {
  char host[kLocalHost + 1];
  if (gethostname(host, kLocalHost) != 0) return 0;
  // gethostname may leave a cut-off name without its closing zero.
  host[kLocalHost] = '\0';
  return ntthostip(host);
}

void nttadd2socadd(const nttaddr *addr, struct sockaddr_in *sin, int inbound) {
  memset(sin, 0, sizeof *sin);
  sin->sin_family = AF_INET;
  sin->sin_port = addr->nttadport;
  sin->sin_addr.s_addr = addr->nttadip;
  // A listener named by its own host name listens on every interface.
  if (inbound && (addr->nttadflag & NTTAD_NUMERIC) == 0 && addr->nttadip != 0) {
    // The lookup in nttmyip can change errno, which the caller may still need.
    int saved = errno;
    if (addr->nttadip == nttmyip()) sin->sin_addr.s_addr = htonl(INADDR_ANY);
    errno = saved;
  }
}

void nttsocadd2add(const struct sockaddr_in *sin, nttaddr *addr) {
  addr->nttadip = sin->sin_addr.s_addr;
  addr->nttadport = sin->sin_port;
}

int snttmhwk(const char *host, const char *, size_t) {
  return host != nullptr && ntthostip(host) != 0 ? 0 : -1;
}

// Succeeds when the local host name resolves. The given text does not affect the outcome, because
// snttmhwk ignores it, and host is written only on success.
int nttmhwk(nlstdgd *, const char *text, char *host, size_t size) {
  char name[NTT_HOSTMAX + 1];
  if (gethostname(name, NTT_HOSTMAX) != 0) return -1;
  name[NTT_HOSTMAX] = '\0';
  if (snttmhwk(name, text, text != nullptr ? strlen(text) : 0) != 0) return -1;
  if (host == nullptr || size == 0) return -1;
  snprintf(host, size, "%s", name);
  return 0;
}

int nttbnd2addr(nlstdgd *, nlnvb *address, ntaddr *addr, ntres *res) {
  nttaddr *tcp = &addr->ntaddu.ntaddutcp;
  // A missing or empty PORT leaves this 0.
  tcp->nttadport = 0;
  if (addr->ntaddflg & NTADD_PARTIAL) return 0;
  const char *values[2];
  uint32_t lengths[2];
  if (nlnvlet(address, nttlutab, values, lengths) != 0) return fail(res, NTE_BADADDR, 0);
  char stranger[NTADD_NAMESIZE + 1];
  uint32_t strangerlen = 0;
  if (nlnvcet(address, nttlutab, ntapl, stranger, NTADD_NAMESIZE, &strangerlen) != 0)
    return fail(res, NTE_BADADDR, 0);
  if (lengths[kPort] != 0) {
    const char *port = values[kPort];
    // The first character decides: "1521abc" is read as port 1521, stopping at the first
    // non-digit, while "http" is looked up as a service.
    if (port[0] >= '0' && port[0] <= '9') {
      uint32_t value = 0;
      for (uint32_t i = 0; i < lengths[kPort] && port[i] >= '0' && port[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint32_t>(port[i] - '0');
        // A port above 65535 would wrap to another service's port.
        if (value > 65535) return fail(res, NTE_BADADDR, 0);
      }
      tcp->nttadport = htons(static_cast<uint16_t>(value));
    } else {
      char service[kHostText];
      if (lengths[kPort] >= sizeof service) return fail(res, NTE_NOTAVAIL, 0);
      memcpy(service, port, lengths[kPort]);
      service[lengths[kPort]] = '\0';
      errno = 0;
      struct servent entry;
      struct servent *found = nullptr;
      char scratch[1024];
      if (getservbyname_r(service, "tcp", &entry, scratch, sizeof scratch, &found) != 0 ||
          found == nullptr)
        return fail(res, NTE_NOTAVAIL, errno);
      // s_port is already in network order, so there is no htons here.
      tcp->nttadport = static_cast<uint16_t>(found->s_port);
    }
  }
  // A null value means there is no HOST and leaves the address untouched; an empty HOST means the
  // local host name.
  if (values[kHost] != nullptr) {
    char host[kHostText];
    if (lengths[kHost] == 0) {
      if (gethostname(host, kLocalHost) != 0) return fail(res, NTE_NOTAVAIL, errno);
      host[kLocalHost] = '\0';
    } else {
      if (lengths[kHost] >= sizeof host) return fail(res, NTE_NOTAVAIL, 0);
      memcpy(host, values[kHost], lengths[kHost]);
      host[lengths[kHost]] = '\0';
    }
    // An empty HOST skips the dotted form, so the local name is looked up and does not set the
    // numeric flag.
    uint32_t ip = lengths[kHost] != 0 ? nttdot2ip(host) : INADDR_NONE;
    if (ip != INADDR_NONE) {
      tcp->nttadip = ip;
      tcp->nttadflag |= NTTAD_NUMERIC;
    } else {
      errno = 0;
      ip = ntthostip(host);
      if (ip == 0) return fail(res, NTE_NOTAVAIL, errno);
      tcp->nttadip = ip;
    }
  }
  return 0;
}

int nttaddr2bnd(nlstdgd *, nlnvb *address, ntaddr *addr, ntres *res) {
  const nttaddr *tcp = &addr->ntaddu.ntaddutcp;
  // In network order the bytes lie in memory in the order they are printed, whatever the machine's
  // byte order.
  const uint8_t *b = reinterpret_cast<const uint8_t *>(&tcp->nttadip);
  char item[64];
  int n = snprintf(item, sizeof item, "(HOST=%u.%u.%u.%u)", b[0], b[1], b[2], b[3]);
  nlnvb *node = nullptr;
  nlnvse se;
  if (nlnvcrb(item, static_cast<uint32_t>(n), &node, &se) != 0 || nlnvibb(node, address) != 0) {
    nlnvdeb(node);
    return fail(res, NTE_NOMEM, 0);
  }
  n = snprintf(item, sizeof item, "(PORT=%u)", static_cast<unsigned>(ntohs(tcp->nttadport)));
  // The HOST node now belongs to address, so the failure path below must not delete it.
  node = nullptr;
  if (nlnvcrb(item, static_cast<uint32_t>(n), &node, &se) != 0 || nlnvibb(node, address) != 0) {
    nlnvdeb(node);
    return fail(res, NTE_NOMEM, 0);
  }
  return 0;
}

}  // extern "C"
