// The movie as an animated GIF (giflib), kept in memory while the run goes and saved at its end
// through the state file's safe replace.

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

int append(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// A GIF written into `out`, begun with the 640 x 480 screen and the 16 colours as its one
// colour table; null on failure.
GifFileType* startgif(std::vector<uint8_t>& out) {
  int err = 0;
  GifFileType* gif = EGifOpen(&out, append, &err);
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

// The movie's head: the screen, its colours, and played in a loop.
GifFileType* opengif(movie& mv) {
  GifFileType* gif = startgif(mv.bytes);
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
    uint16_t* was = mv.shown[y];
    if (std::memcmp(row, was, sizeof mv.shown[y]) == 0) continue;
    const int a = first_diff(row, was, 0, scrw, 1);
    if (a < scrw) {
      const int b = first_diff(row, was, scrw - 1, a - 1, -1);
      if (y0 == scrh) y0 = y;
      y1 = y;
      if (a < x0) x0 = a;
      if (b > x1) x1 = b;
    }
    std::memcpy(was, row, sizeof mv.shown[y]);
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
// giflib writes them in a GIF of that frame alone, for the movie to take in; empty on failure.
std::vector<uint8_t> encode(const frame& f) {
  std::vector<uint8_t> out;
  GifFileType* gif = startgif(out);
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
  return std::vector<uint8_t>(out.begin() + gifhead, out.end() - 1);
}

// The threads that encode the frames, several at once, each taken into the movie in the order
// of the frames; a few dozen frames at most wait.
struct encoder {
  std::vector<pthread_t> threads;
  std::vector<uint8_t>* bytes = nullptr;  // the movie
  std::mutex lock;
  std::condition_variable ready, room;
  std::deque<std::pair<long, frame>> waiting;
  std::map<long, std::vector<uint8_t>> done;  // encoded, waiting for the frames before
  long next = 0;     // the frame to take in next
  long pending = 0;  // frames given and not yet taken in
  bool closing = false;
  bool failed = false;

  static constexpr long most = 32;
  static constexpr int width = 2;

  static void* entry(void* self) {
    static_cast<encoder*>(self)->serve();
    return nullptr;
  }

  void serve() {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      ready.wait(held, [&] { return closing || !waiting.empty(); });
      if (waiting.empty()) return;
      auto [seq, f] = std::move(waiting.front());
      waiting.pop_front();
      held.unlock();
      std::vector<uint8_t> blocks = encode(f);
      held.lock();
      if (blocks.empty()) failed = true;
      done[seq] = std::move(blocks);
      for (auto at = done.find(next); at != done.end(); at = done.find(next)) {
        bytes->insert(bytes->end(), at->second.begin(), at->second.end());
        done.erase(at);
        ++next;
        --pending;
      }
      room.notify_all();
    }
  }

  void push(long seq, frame&& f) {
    std::unique_lock<std::mutex> held(lock);
    room.wait(held, [&] { return pending < most; });
    ++pending;
    waiting.emplace_back(seq, std::move(f));
    ready.notify_one();
  }

  // Every frame taken in; true when all went well.
  bool finish() {
    {
      std::lock_guard<std::mutex> held(lock);
      closing = true;
    }
    ready.notify_all();
    for (pthread_t t : threads) pthread_join(t, nullptr);
    return !failed && pending == 0;
  }
};

// The encoding threads, started with every signal blocked (signals are for the main thread);
// null when the system refuses every one, and the frames are then encoded as they come.
encoder* start_workers(std::vector<uint8_t>& bytes) {
  auto* e = new encoder;
  e->bytes = &bytes;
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

}  // namespace

void add_frame(movie& mv, long pass) {
  if (mv.broken) return;
  if (mv.gif == nullptr) {
    mv.gif = opengif(mv);
    if (mv.gif == nullptr) {
      mv.broken = true;
      return;
    }
    mv.worker = start_workers(mv.bytes);
  }
  int x0 = 0, y0 = 0, x1 = scrw - 1, y1 = scrh - 1;
  if (mv.frames == 0) std::memcpy(mv.shown, screen_pixels(), sizeof mv.shown);
  else if (!changed_box(mv, x0, y0, x1, y1)) x0 = x1 = y0 = y1 = 0;
  frame f;
  f.x0 = x0, f.y0 = y0, f.w = x1 - x0 + 1, f.h = y1 - y0 + 1;
  f.pixels.resize((size_t)f.w * f.h);
  for (int y = y0; y <= y1; ++y)
    std::memcpy(f.pixels.data() + (size_t)(y - y0) * f.w, screen_pixels()[y] + x0,
                (size_t)f.w * sizeof(uint16_t));
  if (mv.worker != nullptr) {
    static_cast<encoder*>(mv.worker)->push(mv.frames, std::move(f));
  } else {
    std::vector<uint8_t> blocks = encode(f);
    if (blocks.empty()) mv.broken = true;
    mv.bytes.insert(mv.bytes.end(), blocks.begin(), blocks.end());
  }
  ++mv.frames;
  mv.last_frame = pass;
}

bool save_movie(movie& mv, std::string& why) {
  if (mv.worker != nullptr) {
    auto* e = static_cast<encoder*>(mv.worker);
    if (!e->finish()) mv.broken = true;
    delete e;
    mv.worker = nullptr;
  }
  GifFileType* gif = static_cast<GifFileType*>(mv.gif);
  mv.gif = nullptr;
  int err = 0;
  if (gif != nullptr && EGifCloseFile(gif, &err) != GIF_OK) mv.broken = true;
  if (mv.broken || gif == nullptr) {
    if (mv.fd >= 0) close(mv.fd);
    mv.fd = -1;
    why = "cannot encode the movie";
    return false;
  }
  if (mv.fd >= 0) {
    const bool ok = writeall(mv.fd, (const char*)mv.bytes.data(), mv.bytes.size());
    if (!ok) why = std::strerror(errno);
    close(mv.fd);
    mv.fd = -1;
    return ok;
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

}  // namespace study
