// A real window (SDL2) when a display server is reachable: the screen scaled by a whole factor
// that suits the desktop, presented at most once per interval, keys taken from the window. In
// text mode the same window shows the text console, 80 x 25 cells of light grey on black in
// the VGA console font of Debian's console-setup-linux, read where that package installs it.
// A display server that goes away, or a window destroyed from outside, ends the run as closing
// the window does.
#include <SDL.h>
#include <SDL_syswm.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/adapter.h"
#include "display/clock.h"
#include "display/console.h"
#include "display/palette.h"
#include "display/textscreen.h"
#include "io/say.h"

namespace display {

using namespace io;

namespace {

SDL_Window* win = nullptr;
SDL_Renderer* ren = nullptr;
SDL_Texture* tex = nullptr;
bool inited = false;   // SDL's video subsystem is ours
bool again = false;    // the window lost its picture (exposed, resized, reset): show it again
double last_pump = -1e9;
uint32_t argb[16];     // the palette in the texture's format
bool texting = false;  // the window shows the text console
bool gone = false;     // the display server is lost to the window: SDL is not called again
std::jmp_buf back;     // where a call into SDL comes back to when the display is lost in it
bool inside = false;   // a call into SDL is under way that `back` comes back to

// The run ends as when the window is closed, said once on standard error.
void lose(const char* why) {
  if (gone) return;
  gone = true;
  warn(std::string(why) + ": the run ends as when the window is closed");
  ask_end();
}

// Runs `call`, SDL's work on the window. When the connection to the display server breaks in
// the middle of it, Xlib's handler comes back here instead of returning into code that would
// go on with a dead connection (the GL driver crashes on it). Nothing between here and the
// handler has anything to undo, and SDL is not called again.
template <class F>
void guarded(F call) {
  if (gone) return;
  if (setjmp(back) != 0) return;
  inside = true;
  call();
  inside = false;
}

void win_stop();

constexpr const char* font_path = "/usr/share/consolefonts/Lat15-VGA16.psf.gz";

// A console font of 256 glyphs, 8 pixels wide, one byte per row of a glyph.
struct psf {
  bool loaded = false;
  int height = 0;
  unsigned char glyph[256][32];
  uint8_t of[256];  // the glyph of each Latin-1 character
} font;

// Reads a PSF (version 1) font, gzipped, with its table of Unicode characters, if any.
bool load_font(const char* path) {
  gzFile g = gzopen(path, "rb");
  if (g == nullptr) return false;
  static unsigned char data[1 << 16];
  int n = gzread(g, data, sizeof data);
  gzclose(g);
  if (n < 4 || data[0] != 0x36 || data[1] != 0x04) return false;
  int mode = data[2], height = data[3];
  int count = (mode & 1) ? 512 : 256;
  if (height < 1 || height > 32 || 4 + count * height > n) return false;
  font.height = height;
  for (int c = 0; c < 256; ++c) std::memcpy(font.glyph[c], data + 4 + c * height, height);
  for (int c = 0; c < 256; ++c) font.of[c] = (uint8_t)c;
  if (mode & 2) {
    // For each glyph, its characters (16-bit little-endian) up to 0xFFFF; after 0xFFFE come
    // sequences, which are not needed here.
    bool seen[256] = {};
    int at = 4 + count * height;
    for (int glyph = 0; glyph < count && at + 1 < n; ++glyph) {
      bool sequences = false;
      for (; at + 1 < n; at += 2) {
        unsigned u = data[at] | data[at + 1] << 8;
        if (u == 0xFFFF) {
          at += 2;
          break;
        }
        if (u == 0xFFFE) sequences = true;
        if (!sequences && u < 256 && glyph < 256 && !seen[u]) {
          seen[u] = true;
          font.of[u] = (uint8_t)glyph;
        }
      }
    }
  }
  font.loaded = true;
  return true;
}

// The console drawn into the window's picture, centred.
void draw_console() {
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(tex, nullptr, &pixels, &pitch) != 0) return;
  const uint32_t ink = argb[7], paper = argb[0];
  const text_screen& cells = text_cells();
  int top = (scrh - text_rows * font.height) / 2, left = (scrw - text_cols * 8) / 2;
  for (int y = 0; y < scrh; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(pixels) + y * pitch);
    int i = (y - top) / font.height, dy = (y - top) % font.height;
    bool intext = y >= top && i < text_rows;
    for (int x = 0; x < scrw; ++x) {
      int j = (x - left) / 8;
      uint32_t colour = paper;
      if (intext && x >= left && j < text_cols) {
        unsigned char bits = font.glyph[font.of[cells.cell[i][j]]][dy];
        if (bits & (0x80 >> ((x - left) % 8))) colour = ink;
      }
      row[x] = colour;
    }
  }
  SDL_UnlockTexture(tex);
}

#if defined(SDL_VIDEO_DRIVER_X11) && defined(ORVANT_X11)
// When the connection to the X server breaks (the server ended, the window's connection killed
// from outside), Xlib calls these two, and by default ends the process in the second, unsaved.
// Here the run is asked to end, as by closing the window, and the call into SDL under way is
// left (Xlib has marked the connection dead: nothing else uses it).
int on_x_io_error(Display*) { return 0; }

void on_x_io_exit(Display*, void*) {
  lose("the connection to the display server was lost");
  if (inside) {
    inside = false;
    std::longjmp(back, 1);
  }
}

// A request of the window refused (its window destroyed by another client, say): by default
// Xlib ends the process. The connection still works; the window is given up.
int on_x_error(Display*, XErrorEvent* e) {
  char why[80];
  std::snprintf(why, sizeof why, "the display server refused a request of the window (X error %d)",
                e->error_code);
  lose(why);
  return 0;
}
#endif

// Once the window is made: takes over the loss of the display server, where it is an X11 one.
// (Lost while the window is being made, at the start, Xlib ends the program: nothing is lost
// then.)
void watch_display() {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(ORVANT_X11)
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  if (SDL_GetWindowWMInfo(win, &wm) != SDL_TRUE || wm.subsystem != SDL_SYSWM_X11) return;
  XSetIOErrorHandler(on_x_io_error);
  XSetIOErrorExitHandler(wm.info.x11.display, on_x_io_exit, nullptr);
  XSetErrorHandler(on_x_error);
#endif
}

// After SDL_Init: gives back what was taken and keeps SDL's reason.
int fail(const char* what) {
  char why[160];
  std::snprintf(why, sizeof why, "%s (%s)", what, SDL_GetError());
  win_stop();
  return fail_why(grfailed, why);
}

// The largest whole factor whose window still fits in about 90 % of the desktop, at least 1.
int fit_factor() {
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 1;
  int k = 1;
  while (scrw * (k + 1) * 10 <= mode.w * 9 && scrh * (k + 1) * 10 <= mode.h * 9) ++k;
  return k;
}

void present() {
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(ren, &w, &h) != 0) w = scrw, h = scrh;
  // Whatever size the window has now, the picture keeps a whole factor and stays centred.
  int k = w / scrw < h / scrh ? w / scrw : h / scrh;
  if (k < 1) k = 1;
  SDL_Rect dst = {(w - scrw * k) / 2, (h - scrh * k) / 2, scrw * k, scrh * k};
  SDL_SetRenderDrawColor(ren, palette[0][0], palette[0][1], palette[0][2], 255);
  SDL_RenderClear(ren);
  SDL_RenderCopy(ren, tex, nullptr, &dst);
  SDL_RenderPresent(ren);
}

void upload(const screen_buffer& screen) {
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(tex, nullptr, &pixels, &pitch) != 0) return;
  for (int y = 0; y < scrh; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(pixels) + y * pitch);
    for (int x = 0; x < scrw; ++x) {
      int c = screen[y][x];
      row[x] = argb[c <= 15 ? c : colour_of(c)];
    }
  }
  SDL_UnlockTexture(tex);
}

int win_start() {
  const char* xd = std::getenv("DISPLAY");
  const char* wd = std::getenv("WAYLAND_DISPLAY");
  bool x11 = xd != nullptr && *xd != '\0';
  bool wayland = wd != nullptr && *wd != '\0';
  if (!x11 && !wayland) return fail_why(grnodisplay, "no display server is reachable");
  // Only a display server will do: SDL would otherwise fall back to an invisible offscreen
  // window. The user's own SDL_VIDEODRIVER still wins.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
  // The key session owns SIGINT and SIGTERM; an ordinary window must not switch off a
  // desktop compositor.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    char why[160];
    std::snprintf(why, sizeof why, "no display server is reachable (%s)", SDL_GetError());
    SDL_Quit();
    return fail_why(grnodisplay, why);
  }
  inited = true;
  gone = false;

  int k = fit_factor();
  win = SDL_CreateWindow("ORVANT-C", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, scrw * k,
                         scrh * k, 0);
  if (win == nullptr) return fail("cannot open a window");
  ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED);
  if (ren == nullptr) ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
  if (ren == nullptr) return fail("cannot draw in the window");
  tex = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, scrw, scrh);
  if (tex == nullptr) return fail("cannot make the window's picture");
  SDL_SetTextureScaleMode(tex, SDL_ScaleModeNearest);
  for (int c = 0; c < 16; ++c)
    argb[c] = 0xFF000000u | (uint32_t)palette[c][0] << 16 | (uint32_t)palette[c][1] << 8 |
              (uint32_t)palette[c][2];

  SDL_StartTextInput();
  SDL_SetRenderDrawColor(ren, palette[0][0], palette[0][1], palette[0][2], 255);
  SDL_RenderClear(ren);
  SDL_RenderPresent(ren);
  watch_display();
  again = false;
  last_pump = -1e9;
  return grok;
}

void win_show(const screen_buffer& screen, bool changed) {
  if (texting ? !text_cells().changed && !again : !changed && !again) return;
  guarded([&] {
    if (texting) {
      draw_console();
      text_shown(true);
    } else {
      upload(screen);
    }
    present();
    again = false;
  });
}

void win_title(const char* text);

// The switch to the status screen and back: the console when its font can be had, else no.
bool win_text(bool on) {
  if (gone || (on && !font.loaded && !load_font(font_path))) return false;
  texting = on;
  again = true;
  if (on) {
    text_shown(false);
    win_title("status screen: + and - zoom, e ends the run, any other key shows the trails");
  } else {
    guarded([] { SDL_SetWindowTitle(win, "ORVANT-C"); });
  }
  return true;
}

// Keys that make no text, and what each gives: a control character, or 0 and the console's
// code for function and cursor keys. Keys that make a character come as text input.
struct key_row {
  SDL_Keycode key;
  unsigned char bytes[2];
  int count;
};
constexpr key_row keyrows[] = {
    {SDLK_RETURN,    {13}, 1},
    {SDLK_KP_ENTER,  {13}, 1},
    {SDLK_ESCAPE,    {27}, 1},
    {SDLK_BACKSPACE, {8}, 1},
    {SDLK_TAB,       {9}, 1},
    {SDLK_F1,        {0, 59}, 2},
    {SDLK_F2,        {0, 60}, 2},
    {SDLK_F3,        {0, 61}, 2},
    {SDLK_F4,        {0, 62}, 2},
    {SDLK_F5,        {0, 63}, 2},
    {SDLK_F6,        {0, 64}, 2},
    {SDLK_F7,        {0, 65}, 2},
    {SDLK_F8,        {0, 66}, 2},
    {SDLK_F9,        {0, 67}, 2},
    {SDLK_F10,       {0, 68}, 2},
    {SDLK_F11,       {0, 133}, 2},
    {SDLK_F12,       {0, 134}, 2},
    {SDLK_HOME,      {0, 71}, 2},
    {SDLK_UP,        {0, 72}, 2},
    {SDLK_PAGEUP,    {0, 73}, 2},
    {SDLK_LEFT,      {0, 75}, 2},
    {SDLK_RIGHT,     {0, 77}, 2},
    {SDLK_END,       {0, 79}, 2},
    {SDLK_DOWN,      {0, 80}, 2},
    {SDLK_PAGEDOWN,  {0, 81}, 2},
    {SDLK_INSERT,    {0, 82}, 2},
    {SDLK_DELETE,    {0, 83}, 2},
};

void key_down(SDL_Keycode key) {
  for (const key_row& row : keyrows) {
    if (row.key != key) continue;
    for (int i = 0; i < row.count; ++i) push_key(row.bytes[i]);
    return;
  }
}

void pump() {
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    switch (ev.type) {
      case SDL_TEXTINPUT:
        for (const char* p = ev.text.text; *p != '\0'; ++p) push_key((unsigned char)*p);
        break;
      case SDL_KEYDOWN:
        key_down(ev.key.keysym.sym);
        break;
      case SDL_WINDOWEVENT:
        switch (ev.window.event) {
          case SDL_WINDOWEVENT_CLOSE: ask_end(); break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_SIZE_CHANGED: again = true; break;
          default: break;
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
        again = true;
        break;
      case SDL_QUIT:
        ask_end();
        break;
      default:
        break;
    }
  }
}

// Asks the display server at most about once a millisecond.
void win_events() {
  double now = now_ms();
  if (now - last_pump < 1.0) return;
  last_pump = now;
  guarded(pump);
}

// Gives back the window and SDL; nothing of them on a lost display.
void win_stop() {
  guarded([] {
    if (win != nullptr) {
      pump();  // keys typed before the window goes are still keys
      SDL_StopTextInput();
    }
    if (tex != nullptr) SDL_DestroyTexture(tex);
    if (ren != nullptr) SDL_DestroyRenderer(ren);
    if (win != nullptr) SDL_DestroyWindow(win);
    if (inited) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      SDL_Quit();
    }
  });
  tex = nullptr;
  ren = nullptr;
  win = nullptr;
  texting = false;
  inited = false;
}

void win_title(const char* text) {
  if (win == nullptr) return;
  char title[240];
  std::snprintf(title, sizeof title, "ORVANT-C - %s", text);
  guarded([&] { SDL_SetWindowTitle(win, title); });
}

void win_ended() { win_title("the run has ended: any key closes the window"); }

}  // namespace

const adapter window_adapter = {.name = "window",
                                 .start = win_start,
                                 .stop = win_stop,
                                 .show = win_show,
                                 .interval = 16,
                                 .events = win_events,
                                 .title = win_title,
                                 .ended = win_ended,
                                 .text = win_text};

}  // namespace display
