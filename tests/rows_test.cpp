// The writer of whole rows (io/rows.h) on its own: a regular file under a limit on its size
// (a row written in part is cut back, a shorter one after it goes in), a pipe opened without
// blocking that takes a row a part at a time, a pipe whose reader goes in the middle of a row,
// and a pipe whose reader is gone.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "io/rows.h"
#include "tests/files.h"

namespace {

// What `body` says on standard error.
template <class F>
std::string stderr_of(F body) {
  std::fflush(stderr);
  FILE* f = std::tmpfile();
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(f), STDERR_FILENO);
  body();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string out;
  std::rewind(f);
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// A row of `n` bytes, its last a newline.
std::string row(char c, size_t n) { return std::string(n - 1, c) + "\n"; }

// Under a limit of 1000 bytes: three rows of 300 go in, the fourth is written up to the limit
// and cut back, a row of 50 then fits, one of 200 not; said once. In a child process, which
// alone has the limit.
TEST(Rows, RegularFileCutBackToItsLastWholeRow) {
  tempdir d("rows");
  const std::string name = (d / "x.csv").string();
  pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = {1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(2);
    io::row_file f;
    f.file.path = name;
    std::string why;
    if (!io::open_rows(f, "the log", why) || !io::place_growing(f.file)) _exit(3);
    bool ok = true;
    for (int k = 0; k < 3; ++k) ok = ok && io::put_row(f, row('a' + k, 300).c_str(), 300);
    ok = ok && !io::put_row(f, row('d', 300).c_str(), 300) && f.whole == 900;
    ok = ok && io::put_row(f, row('e', 50).c_str(), 50);
    ok = ok && !io::put_row(f, row('f', 200).c_str(), 200);
    ok = ok && !io::close_rows(f) && f.lost == 2;
    _exit(ok ? 0 : 4);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(slurp(name), row('a', 300) + row('b', 300) + row('c', 300) + row('e', 50));
}

// A pipe opened without blocking, with a reader slower than the rows: rows of 100 KB (more
// than a pipe holds) reach it whole and in order.
TEST(Rows, PipeTakesTheRestOfARowWhenItCan) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
  std::string got;
  std::thread reader([&] {
    fcntl(p[0], F_SETFL, 0);
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) {
      got.append(buf, (size_t)n);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  io::row_file f;
  f.file.fd = p[1];
  f.file.direct = true;
  f.label = "the log p";
  std::string want;
  for (int k = 0; k < 4; ++k) {
    const std::string r = row('a' + k, 100000);
    EXPECT_TRUE(io::put_row(f, r.c_str(), r.size()));
    want += r;
  }
  EXPECT_TRUE(io::close_rows(f));
  reader.join();
  close(p[0]);
  EXPECT_EQ(got, want);
}

// A pipe whose reader has gone: every row is lost, the reason said once, and the count at the
// close.
TEST(Rows, PipeWithoutAReaderSaysWhyOnce) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  close(p[0]);
  auto old = std::signal(SIGPIPE, SIG_IGN);
  io::row_file f;
  f.file.fd = p[1];
  f.file.direct = true;
  f.label = "the log p";
  const std::string said = stderr_of([&] {
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(io::put_row(f, "1,2\n", 4));
    EXPECT_FALSE(io::close_rows(f));
  });
  std::signal(SIGPIPE, old);
  const std::string me = program_invocation_short_name;
  EXPECT_EQ(said, me + ": the log p lost a row: Broken pipe\n" + me +
                      ": the log p lost 3 rows in all\n");
}

// The reader goes after the first part of a row: a pipe cannot take it back, so the output
// stops there, said once with the reason; the rows after it are lost without a word more.
TEST(Rows, PipeWhoseReaderGoesMidRowStopsThere) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
  auto old = std::signal(SIGPIPE, SIG_IGN);
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    close(p[0]);
  });
  io::row_file f;
  f.file.fd = p[1];
  f.file.direct = true;
  f.label = "the log p";
  const std::string said = stderr_of([&] {
    const std::string r = row('a', 100000);
    EXPECT_FALSE(io::put_row(f, r.c_str(), r.size()));
    EXPECT_TRUE(f.stopped);
    EXPECT_FALSE(io::put_row(f, "1,2\n", 4));
    EXPECT_FALSE(io::close_rows(f));
  });
  reader.join();
  std::signal(SIGPIPE, old);
  const std::string me = program_invocation_short_name;
  EXPECT_EQ(said, me + ": the log p lost a row and takes no more: Broken pipe\n" + me +
                      ": the log p lost 2 rows in all\n");
}

}  // namespace
