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

struct run_track : grown_file {
  run_track() : grown_file("track", "block") {}
  long every = 0;        // ORVANT_TRACK_EVERY, 0 for the default spacing
  long last_block = -1;  // the pass of the last block written
  int body[cap];         // each slot's body: its record's number in the loaded file
  std::string text;      // the block being written, its room kept from one block to the next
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

// The block of pass `pass` into tr.text: a row per body, slots 0..r.
void track_block(run_track& tr, const state& st, long pass);

}  // namespace study
