// Where the stand-in database servers that a gateway program bequeaths in a
// test keep their SQLite file: a folder standin/ in the test's own
// directory, so that each suite has a database of its own instead of the
// build home's. The bequeath adapter starts root's servers as "daemon": under
// root the folder is that user's and the directory is made searchable.
#ifndef MORVEX_TESTS_SUPPORT_STANDIN_DATABASE_H
#define MORVEX_TESTS_SUPPORT_STANDIN_DATABASE_H

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace testsupport {

// The file's path, for TUMBIX_STANDIN_DB; empty when the folder cannot be
// made ready.
inline std::string standin_database_in(const std::string &dir) {
  const std::string folder = dir + "/standin";
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
  if (geteuid() == 0) {
    struct passwd *pw = getpwnam("daemon");
    struct stat st;
    if (pw == nullptr || chown(folder.c_str(), pw->pw_uid, pw->pw_gid) != 0 ||
        stat(dir.c_str(), &st) != 0 || chmod(dir.c_str(), (st.st_mode & 07777) | 0111) != 0)
      return "";
  }
  return folder + "/site.db";
}

}  // namespace testsupport

#endif  // MORVEX_TESTS_SUPPORT_STANDIN_DATABASE_H
