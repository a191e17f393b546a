// The movie of the screen (ORVANT_MOVIE): an animated GIF of the 640 x 480 screen in its 16
// colours, one frame every so many passes, each frame only the rectangle that changed since
// the one before, 4 hundredths of a second each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/platform.h"
#include "io/savefile.h"

namespace study {

using display::scrh;
using display::scrw;

struct movie {
  std::string path;    // ORVANT_MOVIE, empty for none
  long every = 0;      // passes between frames (ORVANT_MOVIE_EVERY, else the default)
  long frames = 0;     // frames made
  long last_frame = -1; // the pass of the last frame
  bool dropped = false; // a failure ended the movie: said on standard error, nothing saved
  io::growing_file file;  // the GIF as it is written
  std::string dropping;   // "the movie NAME is dropped", made while there is memory for it
  void* gif = nullptr; // the encoder of the head and the trailer (GifFileType)
  void* worker = nullptr;       // the threads that encode the frames, when there are any
  // The screen as of the last frame (its colours are the movie's), row by row; on the heap,
  // so that a movie made anew on the stack costs no screen's worth of it.
  std::vector<uint16_t> shown;
};

// Before the first pass: the movie's file opened as the log's is (nameless, or a device
// or a pipe as it is) and its head written. False with the reason in `why`; nothing is left.
bool open_movie(movie& mv, std::string& why);
// Adds the screen as it stands as a frame at pass `pass`: the whole screen first, then the
// rectangle whose colours differ from the frames before (1 x 1 when none does). The rectangle
// is copied here and encoded on threads of their own, so that the passes go on meanwhile, and
// each frame goes to the file once encoded, in order: a few frames wait at most, so that the
// memory stays flat. A failure (memory, a write) drops the movie, which is said then.
void add_frame(movie& mv, long pass);
// Waits for the frames still being encoded, ends the GIF and gives it its name, replacing the
// file there. False with the reason in `why`, which is empty for a movie dropped (said when
// it was); nothing is left of it then.
bool save_movie(movie& mv, std::string& why);
// The movie closed without its name: the run does not start.
void drop_movie(movie& mv);

}  // namespace study
