// A client's statements against the stand-in through the two-task client
// forms: the all-in-one call (code 71) whose define and bind descriptions
// and bind rows the execute callback sends after the record, over a cursor
// context whose binds and defines name the test's own memory.
#ifndef MORVEX_TESTS_TESTBED_STANDIN_STANDIN_SQL_H
#define MORVEX_TESTS_TESTBED_STANDIN_STANDIN_SQL_H

#include <string.h>

#include <string>
#include <vector>

#include "ttcpeer/ttcpeer.h"
#include "twotask/column/column_transfer.h"
#include "twotask/column/execute_callback.h"
#include "twotask/deferred/access_descriptors.h"

namespace standinsql {

// Options of the all-in-one call.
enum : uint32_t {
  PARSE = 0x01,
  BINDS = 0x08,
  DEFINES = 0x10,
  EXECUTE = 0x20,
  FETCH = 0x40,
  FIRST_ALONE = 0x400,  // the first iteration's bind values wait for the server to ask
};

// One statement's binds and defines. Values of a bind are copied into the
// statement; defines take rows arrays of their size.
struct Stmt {
  kpucx cx{};
  kpuuc e[12]{};
  int used = 0;
  std::vector<ucatok> tokens;
  std::vector<std::string> bound;          // the bind values
  std::vector<std::vector<char>> buffers;  // define buffers, rows of size each
  std::vector<std::vector<uint16_t>> lengths;
  std::vector<int16_t> nulls;
  std::vector<uint16_t> outlen;            // returned lengths of out binds
  std::vector<std::vector<char>> arrays;   // array binds: capacity elements each
  std::vector<std::vector<uint16_t>> array_lengths;
  std::vector<uint32_t> counts;            // their element counts
  int typ = -1;                            // the context's class; -1: by the options
  kpuuc *lastb = nullptr, *lastd = nullptr;
  // The all-in-one call's record, the words it names and the execute
  // callback's context. The driver keeps pointers to them until the call
  // ends, and a call that stops for a piece (3129) ends only in a later run
  // of the caller: they live as long as the statement, not in All's frame.
  struct Call {
    uint32_t in[7];
    uint32_t out[2];
    uint16_t outl;
    al7def a;
    kputx tx;
  } call{};

  Stmt() {
    cx.kpucxcwd = KPUCX_CWD;
    for (kpuuc &u : e) u.kpuuccwd = KPUUC_CWD;
    tokens.reserve(64);
    bound.reserve(12);
    buffers.reserve(12);
    lengths.reserve(12);
    nulls.reserve(12);
    outlen.reserve(12);
    arrays.reserve(12);
    array_lengths.reserve(12);
    counts.reserve(12);
  }
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;

  uint32_t token(void *p, uint32_t n) {
    tokens.push_back({p, n});
    return static_cast<uint32_t>(tokens.size());
  }
  void chain(kpuuc *u, kpuuc **head, kpuuc **last, int32_t *count) {
    if (*last == nullptr) *head = u;
    else (*last)->kpuucnxt = u;
    *last = u;
    ++*count;
  }
  // A bind of the type with the value's bytes; null: a null value (its
  // indicator -1).
  void bind(uint8_t type, const std::string &v, uint32_t max = 0, bool null = false) {
    kpuuc &u = e[used++];
    // A null keeps a buffer: a bind of no size sends no value at all.
    bound.push_back(null && v.empty() ? std::string(max != 0 ? max : 1, ' ') : v);
    std::string &b = bound.back();
    const uint32_t n = static_cast<uint32_t>(b.size());
    u.kpuuctyp = KPUUC_DESCRIBED;
    u.kpuucvnm = static_cast<uint16_t>(cx.kpucxnbnd + 1);
    u.kpuucuac.uacdty = type;
    u.kpuucuac.uacbfl = n;
    u.kpuucuac.uacbfp = token(b.data(), n);
    u.kpuucpvs = static_cast<int32_t>(n);
    u.kpuucinds = u.kpuuclens = u.kpuucrcs = 2;
    if (null) {
      nulls.push_back(-1);
      u.kpuucuac.uacflg = 0x01;
      u.kpuucuac.uacind = token(&nulls.back(), 2);
    }
    u.kpuucoac.oacdty = type;
    u.kpuucoac.oacmxl = max != 0 ? max : (n != 0 ? n : 1);
    chain(&u, &cx.kpucxbnd, &lastb, &cx.kpucxnbnd);
  }
  // A bind that a block assigns: size bytes of room, sent empty, its
  // returned length kept.
  // With an initial value, the bind also brings that value in.
  void out(uint8_t type, uint32_t size, const std::string &initial = std::string()) {
    std::string room(size, ' ');
    room.replace(0, initial.size(), initial);
    bind(type, room, size);
    kpuuc &u = e[used - 1];
    outlen.push_back(static_cast<uint16_t>(initial.size()));
    u.kpuucuac.uacflg = 0x02;
    u.kpuucuac.uacaln = token(&outlen.back(), 2);
  }
  // The value an out bind (the k-th made with out, the bind_index-th made
  // with bind or out) came back with.
  std::string returned(size_t bind_index, size_t k) const {
    return bound[bind_index].substr(0, outlen[k]);
  }
  // An array bind (a table of values per iteration, its count first): up
  // to capacity elements of at most size bytes, the given ones sent; the
  // elements that come back land in the same slots, their count in counts.
  void array(uint8_t type, uint32_t size, uint32_t capacity, const std::vector<std::string> &given) {
    kpuuc &u = e[used++];
    arrays.emplace_back(static_cast<size_t>(size) * capacity, '\0');
    array_lengths.emplace_back(capacity, 0);
    counts.push_back(static_cast<uint32_t>(given.size()));
    for (size_t i = 0; i < given.size(); ++i) {
      memcpy(arrays.back().data() + i * size, given[i].data(), given[i].size());
      array_lengths.back()[i] = static_cast<uint16_t>(given[i].size());
    }
    u.kpuuctyp = KPUUC_DESCRIBED;
    u.kpuucvnm = static_cast<uint16_t>(cx.kpucxnbnd + 1);
    u.kpuucuac.uacflg = UAC_ARRAY | UAC_ALN;
    u.kpuucuac.uacdty = type;
    u.kpuucuac.uacbfl = size;
    u.kpuucuac.uacbfp = token(arrays.back().data(), size * capacity);
    u.kpuucuac.uacaln = token(array_lengths.back().data(), 2 * capacity);
    u.kpuucuac.uaccal = token(&counts.back(), 4);
    u.kpuucuac.uacmal = capacity;
    u.kpuucpvs = static_cast<int32_t>(size);
    u.kpuucinds = u.kpuuclens = u.kpuucrcs = 2;
    u.kpuucoac.oacdty = type;
    u.kpuucoac.oacmxl = size;
    u.kpuucoac.oacmal = capacity;
    chain(&u, &cx.kpucxbnd, &lastb, &cx.kpucxnbnd);
  }
  // Element i of the a-th array bind, as its length says.
  std::string element(size_t a, size_t i) const {
    const size_t size = arrays[a].size() / array_lengths[a].size();
    return std::string(arrays[a].data() + i * size, array_lengths[a][i]);
  }
  // A define at the next position: rows values of at most size bytes, with
  // their lengths.
  void define(uint8_t type, uint32_t size, uint32_t rows = 1) {
    kpuuc &u = e[used++];
    buffers.emplace_back(static_cast<size_t>(size) * rows, '\0');
    lengths.emplace_back(rows, 0);
    u.kpuuctyp = KPUUC_DESCRIBED;
    u.kpuucvnm = static_cast<uint16_t>(cx.kpucxndfn + 1);
    u.kpuucuac.uacflg = 0x02;
    u.kpuucuac.uacdty = type;
    u.kpuucuac.uacbfl = size;
    u.kpuucuac.uacbfp = token(buffers.back().data(), size * rows);
    u.kpuucuac.uacaln = token(lengths.back().data(), 2 * rows);
    u.kpuucpvs = static_cast<int32_t>(size);
    u.kpuucinds = u.kpuuclens = u.kpuucrcs = 2;
    u.kpuucoac.oacdty = type;
    u.kpuucoac.oacmxl = size;
    chain(&u, &cx.kpucxdfn, &lastd, &cx.kpucxndfn);
  }
  // Define k's value in row r, as its length says.
  std::string got(int k, uint32_t r = 0) const {
    const uint32_t size = static_cast<uint32_t>(buffers[static_cast<size_t>(k)].size() /
                                                lengths[static_cast<size_t>(k)].size());
    return std::string(buffers[static_cast<size_t>(k)].data() + r * size,
                       lengths[static_cast<size_t>(k)][r]);
  }
};

// Sends an all-in-one call of the options for a cursor (text null: no
// parse); rows: the rows to fetch. The call's error.
inline int32_t All(ttcpeer_client *c, int32_t cursor, const char *text, Stmt &s, uint32_t opt,
                   uint32_t rows = 1) {
  Stmt::Call &k = s.call;
  k = Stmt::Call{};
  k.in[1] = rows;
  al7def &a = k.a;
  if (text != nullptr) opt |= PARSE;
  if (s.cx.kpucxnbnd != 0) opt |= BINDS;
  if (s.cx.kpucxndfn != 0) opt |= DEFINES;
  a.al7opt = opt;
  a.al7csr = cursor;
  if (text != nullptr) {
    a.al7sqlp = const_cast<char *>(text);
    a.al7sqll = static_cast<uint32_t>(strlen(text));
  }
  a.al7i4 = k.in;
  a.al7i4l = 7;
  a.al7o4 = k.out;
  a.al7o4l = 2;
  a.al7o4r = &k.outl;
  if ((opt & DEFINES) != 0) {
    a.al7dfo = &s.cx.kpucxdfn->kpuucoac;
    a.al7ndfn = s.cx.kpucxndfn;
  }
  if ((opt & BINDS) != 0) {
    a.al7bno = &s.cx.kpucxbnd->kpuucoac;
    a.al7nbnd = s.cx.kpucxnbnd;
  }
  s.cx.kpucxflg = opt & (BINDS | DEFINES | EXECUTE | FETCH | FIRST_ALONE);
  s.cx.kpucxtyp = static_cast<uint8_t>(s.typ >= 0 ? s.typ : (opt & FETCH) != 0 ? 2 : 0);
  // A context whose binds take rows back sends and receives the binds its
  // I/O flag bytes name: every bind both ways, as the stand-in expects.
  if (s.cx.kpucxtyp == 1)
    for (kpuuc *b = s.cx.kpucxbnd; b != nullptr; b = b->kpuucnxt) b->kpuucioi = 0x30;
  s.cx.kpucxlfl = 0;
  // Left to the server, the first iteration is already counted: the I/O
  // vector's rows start one before the current iteration.
  s.cx.kpucxitn = (opt & FIRST_ALONE) != 0 ? 1 : 0;
  ttcpeer_client_prepare(c, 71, &a);
  ucadef *u = c->uca;
  u->ucatok = s.tokens.data();
  u->ucatokc = static_cast<uint32_t>(s.tokens.size());
  u->ucacctx = &s.cx;
  u->ucactyp = TTC_CTX_HANDLE;
  k.tx = kputx{u, &s.cx, 1, 0};
  u->ucacallp = ttckpu;
  u->ucacallc = &k.tx;
  return ttcpeer_client_run(c, nullptr);
}

// A statement without binds or defines, parsed and executed.
inline int32_t Exec(ttcpeer_client *c, int32_t cursor, const char *text) {
  Stmt s;
  return All(c, cursor, text, s, EXECUTE);
}

inline int32_t Open(ttcpeer_client *c, int32_t *cursor) {
  opedef o{cursor, 0};
  return ttcpeer_client_call(c, 2, &o, nullptr);
}

inline int32_t Close(ttcpeer_client *c, int32_t cursor) {
  clsdef r{cursor};
  return ttcpeer_client_call(c, 8, &r, nullptr);
}

inline std::string ErrorText(const ttcpeer_client *c) { return std::string(c->ebuf, c->hst.hstebfl); }

// A bind or define as the older levels' calls describe it: the description
// and the image of the value descriptor, whose memory the call's tokens
// from `token` on name (the value, then indicator, length and return code
// where given).
struct Column {
  oacdef oac{};
  uint8_t image[UAC_SIZE]{};
  uint32_t len = 0;
  int32_t error = 0;  // of the argument conversion
};

inline Column Describe(int32_t kind, void *value, int32_t size, int32_t type, void *ind, void *aln, uint32_t token) {
  Column c;
  uacdef uac{};
  uacmem mem{};
  c.error = upiacp(kind, value, size, type, ind, aln, nullptr, nullptr, 0, nullptr, 0, &c.oac, &uac, &mem, &c.len);
  memcpy(c.image, &uac, UAC_SIZE);
  uacput32(c.image, UAC_OFF_BFP, token++);
  if (ind != nullptr) uacput32(c.image, UAC_OFF_IND, token++);
  if (aln != nullptr) uacput32(c.image, UAC_OFF_ALN, token++);
  return c;
}

// Runs a prepared call with the tokens and an access area for the rows.
inline int32_t RunWith(ttcpeer_client *c, std::vector<ucatok> tokens) {
  static uint8_t area[512];
  c->uca->ucatok = tokens.data();
  c->uca->ucatokc = static_cast<uint32_t>(tokens.size());
  c->uca->ucauac = area;
  c->uca->ucauacl = sizeof area;
  return ttcpeer_client_run(c, nullptr);
}

// Values written out by hand: NUMBER 12.5 and 7, and 29 February 2024
// 13:45:07 as a 7-byte date.
inline std::string Num12_5() { return std::string("\xC1\x0D\x33", 3); }
inline std::string Num7() { return std::string("\xC1\x08", 2); }
inline std::string Leap() { return std::string("\x78\x7C\x02\x1D\x0E\x2E\x08", 7); }

}  // namespace standinsql

#endif  // MORVEX_TESTS_TESTBED_STANDIN_STANDIN_SQL_H
