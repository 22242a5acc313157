// The session layer's calls into an adapter's read and write operations:
// whole-length writes and reads in bounded pieces, and reads that wait at
// most a given time. An interrupted call (522) is repeated; anything else
// ends the call with the count done so far.
#include <stdint.h>
#include <time.h>

#include "network/session/control/session_control.h"
#include "network/session/global/session_internal.h"

namespace {

constexpr int64_t kStepMicros = 10 * 1000;  // one wait step: 10 ms

void set_error(ntcxd *cxd, int32_t op, int32_t error) { ntresset(ntcxdresult(cxd), op, error, 0); }

int32_t error_of(ntcxd *cxd) { return ntcxdresult(cxd)->ntresnt[0]; }

int64_t now_micros() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Sleeps one step and answers the time actually slept.
int64_t step_sleep() {
  int64_t before = now_micros();
  struct timespec ts = {0, kStepMicros * 1000};
  nanosleep(&ts, nullptr);
  return now_micros() - before;
}

size_t piece(size_t rest, size_t chunk) { return chunk != 0 && rest > chunk ? chunk : rest; }

// One read; an interrupted one is repeated.
int plain_read(ntvec *vec, ntcxd *cxd, uint8_t *buf, size_t *length) {
  for (;;) {
    size_t n = *length;
    if (vec->ntvecrdf(cxd, buf, &n, 0) == 0) {
      *length = n;
      return 0;
    }
    if (error_of(cxd) != NTE_INTR) {
      *length = 0;
      return -1;
    }
  }
}

// Read with the adapter's more-data poll: wait in steps until it reports
// data or the limit is spent, then read once.
int read_polled(ntvec *vec, ntcxd *cxd, uint8_t *buf, size_t *length, int64_t limit) {
  for (;;) {
    int answer = 0;
    if (vec->ntvecmdf(cxd, &answer) != 0 || (answer & 0x2) != 0) break;
    if (limit < kStepMicros) {  // less than a hundredth of a second left
      *length = 0;
      set_error(cxd, NTOP_RES_READ, NTE_TIMEOUT);
      return 0;
    }
    limit -= step_sleep();
  }
  return plain_read(vec, cxd, buf, length);
}

// Read with the adapter switched to non-blocking mode for the duration.
int read_nonblocking(ntvec *vec, ntcxd *cxd, uint8_t *buf, size_t *length, int64_t limit) {
  ntctx *actx = cxd->ntcxdctx;
  bool switched = (actx->ntctxopt & NTOPT_NOBLOCK) == 0;
  if (switched && ntctls(vec, cxd, NTOPT_NOBLOCK) != 0) {
    *length = 0;
    return -1;
  }
  size_t want = *length;
  int rc;
  for (;;) {
    size_t n = want;
    rc = vec->ntvecrdf(cxd, buf, &n, 0);
    if (rc == 0 && n > 0) {
      *length = n;
      break;
    }
    int32_t e = rc == 0 ? NTE_WOULDBLOCK : error_of(cxd);
    if (e == NTE_INTR) continue;
    if (e != NTE_WOULDBLOCK) {
      *length = 0;
      rc = -1;
      break;
    }
    if (limit < kStepMicros) {  // less than a hundredth of a second left
      *length = 0;
      set_error(cxd, NTOP_RES_READ, NTE_TIMEOUT);
      rc = 0;
      break;
    }
    limit -= step_sleep();
  }
  if (switched) {
    ntres saved = *ntcxdresult(cxd);
    ntctlc(vec, cxd, NTOPT_NOBLOCK);
    *ntcxdresult(cxd) = saved;
  }
  return rc;
}

}  // namespace

extern "C" {

// In the whole-length loops a piece that reports success without moving a
// byte would make the loop spin: it is taken as "would block".
int nsntwrn(ntvec *vec, ntcxd *cxd, const uint8_t *buf, size_t *length, size_t chunk) {
  if (vec == nullptr || cxd == nullptr || length == nullptr) return -1;
  size_t total = *length, done = 0;
  while (done < total) {
    size_t n = piece(total - done, chunk);
    if (vec->ntvecwrf(cxd, buf + done, &n, 0) != 0) {
      if (error_of(cxd) == NTE_INTR) continue;
      *length = done;
      return -1;
    }
    if (n == 0) {
      set_error(cxd, NTOP_RES_WRITE, NTE_WOULDBLOCK);
      *length = done;
      return -1;
    }
    done += n;
  }
  nttrc(cxd->ntcxdgbl, NSFN_NTWRN, 16, "%zu bytes to transport\n", done);
  *length = done;
  return 0;
}

int nsntrdn(ntvec *vec, ntcxd *cxd, uint8_t *buf, size_t *length, size_t chunk, int nowait) {
  if (vec == nullptr || cxd == nullptr || length == nullptr) return -1;
  if (nowait) {
    set_error(cxd, NTOP_RES_READ, NTE_WOULDBLOCK);
    *length = 0;
    return -1;
  }
  size_t total = *length, done = 0;
  while (done < total) {
    size_t n = piece(total - done, chunk);
    if (vec->ntvecrdf(cxd, buf + done, &n, 0) != 0) {
      if (error_of(cxd) == NTE_INTR) continue;
      *length = done;
      return -1;
    }
    if (n == 0) {
      set_error(cxd, NTOP_RES_READ, NTE_WOULDBLOCK);
      *length = done;
      return -1;
    }
    done += n;
  }
  nttrc(cxd->ntcxdgbl, NSFN_NTRDN, 16, "%zu bytes from transport\n", done);
  *length = done;
  return 0;
}

int nsntrdt(ntvec *vec, ntcxd *cxd, uint8_t *buf, size_t *length, int32_t seconds) {
  if (vec == nullptr || cxd == nullptr || cxd->ntcxdctx == nullptr || length == nullptr)
    return -1;
  if (seconds <= 0) return plain_read(vec, cxd, buf, length);
  // The limit is kept in hundredths of a second; the largest positive
  // 32-bit number bounds it.
  int64_t hundredths = seconds > 21474836 ? INT32_MAX : static_cast<int64_t>(seconds) * 100;
  int64_t limit = hundredths * 10000;
  const ntctx *actx = cxd->ntcxdctx;
  nttrc(cxd->ntcxdgbl, NSFN_NTRDT, 15, "timed read of %zu bytes, %d s\n", *length, seconds);
  if ((actx->ntctxcha & NTCHA_POLLRD) != 0 && vec->ntvecmdf != nullptr)
    return read_polled(vec, cxd, buf, length, limit);
  if ((actx->ntctxcap & NTOPT_NOBLOCK) != 0)
    return read_nonblocking(vec, cxd, buf, length, limit);
  return plain_read(vec, cxd, buf, length);
}

int nsntrnt(ntvec *vec, ntcxd *cxd, uint8_t *buf, size_t *length, size_t chunk,
            int32_t seconds) {
  if (seconds <= 0) return nsntrdn(vec, cxd, buf, length, chunk, 0);
  if (vec == nullptr || cxd == nullptr || length == nullptr) return -1;
  size_t total = *length, done = 0;
  while (done < total) {
    size_t n = piece(total - done, chunk);
    if (nsntrdt(vec, cxd, buf + done, &n, seconds) != 0 || n == 0) {
      *length = done;
      return -1;
    }
    done += n;
  }
  nttrc(cxd->ntcxdgbl, NSFN_NTRNT, 16, "%zu bytes from transport\n", done);
  *length = done;
  return 0;
}

}  // extern "C"
