// The movie as an animated GIF (giflib), written to a nameless file as the run goes (each frame
// once encoded) and given its name at the end, as the safe replace of a file does.

#include "study/movie.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>

#include "display/palette.h"
#include "io/savefile.h"
#include "io/say.h"
#include "io/writeall.h"

namespace study {

using namespace io;

using display::colour_of;
using display::palette;
using display::screen_pixels;
using display::screen_buffer;

namespace {

// giflib's output into a vector; an allocation that fails is a write that fails (no exception
// may cross giflib).
int append(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  try {
    out->insert(out->end(), data, data + n);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return n;
}

// giflib's output into the movie's file, for its head and its trailer.
int to_file(GifFileType* gif, const GifByteType* data, int n) {
  if (gif->UserData == nullptr) return n;  // a movie dropped: nothing more goes to its file
  return writeall(*static_cast<int*>(gif->UserData), (const char*)data, (size_t)n) ? n : 0;
}

// A GIF written through `put` to `where`, begun with the 640 x 480 screen and the 16 colours
// as its one colour table; null on failure.
GifFileType* startgif(void* where, OutputFunc put) {
  int err = 0;
  GifFileType* gif = EGifOpen(where, put, &err);
  if (gif == nullptr) return nullptr;
  EGifSetGifVersion(gif, true);
  GifColorType colours[16];
  for (int c = 0; c < 16; ++c) colours[c] = {palette[c][0], palette[c][1], palette[c][2]};
  ColorMapObject* map = GifMakeMapObject(16, colours);
  bool ok = map != nullptr && EGifPutScreenDesc(gif, scrw, scrh, 4, 0, map) == GIF_OK;
  GifFreeMapObject(map);
  if (!ok) {
    EGifCloseFile(gif, &err);
    return nullptr;
  }
  return gif;
}

// The movie's head in its file: the screen, its colours, and played in a loop.
GifFileType* opengif(movie& mv) {
  GifFileType* gif = startgif(&mv.file.fd, to_file);
  if (gif == nullptr) return nullptr;
  static const GifByteType loop[3] = {1, 0, 0};  // played again and again
  bool ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
            EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
            EGifPutExtensionBlock(gif, 3, loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
  if (!ok) {
    int err = 0;
    EGifCloseFile(gif, &err);
    return nullptr;
  }
  return gif;
}

// The first pixel from `from` on (stepping by `step`) where the two rows differ as drawn,
// four pixels at a time where it can; `end` when none does.
int first_diff(const uint16_t* row, const uint16_t* was, int from, int end, int step) {
  int k = from;
  if (step > 0) {
    while (k + 4 <= end) {
      uint64_t a, b;
      std::memcpy(&a, row + k, 8);
      std::memcpy(&b, was + k, 8);
      if (a != b) break;
      k += 4;
    }
  } else {
    while (k - 3 > end) {
      uint64_t a, b;
      std::memcpy(&a, row + k - 3, 8);
      std::memcpy(&b, was + k - 3, 8);
      if (a != b) break;
      k -= 4;
    }
  }
  for (; k != end; k += step)
    if (row[k] != was[k] && colour_of(row[k]) != colour_of(was[k])) return k;
  return end;
}

// The rectangle of the screen whose colours differ from the frames shown: false when none does.
// Rows are compared as drawn first (a slot number may change while its colour does not); the
// rows that differ are then taken in as the movie's own.
bool changed_box(movie& mv, int& x0, int& y0, int& x1, int& y1) {
  const screen_buffer& screen = screen_pixels();
  y0 = scrh, y1 = -1, x0 = scrw, x1 = -1;
  for (int y = 0; y < scrh; ++y) {
    const uint16_t* row = screen[y];
    uint16_t* was = mv.shown.data() + (size_t)y * scrw;
    if (std::memcmp(row, was, sizeof screen[y]) == 0) continue;
    const int a = first_diff(row, was, 0, scrw, 1);
    if (a < scrw) {
      const int b = first_diff(row, was, scrw - 1, a - 1, -1);
      if (y0 == scrh) y0 = y;
      y1 = y;
      if (a < x0) x0 = a;
      if (b > x1) x1 = b;
    }
    std::memcpy(was, row, sizeof screen[y]);
  }
  return y1 >= 0;
}

// One frame: its place on the screen and its pixels as drawn, row by row.
struct frame {
  int x0 = 0, y0 = 0, w = 1, h = 1;
  std::vector<uint16_t> pixels;
};

constexpr size_t gifhead = 6 + 7 + 16 * 3;  // signature, screen descriptor, colour table

// The blocks of one frame (its graphic control extension, image descriptor and LZW data), as
// giflib writes them in a GIF of that frame alone, for the movie to take in; empty on failure
// (of memory: nothing else can fail).
std::vector<uint8_t> encode(const frame& f) {
  std::vector<uint8_t> out;
  GifFileType* gif = startgif(&out, append);
  if (gif == nullptr) return {};
  // Each frame stays as it is under the next; none is transparent anywhere.
  GraphicsControlBlock gcb = {DISPOSE_DO_NOT, false, 4, NO_TRANSPARENT_COLOR};
  GifByteType ext[4];
  EGifGCBToExtension(&gcb, ext);
  bool ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
       EGifPutImageDesc(gif, f.x0, f.y0, f.w, f.h, false, nullptr) == GIF_OK;
  GifPixelType line[scrw];
  for (int y = 0; ok && y < f.h; ++y) {
    const uint16_t* row = f.pixels.data() + (size_t)y * f.w;
    for (int x = 0; x < f.w; ++x) line[x] = (GifPixelType)colour_of(row[x]);
    ok = EGifPutLine(gif, line, f.w) == GIF_OK;
  }
  int err = 0;
  if (EGifCloseFile(gif, &err) != GIF_OK) ok = false;
  // Between the head and the trailer, beginning with the extension.
  if (!ok || out.size() < gifhead + 2 || out[gifhead] != 0x21 || out.back() != 0x3B) return {};
  out.pop_back();
  out.erase(out.begin(), out.begin() + gifhead);
  return out;
}

// The threads that encode the frames, several at once, each written to the file in the order
// of the frames. The frames waiting hold at most `most` pixels between them (one frame always
// may), so that the memory stays flat whatever the run's length.
struct encoder {
  std::vector<pthread_t> threads;
  int fd = -1;  // the movie's file
  std::mutex lock;
  std::condition_variable ready, room;
  std::deque<std::pair<long, frame>> waiting;
  std::map<long, std::vector<uint8_t>> done;  // encoded, waiting for the frames before
  long next = 0;     // the frame to write next
  long pending = 0;  // frames given and not yet written
  size_t held = 0;   // their pixels
  bool closing = false;
  int failed = 0;    // why the movie cannot go on (errno), 0 while it can

  static constexpr size_t most = 2 * (size_t)scrw * scrh;
  static constexpr int width = 2;

  static void* entry(void* self) {
    static_cast<encoder*>(self)->serve();
    return nullptr;
  }

  void serve() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      ready.wait(hold, [&] { return closing || failed || !waiting.empty(); });
      if (failed) {
        waiting.clear();
        done.clear();
        room.notify_all();
        if (closing) return;
        ready.wait(hold, [&] { return closing; });
        return;
      }
      if (waiting.empty()) return;
      auto [seq, f] = std::move(waiting.front());
      waiting.pop_front();
      hold.unlock();
      std::vector<uint8_t> blocks = encode(f);
      const size_t pixels = f.pixels.size();
      f.pixels = {};
      hold.lock();
      held -= pixels;
      try {
        if (blocks.empty()) throw std::bad_alloc();
        done[seq] = std::move(blocks);
      } catch (const std::bad_alloc&) {
        if (!failed) failed = ENOMEM;
      }
      for (auto at = done.find(next); !failed && at != done.end(); at = done.find(next)) {
        if (!writeall(fd, (const char*)at->second.data(), at->second.size()))
          failed = errno != 0 ? errno : EIO;
        done.erase(at);
        ++next;
        --pending;
      }
      room.notify_all();
    }
  }

  // Hands over a frame: 0, or (nothing handed over) why the movie cannot go on.
  int push(long seq, frame&& f) {
    std::unique_lock<std::mutex> hold(lock);
    room.wait(hold, [&] { return failed || pending == 0 || held + f.pixels.size() <= most; });
    if (failed) return failed;
    const size_t pixels = f.pixels.size();
    waiting.emplace_back(seq, std::move(f));  // may throw, before anything is counted
    held += pixels;
    ++pending;
    ready.notify_one();
    return 0;
  }

  // Every frame written; 0 when all went well, else why not.
  int finish() {
    {
      std::lock_guard<std::mutex> hold(lock);
      closing = true;
    }
    ready.notify_all();
    for (pthread_t t : threads) pthread_join(t, nullptr);
    return failed != 0 ? failed : pending == 0 ? 0 : EIO;
  }
};

// The encoding threads, started with every signal blocked (signals are for the main thread);
// null when the system refuses every one, and the frames are then encoded as they come.
encoder* start_workers(int fd) {
  auto* e = new encoder;
  e->fd = fd;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  for (int k = 0; k < encoder::width; ++k) {
    pthread_t t;
    if (pthread_create(&t, nullptr, encoder::entry, e) != 0) break;
    e->threads.push_back(t);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!e->threads.empty()) return e;
  delete e;
  return nullptr;
}

// The encoders stopped and the GIF's own encoder closed (its trailer written when `trailer`);
// 0, or why the movie failed.
int stop(movie& mv, bool trailer) {
  int err = 0;
  if (mv.worker != nullptr) {
    auto* e = static_cast<encoder*>(mv.worker);
    err = e->finish();
    delete e;
    mv.worker = nullptr;
  }
  auto* gif = static_cast<GifFileType*>(mv.gif);
  mv.gif = nullptr;
  if (gif == nullptr) return err;
  if (!trailer || err != 0) {
    // Nothing more goes to the file: the encoder's state is freed without its trailer.
    gif->UserData = nullptr;
  }
  errno = 0;
  int gerr = 0;
  if (EGifCloseFile(gif, &gerr) != GIF_OK && err == 0) err = errno != 0 ? errno : EIO;
  return err;
}

// The movie ends for `err`: said on standard error, its file gone (a device or a pipe keeps
// what it was given).
void drop(movie& mv, int err) {
  stop(mv, false);
  close_growing(mv.file);
  if (mv.dropped) return;
  mv.dropped = true;
  char text[1024];
  std::snprintf(text, sizeof text, "%s: %s", mv.dropping.c_str(),
                err == ENOMEM ? "not enough memory" : std::strerror(err != 0 ? err : EIO));
  warn(text);
}

}  // namespace

bool open_movie(movie& mv, std::string& why) {
  mv.dropping = "the movie " + shownname(mv.path.c_str()) + " is dropped";
  mv.file.path = mv.path;
  if (!open_growing(mv.file, why)) return false;
  mv.gif = opengif(mv);
  if (mv.gif == nullptr) {
    why = std::strerror(errno != 0 ? errno : EIO);
    close_growing(mv.file);
    return false;
  }
  try {
    mv.worker = start_workers(mv.file.fd);
  } catch (const std::bad_alloc&) {
    mv.worker = nullptr;  // encoded as the frames come
  }
  return true;
}

void add_frame(movie& mv, long pass) {
  if (mv.dropped || mv.file.fd < 0) return;
  int x0 = 0, y0 = 0, x1 = scrw - 1, y1 = scrh - 1;
  try {
    if (mv.frames == 0) {
      mv.shown.resize((size_t)scrw * scrh);
      std::memcpy(mv.shown.data(), screen_pixels(), sizeof(screen_buffer));
    } else if (!changed_box(mv, x0, y0, x1, y1)) {
      x0 = x1 = y0 = y1 = 0;
    }
    frame f;
    f.x0 = x0, f.y0 = y0, f.w = x1 - x0 + 1, f.h = y1 - y0 + 1;
    f.pixels.resize((size_t)f.w * f.h);
    for (int y = y0; y <= y1; ++y)
      std::memcpy(f.pixels.data() + (size_t)(y - y0) * f.w, screen_pixels()[y] + x0,
                  (size_t)f.w * sizeof(uint16_t));
    if (mv.worker != nullptr) {
      if (const int err = static_cast<encoder*>(mv.worker)->push(mv.frames, std::move(f))) {
        drop(mv, err);
        return;
      }
    } else {
      std::vector<uint8_t> blocks = encode(f);
      if (blocks.empty()) {
        drop(mv, ENOMEM);
        return;
      }
      if (!writeall(mv.file.fd, (const char*)blocks.data(), blocks.size())) {
        drop(mv, errno);
        return;
      }
    }
  } catch (const std::bad_alloc&) {
    drop(mv, ENOMEM);
    return;
  }
  ++mv.frames;
  mv.last_frame = pass;
}

bool save_movie(movie& mv, std::string& why) {
  why.clear();
  if (mv.dropped) return false;
  if (const int err = stop(mv, true)) {
    drop(mv, err);
    return false;
  }
  if (!place_growing(mv.file)) {
    why = std::strerror(errno);
    close_growing(mv.file);
    return false;
  }
  if (!close_growing(mv.file)) {
    why = std::strerror(errno);
    return false;
  }
  return true;
}

void drop_movie(movie& mv) {
  stop(mv, false);
  close_growing(mv.file);
}

}  // namespace study
