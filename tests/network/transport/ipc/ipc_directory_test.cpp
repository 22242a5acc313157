// The socket directories on a base of the test's own: made like /tmp,
// refused when another user could swap the files in them, and the second
// directory searched by connecting sides. The directories are process-wide,
// so each case runs in a child.
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "network/transport/ipc/ipc_fixture.h"

namespace {

class IpcDirectory : public IpcTest {
 public:
  void SetUp() override {
    IpcTest::SetUp();
    char tmpl[] = "/tmp/ipcdirXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base = tmpl;
    main_dir = base + "/main";
    second_dir = base + "/second";
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + base + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    IpcTest::TearDown();
  }
  // Runs body in a child with the directories moved to the base; its
  // result (0: every check held) is the child's exit status.
  int in_child(int (*body)(IpcDirectory *)) {
    pid_t pid = fork();
    if (pid == 0) {
      alarm(20);
      ntusmaindir = main_dir.c_str();
      ntusseconddir = second_dir.c_str();
      _exit(body(this));
    }
    return wait_child(pid);
  }
  std::string base, main_dir, second_dir;
};

TEST_F(IpcDirectory, MainDirectoryIsMadeStickyAndWritableByAll) {
  EXPECT_EQ(in_child([](IpcDirectory *t) {
              mode_t old = umask(077);
              int bad = 0;
              if (sntusini() != 0) bad |= 1;
              struct stat st;
              if (lstat(t->main_dir.c_str(), &st) != 0 || (st.st_mode & 07777) != 01777) bad |= 2;
              umask(old);
              // Open operation 7 makes it again.
              rmdir(t->main_dir.c_str());
              ntcxd cxd{};
              if (ntusconn(NTOPEN_PREPARE, nullptr, nullptr, &cxd, nullptr, nullptr) != 0) bad |= 4;
              if (lstat(t->main_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) bad |= 8;
              return bad;
            }),
            0);
}

TEST_F(IpcDirectory, UnsafeDirectoriesAreRefused) {
  // A symbolic link and a file stand in for the directory.
  std::string target = base + "/target";
  ASSERT_EQ(mkdir(target.c_str(), 01777), 0);
  ASSERT_EQ(symlink(target.c_str(), (base + "/link").c_str()), 0);
  int fd = open((base + "/file").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(sntusdirchk((base + "/link").c_str()), EACCES);
  EXPECT_EQ(sntusdirchk((base + "/file").c_str()), EACCES);
  EXPECT_EQ(sntusdirchk((base + "/missing").c_str()), 0);
  EXPECT_EQ(sntusdirchk(target.c_str()), 0);
  std::string own = base + "/own";
  ASSERT_EQ(mkdir(own.c_str(), 0777), 0);
  ASSERT_EQ(chmod(own.c_str(), 0777), 0);
  EXPECT_EQ(sntusdirchk(own.c_str()), 0);  // this user's own
  if (geteuid() != 0) {
    GTEST_SKIP() << "a directory of another user can only be made by root";
  }
  std::string other = base + "/other";
  ASSERT_EQ(mkdir(other.c_str(), 0777), 0);
  ASSERT_EQ(chmod(other.c_str(), 0777), 0);
  ASSERT_EQ(chown(other.c_str(), 1, 1), 0);
  EXPECT_EQ(sntusdirchk(other.c_str()), EACCES);
  ASSERT_EQ(chmod(other.c_str(), 01777), 0);
  EXPECT_EQ(sntusdirchk(other.c_str()), 0);  // sticky: like /tmp
  ASSERT_EQ(chmod(other.c_str(), 0755), 0);
  EXPECT_EQ(sntusdirchk(other.c_str()), 0);  // only its owner writes
}

TEST_F(IpcDirectory, ListenAndConnectRefuseASymlinkedDirectory) {
  ASSERT_EQ(mkdir((base + "/real").c_str(), 01777), 0);
  ASSERT_EQ(symlink((base + "/real").c_str(), main_dir.c_str()), 0);
  EXPECT_EQ(in_child([](IpcDirectory *t) {
              int bad = 0;
              Endpoint l, c;
              if (t->open_ipc(NTOPEN_LISTEN, "(KEY=k)", &l) != -1 || l.res.ntresnt[0] != NTE_DENIED)
                bad |= 1;
              if (t->open_ipc(NTOPEN_CONNECT, "(KEY=k)", &c) != -1 || c.res.ntresnt[0] != NTE_DENIED)
                bad |= 2;
              return bad;
            }),
            0);
  EXPECT_FALSE(exists(base + "/real/sk"));
}

// A listener whose file lies only in the second directory is found.
TEST_F(IpcDirectory, ClientFindsTheSecondDirectory) {
  ASSERT_EQ(mkdir(main_dir.c_str(), 01777), 0);
  ASSERT_EQ(mkdir(second_dir.c_str(), 01777), 0);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un sun{};
  sun.sun_family = AF_UNIX;
  snprintf(sun.sun_path, sizeof sun.sun_path, "%s/sold", second_dir.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<struct sockaddr *>(&sun), sizeof sun), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  EXPECT_EQ(in_child([](IpcDirectory *t) {
              Endpoint c, d;
              int bad = 0;
              if (t->open_ipc(NTOPEN_CONNECT, "(KEY=old)", &c) != 0)
                bad |= 1;
              else if (key_of(c.info.ntinfsad) != "old")
                bad |= 2;
              // A listener is never made there.
              if (t->open_ipc(NTOPEN_LISTEN, "(KEY=new)", &d) != 0) bad |= 4;
              if (!exists(t->main_dir + "/snew") || exists(t->second_dir + "/snew")) bad |= 8;
              close_all({&c, &d});
              return bad;
            }),
            0);
  EXPECT_TRUE(readable(fd, POLLIN));  // the child's connect arrived
  close(fd);
}

}  // namespace
