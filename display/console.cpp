// The key source: bytes from standard input (a pipe, a file, or the terminal in non-canonical
// mode) and from the window, handed out one per call of getch. The system is asked at most
// about once a millisecond; a waiting byte is handed out without asking it. SIGINT, SIGTERM
// and SIGHUP ask for the end of the run as the end key does; more of them within half a second
// are the same wish (a closed terminal and `timeout` send two at once), and one after that, or
// while the program waits on an output (a pipe or a device with no room), ends it at once. A signal ignored when
// the program started stays ignored. Every other signal that ends the program gives the
// terminal back first, and a stop gives it back until the run goes on. A run in the background
// of its terminal leaves the terminal's modes alone and reads no keys from it until it is
// brought to the foreground.

#include "display/console.h"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include "io/savefile.h"

#include "display/clock.h"
#include "display/platform.h"

namespace display {

using namespace io;

namespace {

unsigned char keys[4096];
int head = 0, tail = 0;  // waiting keys are keys[head..tail)

bool started = false;
bool ttyin = false;    // standard input is a terminal
bool in_ended = false;  // standard input has nothing more to give
termios saved;         // the terminal's modes as found (when first taken)
termios raw;           // the mode of the run
volatile sig_atomic_t havesaved = 0;  // `saved` and `raw` hold the modes
volatile sig_atomic_t taken = 0;      // the run's modes are set on the terminal
volatile sig_atomic_t exiting = 0;    // the program ends: the terminal stays as found

volatile sig_atomic_t endasked = 0;  // an end key to hand out before any other
volatile sig_atomic_t signals = 0;   // signals that asked for the end
timespec firstsignal;                // when the first of them came

// More signals that ask for the end within this time of the first are the same wish.
constexpr long same_wish_ns = 500000000;

// The clock is read only every `stride` polls; the stride adapts to keep the reads about a
// quarter millisecond apart, so a fast pass pays no system call.
long stride = 1, countdown = 1;
double last_check = 0, lastfill = -1e9;

key_hooks hooks;  // the screen's

void tick(double now, bool slow) {
  if (hooks.tick != nullptr) hooks.tick(now, slow);
}

void stop_screen() {
  if (hooks.stop != nullptr) hooks.stop();
}

// From the background the modes cannot be set back without being stopped for it; the shell
// sets its own when it takes the terminal again.
void restore() {
  if (taken && foreground(STDIN_FILENO)) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  taken = 0;
}

// Sets the run's modes, only from the terminal's foreground: from the background the
// terminal would stop the program (SIGTTOU) rather than let it change them. The modes to give
// back are the ones found the first time. Async-signal-safe.
void take() {
  if (exiting || !ttyin || taken || !foreground(STDIN_FILENO)) return;
  if (!havesaved) {
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
    raw = saved;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    havesaved = 1;
  }
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) taken = 1;
}

// Ends the program at once by `sig`, the terminal given back first; the handler of every other
// signal that ends the program, which then takes its own course (a core dump where it makes
// one). The signal stays blocked in the handler, so the raised one is delivered, with its
// default action, as the handler returns; a fault comes back at once on the same instruction
// in any case.
void end_now(int sig) {
  stop_screen();
  restore();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// SIGINT, SIGTERM, SIGHUP (each blocked while any of them is handled).
void on_signal(int sig) {
  int err = errno;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  signals = signals + 1;
  if (signals == 1) {
    firstsignal = now;
    endasked = 1;
    errno = err;
    return;
  }
  long ns = (now.tv_sec - firstsignal.tv_sec) * 1000000000L + (now.tv_nsec - firstsignal.tv_nsec);
  // A pipe or a device that an output waits on may hold it for ever: only a signal ends it.
  if (ns >= same_wish_ns || savewaits) end_now(sig);
  errno = err;
}

// After a stop the terminal's modes are whatever the shell set meanwhile: the run's again, and
// its screen, when it goes on in the foreground (in the background they wait until it is
// brought back). Async-signal-safe.
void take_back() {
  taken = 0;
  take();
  if (hooks.resume != nullptr) hooks.resume();
}

// Ctrl-Z (SIGTSTP), SIGTTIN, SIGTTOU: the terminal as it was found while the program is
// stopped. SIGCONT is blocked here, so that its handler takes the terminal back once this
// one has returned; a stop that the system discards (an orphaned process group) brings no
// SIGCONT, and the terminal is taken back here.
void on_stop(int sig) {
  int err = errno;
  stop_screen();
  restore();
  struct sigaction dfl = {}, mine;
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, &mine);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  sigprocmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);  // stops here until continued
  sigprocmask(SIG_BLOCK, &one, nullptr);
  sigaction(sig, &mine, nullptr);
  sigset_t pending;
  if (sigpending(&pending) != 0 || !sigismember(&pending, SIGCONT)) take_back();
  errno = err;
}

// Going on after any stop, SIGSTOP too, which cannot be caught.
void on_continue(int) {
  int err = errno;
  take_back();
  errno = err;
}

void at_end() {
  exiting = 1;
  if (hooks.at_exit != nullptr) hooks.at_exit();
  restore();
}

// Whether the signal's default action ends the program: all but those that stop or continue
// it, those ignored by default, and SIGKILL, which cannot be caught.
bool ends_by_default(int sig) {
  switch (sig) {
    case SIGKILL: case SIGSTOP: case SIGTSTP: case SIGTTIN: case SIGTTOU:
    case SIGCONT: case SIGCHLD: case SIGURG:  case SIGWINCH:
      return false;
    default:
      return true;
  }
}

// Whether `sig` is ignored, as the program's parent may have left it.
bool ignored(int sig) {
  struct sigaction now;
  return sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
         now.sa_handler == SIG_IGN;
}

// A stack of its own for the fault handler, so that a stack overflow still gives the
// terminal back.
alignas(16) char altstack[1 << 16];

}  // namespace

void guard_terminal() {
  static bool guarded = false;
  if (guarded) return;
  guarded = true;
  stack_t ss = {};
  ss.ss_sp = altstack;
  ss.ss_size = sizeof altstack;
  sigaltstack(&ss, nullptr);
  struct sigaction fa = {};
  fa.sa_handler = end_now;
  sigemptyset(&fa.sa_mask);
  fa.sa_flags = SA_RESTART | SA_ONSTACK;
  // Every signal that ends the program, the real-time ones included, but the three that ask
  // for the end of the run; those the C library keeps for itself cannot be asked about.
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    if (!ends_by_default(sig) || sig == SIGINT || sig == SIGTERM || sig == SIGHUP) continue;
    struct sigaction now;
    // Only where nothing else handles it yet (a sanitizer's or a fuzzer's handler stays), and
    // not where it is ignored.
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_DFL &&
        !(now.sa_flags & SA_SIGINFO))
      sigaction(sig, &fa, nullptr);
  }
}

namespace {

void start() {
  started = true;
  ttyin = isatty(STDIN_FILENO);
  if (ttyin) guard_terminal();
  take();
  std::atexit(at_end);
  // A signal ignored at the start (nohup's SIGHUP, the SIGINT of a background job of a shell
  // without job control) stays ignored.
  struct sigaction sa = {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, sig);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    if (!ignored(sig)) sigaction(sig, &sa, nullptr);
  struct sigaction st = {};
  st.sa_handler = on_stop;
  sigemptyset(&st.sa_mask);
  sigaddset(&st.sa_mask, SIGCONT);
  st.sa_flags = SA_RESTART;
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU})
    if (!ignored(sig)) sigaction(sig, &st, nullptr);
  struct sigaction sc = {};
  sc.sa_handler = on_continue;
  sigemptyset(&sc.sa_mask);
  sc.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &sc, nullptr);
}

void fill() {
  if (in_ended || tail == (int)sizeof keys) return;
  if (ttyin) {
    // The terminal's keys belong to the foreground job.
    if (!foreground(STDIN_FILENO)) return;
    take();
  }
  pollfd p = {STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return;
  if (p.revents & POLLNVAL) {
    in_ended = true;
    return;
  }
  ssize_t n = read(STDIN_FILENO, keys + tail, sizeof keys - tail);
  if (n > 0) {
    tail += (int)n;
  } else if (n == 0 && !ttyin) {
    in_ended = true;
  }
}

void compact() {
  if (head == tail) head = tail = 0;
}

}  // namespace

bool foreground(int fd) {
  pid_t fg = tcgetpgrp(fd);
  return fg >= 0 && fg == getpgrp();
}

void hook_keys(const key_hooks& h) { hooks = h; }

void push_key(unsigned char c) {
  compact();
  if (tail < (int)sizeof keys) keys[tail++] = c;
}

void ask_end() { endasked = 1; }

void key_session() {
  if (!started) start();
}

bool user_keys(bool window) {
  if (exiting || endasked || signals > 0) return false;
  if (!window) return taken;
  // The window's keys are a person's when standard input is a terminal, or none of what a
  // script, cron or CI gives (a file, a pipe, a socket, /dev/null or another device).
  if (isatty(STDIN_FILENO)) return true;
  struct stat st;
  if (fstat(STDIN_FILENO, &st) != 0) return true;
  return !S_ISFIFO(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISSOCK(st.st_mode) &&
         !S_ISCHR(st.st_mode);
}

bool wait_key() {
  head = tail = 0;
  while (!endasked) {
    tick(now_ms(), true);
    fill();
    if (head < tail) {
      head = tail = 0;
      return true;
    }
    pollfd p = {STDIN_FILENO, POLLIN, 0};
    bool listen = !in_ended && (!ttyin || foreground(STDIN_FILENO));
    // A terminal that hung up gives no more keys: the hold ends as on a key.
    if (poll(&p, listen ? 1 : 0, 10) > 0 && ttyin && (p.revents & (POLLHUP | POLLERR)))
      return false;
  }
  return false;
}

int kbhit() {
  if (endasked || head < tail) return 1;
  if (--countdown > 0) return 0;
  if (!started) start();
  double now = now_ms();
  double gap = now - last_check;
  if (gap < 0.125 && stride < (1L << 20)) stride *= 2;
  else if (gap > 0.5 && stride > 1) stride /= 2;
  countdown = stride;
  last_check = now;
  const bool slow = now - lastfill >= 1.0;
  tick(now, slow);
  if (slow) {
    lastfill = now;
    compact();
    fill();
  }
  return endasked || head < tail;
}

int getch() {
  if (endasked) {
    endasked = 0;
    return 'e';
  }
  if (head == tail && !kbhit()) return 0;
  if (endasked) {
    endasked = 0;
    return 'e';
  }
  return keys[head++];
}

}  // namespace display
