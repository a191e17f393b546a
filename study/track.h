// The track (ORVANT_TRACK): every body's state as CSV at pass 0, every few passes and at the
// last pass, one row per body in slot order, each number in the shortest digits that read back
// as the very double, so that a block is the state to the last bit. Each body keeps the number
// of its record in the loaded file through the merges that move it to another slot.
#pragma once

#include <string>

#include "bodies/state.h"
#include "bodies/table.h"
#include "study/grown.h"

namespace study {

using namespace bodies;

// The state of a tracked pass as its block is made from it: the pass, the elapsed time, and
// each slot's body and stored values.
struct track_state {
  long pass = 0;
  double s = 0;
  int r = -1;
  int body[cap];
  double v[8][cap];  // x y z vx vy vz m ro, the block's order
};

struct track_writer;  // the thread that makes and writes the blocks after pass 0's

struct run_track : grown_file {
  run_track() : grown_file("track", "block") {}
  long every = 0;        // ORVANT_TRACK_EVERY, 0 for the default spacing
  long last_block = -1;  // the pass of the last block asked for
  int body[cap];         // each slot's body: its record's number in the loaded file
  std::string text;      // pass 0's block
  track_writer* writer = nullptr;
};

extern const char* const track_header;

// The spacing for a run of about `passes` passes (negative: until ended) of r + 1 bodies, as
// used when ORVANT_TRACK_EVERY is unset: about 1000 blocks, at most 50,000 rows in all; every
// 100 passes for a run with no end of its own.
long track_spacing(ld passes, int r);

// The bodies numbered by their slots, as loaded.
void number_bodies(run_track& tr, const state& st);

// A merge as the step tells it: the body of the old last slot (st.r + 1) now in slot `removed`;
// the merged body in slot `kept` keeps its number.
void track_merged(run_track& tr, const state& st, int removed);

// The text of a block: a row per body, slots 0..r, into `text`.
void track_text(const track_state& ts, std::string& text);

// Pass 0's block into tr.text.
void start_track(run_track& tr, const state& st);
// Once pass 0's block is written: the thread that makes and writes the blocks to come, so that
// the passes go on meanwhile (where no thread can be had, the caller writes them itself).
void begin_writer(run_track& tr);
// The block of pass `pass`: the state copied and handed to the thread, which writes the blocks
// in order; the caller waits only while the thread is two blocks behind. A block lost on the
// way is said here or at the end.
void track_pass(run_track& tr, const state& st, long pass);
// Every block asked for written, and the thread ended; a block lost is said.
void end_track(run_track& tr);

}  // namespace study
