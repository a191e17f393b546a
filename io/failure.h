// Why something failed, in one shape for every layer: what failed, where, and why. A function
// that can fail returns one (or fills one it is given); only the programs' main functions
// print it, through say(const failure&), and choose the exit status.
#pragma once

#include <string>
#include <utility>

namespace io {

struct failure {
  int err = 0;  // the system's error number where a call failed, else 0
  // What failed, in words, where the system's reason would not say it ("cannot create a file
  // in directory D", "cannot open F").
  std::string where;
  // Where in an input: the file (as given), the record (from 0, -1 for none), the line (from
  // 1, 0 for none) and the field (empty for none).
  std::string file;
  int record = -1;
  long line = 0;
  std::string field;
  // The whole message for standard error, after the program's name; empty: reason().
  std::string message;
  // The system's own text on standard output that goes with it, byte for byte; empty for none.
  std::string out;
  // What the message on standard error adds to `out` when both reach one place (a terminal,
  // or standard error being standard output); empty: nothing.
  std::string extra;

  // Something failed: a system call, or a refusal in words.
  explicit operator bool() const { return err != 0 || !message.empty() || !out.empty(); }
  // "WHERE: the system's reason", or the system's reason alone where there is no `where`.
  std::string reason() const;
};

// A failure of a system call with error number `err`, and what failed, in words.
inline failure system_failure(int err, std::string where = "") {
  failure f;
  f.err = err;
  f.where = std::move(where);
  return f;
}

}  // namespace io
