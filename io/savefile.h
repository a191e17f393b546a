// Replacing a file safely: the new content goes into a file beside the target that has no name
// until it is complete and synced, and is then renamed over the target, so that a reader sees
// the old file or the new one, never a part. The signals that end the program wait for the
// save; a save killed outright leaves nothing behind while it writes (a hidden .orvant-saving-*
// file where the file system makes no nameless ones), and one complete hidden .orvant-saved-*
// file when killed between giving the file a name and the rename.
#pragma once

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

enum saveoutcome { saved, notopened, notwritten };

#include "io/say.h"

// Why a save failed: errno, and for a file that could not be opened or made (only then),
// which one: "cannot create a file in directory D", "cannot open F", ...
using savewhy = failure;

// Writes the file `name` through `put`, which returns false when a write failed. A regular
// file, or a new one, is replaced only by a complete new one, which keeps the old file's
// permission bits and, where the process may, its owner and group; a symbolic link is written
// through to the file it names; devices and pipes are written directly. `opened` is called
// once the file to write is open. Signals that end the program wait until the save is over.
saveoutcome savefile(const char* name, const std::function<bool(FILE*)>& put,
                     const std::function<void()>& opened, failure& why);

// Whether `name` can be written the way savefile() will write it, found without opening or
// creating anything (a FIFO is not opened): symbolic links are followed, a dangling one to
// the directory of the file it names; that directory must exist and may be written, the name
// may not be a directory, and an existing file must be one the process may replace. Returns
// true, or false with `reason` set to what stands in the way ("cannot create a file in
// directory D: No such file or directory", ...).
bool check_output(const char* name, std::string& reason);

// Non-zero while a save opens or writes a pipe or a device directly, which may wait for ever
// (for a reader): a signal that comes then may end the program at once.
extern volatile sig_atomic_t savewaits;
