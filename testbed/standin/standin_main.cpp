// bin/tumbix, the stand-in database server (see standin.h):
//   tumbix [TEXT] [switches]     a server for one client: bequeathed by the
//                                client (no TEXT) or started by the listener
//   tumbix listen [switches]     the listener
//   tumbix createdb              makes the home's accounts file
//   tumbix adduser NAME          adds the account NAME (or gives it a new
//                                password), the password read from the
//                                first line of the standard input
//   tumbix --help                prints its usage
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "standin/standin.h"

namespace {

// What --help prints.
const char kUsage[] =
    "usage: tumbix [switches]              a server for one client (bequeathed by a\n"
    "                                      client that names no address)\n"
    "       tumbix listen --port N --service NAME [--ipc KEY] [switches]\n"
    "                                      the listener on loopback TCP port N (0: any;\n"
    "                                      it prints \"port N\"), starting a server per client\n"
    "       tumbix createdb                make the accounts file\n"
    "       tumbix adduser NAME            add the account NAME (or give it a new password),\n"
    "                                      the password read from the standard input's first line\n"
    "       tumbix --help                  this text\n"
    "\n"
    "The accounts file is TUMBIX_STANDIN_DB, else standin/users.db in TUMBIX_HOME\n"
    "(in the current folder when neither is set); it is seeded with scott/tiger,\n"
    "demo/demo, WEB_alice/secret and admin/adminpw.\n"
    "The servers' switches also come from TUMBIX_STANDIN (blank-separated).\n"
    "\n"
    "switches:\n"
    "  --level N            speak at most protocol level N (default 4)\n"
    "  --platform=other     present another platform's text in message 1\n"
    "  --answer C:E,...     every call of function code C fails with error E\n"
    "  --drop-after N       drop the connection unanswered after N calls\n"
    "  --break-after N      break off the call after the first N (1013)\n"
    "  --slow MS            wait MS milliseconds before each answer\n"
    "  --warn C,...         answer these function codes with a warning first\n"
    "  --redirect ADDR      (listener) send every client to ADDR\n"
    "  --port N             (listener) the loopback TCP port, 0 for any\n"
    "  --ipc KEY            (listener) also listen on this IPC key\n"
    "  --service NAME       (listener) the SID and service name served\n"
    "  --instance ID        the instance the server reports\n"
    "  --version N          the version number the server reports\n"
    "  --key-digits N       digits of the session key the logons send\n"
    "  --lob-chunk N        the chunk size the server reports for its LOBs\n"
    "  --statement-log on|off  log every statement and call beside the database\n"
    "  --lock-wait S        seconds a change waits for another session's commit or\n"
    "                       rollback before it fails with ZEL-00054 (default 60)\n"
    "  --keep-conversion on|off  ask clients to keep character conversion on (default on)\n";

// Whether the variable is set and not empty, as standin_db_path reads it.
bool set_in_environment(const char *name) {
  const char *value = getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      fputs(kUsage, stdout);
      return 0;
    }
  // A bequeathed server learns its channel from ZEL_NET2_DESC, a listener's
  // from its first argument: without either, this is someone at a prompt.
  if (argc < 2 && getenv("ZEL_NET2_DESC") == nullptr) {
    fputs(kUsage, stderr);
    return 2;
  }
  std::vector<std::string> words;
  const char *text = nullptr;
  std::string mode = "serve";
  std::string user;
  for (int i = 1; i < argc; ++i) {
    if (i == 1 && argv[i][0] == '(') text = argv[i];
    else if (i == 1 && (strcmp(argv[i], "listen") == 0 || strcmp(argv[i], "createdb") == 0 ||
                        strcmp(argv[i], "adduser") == 0))
      mode = argv[i];
    else words.push_back(argv[i]);
  }
  if (mode == "adduser") {
    // The name is the first word; a password never goes on a command line,
    // where every user of the machine can read it.
    if (words.empty() || words[0].empty() || words[0][0] == '-') {
      fprintf(stderr, "usage: tumbix adduser NAME   (the password on the standard input)\n");
      return 2;
    }
    user = words[0];
    words.erase(words.begin());
  }
  // The command line's switches, then TUMBIX_STANDIN's, which win; a
  // mistake is said with where it was.
  standin_switches sw;
  std::string bad, mistake;
  if (!standin_parse(words, &sw, &bad, &mistake)) {
    fprintf(stderr, "tumbix: %s\n", mistake.c_str());
    return 2;
  }
  if (!standin_parse(standin_env_words(), &sw, &bad, &mistake)) {
    fprintf(stderr, "tumbix: in TUMBIX_STANDIN: %s\n", mistake.c_str());
    return 2;
  }
  if (mode == "createdb") {
    // The file is said, made or found, by its full path: with neither
    // variable set it lands in the current folder, where nobody looks.
    const std::string path = standin_db_path();
    const bool there = access(path.c_str(), F_OK) == 0;
    std::string why;
    if (standin_createdb(path, &why) != 0) {
      fprintf(stderr, "tumbix: %s\n", why.c_str());
      return 1;
    }
    char full[PATH_MAX];
    const char *shown = realpath(path.c_str(), full) != nullptr ? full : path.c_str();
    if (there) printf("tumbix: the accounts file %s is there already: kept\n", shown);
    else printf("tumbix: made the accounts file %s\n", shown);
    if (!set_in_environment("TUMBIX_STANDIN_DB") && !set_in_environment("TUMBIX_HOME"))
      printf("tumbix: (neither TUMBIX_STANDIN_DB nor TUMBIX_HOME is set: it is in the current "
             "folder)\n");
    return 0;
  }
  if (mode == "adduser") {
    std::string why;
    char line[512];
    if (fgets(line, sizeof line, stdin) == nullptr) {
      fprintf(stderr, "tumbix: no password on the standard input\n");
      return 2;
    }
    line[strcspn(line, "\r\n")] = '\0';
    if (line[0] == '\0') {
      fprintf(stderr, "tumbix: the password is empty\n");
      return 2;
    }
    const std::string path = standin_db_path();
    if ((access(path.c_str(), F_OK) != 0 && standin_db_create(path, &why) != 0) ||
        standin_db_add_user(path, user, line) != 0) {
      fprintf(stderr, "tumbix: cannot add %s to %s%s%s\n", user.c_str(), path.c_str(),
              why.empty() ? "" : ": ", why.c_str());
      return 1;
    }
    return 0;
  }
  if (mode == "listen") {
    // The servers are this same program.
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 2;
    self[n] = '\0';
    return standin_listener_main(self, sw);
  }
  return standin_server_main(text, sw);
}
