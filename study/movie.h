// The movie of the screen (ORVANT_MOVIE): an animated GIF of the 640 x 480 screen in its 16
// colours, one frame every so many passes, each frame only the rectangle that changed since
// the one before, 4 hundredths of a second each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/platform.h"

namespace study {


using display::scrh;
using display::scrw;

struct movie {
  std::string path;    // ORVANT_MOVIE, empty for none
  int fd = -1;         // a device or a pipe, opened before the first pass and written at the end
  long every = 0;      // passes between frames (ORVANT_MOVIE_EVERY, else the default)
  long frames = 0;     // frames made
  long last_frame = -1; // the pass of the last frame
  bool broken = false; // the encoder failed: the movie is not saved
  void* gif = nullptr; // the encoder (GifFileType)
  void* worker = nullptr;       // the threads that encode the frames, when there are any
  std::vector<uint8_t> bytes;   // the GIF so far
  uint16_t shown[scrh][scrw];   // the screen as of the last frame (its colours are the movie's)
};

// Adds the screen as it stands as a frame at pass `pass`: the whole screen first, then the
// rectangle whose colours differ from the frames before (1 x 1 when none does). The rectangle
// is copied here and encoded on threads of their own, so that the passes go on meanwhile.
void add_frame(movie& mv, long pass);
// Waits for the frames still being encoded, ends the GIF and saves it as the state file is
// saved, or into the device or pipe `fd` opened before the run. False with the reason in `why`.
bool save_movie(movie& mv, std::string& why);

}  // namespace study
