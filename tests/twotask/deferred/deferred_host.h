// A host context as a connect leaves it, without a peer: its host
// extension with the connection's globalization context, and the
// conversion table negotiation would choose at protocol level 4.
#ifndef MORVEX_TESTS_TWOTASK_DEFERRED_DEFERRED_HOST_H
#define MORVEX_TESTS_TWOTASK_DEFERRED_DEFERRED_HOST_H

#include <gtest/gtest.h>
#include <string.h>

#include "ttcpeer/ttcpeer.h"
#include "twotask/conversion/conversion_table.h"
#include "twotask/deferred/deferred_cursors.h"
#include "twotask/host/upi.h"

namespace deferredtest {

struct Host {
  alignas(16) uint8_t bytes[MORVEX_HDA_SIZE];
  hstdef *h;
  char ebuf[600];

  explicit Host(int level = 4) : h(upiinh(bytes)) {
    EXPECT_EQ(0, upiinl(h, nullptr, nullptr, nullptr, nullptr));
    ttcpeer_routines(h->hsttti, 1);
    h->hstttc = gytttc;
    h->hstpro = level;
    h->hstflg |= HST_PRONEG | HST_DTYNEG;
    upiaeh(h, reinterpret_cast<uint8_t *>(ebuf), sizeof ebuf);
  }
  ~Host() {
    if (ext() != nullptr) kpudex(h);
  }
  Host(const Host &) = delete;
  Host &operator=(const Host &) = delete;

  hstex1 *ext() const { return (h->hstflg & UPI_HST_EXTENSION) != 0 ? h->hsteun.hstext : nullptr; }
  int32_t status() const { return h->hstoer.oerrcd; }
};

}  // namespace deferredtest

#endif  // MORVEX_TESTS_TWOTASK_DEFERRED_DEFERRED_HOST_H
