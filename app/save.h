// What orvant-c says of the save of the end state: the note on the run length before it, then
// " Saving..." once the file is open, then "done", or why not and where the end state went.
#pragma once

#include "bodies/write.h"

namespace app {

using namespace bodies;
using namespace io;

// The calls the save makes while it goes: the note on standard error, " Saving..." on
// standard output.
save_calls save_talk();

// Says on standard output and standard error how the save of the end state to `name` came
// out, after what the calls said: "done", or why not (in a short form that asks for no memory
// where there was none for its texts) and the rescue file. Returns 0 when saved, else 1.
int say_saved(const char* name, const save_result& got);

}  // namespace app
