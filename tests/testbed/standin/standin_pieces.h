// Long values against the stand-in through the two-task client forms: a
// piece of a long column of the current row (code 72 at protocol level 4
// and above, code 26 below), and an insert whose long bind the client
// supplies piece by piece (each piece wanted with 3129).
#ifndef MORVEX_TESTS_TESTBED_STANDIN_STANDIN_PIECES_H
#define MORVEX_TESTS_TESTBED_STANDIN_STANDIN_PIECES_H

#include <string.h>

#include <string>
#include <vector>

#include "standin_sql.h"
#include "ttcpeer/ttcpeer.h"
#include "twotask/column/cursor_context.h"

namespace standinpieces {

using standinsql::Stmt;

// One piece as it came back.
struct Got {
  int32_t error = -1;
  std::string bytes;  // as its returned length says
  int16_t ind = 7;    // its indicator
  uint16_t len = 0;   // its returned length
};

// What the access descriptor of a piece says besides its buffer.
struct PieceShape {
  uint16_t flags = UAC_IND | UAC_ALN;
  uint32_t access = UAC_SIZE;  // bytes of descriptor the call carries
};

// Asks for up to room bytes of column pos of the cursor's current row from
// offset on, in the external type: code 72 at level 4 and above, else 26.
inline Got Piece(ttcpeer_client *c, int32_t cursor, int32_t pos, uint32_t offset, uint8_t type,
                 uint32_t room, PieceShape shape = {}) {
  Got g;
  std::vector<char> buf(room + 1, '\0');
  const ucatok tokens[3] = {{buf.data(), room}, {&g.len, 2}, {&g.ind, 2}};
  uint8_t image[UAC_SIZE * 2] = {};
  uacput16(image, UAC_OFF_FLG, shape.flags);
  image[UAC_OFF_DTY] = type;
  uacput32(image, UAC_OFF_BFL, room);
  uacput32(image, UAC_OFF_BFP, 1);
  uacput32(image, UAC_OFF_ALN, 2);
  uacput32(image, UAC_OFF_IND, 3);
  oacdef oac;
  memset(&oac, 0, sizeof oac);
  oac.oacdty = type;
  oac.oacmxl = room;
  alldef a;
  memset(&a, 0, sizeof a);
  lngdef l;
  memset(&l, 0, sizeof l);
  if (c->hst.hstpro >= 4) {
    a.allopt = 64;
    a.allcsr = cursor;
    a.allnit = static_cast<uint32_t>(pos);
    a.allitn = offset;
    a.alldfo = &oac;
    a.alldfn = 1;
    a.alldfu = image;
    a.alldfl = static_cast<int32_t>(shape.access);
    ttcpeer_client_prepare(c, 72, &a);
  } else {
    l.lngcid = cursor;
    l.lngpos = pos;
    l.lngoff = static_cast<int32_t>(offset);
    l.lngoac = &oac;
    l.lngacp = image;
    l.lngacl = static_cast<int32_t>(shape.access);
    ttcpeer_client_prepare(c, 26, &l);
  }
  // The reply's access list lands in the call's access area.
  uint8_t area[UAC_SIZE * 2] = {};
  ucadef *u = c->uca;
  u->ucatok = tokens;
  u->ucatokc = 3;
  u->ucauac = area;
  u->ucauacl = sizeof area;
  g.error = ttcpeer_client_run(c, nullptr);
  u->ucauac = nullptr;
  u->ucauacl = 0;
  u->ucatok = nullptr;
  u->ucatokc = 0;
  g.bytes.assign(buf.data(), g.len <= room ? g.len : room);
  return g;
}

// The whole value of a long column, read in pieces of room bytes until a
// piece comes back shorter than its buffer; "!" and the error when a piece
// call fails.
inline std::string Whole(ttcpeer_client *c, int32_t cursor, int32_t pos, uint8_t type, uint32_t room,
                         int *pieces = nullptr) {
  std::string out;
  for (uint32_t offset = 0;; offset += room) {
    const Got g = Piece(c, cursor, pos, offset, type, room);
    if (g.error != 0) return "!" + std::to_string(g.error);
    if (pieces != nullptr) ++*pieces;
    out += g.bytes;
    if (g.bytes.size() < room) return out;
  }
}

// Inserts a row whose last bind (of the type, at most max bytes) the client
// supplies in the given pieces through a dynamic bind; the other binds come
// before it in the statement. The call's error after the last piece, or
// the first error other than 3129; *asked counts the 3129s.
inline int32_t PieceInsert(ttcpeer_client *c, int32_t cursor, const char *text, Stmt &ins, uint8_t type,
                           uint32_t max, const std::vector<std::string> &pieces, int *asked) {
  ins.bind(type, std::string(1, ' '), max);
  kpuuc &u = ins.e[ins.used - 1];
  u.kpuuctyp = static_cast<uint16_t>(u.kpuuctyp | KPUUC_DYNAMIC);
  u.kpuucuac.uacbfl = max;
  // The call stops for each piece and goes on in the runs below: its
  // record and callback live in the statement.
  int32_t e = standinsql::All(c, cursor, text, ins, standinsql::EXECUTE);
  uint32_t len = 0;
  for (size_t k = 0; k < pieces.size() && e == TTC_ERR_PIECE_IN; ++k) {
    ++*asked;
    if (ins.cx.kpucxbdptr != &u) return -1;
    u.kpuucbvp = const_cast<char *>(pieces[k].data());
    len = static_cast<uint32_t>(pieces[k].size());
    u.kpuucblp = &len;
    u.kpuucpce = static_cast<uint8_t>(k == 0 ? 1 : k + 1 == pieces.size() ? 3 : 2);
    e = ttcpeer_client_run(c, nullptr);
  }
  return e;
}

// n bytes of a pattern that does not repeat within 251 bytes, so that a
// piece out of place shows.
inline std::string Pattern(size_t n, bool text) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = text ? static_cast<char>('a' + (i * 7 + i / 26) % 26) : static_cast<char>((i * 13 + i / 251) % 256);
  return s;
}

}  // namespace standinpieces

#endif  // MORVEX_TESTS_TESTBED_STANDIN_STANDIN_PIECES_H
