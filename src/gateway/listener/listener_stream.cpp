// Socket streams of one request (buffered line and block reads, buffered
// writes, close), the dates of a response, and static files.
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "gateway/listener/listener.h"
#include "gateway/sosd/sosd.h"

namespace {

// One receive into the input buffer, which the caller emptied; false when the
// peer closed, the read failed or the read time-out passed.
bool fill(ZhvContext *host) {
  ssize_t n;
  do {
    n = recv(host->sock, host->inbuf, static_cast<size_t>(host->insize), 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    host->infill = 0;
    return false;
  }
  host->infill = static_cast<int32_t>(n);
  return true;
}

void consume(ZhvContext *host, int32_t n) {
  memmove(host->inbuf, host->inbuf + n, static_cast<size_t>(host->infill - n));
  host->infill -= n;
}

// Header lines may carry credentials: an Authorization line is logged
// without its value, and so is a Cookie line (cookies carry session ids).
void log_line(ZhvContext *host, const char *line) {
  const wwwlcfg *cfg = host->lctx != nullptr ? wwwlgcf_Config(host->lctx) : nullptr;
  if (!wwwlntl_NeedToLog(cfg != nullptr ? cfg->loglevel : 0, 4)) return;  // most listeners log no lines
  if (strncasecmp(line, "Authorization:", 14) == 0) {
    wwwllm_LogMessage(host, "Authorization: (not shown)\n", 4);
    return;
  }
  if (strncasecmp(line, "Cookie:", 7) == 0) {
    wwwllm_LogMessage(host, "Cookie: (not shown)\n", 4);
    return;
  }
  wwwllm_LogMessage(host, line, 4);
}

int64_t request_time(ZhvContext *host) {
  if (host->reqtime == 0) host->reqtime = static_cast<int64_t>(time(nullptr));
  return host->reqtime;
}

}  // namespace

extern "C" char *swwwlsrs_SReadS(ZhvContext *host, char *buffer, int32_t count) {
  int32_t stored = 0;
  for (;;) {
    // As much of the buffer as the line takes (its line end included) and
    // fits, in one copy.
    int32_t i = std::max(0, std::min(host->infill, count - 1 - stored));
    if (i > 0) {
      const char *end = static_cast<const char *>(memchr(host->inbuf, '\n', static_cast<size_t>(i)));
      if (end != nullptr) i = static_cast<int32_t>(end - host->inbuf) + 1;
      memcpy(buffer + stored, host->inbuf, static_cast<size_t>(i));
      stored += i;
    }
    bool done = stored == count - 1 || (stored > 0 && buffer[stored - 1] == '\n');
    consume(host, i);
    if (done) break;
    if (!fill(host)) return nullptr;
  }
  buffer[stored] = '\0';
  log_line(host, buffer);
  return buffer;
}

extern "C" int swwwlsr_SRead(ZhvContext *host, void *buffer, int32_t size, int32_t count) {
  int64_t wanted = static_cast<int64_t>(size) * count;
  char *out = static_cast<char *>(buffer);
  int64_t got = 0;
  int32_t take = static_cast<int32_t>(wanted < host->infill ? wanted : host->infill);
  memcpy(out, host->inbuf, static_cast<size_t>(take));
  consume(host, take);
  got = take;
  while (got < wanted) {
    ssize_t n;
    do {
      n = recv(host->sock, out + got, static_cast<size_t>(wanted - got), 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      host->infill = 0;
      return 0;
    }
    got += n;
    // Each read waits ReadTimeout at most; the body as a whole has its own
    // deadline, which a byte now and then does not put off.
    if (got < wanted && host->bodydeadline > 0) {
      struct timespec t;
      clock_gettime(CLOCK_MONOTONIC, &t);
      if (t.tv_sec * 1000LL + t.tv_nsec / 1000000 > host->bodydeadline) {
        host->infill = 0;
        return 0;
      }
    }
  }
  return count;
}

extern "C" int swwwlswi_SWriteInternal(ZhvContext *host, const void *bytes, int32_t size,
                                       int32_t count) {
  if (host->closed || host->sock < 0) return 0;
  const char *p = static_cast<const char *>(bytes);
  int64_t left = static_cast<int64_t>(size) * count;
  while (left > 0) {
    ssize_t n = send(host->sock, p, static_cast<size_t>(left), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    p += n;
    left -= n;
    host->sent += n;
  }
  return 1;
}

extern "C" int swwwlsf_SFlush(ZhvContext *host) {
  if (host->outbuf == nullptr || host->outfill == 0) return 1;
  int rc = swwwlswi_SWriteInternal(host, host->outbuf, 1, host->outfill);
  host->outfill = 0;
  return rc;
}

extern "C" int swwwlsw_SWrite(ZhvContext *host, const void *bytes, int32_t size, int32_t count) {
  if (host->outbuf == nullptr) return swwwlswi_SWriteInternal(host, bytes, size, count);
  const char *p = static_cast<const char *>(bytes);
  int64_t left = static_cast<int64_t>(size) * count;
  while (left > 0) {
    int32_t room = WWWL_OUTBUF - host->outfill;
    int32_t n = static_cast<int32_t>(left < room ? left : room);
    memcpy(host->outbuf + host->outfill, p, static_cast<size_t>(n));
    host->outfill += n;
    p += n;
    left -= n;
    if (host->outfill == WWWL_OUTBUF && !swwwlsf_SFlush(host)) return 0;
  }
  return 1;
}

extern "C" int swwwlsw_SWriteS(ZhvContext *host, const char *text) {
  size_t n = strlen(text);
  if (n > INT32_MAX) return 0;
  return swwwlsw_SWrite(host, text, 1, static_cast<int32_t>(n));
}

extern "C" int swwwlsc_SClose(ZhvContext *host) {
  if (host->sock < 0 || host->closed) return 1;
  swwwlsf_SFlush(host);
  // Unread client bytes (a body we refused) would make the close reset the
  // connection before our answer arrives: when some are waiting, drain them
  // for a short while first. A client that sent nothing more closes at once.
  // Without the short time-out the drain is not bounded: then it is skipped.
  //
  // Otherwise the close alone ends the answer. Another process can hold the
  // socket too only between the fork and the exec of a server that a logon
  // starts (the child execs, or ends when it cannot), and accepted sockets
  // are close-on-exec, so the end reaches the client at that exec at the
  // latest: a shutdown before every close, a system call per request, is
  // not needed for that.
  char sink[512];
  if (recv(host->sock, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    // The end of the answer, so that the client, which reads it to its end
    // before it closes, ends the drain early.
    shutdown(host->sock, SHUT_WR);
    struct timeval tv = {0, 200000};
    if (setsockopt(host->sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0) {
      while (recv(host->sock, sink, sizeof sink, 0) > 0) {
      }
    }
  }
  close(host->sock);
  host->sock = -1;
  host->closed = 1;
  return 1;
}

extern "C" int swwwlctl_CurrentTimeLocal(ZhvContext *host, char *out, size_t size) {
  if (out == nullptr) return 0;
  return swwwtli_TimeLocalInternal(static_cast<time_t>(request_time(host)), out, size);
}

namespace {

// The date text of the second a thread last answered in: every answer of
// that second has the same, and making it costs more than a few copies.
// Each thread keeps one for the Date header and one for the Expires header
// of a static file.
struct date_text {
  time_t t;
  bool made;
  char text[64];
};

thread_local date_text last_date, last_expires;

// The GMT text of t in out, made anew only when the thread's last text d is
// of another second.
int gmt_text(date_text &d, time_t t, char *out, size_t size) {
  if (!d.made || d.t != t) {
    struct tm tm;
    gmtime_r(&t, &tm);
    d.made = swwwtgi_TimeGMTInternal(&tm, d.text, sizeof d.text) != 0;
    if (!d.made) return swwwtgi_TimeGMTInternal(&tm, out, size);
    d.t = t;
  }
  // As the formatter would write it into a buffer of this size.
  if (size > 0) {
    const size_t n = strnlen(d.text, size - 1);
    memcpy(out, d.text, n);
    out[n] = '\0';
  }
  return 1;
}

}  // namespace

extern "C" int swwwlgd_GetDate(ZhvContext *host, char *out, size_t size) {
  if (out == nullptr) return 0;
  return gmt_text(last_date, static_cast<time_t>(request_time(host)), out, size);
}

extern "C" int swwwlged_GetExpiresDate(ZhvContext *host, char *out, size_t size) {
  if (out == nullptr) return 0;
  return gmt_text(last_expires, static_cast<time_t>(request_time(host)) + 2 * 3600, out, size);
}

extern "C" int swwwltf_TransmitFile(ZhvContext *host, const char *path) {
  const char *type = wwwbgrmt_GetReqMimeType(host);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return 0;
  }
  char expires[128];
  swwwlged_GetExpiresDate(host, expires, sizeof expires);
  // The header lines in one write, as the bytes the two writes of them made.
  char head[4096 * 3];
  int n = snprintf(head, sizeof head, "Content-Length: %lld\r\nContent-Type: %.4000s\r\nExpires: %s\r\n\r\n",
                   static_cast<long long>(st.st_size), type, expires);
  wwwlcw_ClientWrite(host, head, n);
  if (host->method != nullptr && host->method[0] == 'G') {
    // The bytes that Content-Length announced, and no more: a file that
    // grows meanwhile does not overrun its length, and the read that would
    // only find the end of the file is saved.
    char block[16384];
    off_t left = st.st_size;
    while (left > 0) {
      ssize_t r = read(fd, block, left < static_cast<off_t>(sizeof block) ? static_cast<size_t>(left) : sizeof block);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      left -= r;
      if (!swwwlsw_SWrite(host, block, 1, static_cast<int32_t>(r))) break;
    }
  }
  close(fd);
  return 1;
}
