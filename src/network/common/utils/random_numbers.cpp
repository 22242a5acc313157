// The small pseudo-random generator of the network layers: three stepping
// values stirred into a running product, folded to 16 bits. It spreads
// address choices and identifier fields; it is not meant to be
// unpredictable. Its state is the process's: threads that open connections
// at once step it under a lock, so that each draw sees a whole step.
#include <sys/time.h>
#include <unistd.h>

#include <mutex>

#include "network/common/utils/network_utils.h"

namespace {

nlrngbl nlrn_state;
std::mutex nlrn_lock;

void nlrn_setup(nlrngbl *g) {
  g->mult_nlrngbl = 971;
  g->step1_nlrngbl = 11113;
  g->step2_nlrngbl = 104322;
  g->cur_nlrngbl = snlrn();
  g->init_nlrngbl = 1;
}

// old + up, or old - down once old + up passes the bound (32-bit unsigned).
uint32_t step(uint32_t old, uint32_t up, uint32_t bound, uint32_t down) {
  return old + up > bound ? old - down : old + up;
}

}  // namespace

extern "C" {

nlrngbl *nlrnstate(void) { return &nlrn_state; }

uint32_t snlrn(void) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  const uint32_t us = static_cast<uint32_t>(tv.tv_usec);
  return static_cast<uint32_t>(gethostid()) ^ static_cast<uint32_t>(getpid()) ^
         static_cast<uint32_t>(tv.tv_sec) ^ ((us << 16) | (us >> 16));
}

int32_t nlrnini(void) {
  std::lock_guard<std::mutex> hold(nlrn_lock);
  nlrn_setup(&nlrn_state);
  return 0;
}

void nlrntrm(void) {}

int32_t nlrngr(nlstdgd *, uint16_t *out) {
  std::lock_guard<std::mutex> hold(nlrn_lock);
  nlrngbl *g = &nlrn_state;
  if (!g->init_nlrngbl) {
    nlrn_setup(g);
  } else {
    g->cur_nlrngbl = step(g->cur_nlrngbl, 7, 9972, 9864);
    g->step1_nlrngbl = step(g->step1_nlrngbl, 1907, 99990, 88082);
    g->step2_nlrngbl = step(g->step2_nlrngbl, 73939, 224728, 22294);
    g->cur_nlrngbl = g->cur_nlrngbl * g->mult_nlrngbl + g->step1_nlrngbl + g->step2_nlrngbl;
  }
  *out = static_cast<uint16_t>((g->cur_nlrngbl >> 16) ^ (g->cur_nlrngbl & 0xFFFFu));
  return 0;
}

}  // extern "C"
