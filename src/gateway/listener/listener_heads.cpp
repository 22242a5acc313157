// The accept thread's wait for request heads. An accepted connection is
// read without blocking, by this thread, until its whole request head has
// arrived; only then is it queued for a dispatcher, with the bytes read so
// far as its input buffer. A dispatcher therefore never waits for a client:
// idle connections and clients that send a byte now and then cost a
// descriptor and a small record here, not a thread. The head has one
// deadline (ReadTimeout seconds after the accept); a client that misses it
// is dropped, and its drop logged.
//
// A form body (POST with a Content-Length within MaxBodySize) is read here
// too, its first kBodyPreread bytes, so that a client that sends its head
// and then stalls or trickles its body holds an SQL thread for none of it.
// Between two reads of the body the client may be silent for ReadTimeout
// seconds, as a worker's read of it allowed, so slow uploads still arrive.
//
// Everything here runs on the accept thread only, except the queueing,
// which takes mtxReqQueue like any other.
#include <arpa/inet.h>
#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "gateway/listener/listener.h"

namespace {

// A connection whose request head is still arriving.
struct Pending {
  Pending *next, *prev;   // the wait list, oldest (earliest deadline) first
  int sock;
  struct sockaddr_in peer;
  int64_t deadline;       // monotonic milliseconds
  char *head;             // heap, made when the first bytes come
  int32_t size, fill;
  swwwlhscan scan;
  int32_t want;           // bytes to have before queueing: 0 while the head is arriving
  int32_t timeouts;       // the time-outs inherited from the listening socket (-1: none)
  int64_t bodydeadline;   // once the head is in: the whole body's deadline (0: no body)
};

// Of a body, this much is read before the connection is queued; a worker
// reads the rest of a larger one.
const int32_t kBodyPreread = 65536;

// epoll tags of the two descriptors that are no connection.
const uint64_t kListenerTag = 1;
const uint64_t kWakeTag = 2;

struct Poller {
  int epoll = -1;
  int wake = -1;
  int listener = -1;
  // The read and send time-outs the listening socket holds, which every
  // socket accepted from it inherits: seconds, or -1 when not set.
  int32_t listener_timeouts = -1;
  // How often lately the head was already there when its connection was
  // accepted (0 to 16, up for a hit, down for a miss), and the connections
  // accepted: see swwwlpa_PollerAdd.
  int32_t early = 16;
  uint32_t accepted = 0;
  Pending *first = nullptr, *last = nullptr;  // waiting, by deadline
  swwwlnode *ready = nullptr, *readytail = nullptr;  // complete, not yet queued
  int64_t timeout_ms = 10000;  // ReadTimeout, read under mtxReqQueue
  int64_t maxbody = 0;         // MaxBodySize in bytes, read with it
};

Poller poller;

int64_t now_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The listening socket gets the read and send time-outs of seconds, which
// accepted sockets inherit (as Linux copies them on accept): a dispatcher
// then need not set them on each connection. One that cannot be set leaves
// the dispatchers to set them.
void listener_timeouts(int32_t seconds) {
  if (poller.listener < 0 || seconds == poller.listener_timeouts) return;
  struct timeval tv = {seconds, 0};
  bool set = setsockopt(poller.listener, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
             setsockopt(poller.listener, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
  poller.listener_timeouts = set ? seconds : -1;
}

// The ReadTimeout and MaxBodySize of the current settings; a switch
// replaces them while it holds mtxReqQueue.
void read_limits(wwwlctx *lctx) {
  swwwcam_AcquireMutex(mtxReqQueue);
  const wwwlcfg *cfg = wwwlgcf_Config(lctx);
  int64_t t = cfg != nullptr && cfg->readtimeout > 0 ? cfg->readtimeout : 10;
  int32_t seconds = cfg != nullptr ? cfg->readtimeout : 0;
  poller.maxbody = cfg != nullptr ? cfg->maxbody : 0;
  swwwcrm_ReleaseMutex(mtxReqQueue);
  poller.timeout_ms = t * 1000;
  listener_timeouts(seconds);
}

void log_drop(wwwlctx *lctx, const Pending *p, const char *why) {
  char peer[INET_ADDRSTRLEN] = "";
  swwwldq_DottedQuad(&p->peer.sin_addr, peer);
  swwwcam_AcquireMutex(mtxReqQueue);
  swwwlfm_FormatMessage(lctx, lctx->mainhost->thread, 1, "Client %s:%d dropped: %s (%d bytes of its request)",
                        peer, ntohs(p->peer.sin_port), why, p->fill);
  swwwcrm_ReleaseMutex(mtxReqQueue);
}

void unlink_pending(Pending *p) {
  if (p->prev != nullptr) p->prev->next = p->next; else poller.first = p->next;
  if (p->next != nullptr) p->next->prev = p->prev; else poller.last = p->prev;
  p->next = p->prev = nullptr;
}

// The client sent more of its body: its next deadline is a read time-out
// away, or the body's own deadline when that comes first. The list stays in
// deadline order: the connection goes after the last one due before it
// (mostly at the end).
void touch(Pending *p) {
  int64_t deadline = now_ms() + poller.timeout_ms;
  if (p->bodydeadline > 0 && p->bodydeadline < deadline) deadline = p->bodydeadline;
  p->deadline = deadline;
  unlink_pending(p);
  Pending *after = poller.last;
  while (after != nullptr && after->deadline > deadline) after = after->prev;
  p->prev = after;
  p->next = after != nullptr ? after->next : poller.first;
  if (p->next != nullptr) p->next->prev = p; else poller.last = p;
  if (after != nullptr) after->next = p; else poller.first = p;
}

void drop(Pending *p) {
  unlink_pending(p);
  if (poller.epoll >= 0) epoll_ctl(poller.epoll, EPOLL_CTL_DEL, p->sock, nullptr);
  close(p->sock);
  free(p->head);
  free(p);
}

// The connection's head is complete (or over a limit): it becomes a node of
// the next batch.
void ready(wwwlctx *lctx, const Pending *p) {
  int sock = p->sock;
  swwwlnode *node = static_cast<swwwlnode *>(calloc(1, sizeof(swwwlnode)));
  if (node == nullptr) {
    free(p->head);
    close(sock);
    char text[] = "Out of memory: a connection was closed unanswered";
    swwwcam_AcquireMutex(mtxReqQueue);
    swwwlfm_FormatMessage(lctx, lctx->mainhost->thread, 1, "%s", text);
    swwwcrm_ReleaseMutex(mtxReqQueue);
    return;
  }
  node->sock = sock;
  node->peer = p->peer;
  node->head = p->head;
  node->headsize = p->size;
  node->headfill = p->fill;
  node->headstatus = p->scan.status;
  node->hastimeouts = p->timeouts >= 0;
  node->timeouts = p->timeouts;
  node->bodydeadline = p->bodydeadline;
  if (poller.readytail != nullptr) poller.readytail->next = node; else poller.ready = node;
  poller.readytail = node;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The length of the body a complete head announces that is worth reading
// here: a POST's Content-Length, taken as the dispatcher takes it (the last
// such header; a plain decimal number) and within MaxBodySize; else 0 (no
// body, or one the dispatcher refuses unread).
int64_t body_length(const Pending *p) {
  const char *h = p->head;
  int32_t end = p->scan.scanned;
  int32_t i = 0;
  while (i < end && h[i] == ' ') ++i;
  if (end - i < 5 || memcmp(h + i, "POST ", 5) != 0) return 0;
  while (i < end && h[i] != '\n') ++i;  // the rest of the request line
  const char *value = nullptr;
  int32_t vlen = 0;
  for (++i; i < end;) {
    int32_t eol = i;
    while (eol < end && h[eol] != '\n') ++eol;
    int32_t len = eol - i;
    while (len > 0 && (h[i + len - 1] == ' ' || h[i + len - 1] == '\r')) --len;
    // The header's variable name is its name upper-cased with '-' as '_'.
    static const char kName[] = "CONTENT_LENGTH:";
    int32_t k = 0;
    for (; k < len && kName[k] != '\0'; ++k) {
      char c = h[i + k] == '-' ? '_' : static_cast<char>(toupper(static_cast<unsigned char>(h[i + k])));
      if (c != kName[k]) break;
    }
    if (kName[k] == '\0') {
      value = h + i + k;
      vlen = len - k;
    }
    i = eol + 1;
  }
  if (value == nullptr) return 0;
  int32_t j = 0;
  while (j < vlen && (is_blank(value[j]))) ++j;
  if (j == vlen) return 0;
  int64_t length = 0;
  for (; j < vlen; ++j) {
    if (value[j] < '0' || value[j] > '9') return 0;
    length = length > (INT64_MAX - 9) / 10 ? INT64_MAX : length * 10 + (value[j] - '0');
  }
  if (poller.maxbody > 0 && length > poller.maxbody) return 0;
  return length;
}

// Reads what the client sent: kWaiting while the head, or the part of a
// form body read here, is still arriving and the connection worth waiting
// for.
enum class Read { kWaiting, kComplete, kClosed };

Read read_head(Pending *p) {
  for (;;) {
    if (p->want > 0 && p->fill >= p->want) return Read::kComplete;
    if (p->head == nullptr || p->fill == p->size) {
      int32_t limit = p->want > 0 ? p->want : WWWL_HEAD_MAX;
      int32_t size = p->head == nullptr ? WWWL_INBUF : p->size * 2;
      if (size > limit) size = limit;
      if (size <= p->size) return Read::kComplete;  // cannot happen: the scan stops first
      char *grown = static_cast<char *>(realloc(p->head, static_cast<size_t>(size)));
      if (grown == nullptr) return Read::kClosed;
      p->head = grown;
      p->size = size;
    }
    ssize_t n = recv(p->sock, p->head + p->fill, static_cast<size_t>(p->size - p->fill), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Read::kWaiting;
    // A body cut short by the client's end is the worker's to answer, as
    // when it read the body itself.
    if (n == 0 && p->want > 0) return Read::kComplete;
    if (n <= 0) return Read::kClosed;
    p->fill += static_cast<int32_t>(n);
    if (p->want > 0) {
      touch(p);
    } else if (swwwlhs_HeadScan(&p->scan, p->head, p->fill)) {
      if (p->scan.status != 0) return Read::kComplete;
      int64_t body = body_length(p);
      int32_t want = p->scan.scanned + static_cast<int32_t>(body < kBodyPreread ? body : kBodyPreread);
      if (body > 0) p->bodydeadline = now_ms() + 2 * poller.timeout_ms + body * 1000 / WWWL_BODY_RATE;
      if (p->fill >= want) return Read::kComplete;
      p->want = want;
      touch(p);
    }
  }
}

// A connection waits for its next bytes with a one-shot registration: the
// event that reports them disarms it, so a connection whose head is then
// complete leaves the wait without an EPOLL_CTL_DEL (its registration goes
// when the worker closes it), and one still incomplete is armed again.
bool arm(Pending *p, int op) {
  struct epoll_event ev {};
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  ev.data.u64 = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
  return epoll_ctl(poller.epoll, op, p->sock, &ev) == 0;
}

void serve_pending(wwwlctx *lctx, Pending *p) {
  switch (read_head(p)) {
    case Read::kWaiting:
      if (!arm(p, EPOLL_CTL_MOD)) drop(p);
      return;
    case Read::kClosed:
      // Closed before a whole head (a browser's spare connection, a client
      // that gave up): nothing to answer.
      drop(p);
      return;
    case Read::kComplete:
      unlink_pending(p);
      ready(lctx, p);
      free(p);
      return;
  }
}

void drop_late(wwwlctx *lctx) {
  int64_t now = now_ms();
  while (poller.first != nullptr && poller.first->deadline <= now) {
    char why[96];
    const Pending *p = poller.first;
    if (p->want > 0 && p->bodydeadline > 0 && p->bodydeadline <= now)
      snprintf(why, sizeof why, "its request body did not arrive in the time its length allows");
    else
      snprintf(why, sizeof why,
               p->want > 0 ? "its request body stalled for %lld s"
                           : "its request head did not arrive within %lld s",
               static_cast<long long>(poller.timeout_ms / 1000));
    log_drop(lctx, poller.first, why);
    drop(poller.first);
  }
}

bool is_head_end(const char *line, int32_t len) {
  return len == 1 || (len == 2 && line[0] == '\r');
}

// A request line with a protocol version: " HTTP" after the method.
bool has_version(const char *line, int32_t len) {
  int32_t i = 0;
  while (i < len && line[i] == ' ') ++i;
  while (i < len && line[i] != ' ' && line[i] != '\r' && line[i] != '\n') ++i;
  for (; i + 5 <= len; ++i) {
    if (memcmp(line + i, " HTTP", 5) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int swwwlhs_HeadScan(swwwlhscan *scan, const char *buf, int32_t n) {
  if (scan->complete) return 1;
  // A line and its line end fit WWWL_LINE - 1 bytes.
  const int32_t line_max = WWWL_LINE - 1;
  for (int32_t i = scan->scanned; i < n; ++i) {
    if (buf[i] != '\n') continue;
    int32_t len = i - scan->linestart + 1;
    const char *line = buf + scan->linestart;
    if (len > line_max) {
      scan->status = scan->lines == 0 ? 414 : 431;
      scan->complete = 1;
    } else if (scan->lines == 0 ? !has_version(line, len) : is_head_end(line, len)) {
      scan->complete = 1;
    }
    ++scan->lines;
    scan->linestart = i + 1;
    if (scan->complete) {
      scan->scanned = i + 1;
      return 1;
    }
  }
  scan->scanned = n;
  if (n - scan->linestart >= line_max) {
    scan->status = scan->lines == 0 ? 414 : 431;
    scan->complete = 1;
  } else if (n >= WWWL_HEAD_MAX) {
    scan->status = 431;
    scan->complete = 1;
  }
  return scan->complete;
}

extern "C" int swwwlpi_PollerInit(wwwlctx *lctx, int listener, int wake) {
  poller.epoll = epoll_create1(EPOLL_CLOEXEC);
  if (poller.epoll < 0) return 0;
  poller.wake = wake;
  poller.listener = listener;
  poller.listener_timeouts = -1;
  struct epoll_event ev {};
  ev.events = EPOLLIN;
  ev.data.u64 = kListenerTag;
  if (epoll_ctl(poller.epoll, EPOLL_CTL_ADD, listener, &ev) != 0) {
    int err = errno;
    close(poller.epoll);
    poller.epoll = -1;
    errno = err;
    return 0;
  }
  ev.data.u64 = kWakeTag;
  if (wake >= 0 && epoll_ctl(poller.epoll, EPOLL_CTL_ADD, wake, &ev) != 0) {
    int err = errno;
    close(poller.epoll);
    poller.epoll = -1;
    errno = err;
    return 0;
  }
  read_limits(lctx);
  return 1;
}

extern "C" int swwwlpw_PollerWait(wwwlctx *lctx, int listener) {
  enum { kEvents = 64 };
  struct epoll_event events[kEvents];
  for (;;) {
    swwwlpf_PollerFlush(lctx);
    int wait = -1;
    if (poller.first != nullptr) {
      int64_t left = poller.first->deadline - now_ms();
      wait = left < 0 ? 0 : static_cast<int>(left > 60000 ? 60000 : left);
    }
    int n = epoll_wait(poller.epoll, events, kEvents, wait);
    if (n < 0) return -1;
    bool readable = false;
    for (int i = 0; i < n; ++i) {
      uint64_t tag = events[i].data.u64;
      if (tag == kWakeTag) {
        errno = EBADF;  // told to stop
        return -1;
      }
      if (tag == kListenerTag) {
        if (events[i].events & (EPOLLERR | EPOLLHUP)) {
          int err = 0;
          socklen_t len = sizeof err;
          errno = getsockopt(listener, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err != 0 ? err : EINVAL;
          return -1;
        }
        readable = true;
        continue;
      }
      serve_pending(lctx, reinterpret_cast<Pending *>(static_cast<uintptr_t>(tag)));
    }
    drop_late(lctx);
    if (readable) return 0;
  }
}

extern "C" void swwwlpa_PollerAdd(wwwlctx *lctx, int sock, const struct sockaddr_in *peer) {
  Pending *p = static_cast<Pending *>(calloc(1, sizeof(Pending)));
  if (p == nullptr) {
    close(sock);
    return;
  }
  p->sock = sock;
  p->peer = *peer;
  p->timeouts = poller.listener_timeouts;
  p->deadline = now_ms() + poller.timeout_ms;
  // Linked first, so that drop() can unlink it whatever happens next.
  p->prev = poller.last;
  if (poller.last != nullptr) poller.last->next = p; else poller.first = p;
  poller.last = p;
  // A client sends its request right after the connection is made: while
  // it is usually there by the accept, it is read at once, with no wait.
  // When the accept thread runs ahead of its clients (under load it takes
  // most connections before their first bytes arrive), that read only finds
  // nothing and the wait follows anyway: then the wait comes first, one
  // system call fewer; every 16th connection still tries, to notice when
  // the heads are there again.
  bool now = poller.early >= 8 || (++poller.accepted & 15) == 0;
  Read r = now ? read_head(p) : Read::kWaiting;
  if (now) poller.early = r == Read::kWaiting ? std::max(0, poller.early - 1) : std::min(16, poller.early + 1);
  if (r == Read::kWaiting) {
    if (arm(p, EPOLL_CTL_ADD)) return;
    r = Read::kClosed;
  }
  if (r == Read::kClosed) {
    unlink_pending(p);
    close(p->sock);
    free(p->head);
    free(p);
    return;
  }
  unlink_pending(p);
  ready(lctx, p);
  free(p);
}

extern "C" void swwwlpf_PollerFlush(wwwlctx *lctx) {
  if (poller.ready == nullptr) return;
  swwwlnode *nodes = poller.ready;
  poller.ready = poller.readytail = nullptr;
  swwwlqb_QueueBatch(lctx, nodes);
  read_limits(lctx);
}

extern "C" void swwwlpe_PollerEnd(wwwlctx *lctx) {
  swwwlpf_PollerFlush(lctx);
  while (poller.first != nullptr) drop(poller.first);
  if (poller.epoll >= 0) close(poller.epoll);
  poller.epoll = -1;
  poller.wake = -1;
  poller.listener = -1;
}
