// Resumable transfers: see stream_primitives.h.
#include "objects/pickler/convert/stream_primitives.h"

#include <string.h>

#include "objects/pickler/image/image_construction.h"

namespace {

// Asks the handler for what is still missing of a transfer of length
// bytes and books what it moved. A handler that claims to have moved more
// than asked is held to the request, so the count never passes the length.
int32_t book(koper* rs, uint32_t length, int32_t rc, uint32_t moved) {
  if (rc == 0) {
    rs->nbrw_koper = 0;
    return 0;
  }
  const uint32_t left = length - rs->nbrw_koper;
  rs->nbrw_koper += moved < left ? moved : left;
  if (rs->nbrw_koper == length) {
    rs->nbrw_koper = 0;
    return 0;
  }
  return 1;
}

// A word read whole or in pieces. The bytes that moved in earlier calls
// wait in the word's own storage, in stream order, so a repeated call can
// finish the word: the caller keeps that storage (a run-state field) until
// the read is done.
int32_t read_word(koper* rs, uint32_t width, uint32_t* word) {
  uint8_t raw[4];
  memcpy(raw, word, sizeof raw);
  const uint32_t had = rs->nbrw_koper;
  uint32_t moved = 0;
  const int32_t rc = rs->mhdl_koper->read_kopmihdl(rs->imag_koper.imgu_koperu, rs->sbas_koper + rs->iptr_koper + had,
                                                   raw + had, width - had, &moved);
  if (book(rs, width, rc, moved) != 0) {
    memcpy(word, raw, sizeof raw);
    return 1;
  }
  uint32_t v = 0;
  for (uint32_t i = 0; i < width; i++) v = v << 8 | raw[i];
  *word = v;
  rs->iptr_koper += width;
  return 0;
}

}  // namespace

extern "C" int32_t kopscread(koper* rs, void* buf, uint32_t length) {
  if (length == 0) return 0;
  const uint32_t had = rs->nbrw_koper;
  uint32_t moved = 0;
  const int32_t rc = rs->mhdl_koper->read_kopmihdl(rs->imag_koper.imgu_koperu, rs->sbas_koper + rs->iptr_koper + had,
                                                   static_cast<uint8_t*>(buf) + had, length - had, &moved);
  if (book(rs, length, rc, moved) != 0) return 1;
  rs->iptr_koper += length;
  return 0;
}

extern "C" int32_t kopscwrite(koper* rs, uint32_t offset, const void* src, uint32_t length) {
  if (length == 0) return 0;
  const uint32_t had = rs->nbrw_koper;
  uint32_t moved = 0;
  const int32_t rc = rs->mhdl_koper->write_kopmihdl(*rs->imag_koper.imgp_koperu, offset + had,
                                                    static_cast<const uint8_t*>(src) + had, length - had, &moved);
  return book(rs, length, rc, moved);
}

extern "C" int32_t kopsc2read(koper* rs, uint32_t* word) { return read_word(rs, 2, word); }

extern "C" int32_t kopsc4read(koper* rs, uint32_t* word) { return read_word(rs, 4, word); }

extern "C" int32_t kopscsb4read(koper* rs, int32_t* word) {
  // The word is read as its unsigned twin; its bits are the signed value.
  return read_word(rs, 4, reinterpret_cast<uint32_t*>(word));
}
