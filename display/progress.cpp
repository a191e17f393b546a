// The progress line on standard error while nothing shows the picture (the memory screen),
// the same figures in the window's title, and the pace of ORVANT_PACE.

#include "display/progress.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bodies/table.h"
#include "display/clock.h"
#include "display/options.h"
#include "display/console.h"
#include "display/platform.h"
#include "io/writeall.h"
#include "io/say.h"

namespace display {

using namespace bodies;
using namespace io;

namespace {

run_figures* shown_figures = nullptr;  // the run's, from start_run to progress_over

bool wanted = true;           // ORVANT_PROGRESS is not 0
bool over = false;            // the run's passes are done
double began = -1;            // when the first figures were seen, ms
double last_draw = -1e9;
double last_drift = -1e9;      // when the drift was last asked for, ms
volatile sig_atomic_t width = 0;  // characters of the line on standard error, 0 if none

// "2:05:09 to go" or "5:09 to go".
void clock(char* out, size_t n, double seconds) {
  long s = seconds < 0 ? 0 : seconds > 3.6e8 ? 360000000L : (long)seconds;
  if (s >= 3600) std::snprintf(out, n, "%ld:%02ld:%02ld to go", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(out, n, "%ld:%02ld to go", s / 60, s % 60);
}

void compose(char* line, size_t n, double now) {
  const run_figures& f = *shown_figures;
  double secs = (now - began) / 1000;
  double rate = secs > 0 ? f.passes / secs : 0;
  char left[40] = "? to go";
  double passes_to_go = f.h > 0 ? (f.total - f.s) / f.h : 0;
  if (!(f.h > 0)) std::snprintf(left, sizeof left, "until ended");  // a step of 0 or below
  else if (rate > 0 && std::isfinite(passes_to_go)) clock(left, sizeof left, passes_to_go / rate);
  char drift[32] = "?";
  if (std::isfinite(f.drift)) std::snprintf(drift, sizeof drift, "%+.1e", f.drift);
  std::snprintf(line, n, "%ld passes, day %.1f of %.1f, %d bodies, %.0f passes/s, %s, dE/E %s%s%s",
                f.passes, f.s / seconds_per_day, f.total / seconds_per_day, f.r + 1, rate, left, drift,
                *f.kind != '\0' ? ", " : "", f.kind);
}

// Redraws the line in place: back to its start, the text, blanks over the rest of the last.
void draw(const char* text) {
  winsize ws = {};
  int cols = ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 ? ws.ws_col : 80;
  char buf[512];
  int n = (int)std::strlen(text);
  if (n > cols - 1) n = cols - 1;
  if (n > (int)sizeof buf - 300) n = (int)sizeof buf - 300;
  int len = 0;
  buf[len++] = '\r';
  std::memcpy(buf + len, text, n);
  len += n;
  int pad = width > n ? width - n : 0;
  if (pad > 250) pad = 250;
  std::memset(buf + len, ' ', pad);
  len += pad;
  width = n + pad;
  writeall(STDERR_FILENO, buf, (size_t)len);
}

}  // namespace

void start_run(run_record& rec, float t) {
  rec.figures = run_figures();
  rec.figures.total = run_span(t);
  shown_figures = &rec.figures;
  wanted = screen_options().progress;
  over = false;
  began = now_ms();
  last_draw = -1e9;
  last_drift = -1e9;
}

bool progress_due(double now, char* line, size_t n) {
  if (over || shown_figures == nullptr || now - last_draw < 250) return false;
  last_draw = now;
  compose(line, n, now);
  return true;
}

bool progress_draw(const char* line) {
  if (!(wanted && isatty(STDERR_FILENO) && foreground(STDERR_FILENO))) return false;
  draw(line);
  return true;
}

void progress_shown(bool shown, double now) {
  if (!shown) progress_gone();
  // The drift is summed over every pair: anew after the next pass, once a second at most, and
  // only while a line shows it.
  if (shown && now - last_drift >= 1000) {
    last_drift = now;
    shown_figures->drift_due = true;
  }
}

void progress_over() {
  over = true;
  shown_figures = nullptr;
  progress_gone();
}

void progress_gone() {
  if (width == 0) return;
  char buf[520];
  int n = width > 256 ? 256 : width;
  buf[0] = '\r';
  std::memset(buf + 1, ' ', n);
  buf[n + 1] = '\r';
  width = 0;
  writeall(STDERR_FILENO, buf, (size_t)n + 2);
}

void pace_wait(const run_record& rec) {
  double due = began + rec.figures.passes * 1000.0 / screen_options().pace;
  for (;;) {
    double now = now_ms();
    if (rec.ex != 0 || now >= due || kbhit()) return;
    double ms = due - now < 1 ? due - now : 1;
    timespec ts = {0, (long)(ms * 1e6)};
    nanosleep(&ts, nullptr);
  }
}

}  // namespace display
