// The servers started as children of this process, reaped by a SIGCHLD
// handler. The handler moves ended children from the list to a free list
// and allocates nothing; every edit outside it runs with SIGCHLD blocked,
// so the handler never interrupts an edit of its own thread. Other threads
// (a gateway's connections log on from several) may take the signal while
// one of them edits: the lists are also held by a spin lock, which a
// handler may take, since no thread holds it with the signal deliverable.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <atomic>

#include "core/os/os_alloc.h"
#include "network/transport/bequeath/bequeath_adapter.h"

namespace {

ntpchild *sntpspid = nullptr;      // started children still running
ntpchild *sntpfreelist = nullptr;  // nodes kept for reuse

std::atomic_flag sntplock = ATOMIC_FLAG_INIT;

void lock_lists() {
  while (sntplock.test_and_set(std::memory_order_acquire)) {
  }
}

void unlock_lists() { sntplock.clear(std::memory_order_release); }

// Blocks SIGCHLD for this thread and holds the lists while an edit runs.
class ChildSignalBlock {
 public:
  ChildSignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
    lock_lists();
  }
  ~ChildSignalBlock() {
    unlock_lists();
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  ChildSignalBlock(const ChildSignalBlock &) = delete;
  ChildSignalBlock &operator=(const ChildSignalBlock &) = delete;

 private:
  sigset_t old_;
};

void free_nodes(ntpchild *node) {
  while (node != nullptr) {
    ntpchild *next = node->next;
    free(node);
    node = next;
  }
}

}  // namespace

extern "C" {

// Takes a node from the free list (freeing the others) or allocates one,
// and pushes the process id.
void sntpadds(pid_t pid) {
  ntpchild *spare = nullptr;
  {
    ChildSignalBlock block;
    if (sntpfreelist != nullptr) {
      spare = sntpfreelist;
      sntpfreelist = nullptr;
    }
  }
  ntpchild *node = spare;
  if (node != nullptr) {
    free_nodes(node->next);
  } else {
    node = static_cast<ntpchild *>(slalloc(sizeof *node));
    // Without a node the child is not reaped by the handler; it is still
    // reaped when this process ends.
    if (node == nullptr) return;
  }
  node->pid = pid;
  ChildSignalBlock block;
  node->next = sntpspid;
  sntpspid = node;
}

void sntpdels(pid_t pid) {
  ChildSignalBlock block;
  for (ntpchild **p = &sntpspid; *p != nullptr; p = &(*p)->next) {
    if ((*p)->pid != pid) continue;
    ntpchild *node = *p;
    *p = node->next;
    node->next = sntpfreelist;
    sntpfreelist = node;
    return;
  }
}

// Waits without blocking for each child on the list; an ended child, or
// one that is gone, moves to the free list.
void sntpreap(int) {
  int saved = errno;
  lock_lists();
  ntpchild **p = &sntpspid;
  while (*p != nullptr) {
    ntpchild *node = *p;
    int status;
    pid_t rc = waitpid(node->pid, &status, WNOHANG);
    if (rc == node->pid || (rc < 0 && (errno == ECHILD || errno == ESRCH))) {
      *p = node->next;
      node->next = sntpfreelist;
      sntpfreelist = node;
    } else {
      p = &node->next;
    }
  }
  unlock_lists();
  errno = saved;
}

void sntppiph(int) {}

void sntpclose(void) {
  ntpchild *nodes;
  {
    ChildSignalBlock block;
    nodes = sntpfreelist;
    sntpfreelist = nullptr;
  }
  free_nodes(nodes);
}

int sntpcancel(void) { return 0; }

int sntpislisted(pid_t pid) {
  ChildSignalBlock block;
  for (ntpchild *node = sntpspid; node != nullptr; node = node->next)
    if (node->pid == pid) return 1;
  return 0;
}

}  // extern "C"
