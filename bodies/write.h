// The state file's writer: the text of a state, that text on a stream or in a file, and the
// save of a run's end state. It prints nothing: what goes wrong comes back as a failure, and
// what the save at the end has to say while it goes is said through calls its caller gives.
#pragma once

#include <cstdio>
#include <string>

#include "bodies/state.h"
#include "io/failure.h"

namespace bodies {

using namespace io;

// The text of `st` as the writer writes it: the header, then one line per body, no line end
// after the last. Every number with six decimals, except a value whose six decimals would not
// load again or would read as 0 (a positive density, a zoom or a step below 0.0000005), which
// is written in the shortest exponent form that reads back as it; with `exact`, every number
// in the shortest digits that read back as the very double or float. The run length is the
// time still to go after the elapsed time st.s, in a text that makes a run loaded from it make
// exactly the passes this one had left; `note`, when given, is set where no float can. When no
// text of the state loads (a value that is not finite, a mass and density beyond the record
// rule), the result is empty and `why` says which slot (its record) and field; else `why` is
// empty.
std::string state_text(const state& st, failure& why, bool exact = false,
                       std::string* note = nullptr);

// The same on a stream already open. An empty failure, or the system's error of a write, or
// EINVAL (nothing written, the message saying why) when the state has no text that loads.
failure write_state(FILE* f, const state& st, bool exact = false, std::string* note = nullptr);

// Saves `st` to `name`, which is replaced only once the new file is complete, and not at all
// when the state has no text that would load again. Rescues nothing. An empty failure, or why
// not, in its message.
failure save_state(const char* name, const state& st, bool exact = false,
                   std::string* note = nullptr);

// Reserves the room of the end state's text for r + 1 bodies, so that the save at the end of
// the run does not ask for memory. Throws std::bad_alloc when there is none.
void reserve_state(int r);

// What the save at the end has to say while it goes, for its caller to say in its place:
// `note` before the file is opened, where the run length as written cannot keep the passes
// left; `opened` once the file to write is open. Either may be null.
struct save_calls {
  void (*note)(const std::string& text) = nullptr;
  void (*opened)() = nullptr;
};

// What the save at the end came to, for its caller to say.
struct save_result {
  enum class stage {
    saved,
    no_text,      // the state has no text that loads, or there was no memory for it
    not_opened,   // the file to write could not be opened
    not_written,  // it was open (`opened` was called) but the save failed
  };
  enum class rescue {
    untried,  // saved, or a state with no text that loads in exact digits either
    made,     // the end state went to `rescue_file`
    lost,     // it could not be written to a rescue file either
  };
  stage got = stage::saved;
  // Why not: the texts for standard output (`out`, "\n Saving...failed\n ...", "failed\n ..."
  // or "\n wd=NULL\n ...") and for standard error. Where there was no memory for them they are
  // empty and `err` is the save's error (ENOMEM where the text could not be made).
  failure why;
  rescue kept = rescue::untried;
  std::string rescue_file;
};

// The end state's file that cannot be opened for writing (found before the run, or at the
// save): "wd=NULL" and the name on standard output, the reason on standard error.
failure unopened(const char* name, const std::string& reason);

// The save of a run's end state to `name`, as save_state saves it, its room reserved by
// reserve_state so that it asks for no memory. When the save fails all the same (a full disk,
// a directory removed), the end state goes in exact digits to a rescue file that replaces
// nothing, beside the output or in the temporary directory.
save_result putdat(const char* name, const state& st, bool exact, const save_calls& calls);

}  // namespace bodies
