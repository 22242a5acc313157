// homestamp [--if-present] HOME FILE...
//
// Writes HOME into every installed-home slot of each FILE (a shared or
// static library, or a program linked with the static one), so that the
// installed copy finds its home when TUMBIX_HOME is unset. A slot is found by
// its mark and is rewritten whole: the path, then NULs to the slot's end, so
// stamping an already stamped file again gives the same bytes. Without
// --if-present a FILE holding no slot is an error (it is one of the
// libraries, and a library without a slot would silently lose its home).
// Nothing is written when HOME does not fit in the slot.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/os/os_services.h"

namespace {

constexpr size_t kMarkSize = sizeof SLHOME_MARK - 1;
constexpr size_t kPathRoom = SLHOME_SLOT_SIZE - SLHOME_PATH_OFFSET;  // path and its NUL

bool read_file(int fd, std::vector<char>* data) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  data->resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < data->size()) {
    ssize_t n = pread(fd, data->data() + done, data->size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // shorter than its size
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool write_at(int fd, const char* buf, size_t size, size_t offset) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, buf + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Stamps the slots of one file; the number stamped, or -1 on an I/O error.
long stamp(const char* file, const char* path) {
  int fd = open(file, O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  std::vector<char> data;
  if (!read_file(fd, &data)) {
    close(fd);
    return -1;
  }
  char room[kPathRoom] = {};
  memcpy(room, path, strlen(path));
  long count = 0;
  for (size_t at = 0; at + SLHOME_SLOT_SIZE <= data.size(); ++at) {
    // A slot is the mark followed by a path that is NUL-terminated within
    // the slot and whose last byte is NUL; other copies of the mark's text
    // are left alone.
    if (memcmp(data.data() + at, SLHOME_MARK, kMarkSize) != 0) continue;
    if (data[at + SLHOME_SLOT_SIZE - 1] != '\0') continue;
    if (!write_at(fd, room, sizeof room, at + SLHOME_PATH_OFFSET)) {
      close(fd);
      return -1;
    }
    ++count;
    at += SLHOME_SLOT_SIZE - 1;
  }
  if (close(fd) != 0) return -1;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  bool if_present = false;
  if (arg < argc && strcmp(argv[arg], "--if-present") == 0) {
    if_present = true;
    ++arg;
  }
  if (argc - arg < 2) {
    fprintf(stderr, "usage: homestamp [--if-present] HOME FILE...\n");
    return 2;
  }
  const char* home = argv[arg++];
  if (home[0] != '/' || strlen(home) >= kPathRoom) {
    fprintf(stderr, "homestamp: the home must be an absolute path of fewer than %zu bytes: %s\n",
            kPathRoom, home);
    return 1;
  }
  int status = 0;
  for (; arg < argc; ++arg) {
    long n = stamp(argv[arg], home);
    if (n < 0) {
      fprintf(stderr, "homestamp: %s: %s\n", argv[arg], strerror(errno));
      status = 1;
    } else if (n == 0 && !if_present) {
      fprintf(stderr, "homestamp: %s: no installed-home slot\n", argv[arg]);
      status = 1;
    } else if (n > 0) {
      printf("-- Installed home written into: %s\n", argv[arg]);
    }
  }
  return status;
}
