// Who is connecting from where: the collectors of the logon's identity items
// and the process-wide registrations they read.
//
// The registrations are references set once by a host program (or by the
// network driver's connect) and read at every logon. They are atomic words
// so that logons in several threads, one of which may keep the default
// program name, never race; no ordering beyond the word itself is needed.
#include "twotask/identity/session_identity.h"

#include <errno.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <charconv>

#include "core/signals/signal_registry.h"

namespace {

std::atomic<const char *> driver_description{nullptr};
std::atomic<const char *> program_name{nullptr};
std::atomic<sialcf> copy_allocator{nullptr};

// The program name reported when nothing registered one.
constexpr char kUnknownProgram[] = "   ?  ";

void clear(slerc *err) {
  if (err != nullptr) memset(err, 0, sizeof *err);
}

void fail(slerc *err, int32_t code) {
  if (err != nullptr) err->slercoer = code;
}

size_t put(char *out, size_t room, const char *text, size_t len) {
  const size_t n = len < room ? len : room;
  memcpy(out, text, n);
  return n;
}

}  // namespace

extern "C" {

size_t sigtu(slerc *err, char *out, size_t room) {
  clear(err);
  sslcsig(SIGTSTP, SSLSIG_IGN);
  char name[4096];
  if (ttyname_r(STDIN_FILENO, name, sizeof name) != 0) return 0;
  const char *p = name;
  static constexpr char kDev[] = "/dev/";
  if (strncmp(p, kDev, sizeof kDev - 1) == 0) p += sizeof kDev - 1;
  return put(out, room, p, strlen(p));
}

size_t sigunmu(slerc *err, char *out, size_t room) {
  clear(err);
  struct passwd pw, *found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) != 0 || found == nullptr) {
    fail(err, SIG_ERR_NOUSER);
    return 0;
  }
  return put(out, room, found->pw_name, strlen(found->pw_name));
}

size_t sigpidfmt(slerc *err, uint64_t pid, char *out, size_t room) {
  clear(err);
  char digits[24];
  const char *end = std::to_chars(digits, digits + sizeof digits, pid).ptr;
  const size_t n = static_cast<size_t>(end - digits);
  // The number is never cut: a short room is an error.
  if (n > room) {
    fail(err, SIG_ERR_PIDROOM);
    return 0;
  }
  memcpy(out, digits, n);
  return n;
}

size_t sigpidu(slerc *err, char *out, size_t room) {
  return sigpidfmt(err, static_cast<uint64_t>(getpid()), out, room);
}

size_t slkmnm(slerc *err, char *out, size_t room) {
  clear(err);
  return slghst(err, out, room);
}

const char *sigpnm(void) { return nullptr; }

size_t sigpnmu(slerc *err, char *out, size_t room) {
  clear(err);
  const char *name = program_name.load(std::memory_order_relaxed);
  if (name == nullptr) {
    name = sigpnm();
    if (name == nullptr) name = kUnknownProgram;
    program_name.store(name, std::memory_order_relaxed);
  }
  size_t len = put(out, room, name, strlen(name));
  if (len + 1 < room) {
    out[len] = '@';
    slerc herr{};
    const size_t host = slghst(&herr, out + len + 1, room - len - 1);
    if (herr.slercoer != 0) {
      if (err != nullptr) *err = herr;
      return 0;
    }
    len += 1 + host;
  }
  const char *desc = driver_description.load(std::memory_order_relaxed);
  if (desc == nullptr) return len;
  // A blank, "(", the description cut to what remains, and ")".
  const size_t left = room > len + 3 ? room - len - 3 : 0;
  const size_t n = strlen(desc) < left ? strlen(desc) : left;
  if (n == 0) return len;
  out[len] = ' ';
  out[len + 1] = '(';
  memcpy(out + len + 2, desc, n);
  out[len + 2 + n] = ')';
  return len + n + 3;
}

void sisvpnm(const char *path) {
  const char *slash = path != nullptr ? strrchr(path, '/') : nullptr;
  program_name.store(slash != nullptr ? slash + 1 : path, std::memory_order_relaxed);
}

const char *sigrpnm(void) { return program_name.load(std::memory_order_relaxed); }

void siutli(slerc *err, const char *path, int argc, char **argv, int hide) {
  clear(err);
  sisvpnm(path);
  if (hide != 0) siblnkv(argc, argv, hide - 1);
}

void sisvttd(slerc *err, const char *desc) {
  clear(err);
  driver_description.store(desc, std::memory_order_relaxed);
}

const char *sigttd(void) { return driver_description.load(std::memory_order_relaxed); }

void sisetalc(sialcf alloc) { copy_allocator.store(alloc, std::memory_order_relaxed); }

void siblnkv(int argc, char **argv, int index) {
  if (argv == nullptr || index >= argc) return;
  const int first = index >= 0 ? index : 1;
  const int last = index >= 0 ? index : argc - 1;
  const sialcf alloc = copy_allocator.load(std::memory_order_relaxed);
  for (int i = first; i <= last; ++i) {
    if (argv[i] == nullptr) continue;
    const size_t len = strlen(argv[i]);
    // The copy lives as long as the process: the vector keeps pointing at it.
    char *copy = static_cast<char *>(alloc != nullptr ? alloc(len + 1) : malloc(len + 1));
    if (copy == nullptr) return;
    memcpy(copy, argv[i], len + 1);
    memset(argv[i], ' ', len);
    argv[i] = copy;
  }
}

}  // extern "C"
