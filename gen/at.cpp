// orvant-gen at: the state of a tracked pass, from the run's start and its track.

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bodies/passes.h"
#include "bodies/table.h"
#include "gen/state.h"
#include "gen/tools.h"
#include "io/say.h"

namespace gen {

using namespace bodies;
using namespace io;

namespace {

state start;  // kept off the stack

const char* const track_head = "pass,days,slot,body,x,y,z,vx,vy,vz,m,ro";

// A row of the track: its pass and slot, and the eight stored values in the state file's
// order (x y z m ro vx vy vz).
struct track_row {
  long pass = 0;
  long slot = 0;
  double v[8];
};

// One line of the track read into `row`; false for a line that is not a row.
bool read_row(const std::string& line, track_row& row) {
  const char* p = line.c_str();
  char* end = nullptr;
  double f[12];
  for (int k = 0; k < 12; ++k) {
    errno = 0;
    if (k == 0 || k == 2 || k == 3)
      f[k] = (double)std::strtol(p, &end, 10);
    else
      f[k] = std::strtod(p, &end);
    if (end == p || (errno == ERANGE && k < 4) || *end != (k == 11 ? '\0' : ',')) return false;
    p = end + 1;
  }
  row.pass = (long)f[0];
  row.slot = (long)f[2];
  // The track's order x y z vx vy vz m ro; the state file's x y z m ro vx vy vz.
  const int from[8] = {4, 5, 6, 10, 11, 7, 8, 9};
  for (int k = 0; k < 8; ++k) row.v[k] = f[from[k]];
  return row.pass >= 0 && row.slot >= 0;
}

failure refused(const std::string& message) {
  failure f;
  f.message = "at: " + message;
  return f;
}

bool same_bits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

const char* const fields[8] = {"x", "y", "z", "m", "ro", "vx", "vy", "vz"};

// The blocks of the track as read: each pass tracked, in order, and the rows of the two blocks
// wanted (pass 0 and PASS).
struct track_read {
  std::vector<long> passes;
  std::vector<track_row> first, wanted;
  bool torn = false;  // the last block was cut short and is left out
};

// Reads the track `name` for the blocks of pass 0 and `pass`. A failure with the reason: one
// with `refused` set for a file that is not a track.
verdict read_track(const char* name, long pass, track_read& tr) {
  FILE* f = std::fopen(name, "r");
  const std::string shown = shownname(name);
  if (f == nullptr) return {system_failure(errno, "cannot open " + shown)};
  std::string text;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) return {system_failure(EIO, "cannot read " + shown)};
  size_t at = text.find('\n');
  if (at == std::string::npos || text.compare(0, at, track_head) != 0)
    return {refused(shown + " is not a track: its first line is not \"" +
                    std::string(track_head) + "\""),
            true};
  ++at;
  long line_no = 1, last_slot = -1;
  std::vector<track_row>* into = nullptr;
  while (at < text.size()) {
    size_t eol = text.find('\n', at);
    const bool whole = eol != std::string::npos;
    const std::string line = text.substr(at, whole ? eol - at : std::string::npos);
    at = whole ? eol + 1 : text.size();
    ++line_no;
    track_row row;
    const bool read = read_row(line, row);
    const bool new_block = read && (tr.passes.empty() || row.pass != tr.passes.back());
    const bool in_order = read && (new_block ? row.slot == 0 && (tr.passes.empty() ||
                                                               row.pass > tr.passes.back())
                                             : row.slot == last_slot + 1 && row.slot < cap);
    if (!whole || !in_order) {
      // A last line cut short is the run's last block, torn as the run was killed.
      // It belongs to the block before it unless it begins a pass of its own.
      if (at >= text.size() && !tr.passes.empty()) {
        const std::string lead = std::to_string(tr.passes.back()) + ",";
        const bool own = read ? !new_block
                              : line.compare(0, lead.size(), lead) == 0 ||
                                    lead.compare(0, line.size(), line) == 0;
        if (own) {
          if (into != nullptr) into->clear();
          tr.passes.pop_back();
        }
        tr.torn = true;
        break;
      }
      char where[64];
      std::snprintf(where, sizeof where, ": line %ld is not a row in order", line_no);
      return {refused(shown + " is not a track" + where), true};
    }
    if (new_block) {
      tr.passes.push_back(row.pass);
      into = row.pass == 0 ? &tr.first : row.pass == pass ? &tr.wanted : nullptr;
    }
    last_slot = row.slot;
    if (into != nullptr) into->push_back(row);
  }
  return {};
}

// "the nearest tracked passes are A and B", or the one there is.
std::string nearest(const std::vector<long>& passes, long pass) {
  long below = -1, above = -1;
  for (long p : passes) {
    if (p < pass) below = p;
    if (p > pass && above < 0) above = p;
  }
  char text[120];
  if (below >= 0 && above >= 0)
    std::snprintf(text, sizeof text, "the nearest tracked passes are %ld and %ld", below, above);
  else if (below >= 0 || above >= 0)
    std::snprintf(text, sizeof text, "the nearest tracked pass is %ld", below >= 0 ? below : above);
  else
    std::snprintf(text, sizeof text, "it tracks no whole block");
  return text;
}

}  // namespace

verdict at(const at_options& o, state& st) {
  if (failure why = load(o.start, start)) return {why};
  track_read tr;
  if (verdict v = read_track(o.track, o.pass, tr); v.why) return v;
  const std::string shown = shownname(o.track);
  char pass[32];
  std::snprintf(pass, sizeof pass, "%ld", o.pass);
  if (tr.first.empty() || tr.passes.empty() || tr.passes[0] != 0)
    return {refused(shown + " has no block of pass 0"), true};
  // The track must be of START's bodies: its pass-0 block the loaded bodies bit for bit.
  const auto stored = start.stored();
  bool same = (int)tr.first.size() == start.n();
  for (size_t a = 0; same && a < tr.first.size(); ++a)
    for (int k = 0; k < 8; ++k)
      if (!same_bits(tr.first[a].v[k], stored[k][a])) {
        same = false;
        break;
      }
  if (!same)
    return {refused(shown + " is not the track of " + shown_input(o.start) +
                    ": its pass-0 block is not that file's bodies"),
            true};
  if (tr.wanted.empty() && !(o.pass == 0)) {
    const bool cut = tr.torn && o.pass > (tr.passes.empty() ? -1 : tr.passes.back());
    return {refused(std::string("pass ") + pass + (cut ? " is in the torn last block of "
                                                       : " is not tracked in ") +
                    shown + ": " + nearest(tr.passes, o.pass)),
            true};
  }
  const std::vector<track_row>& rows = o.pass == 0 ? tr.first : tr.wanted;
  st = start;
  st.r = (int)rows.size() - 1;
  const auto cols = st.stored();
  for (size_t a = 0; a < rows.size(); ++a) {
    for (int k = 0; k < 8; ++k) cols[k][a] = rows[a].v[k];
    st.ra[a] = radius(st.m[a], st.ro[a]);
  }
  // The elapsed time of that pass as the driver counts it: the step added once a pass.
  st.s = st.h > 0 ? clock_after(o.pass, 0, st.h) : 0;
  return {};
}

}  // namespace gen
