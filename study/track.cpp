#include "study/track.h"

#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

namespace study {

const char* const track_header = "pass,days,slot,body,x,y,z,vx,vy,vz,m,ro\n";

long track_spacing(ld passes, int r) {
  if (!(passes > 0)) return passes < 0 ? 100 : 1;
  // Pass 0, the multiples of the spacing and the last pass: at most passes / every + 2
  // blocks of r + 1 rows.
  const long n = r + 1 > 1 ? r + 1 : 1;
  const long blocks = 50000 / n - 2 > 1 ? 50000 / n - 2 : 1;
  const ld every = std::fmax(std::ceil(passes / 1000.0L), std::ceil(passes / (ld)blocks));
  return every < 1 ? 1 : every > 1e9L ? 1000000000L : (long)every;
}

void number_bodies(run_track& tr, const state& st) {
  for (int a = 0; a <= st.r; ++a) tr.body[a] = a;
}

void track_merged(run_track& tr, const state& st, int removed) {
  tr.body[removed] = tr.body[st.r + 1];
}

namespace {

// `v` in the shortest digits that read back as it, then a comma or the line end.
char* put(char* at, double v, char after) {
  at = std::to_chars(at, at + 32, v).ptr;
  *at++ = after;
  return at;
}

void copy_state(const run_track& tr, const state& st, long pass, track_state& ts) {
  ts.pass = pass;
  ts.s = st.s;
  ts.r = st.r;
  const size_t n = (size_t)(st.r + 1);
  std::memcpy(ts.body, tr.body, n * sizeof(int));
  const double* cols[8] = {st.x, st.y, st.z, st.vx, st.vy, st.vz, st.m, st.ro};
  for (int k = 0; k < 8; ++k) std::memcpy(ts.v[k], cols[k], n * sizeof(double));
}

}  // namespace

void track_text(const track_state& ts, std::string& text) {
  char lead[64];
  const int lead_n = std::snprintf(lead, sizeof lead, "%ld,%.17Lg,", ts.pass,
                                   (ld)ts.s / (ld)seconds_per_day);
  // A row: the lead, two whole numbers of at most 11 characters each and eight numbers of at
  // most 24 characters each, with their separators.
  const size_t row_room = (size_t)lead_n + 2 * 12 + 8 * 25;
  text.resize(row_room * (size_t)(ts.r + 1));
  char* at = text.data();
  for (int a = 0; a <= ts.r; ++a) {
    for (int k = 0; k < lead_n; ++k) *at++ = lead[k];
    at = std::to_chars(at, at + 12, a).ptr;
    *at++ = ',';
    at = std::to_chars(at, at + 12, ts.body[a]).ptr;
    *at++ = ',';
    for (int k = 0; k < 8; ++k) at = put(at, ts.v[k][a], k < 7 ? ',' : '\n');
  }
  text.resize((size_t)(at - text.data()));
}

// Two states in turn: the main thread fills one while the writer makes the other's block.
struct track_writer {
  std::thread thread;
  std::mutex mu;
  std::condition_variable cv;
  track_state slot[2];
  long asked = 0, done = 0;  // blocks handed over and written
  bool ending = false;
  grown_file* file = nullptr;  // the track's file, which only this thread writes meanwhile
  std::string text;
};

namespace {

void write_blocks(track_writer* w) {
  std::unique_lock<std::mutex> lock(w->mu);
  for (;;) {
    w->cv.wait(lock, [w] { return w->asked > w->done || w->ending; });
    if (w->asked == w->done) return;
    const track_state& ts = w->slot[w->done % 2];
    lock.unlock();
    track_text(ts, w->text);
    grow(*w->file, w->text.data(), w->text.size());
    lock.lock();
    ++w->done;
    w->cv.notify_all();
  }
}

}  // namespace

void start_track(run_track& tr, const state& st) {
  static track_state first;
  copy_state(tr, st, 0, first);
  track_text(first, tr.text);
  tr.last_block = 0;
}

// The thread starts with every signal blocked: signals are for the main thread.
void begin_writer(run_track& tr) {
  track_writer* w = nullptr;
  try {
    w = new track_writer;
    w->file = &tr;
    w->text.reserve(tr.text.capacity() + 64 * (size_t)cap);  // room for longer leads
  } catch (const std::exception&) {
    delete w;
    return;  // the blocks are then written as they come
  }
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  try {
    w->thread = std::thread(write_blocks, w);
    tr.writer = w;
  } catch (const std::exception&) {
    delete w;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void track_pass(run_track& tr, const state& st, long pass) {
  tr.last_block = pass;
  if (!tr.open()) return;
  track_writer* w = tr.writer;
  if (w == nullptr) {
    static track_state ts;
    copy_state(tr, st, pass, ts);
    track_text(ts, tr.text);
    grow(tr, tr.text.data(), tr.text.size());
    return;
  }
  std::unique_lock<std::mutex> lock(w->mu);
  // The slot to fill is free once the block two before is written.
  w->cv.wait(lock, [w] { return w->asked - w->done < 2; });
  track_state& ts = w->slot[w->asked % 2];
  lock.unlock();
  copy_state(tr, st, pass, ts);
  lock.lock();
  ++w->asked;
  w->cv.notify_all();
}

void end_track(run_track& tr) {
  track_writer* w = tr.writer;
  if (w == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(w->mu);
    w->ending = true;
  }
  w->cv.notify_all();
  w->thread.join();
  delete w;
  tr.writer = nullptr;
}

}  // namespace study
