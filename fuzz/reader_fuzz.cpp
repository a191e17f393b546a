// The state file reader on any bytes: either a table that keeps every invariant of the body
// table and holds the file's numbers, or a refusal with its one-line message; either way the
// reader prints nothing itself. Any breach aborts.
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
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bodies/read.h"
#include "bodies/state.h"
#include "bodies/table.h"

using namespace bodies;
using namespace io;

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

// Standard output goes to a file of its own, so that anything the reader printed can be read
// back.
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

// The file's tokens as the reader splits them: runs of bytes that are neither white space nor
// the end-of-file mark Ctrl-Z.
std::vector<std::string> tokens(const uint8_t* data, size_t size) {
  std::vector<std::string> out;
  std::string tk;
  for (size_t i = 0; i <= size; ++i) {
    const int c = i < size ? data[i] : ' ';
    if (c == ' ' || (c >= '\t' && c <= '\r') || c == 0x1A) {
      if (!tk.empty()) out.push_back(tk);
      tk.clear();
    } else {
      tk += (char)c;
    }
  }
  return out;
}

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

  // The state in a block of its own, every value at first one that no reader would write.
  auto st = std::make_unique<state>();
  double untouched;
  std::memcpy(&untouched, &untouchedbits, sizeof untouched);
  const std::array<double*, 9> col = st->cols();
  for (double* c : col)
    for (int a = 0; a < cap; ++a) c[a] = untouched;

  rewindout();
  const failure why = load_state(f, name, *st);
  std::fclose(f);
  if (!printed().empty()) fail("printed while loading");
  const std::string& out = why.out;
  const int r = st->r;

  if (why) {
    // One message, on its own line, naming the file.
    const std::string head = std::string("\n state file ") + name;
    if (out.compare(0, head.size(), head) != 0) fail("refusal without its message");
    if (out.back() != '\n' || out.find('\n', 1) != out.size() - 1)
      fail("refusal message is not one line");
    if (out != "\n " + why.message + "\n") fail("refusal message unlike its text to print");
    if (r != -1) fail("refused with bodies");
    // A read error is reported only when there was one, and then with its cause. (The reader
    // may refuse what it read before it meets a failure.)
    size_t at = out.find(": read error: ");
    if (at != std::string::npos) {
      if (!ms.failed) fail("read error reported where there was none");
      if (out.compare(at, std::string::npos, ": read error: Input/output error\n") != 0)
        fail("read error with the wrong cause");
    }
  } else {
    if (!out.empty() || !why.message.empty()) fail("a message for a file that loaded");
    if (r < -1 || r >= cap) fail("r out of range");
    if (ms.fails) fail("loaded a file whose read failed");
    const float zo = st->zo, t = st->t;
    const double h = st->h;
    if (!std::isfinite(zo) || !std::isfinite(t) || !std::isfinite(h)) fail("header not finite");
    const double *m = st->m, *ro = st->ro, *ra = st->ra;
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
    // Every number where the file puts it: the header's, then each record's in its slot.
    const std::vector<std::string> tk = tokens(ms.data, ms.size);
    if (tk.size() != 3 + 8 * (size_t)(r + 1)) fail("not as many numbers as the file holds");
    const float zt = std::strtof(tk[0].c_str(), nullptr), tt = std::strtof(tk[1].c_str(), nullptr);
    if (std::memcmp(&zt, &zo, sizeof zo) != 0 || std::memcmp(&tt, &t, sizeof t) != 0 ||
        !same(std::strtod(tk[2].c_str(), nullptr), h))
      fail("a header value not the file's");
    const std::array<double*, 8> stored = st->stored();
    for (int a = 0; a <= r; ++a)
      for (int k = 0; k < 8; ++k)
        if (!same(stored[k][a], std::strtod(tk[3 + 8 * a + k].c_str(), nullptr)))
          fail("a body value not the file's, or not in its slot");
  }
  return 0;
}
