// Keys: bytes from standard input (a pipe, a file, or the terminal in non-canonical mode) and
// from the window, handed out one per call of getch. The system is asked at most about once
// a millisecond; a waiting byte is handed out without asking it. SIGINT, SIGTERM and SIGHUP
// ask for the end of the run as the end key does; a second one ends the program at once.

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include "display/adapter.h"

namespace {

unsigned char keys[4096];
int head = 0, tail = 0;  // waiting keys are keys[head..tail)

bool started = false;
bool ttyin = false;   // standard input is a terminal
bool inended = false;  // standard input has nothing more to give
termios saved;

volatile sig_atomic_t endasked = 0;  // an end key to hand out before any other
volatile sig_atomic_t signals = 0;

// The clock is read only every `stride` polls; the stride adapts to keep the reads about a
// quarter millisecond apart, so a fast pass pays no system call.
long stride = 1, countdown = 1;
double lastcheck = 0, lastfill = -1e9;

void restore() {
  if (ttyin) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void onsignal(int sig) {
  signals = signals + 1;
  if (signals == 1) {
    endasked = 1;
    return;
  }
  emergencystop();
  restore();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

termios raw;  // the mode of the run, put back after a suspension

// Ctrl-Z: the terminal as it was found while the program is stopped, the run's modes again
// when it goes on.
void onsuspend(int) {
  int err = errno;
  emergencystop();
  restore();
  struct sigaction dfl = {}, mine;
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &mine);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);  // stops here until continued
  sigprocmask(SIG_BLOCK, &tstp, nullptr);
  sigaction(SIGTSTP, &mine, nullptr);
  if (ttyin) tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  emergencyresume();
  errno = err;
}

void atend() {
  closegraph();
  restore();
}

void start() {
  started = true;
  ttyin = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (ttyin) {
    raw = saved;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  std::atexit(atend);
  struct sigaction sa = {};
  sa.sa_handler = onsignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  struct sigaction st = {};
  st.sa_handler = onsuspend;
  sigemptyset(&st.sa_mask);
  st.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &st, nullptr);
}

void fill() {
  if (inended || tail == (int)sizeof keys) return;
  pollfd p = {STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return;
  if (p.revents & POLLNVAL) {
    inended = true;
    return;
  }
  ssize_t n = read(STDIN_FILENO, keys + tail, sizeof keys - tail);
  if (n > 0) {
    tail += (int)n;
  } else if (n == 0 && !ttyin) {
    inended = true;
  }
}

void compact() {
  if (head == tail) head = tail = 0;
}

}  // namespace

void pushkey(unsigned char c) {
  compact();
  if (tail < (int)sizeof keys) keys[tail++] = c;
}

void askend() { endasked = 1; }

void keysession() {
  if (!started) start();
}

int kbhit() {
  if (endasked || head < tail) return 1;
  if (--countdown > 0) return 0;
  if (!started) start();
  double now = nowms();
  double gap = now - lastcheck;
  if (gap < 0.125 && stride < (1L << 20)) stride *= 2;
  else if (gap > 0.5 && stride > 1) stride /= 2;
  countdown = stride;
  lastcheck = now;
  screentick(now);
  if (now - lastfill >= 1.0) {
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
