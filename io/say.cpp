#include "io/say.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace io {

namespace {

// Standard error is the very file standard output goes to (2>&1, one pipe, one terminal).
bool samefile() {
  struct stat out, err;
  return fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
         out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

}  // namespace

std::string failure::reason() const {
  return where.empty() ? std::string(std::strerror(err)) : where + ": " + std::strerror(err);
}

void say(const std::string& out, const std::string& copy, const std::string& reason) {
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  const std::string& line = !isatty(STDOUT_FILENO) && !samefile() ? copy : reason;
  if (!line.empty()) std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
}

void warn(const std::string& text) { warn(text.c_str()); }

void warn(const char* text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text);
}

void say(const failure& f) {
  const std::string copy = f.message.empty() ? f.reason() : f.message;
  say(f.out, copy, f.out.empty() ? copy : f.extra);
}

void say_on_stderr(const failure& f) {
  const std::string copy = f.message.empty() ? f.reason() : f.message;
  std::fflush(stdout);
  std::fputs(f.out.c_str(), stderr);
  const std::string& line = f.out.empty() ? copy : f.extra;
  if (!line.empty()) warn(line);
}

namespace {

// The length of the valid UTF-8 sequence of two to four bytes at the start of `s`, or 0.
size_t utf8(std::string_view s) {
  const unsigned char c = (unsigned char)s[0];
  const size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                   : c >= 0xE0 && c <= 0xEF ? 3
                   : c >= 0xF0 && c <= 0xF4 ? 4
                                            : 0;
  if (n == 0 || s.size() < n) return 0;
  // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
  const unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  const unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  if ((unsigned char)s[1] < lo || (unsigned char)s[1] > hi) return 0;
  for (size_t i = 2; i < n; ++i)
    if (((unsigned char)s[i] & 0xC0) != 0x80) return 0;
  return n;
}

// Gives `put` the bytes of `text`, escaped as escaped() says, a piece at a time.
template <class sink>
void escape(std::string_view text, bool ascii, sink put) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = (unsigned char)text[i];
    size_t n = 0;  // bytes that stay as they are
    if (c >= 0x20 && c < 0x7F) {
      n = c == '\\' || (ascii && c == '"') ? 0 : 1;
    } else if (!ascii && c >= 0x80) {
      n = utf8(text.substr(i));
      // U+0080 to U+009F, the C1 controls in UTF-8: C2 80 to C2 9F.
      if (n == 2 && c == 0xC2 && (unsigned char)text[i + 1] <= 0x9F) n = 0;
    }
    if (n == 0) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      put(hex, 4);
      ++i;
    } else {
      put(text.data() + i, n);
      i += n;
    }
  }
}

}  // namespace

std::string escaped(std::string_view text, bool ascii) {
  std::string out;
  escape(text, ascii, [&](const char* p, size_t n) { out.append(p, n); });
  return out;
}

std::string shownname(const char* name) { return escaped(name); }

std::string shown_on_stdout(const char* name) { return shown_on(STDOUT_FILENO, name); }

std::string shown_on(int fd, const char* name) {
  return isatty(fd) ? escaped(name) : std::string(name);
}

void put_on_stdout(const char* name) {
  if (!isatty(STDOUT_FILENO))
    std::fputs(name, stdout);
  else
    escape(name, false, [](const char* p, size_t n) { std::fwrite(p, 1, n, stdout); });
}

int output_status(int status) {
  bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return status;
  // A write that failed before this flush left its reason in errno no longer.
  std::fprintf(stderr, "%s: some of standard output was lost%s%s\n", program_invocation_short_name,
               flushed ? "" : ": ", flushed ? "" : std::strerror(errno));
  return status == 0 ? 1 : status;
}

int with_memory(int (*body)(int, char**), int argc, char** argv, int status) {
  void* room = std::malloc(1 << 18);
  if (room != nullptr) {
    std::free(room);
    try {
      return body(argc, argv);
    } catch (const std::bad_alloc&) {
    }
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%s: not enough memory\n", program_invocation_short_name);
  return status;
}

}  // namespace io
