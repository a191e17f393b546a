// The movie as an animated GIF (giflib), kept in memory while the run goes and saved at its end
// through the state file's safe replace.

#include "display/movie.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bodies/savefile.h"
#include "bodies/say.h"
#include "display/palette.h"

namespace {

int append(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// The GIF's header: the 640 x 480 screen, the 16 colours as its one colour table, played in a
// loop.
GifFileType* opengif(movie& mv) {
  int err = 0;
  GifFileType* gif = EGifOpen(&mv.bytes, append, &err);
  if (gif == nullptr) return nullptr;
  EGifSetGifVersion(gif, true);
  GifColorType colours[16];
  for (int c = 0; c < 16; ++c) colours[c] = {palette[c][0], palette[c][1], palette[c][2]};
  ColorMapObject* map = GifMakeMapObject(16, colours);
  bool ok = map != nullptr && EGifPutScreenDesc(gif, scrw, scrh, 4, 0, map) == GIF_OK;
  GifFreeMapObject(map);
  static const GifByteType loop[3] = {1, 0, 0};  // played again and again
  ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
       EGifPutExtensionBlock(gif, 3, loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
  if (!ok) {
    EGifCloseFile(gif, &err);
    return nullptr;
  }
  return gif;
}

// The rectangle of the screen whose colours differ from the frames shown: false when none does.
bool changedbox(const movie& mv, int& x0, int& y0, int& x1, int& y1) {
  const uint16_t(&screen)[scrh][scrw] = screenstate::screen;
  y0 = scrh, y1 = -1, x0 = scrw, x1 = -1;
  for (int y = 0; y < scrh; ++y) {
    const uint16_t* row = screen[y];
    const uint8_t* was = mv.shown[y];
    int a = 0;
    while (a < scrw && colourof(row[a]) == was[a]) ++a;
    if (a == scrw) continue;
    int b = scrw - 1;
    while (colourof(row[b]) == was[b]) --b;
    if (y0 == scrh) y0 = y;
    y1 = y;
    if (a < x0) x0 = a;
    if (b > x1) x1 = b;
  }
  return y1 >= 0;
}

}  // namespace

void add_frame(movie& mv, long pass) {
  if (mv.broken) return;
  GifFileType* gif = static_cast<GifFileType*>(mv.gif);
  if (gif == nullptr) {
    gif = opengif(mv);
    mv.gif = gif;
    if (gif == nullptr) {
      mv.broken = true;
      return;
    }
  }
  int x0 = 0, y0 = 0, x1 = scrw - 1, y1 = scrh - 1;
  if (mv.frames > 0 && !changedbox(mv, x0, y0, x1, y1)) x0 = x1 = y0 = y1 = 0;
  // Each frame stays as it is under the next; none is transparent anywhere.
  GraphicsControlBlock gcb = {DISPOSE_DO_NOT, false, 4, NO_TRANSPARENT_COLOR};
  GifByteType ext[4];
  EGifGCBToExtension(&gcb, ext);
  const int w = x1 - x0 + 1, h = y1 - y0 + 1;
  bool ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
            EGifPutImageDesc(gif, x0, y0, w, h, false, nullptr) == GIF_OK;
  static GifPixelType line[scrw];
  for (int y = y0; ok && y <= y1; ++y) {
    const uint16_t* row = screenstate::screen[y];
    uint8_t* was = mv.shown[y];
    for (int x = x0; x <= x1; ++x) line[x - x0] = was[x] = (uint8_t)colourof(row[x]);
    ok = EGifPutLine(gif, line, w) == GIF_OK;
  }
  if (!ok) {
    mv.broken = true;
    return;
  }
  ++mv.frames;
  mv.lastframe = pass;
}

bool save_movie(movie& mv, std::string& why) {
  GifFileType* gif = static_cast<GifFileType*>(mv.gif);
  mv.gif = nullptr;
  int err = 0;
  if (gif != nullptr && EGifCloseFile(gif, &err) != GIF_OK) mv.broken = true;
  if (mv.broken || gif == nullptr) {
    why = "cannot encode the movie";
    return false;
  }
  savewhy fail;
  saveoutcome done = savefile(
      mv.path.c_str(),
      [&](FILE* f) { return std::fwrite(mv.bytes.data(), 1, mv.bytes.size(), f) == mv.bytes.size(); },
      [] {}, fail);
  if (done == saved) return true;
  why = std::strerror(fail.err);
  if (done == notopened && !fail.where.empty()) why = fail.where + ": " + why;
  return false;
}

bool can_write(const char* path, std::string& why) {
  if (*path == '\0') {
    why = "a file without a name";
    return false;
  }
  struct stat st;
  if (stat(path, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      why = std::strerror(EISDIR);
      return false;
    }
    if (access(path, W_OK) != 0) {
      why = std::strerror(errno);
      return false;
    }
    if (!S_ISREG(st.st_mode)) return true;  // a device or a pipe, written as it is
  }
  // The new file is made beside the target: its folder must take one.
  std::string dir = path;
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string temp = dir + "/.orvant-trying-XXXXXX";
    fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd >= 0) unlink(temp.c_str());
  }
  if (fd < 0) {
    why = "cannot create a file in directory " + shownname(dir.c_str()) + ": " +
          std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}
