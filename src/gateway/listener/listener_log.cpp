// pagegate's logs: one file per thread in the log directory, named after the
// port and the thread's kind, and the access record written after each
// request.
#include <stdarg.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "gateway/listener/listener.h"
#include "gateway/session_state.h"
#include "gateway/sosd/sosd.h"

namespace {

// Filters messages by a signed log level and appends them to a file that each thread record opens
// on first use. Host contexts come in through wwwllm_LogMessage, formatted text through
// swwwlfm_FormatMessage, and both end in swwwlile_InternalLogEntry once the level passes. The file
// handle and the buffer belong to the thread record and no lock is taken here, so two threads must
// not log through one record at once. A missing context or configuration counts as level 0, which
// logs nothing.
int32_t configured(const wwwlctx *lctx) {
  const wwwlcfg *cfg = lctx != nullptr ? wwwlgcf_Config(lctx) : nullptr;
  return cfg != nullptr ? cfg->loglevel : 0;
}

}  // namespace

// The sign of the level separates two kinds of log: 3 takes messages of 1 to 3 and no negative
// ones, -2 takes -1 and -2 and no positive ones. A message of level 0 is never logged.
extern "C" int wwwlntl_NeedToLog(int32_t c, int32_t m) {
  if (c == 0) return 0;
  if (m > 0) return c >= m ? 1 : 0;
  if (m < 0) return m >= c && c < 0 ? 1 : 0;
  return 0;
}

extern "C" int wwwllm_LogMessage(ZhvContext *host, const char *text, int32_t level) {
  if (host == nullptr || !wwwlntl_NeedToLog(configured(host->lctx), level)) return 0;
  swwwlthd *t = host->thread != nullptr ? host->thread : host->fallback;
  return swwwlile_InternalLogEntry(t, text);
}

extern "C" void swwwlfm_FormatMessage(wwwlctx *lctx, swwwlthd *thread, int32_t level,
                                      const char *fmt, ...) {
  int32_t c = configured(lctx);
  if (!wwwlntl_NeedToLog(c, level)) return;
  char text[8192];
  va_list args;
  va_start(args, fmt);
  swwwuivsnp_InternalVSNPrintf(text, sizeof text - 1, fmt, args);
  va_end(args);
  size_t n = strlen(text);
  // The newline and the terminator need two bytes, so 8190 characters is the longest text that
  // gets one.
  if (n + 1 < sizeof text) {
    text[n] = '\n';
    text[n + 1] = '\0';
  }
  swwwllm_LogMessage(thread, c, text, level);
}

extern "C" int swwwllm_LogMessage(swwwlthd *thread, int32_t c, const char *text, int32_t level) {
  if (!wwwlntl_NeedToLog(c, level)) return 0;
  return swwwlile_InternalLogEntry(thread, text);
}

// The directory is joined without a separator, so it must end in a slash. Port 8080, kind 3 and
// number 2 give "8080_file_2.log"; number 0 adds no suffix.
extern "C" int swwwlglf_GetLogFileName(swwwlthd *t, char *buffer, size_t size) {
  char *dir = wwwagld_GetLogDir();
  if (dir == nullptr) return 0;
  int port = t->lctx != nullptr ? t->lctx->port : 0;
  static const char *const kinds[] = {"", "listener", "dispatcher", "file", "dad", "cleanup"};
  if (t->kind < 1 || t->kind > 5) {
    free(dir);
    return 0;
  }
  std::string name = std::string(dir) + std::to_string(port) + "_" + kinds[t->kind];
  if (t->kind == WWWL_KIND_SQL) name += std::string("_") + t->dadname;
  if (t->number != 0) name += "_" + std::to_string(t->number);
  name += ".log";
  snprintf(buffer, size, "%s", name.c_str());
  free(dir);
  return 1;
}

// Does not check the message's level, so callers must do that first. When no file can be opened it
// returns 0, and the next entry tries again.
extern "C" int swwwlile_InternalLogEntry(swwwlthd *t, const char *text) {
  if (t == nullptr) return 0;
  int32_t c = configured(t->lctx);
  if (t->log == nullptr) {
    char name[256];
    if (!swwwlglf_GetLogFileName(t, name, sizeof name)) return 0;
    // Close-on-exec: the database servers that logons start must not hold
    // the log open (nor write into it).
    t->log = fopen(name, "ae");
    // The second choice puts the process id before the extension: "8080_listener.log" becomes
    // "8080_listener_4242.log".
    if (t->log == nullptr) {
      std::string other = name;
      size_t dot = other.rfind('.');
      if (dot != std::string::npos) other.resize(dot);
      other += "_" + std::to_string(getpid()) + ".log";
      t->log = fopen(other.c_str(), "ae");
    }
    if (t->log == nullptr) return 0;
  }
  size_t n = strlen(text);
  // Only file and SQL threads at level 1 or 2 collect text in logbuf; it reaches the file when the
  // buffer is full or the log is closed.
  bool buffered = (t->kind == WWWL_KIND_FILE || t->kind == WWWL_KIND_SQL) && (c == 1 || c == 2);
  if (buffered) {
    while (n > 0) {
      // Room is never 0 here, because a full buffer is written and reset in the same pass; a text
      // longer than the buffer goes out in pieces.
      size_t room = sizeof t->logbuf - static_cast<size_t>(t->logfill);
      size_t k = n < room ? n : room;
      memcpy(t->logbuf + t->logfill, text, k);
      t->logfill += static_cast<int32_t>(k);
      text += k;
      n -= k;
      if (static_cast<size_t>(t->logfill) == sizeof t->logbuf) {
        fwrite(t->logbuf, 1, sizeof t->logbuf, t->log);
        fflush(t->log);
        t->logfill = 0;
      }
    }
    return 1;
  }
  size_t w = fwrite(text, 1, n, t->log);
  // Above level 2 each entry is flushed at once; otherwise it may wait in the stream's own buffer.
  if (w == n && c > 2) fflush(t->log);
  return w == n ? 1 : 0;
}

extern "C" int swwwlclf_CloseLogFile(swwwlthd *t) {
  if (t->log != nullptr) {
    // A partly filled buffer is written out too, so the last records of a
    // thread are not lost when it ends.
    if (t->logfill > 0) fwrite(t->logbuf, 1, static_cast<size_t>(t->logfill), t->log);
    t->logfill = 0;
    fclose(t->log);
    // With the handle cleared, a second close does nothing and a later entry opens the file again.
    t->log = nullptr;
  }
  return 1;
}

// Builds the whole record first and logs it in one call at level 1, so its lines stay together.
// Negative levels add nothing, and the text stays empty.
extern "C" int swwwllr_LogRequest(swwwlthd *t, int32_t id) {
  ZhvContext *host = t->host;
  if (host == nullptr) return 1;
  int32_t c = configured(t->lctx);
  std::string text;
  if (c > 0) {
    const char *remote = wwwlGetEnv(host, "REMOTE_HOST");
    const char *user = host->dbctx != nullptr && host->dbctx->user[0] != '\0' ? host->dbctx->user : "-";
    char when[128] = "";
    swwwlctl_CurrentTimeLocal(host, when, sizeof when);
    char line[8192];
    snprintf(line, sizeof line, "[request] %s - %s [%s] \"%s\" %d %ld\n", remote ? remote : "-", user,
             when, host->requestline, host->status, static_cast<long>(host->sent));
    text += line;
  }
  if (c > 1) {
    const char *ref = wwwlGetEnv(host, "HTTP_REFERER");
    const char *ua = wwwlGetEnv(host, "HTTP_USER_AGENT");
    text += std::string("[referrer] ") + (ref ? ref : "") + " \n";
    text += std::string("[user-agent] ") + (ua ? ua : "") + " \n";
  }
  if (c > 4) {
    text += std::string(t->kind == WWWL_KIND_FILE ? "File" : "Sql") + " Request " +
            std::to_string(id) + " Processed: thread " + std::to_string(t->number) + " waiting\n";
  }
  if (c > 2) text += "[request end]\n";
  if (!text.empty()) wwwllm_LogMessage(host, text.c_str(), 1);
  return 1;
}

extern "C" int wwwllh_LogHeaders(ZhvContext *host) {
  if (configured(host->lctx) != -2) return 1;
  wwwllm_LogMessage(host, "[headers begin]\n", -2);
  for (int i = 0; i < 90 && i < WWWL_ENV_SLOTS && host->env[i] != nullptr; ++i) {
    std::string entry = host->env[i];
    size_t eq = entry.find('=');
    if (eq == std::string::npos || eq + 1 == entry.size()) continue;
    std::string name = entry.substr(0, eq);
    std::string value = entry.substr(eq + 1);
    // HTTP_ACCEPT is logged as ACCEPT, CONTENT_TYPE keeps its full name, and other variables are
    // skipped. The prefix must go before the comparison below, which expects the bare header
    // names.
    if (name.compare(0, 5, "HTTP_") == 0)
      name = name.substr(5);
    else if (name.compare(0, 8, "CONTENT_") != 0)
      continue;
    // Credentials and cookies (session ids) stay out of the log.
    if (name == "AUTHORIZATION" || name == "COOKIE") value = "(not shown)";
    wwwllm_LogMessage(host, (name + ": " + value + "\n").c_str(), -2);
  }
  wwwllm_LogMessage(host, "[headers end]\n", -2);
  return 1;
}

extern "C" int wwwllpi_LogPathInfo(ZhvContext *host) {
  const char *script = wwwlGetEnv(host, "SCRIPT_NAME");
  const char *pinfo = wwwlGetEnv(host, "PATH_INFO");
  if (script == nullptr || pinfo == nullptr) return 0;
  // Made only for a log that takes it: every request passes here.
  if (!wwwlntl_NeedToLog(configured(host->lctx), -1)) return 1;
  char path[WWWL_LINE];
  // Replaces the script name's first character with a slash: "/gate" and "/app/page" give
  // "/gate/app/page".
  if (*script != '\0')
    snprintf(path, sizeof path, "/%s%s\r\n", script + 1, pinfo);
  else
    snprintf(path, sizeof path, "%s\r\n", pinfo);
  wwwudu_DecodeURL(path);
  wwwllm_LogMessage(host, ";\n", -1);
  wwwllm_LogMessage(host, path, -1);
  return 1;
}
