// The state file reader on any bytes: either a table that keeps every invariant of the body
// table, or a refusal with its one-line message. Any breach aborts.
//
// The input is the file's content. When its last byte is 0x04, the stream gives the bytes
// before it and then fails with EIO instead of reaching the end, as a failing disk would.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bodies/statefile.h"
#include "bodies/table.h"

namespace {

constexpr unsigned char failmark = 0x04;
const char* const name = "fuzz.dat";

struct memstream {
  const uint8_t* data;
  size_t size;
  size_t at;
  bool fails;   // at the end of the data: EIO instead of the end of the file
  bool failed;  // the failure has been handed to the stream
};

ssize_t readmem(void* cookie, char* buf, size_t n) {
  memstream* s = static_cast<memstream*>(cookie);
  if (s->at == s->size) {
    if (s->fails) {
      s->failed = true;
      errno = EIO;
      return -1;
    }
    return 0;
  }
  size_t k = s->size - s->at < n ? s->size - s->at : n;
  std::memcpy(buf, s->data + s->at, k);
  s->at += k;
  return (ssize_t)k;
}

// Standard output goes to a file of its own, so that what the reader printed can be read back.
int outfd = -1;

void rewindout() {
  std::fflush(stdout);
  if (ftruncate(STDOUT_FILENO, 0) != 0) std::abort();
  std::fseek(stdout, 0, SEEK_SET);
}

std::string printed() {
  std::fflush(stdout);
  std::string out;
  char buf[4096];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(STDOUT_FILENO, buf, sizeof buf, at);
    if (n <= 0) break;
    out.append(buf, (size_t)n);
    at += n;
  }
  return out;
}

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "reader_fuzz: %s\n", what);
  std::abort();
}

// A value no reader would write: slots above r must keep it.
constexpr uint64_t untouchedbits = 0x7FF4DEADBEEF0001ull;  // a signalling NaN

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/orvant-reader-fuzz-XXXXXX";
  outfd = mkstemp(tmpl);
  if (outfd < 0) fail("cannot make the file for standard output");
  unlink(tmpl);
  std::fflush(stdout);
  if (dup2(outfd, STDOUT_FILENO) < 0) fail("cannot redirect standard output");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  memstream ms = {data, size, 0, false, false};
  if (size > 0 && data[size - 1] == failmark) {
    ms.size = size - 1;
    ms.fails = true;
  }
  cookie_io_functions_t io = {readmem, nullptr, nullptr, nullptr};
  FILE* f = fopencookie(&ms, "r", io);
  if (f == nullptr) fail("fopencookie");

  // Each column its own block of exactly `cap` doubles, so that ASan sees any step past it.
  double* col[9];
  double untouched;
  std::memcpy(&untouched, &untouchedbits, sizeof untouched);
  for (double*& c : col) {
    c = new double[cap];
    for (int a = 0; a < cap; ++a) c[a] = untouched;
  }
  double *x = col[0], *y = col[1], *z = col[2], *m = col[3], *ro = col[4], *ra = col[5],
         *vx = col[6], *vy = col[7], *vz = col[8];
  float zo = 0, t = 0;
  double h = 0;

  rewindout();
  int r = loaddat(f, name, zo, t, h, x, y, z, m, ro, ra, vx, vy, vz);
  std::fclose(f);
  std::string out = printed();

  if (r == loadfail) {
    // One message, on its own line, naming the file.
    const std::string head = std::string("\n state file ") + name;
    if (out.compare(0, head.size(), head) != 0) fail("refusal without its message");
    if (out.back() != '\n' || out.find('\n', 1) != out.size() - 1)
      fail("refusal message is not one line");
    // A read error is reported only when there was one, and then with its cause. (The reader
    // may refuse what it read before it meets a failure.)
    size_t at = out.find(": read error: ");
    if (at != std::string::npos) {
      if (!ms.failed) fail("read error reported where there was none");
      if (out.compare(at, std::string::npos, ": read error: Input/output error\n") != 0)
        fail("read error with the wrong cause");
    }
  } else {
    if (!out.empty()) fail("printed while loading");
    if (r < -1 || r >= cap) fail("r out of range");
    if (ms.fails) fail("loaded a file whose read failed");
    if (!std::isfinite(zo) || !std::isfinite(t) || !std::isfinite(h)) fail("header not finite");
    for (int a = 0; a <= r; ++a) {
      for (double* c : col)
        if (!std::isfinite(c[a])) fail("value not finite");
      if (!(m[a] >= 0)) fail("negative mass");
      if (!(ro[a] > 0)) fail("density not above zero");
      if (!same(ra[a], radius(m[a], ro[a]))) fail("radius is not the radius rule's");
    }
    for (int a = r + 1; a < cap; ++a)
      for (double* c : col)
        if (!same(c[a], untouched)) fail("slot above r written");
  }
  for (double* c : col) delete[] c;
  return 0;
}
