#include "study/track.h"

#include <charconv>
#include <cmath>
#include <cstdio>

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

}  // namespace

void track_block(run_track& tr, const state& st, long pass) {
  char lead[64];
  const int lead_n = std::snprintf(lead, sizeof lead, "%ld,%.17Lg,", pass,
                                   (ld)st.s / (ld)seconds_per_day);
  // A row: the lead, two whole numbers of at most 11 characters each and ten numbers of at
  // most 24 characters each, with their separators.
  const size_t row_room = (size_t)lead_n + 2 * 12 + 10 * 25;
  tr.text.resize(row_room * (size_t)(st.r + 1));
  char* at = tr.text.data();
  for (int a = 0; a <= st.r; ++a) {
    for (int k = 0; k < lead_n; ++k) *at++ = lead[k];
    at = std::to_chars(at, at + 12, a).ptr;
    *at++ = ',';
    at = std::to_chars(at, at + 12, tr.body[a]).ptr;
    *at++ = ',';
    at = put(at, st.x[a], ',');
    at = put(at, st.y[a], ',');
    at = put(at, st.z[a], ',');
    at = put(at, st.vx[a], ',');
    at = put(at, st.vy[a], ',');
    at = put(at, st.vz[a], ',');
    at = put(at, st.m[a], ',');
    at = put(at, st.ro[a], '\n');
  }
  tr.text.resize((size_t)(at - tr.text.data()));
  tr.last_block = pass;
}

}  // namespace study
