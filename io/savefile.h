// Replacing a file safely: the new content goes into a file beside the target that has no name
// until it is complete and synced, and is then renamed over the target, so that a reader sees
// the old file or the new one, never a part. The signals that end the program wait for the
// save; a save killed outright leaves nothing behind while it writes (a hidden .orvant-saving-*
// file where the file system makes no nameless ones), and one complete hidden .orvant-saved-*
// file when killed between giving the file a name and the rename.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

enum saveoutcome { saved, notopened, notwritten };

#include "io/say.h"

namespace io {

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

// Whether `name` can be written the way savefile() will write it, found without creating
// anything: symbolic links are followed, a dangling one to the directory of the file it
// names; that directory must exist and may be written, the name may not be a directory, an
// existing file must be one the process may replace, and a character device one that opens
// (not /dev/tty without a controlling terminal). A FIFO is not opened: whether it has a reader
// is found where it is opened (open_in_place). Returns true, or false with `reason` set to
// what stands in the way ("cannot create a file in directory D: No such file or directory").
bool check_output(const char* name, std::string& reason);

// The pieces of the replacement, for a file that is written on after it has taken its place
// (the run's log), and for check_output:
// the directory of `target`, for a new file beside it and the sync after the rename;
std::string dirof(const std::string& target);
// the file a name finally stands for, through every symbolic link, whether or not that file
// exists yet; false (with errno) for a loop, or a link that cannot be read;
bool followed(const std::string& name, std::string& target);
// the permission bits of a new file that replaces `old` (its own), or of a new one (the
// umask's), null for none;
mode_t newmode(const struct stat* old);
// the new file made in `dir`: without a name (O_TMPFILE) when `nameless` and the file system
// makes one, else under a hidden name, returned in `temp`; its descriptor, or -1 with `why`
// set; `nameless` then says which it is;
int make_file_in(const std::string& dir, bool& nameless, std::string& temp, failure& why);
// whether `name` stands for a device or a pipe, through any link (the system's own too, as
// /dev/fd/N, whose text names no file), which is written as it is;
bool in_place(const char* name);
// such a file opened for writing (with the open(2) flags `flags` besides) without waiting: a
// FIFO that no process reads fails at once, with `why` "the FIFO F has no reader", rather
// than waiting for one; the descriptor stays non-blocking, and writeall() waits for room
// where the reader is slow; -1 when it fails;
int open_in_place(const char* name, failure& why, int flags = 0);
// the nameless file open at `proc` (its /proc/self/fd path) linked in under a hidden name that
// no file has yet, `temp`, until the rename.
bool link_hidden(const std::string& proc, const std::string& dir, std::string& temp);

// A file written while the run goes, put in place under its name by the pieces above: the log
// from its first row on, the movie at its end. Nothing shows under its name before that; a
// device or a pipe is written as it is.
struct growing_file {
  std::string path;     // as given
  std::string target;   // the file the path names (through symbolic links)
  std::string temp;     // a hidden named file where the system makes no nameless one
  int fd = -1;          // the open file, -1 for none
  bool direct = false;  // a device or a pipe, written as it is
  bool placed = false;  // under its name
};
// Opens `g.path`, which has passed check_output: a device or a pipe as it is, else a new file
// beside the target, nameless or hidden, with the permission bits of the file it will
// replace. False with the reason in `why`.
bool open_growing(growing_file& g, std::string& why);
// Synced and given its name, replacing the file there (linked in under a hidden name, then
// renamed over it); true at once for a device or a pipe. False with errno, the file then
// still nameless (or under its hidden name).
bool place_growing(growing_file& g);
// Closed; one not yet under its name is gone (its hidden name removed). False with errno when
// the close itself failed.
bool close_growing(growing_file& g);

// Non-zero while the program waits on an output (a save into a pipe or a device, a row of the
// log that a pipe has no room for), which may be for ever: a signal that comes then may end
// the program at once.
extern volatile sig_atomic_t savewaits;

}  // namespace io
