// Message 2: which conversion routine carries each element type.
//
// Between different platforms each side lists, for every element type in
// a fixed order, the wire representations it can produce (the describe
// answers of its routines, 2 bytes each: wire type and representation
// code), each list ended by a 0 and the message by one more 0:
//   2 [client: ricst rocst flags] t d d .. 0 t d .. 0 .. 0
// The reader matches every descriptor to one of its own routines. On the
// same platform the message is the type byte (and the client's ids) only,
// and each side picks the first routine that accepts each type.
#include <string.h>

#include <array>

#include "twotask/conversion/byte_moves.h"
#include "twotask/driver/two_task_driver.h"
#include "twotask/negotiation/negotiation.h"

namespace {

constexpr uint32_t NTYPES = TTCNPI - 1;  // types 1 to 177

// The order of the types in message 2: pass 0 the basic types that a raw
// copy carries (a representation code in gytrep), pass 1 the remaining
// types whose descriptor has flag 0x04, pass 2 every type left.
std::array<uint8_t, NTYPES> make_order() {
  std::array<uint8_t, NTYPES> order{};
  bool taken[TTCNPI] = {};
  uint32_t n = 0;
  for (uint32_t t = 1; t < 34; ++t) {
    if (gytrep[t] != 0) {
      order[n++] = static_cast<uint8_t>(t);
      taken[t] = true;
    }
  }
  for (uint32_t t = 1; t < TTCNPI; ++t) {
    if (!taken[t] && ttcpie[t] != nullptr && (ttcpie[t]->pieflg & PIE_RECORD) != 0) {
      order[n++] = static_cast<uint8_t>(t);
      taken[t] = true;
    }
  }
  for (uint32_t t = 1; t < TTCNPI; ++t) {
    if (!taken[t]) order[n++] = static_cast<uint8_t>(t);
  }
  return order;
}

const std::array<uint8_t, NTYPES> &type_order() {
  static const std::array<uint8_t, NTYPES> order = make_order();
  return order;
}

const ttcrtn *table_of(const hstdef *hst) { return hst->hstttc != nullptr ? hst->hstttc : gytttc; }

// The describe answer of routine r for type t: true when accepted.
bool describe(hstdef *hst, uint32_t r, uint8_t t, uint8_t answer[2]) {
  answer[0] = 0;
  answer[1] = 0;
  return table_of(hst)[r](hst, answer, 0, t, TTC_DESCRIBE, nullptr) == 0;
}

// Number of routines in the connection's table (up to its null end).
uint32_t routine_count(const hstdef *hst) {
  const ttcrtn *table = table_of(hst);
  uint32_t n = 0;
  while (n < 255 && table[n] != nullptr) ++n;
  return n;
}

// Types still without a routine get the first that puts them on the wire
// as another type.
void fill_by_other_type(hstdef *hst) {
  const uint32_t count = routine_count(hst);
  for (uint32_t t = 1; t < TTCNPI; ++t) {
    if (hst->hsttti[t] != 0) continue;
    for (uint32_t r = 1; r < count; ++r) {
      uint8_t a[2];
      if (describe(hst, r, static_cast<uint8_t>(t), a) && a[0] != t) {
        hst->hsttti[t] = static_cast<uint8_t>(r);
        break;
      }
    }
  }
}

// The same platform: every type takes the first routine that accepts it.
// A record's answer depends on its fields' routines, so the choice is
// repeated until it settles (entries only move down to 1).
void choose_locally(hstdef *hst) {
  memset(hst->hsttti, 0, TTCNPI);
  const uint32_t count = routine_count(hst);
  for (uint32_t round = 0; round < TTCNPI; ++round) {
    bool changed = false;
    for (uint32_t t = 1; t < TTCNPI; ++t) {
      if (hst->hsttti[t] == 1) continue;
      for (uint32_t r = 1; r < count; ++r) {
        uint8_t a[2];
        if (!describe(hst, r, static_cast<uint8_t>(t), a)) continue;
        if (hst->hsttti[t] != r) {
          hst->hsttti[t] = static_cast<uint8_t>(r);
          changed = true;
        }
        break;
      }
    }
    if (!changed) break;
  }
  fill_by_other_type(hst);
  hst->hstflg |= HST_DTYNEG;
}

// Takes the routine that produces descriptor {c, r} for type t: the client
// tries every routine, the server only those below the one it holds.
void match(hstdef *hst, int32_t client, uint8_t t, const uint8_t d[2]) {
  if (t == 0 || t >= TTCNPI) return;
  uint32_t limit = routine_count(hst);
  if (!client && hst->hsttti[t] != 0 && hst->hsttti[t] < limit) limit = hst->hsttti[t];
  for (uint32_t r = 1; r < limit; ++r) {
    uint8_t a[2];
    if (describe(hst, r, t, a) && a[0] == d[0] && (a[0] != t || a[1] == d[1])) {
      hst->hsttti[t] = static_cast<uint8_t>(r);
      return;
    }
  }
}

struct dty_frame {
  int32_t state;
  uint8_t index;     // position in the type order
  uint8_t type;      // the type whose list is read
  uint8_t desc[2];   // the descriptor being sent or read
};

enum {
  D_START = 0,
  D_READ_FIRST = 1,
  D_READ_PAIR = 2,
  D_SEND_TYPE = 3,
  D_SEND_NUMBER = 4,
  D_SEND_DESC = 5,
  D_SEND_END = 6,
  D_SEND_FINAL = 7,
  D_READ_IDS = 8,
  D_SEND_IDS = 9,
  D_SEARCH = 10,     // looking for the next descriptor to send (no bytes move)
};

enum { S_START = 0, S_SEND = 1, S_SEND_IDS = 2, S_READ_IDS = 3 };

int32_t send_byte(hstdef *hst, uint8_t b) { return ttcsndb(hst, &b, 1); }

int32_t same_platform(hstdef *hst, int32_t send, int32_t client) {
  int32_t e = 0;
  dty_frame *fr = static_cast<dty_frame *>(ttcfrm_take(hst, sizeof(dty_frame), &e));
  if (fr == nullptr) return e;
  for (;;) {
    switch (fr->state) {
      case S_START:
        if (send == client) hst->hstflg &= ~static_cast<uint32_t>(HST_DTYNEG);
        if (send) fr->state = S_SEND;
        else if (!client && hst->hstpro >= 3) fr->state = S_READ_IDS;
        else goto done;
        break;
      case S_SEND:
        if ((e = send_byte(hst, TTC_MSG_DTY)) != 0) return e;
        if (client && hst->hstpro >= 3) fr->state = S_SEND_IDS;
        else goto done;
        break;
      case S_SEND_IDS:
        if ((e = ttclxp(hst)) != 0) return e;
        goto done;
      case S_READ_IDS:
        if ((e = ttclxg(hst)) != 0) return e;
        goto done;
      default:
        return TTC_ERR_DTYSTATE;
    }
  }
done:
  // The second half (client after reading, server after sending) chooses.
  if (send != client) choose_locally(hst);
  ttcfrm_done(hst, fr, sizeof *fr);
  return 0;
}

int32_t other_platform(hstdef *hst, int32_t send, int32_t client) {
  int32_t e = 0;
  dty_frame *fr = static_cast<dty_frame *>(ttcfrm_take(hst, sizeof(dty_frame), &e));
  if (fr == nullptr) return e;
  const std::array<uint8_t, NTYPES> &order = type_order();
  for (;;) {
    switch (fr->state) {
      case D_START:
        if (send == client) hst->hstflg &= ~static_cast<uint32_t>(HST_DTYNEG);
        if (!send || client) memset(hst->hsttti, 0, TTCNPI);
        fr->index = 0;
        if (send) fr->state = D_SEND_TYPE;
        else fr->state = !client && hst->hstpro >= 3 ? D_READ_IDS : D_READ_FIRST;
        break;
      case D_READ_IDS:
        if ((e = ttclxg(hst)) != 0) return e;
        fr->state = D_READ_FIRST;
        break;
      case D_READ_FIRST:
        if ((e = ttcrcvb(hst, &fr->type, 1)) != 0) return e;
        if (fr->type == 0) goto read_done;
        fr->state = D_READ_PAIR;
        break;
      case D_READ_PAIR:
        if ((e = ttcrcvb(hst, fr->desc, 2)) != 0) return e;
        if (fr->desc[0] != 0) match(hst, client, fr->type, fr->desc);
        else if (fr->desc[1] != 0) fr->type = fr->desc[1];
        else goto read_done;
        break;
      case D_SEND_TYPE:
        if ((e = send_byte(hst, TTC_MSG_DTY)) != 0) return e;
        fr->state = client && hst->hstpro >= 3 ? D_SEND_IDS : D_SEND_NUMBER;
        break;
      case D_SEND_IDS:
        if ((e = ttclxp(hst)) != 0) return e;
        fr->state = D_SEND_NUMBER;
        break;
      case D_SEND_NUMBER:
        if ((e = send_byte(hst, order[fr->index])) != 0) return e;
        fr->state = D_SEARCH;
        break;
      case D_SEARCH: {
        const uint8_t t = order[fr->index];
        const uint32_t count = routine_count(hst);
        fr->state = D_SEND_END;
        if (client) {
          // Every routine past the last one listed; its number is kept in
          // the type's entry, so that a stopped send goes on after it.
          for (uint32_t r = hst->hsttti[t] + 1u; r < count; ++r) {
            uint8_t a[2];
            if (describe(hst, r, t, a) && !(a[0] == t && a[1] == 0)) {
              hst->hsttti[t] = static_cast<uint8_t>(r);
              fr->desc[0] = a[0];
              fr->desc[1] = a[1];
              fr->state = D_SEND_DESC;
              break;
            }
          }
        } else if (hst->hsttti[t] != 0 && hst->hsttti[t] < count) {
          uint8_t a[2];
          if (describe(hst, hst->hsttti[t], t, a) && !(a[0] == t && a[1] == 0)) {
            fr->desc[0] = a[0];
            fr->desc[1] = a[1];
            fr->state = D_SEND_DESC;
          }
        }
        break;
      }
      case D_SEND_DESC:
        if ((e = ttcsndb(hst, fr->desc, 2)) != 0) return e;
        fr->state = client ? D_SEARCH : D_SEND_END;
        break;
      case D_SEND_END:
        if ((e = send_byte(hst, 0)) != 0) return e;
        ++fr->index;
        fr->state = fr->index < NTYPES ? D_SEND_NUMBER : D_SEND_FINAL;
        break;
      case D_SEND_FINAL:
        if ((e = send_byte(hst, 0)) != 0) return e;
        // The server's answer ends its exchange.
        if (!client) hst->hstflg |= HST_DTYNEG;
        ttcfrm_done(hst, fr, sizeof *fr);
        return 0;
      default:
        return TTC_ERR_DTYSTATE;
    }
  }
read_done:
  if (client) {
    fill_by_other_type(hst);
    hst->hstflg |= HST_DTYNEG;
  }
  ttcfrm_done(hst, fr, sizeof *fr);
  return 0;
}

}  // namespace

extern "C" int32_t ttcdty(hstdef *hst, int32_t send, int32_t client) {
  if (hst->hsttti == nullptr) return TTC_ERR_NOTCONN;
  return (hst->hstflg & HST_SAMEPLAT) != 0 ? same_platform(hst, send, client)
                                           : other_platform(hst, send, client);
}
