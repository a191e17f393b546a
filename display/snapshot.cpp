// The screen as a PNG file: 640 x 480, 8-bit palette of the 16 standard colours.

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "display/palette.h"
#include "display/snapshot.h"
#include "io/savefile.h"

namespace display {

using namespace io;

namespace {

bool encode(FILE* f, const screen_buffer& screen) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  static png_byte row[scrw];
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, scrw, scrh, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[16];
  for (int c = 0; c < 16; ++c) colours[c] = {palette[c][0], palette[c][1], palette[c][2]};
  png_set_PLTE(png, info, colours, 16);
  png_write_info(png, info);
  for (int y = 0; y < scrh; ++y) {
    for (int x = 0; x < scrw; ++x) row[x] = (png_byte)colour_of(screen[y][x]);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// Saved as the state file is: a reader never sees half a picture, two runs that share the
// path never mix theirs, and a run killed outright leaves at most one complete hidden file
// beside it (see savefile.h).
bool write_png(const char* path, const screen_buffer& screen, char* why, int whylen) {
  bool encoded = true;
  savewhy fail;
  saveoutcome done = savefile(
      path, [&](FILE* f) { return encoded = encode(f, screen); }, [] {}, fail);
  if (done == saved) return true;
  // A failure of the encoder's own, with no system error behind it.
  std::string reason = done == notwritten && !encoded && fail.err == EIO
                           ? "cannot encode the picture"
                           : std::strerror(fail.err);
  if (done == notopened && !fail.where.empty()) reason = fail.where + ": " + reason;
  std::snprintf(why, whylen, "%s", reason.c_str());
  return false;
}

}  // namespace display
