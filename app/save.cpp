/*
 * Turns the outcome of saving the end state into console lines and a 0 or 1 for the driver. The
 * driver gives the calls from save_talk() to putdat, then hands putdat's result to say_saved,
 * which finishes the line those calls began.
 */
#include "app/save.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "io/say.h"

namespace app {

using namespace bodies;
using namespace io;

namespace {

void say_note(const std::string& text) { warn(text); }

void say_saving() { std::printf("\n Saving..."); }

// Why the save failed, in the short form that needs no memory: the failed save's first line,
// the name as standard output shows it.
void say_briefly(const char* name, const save_result& got) {
  // Only not_written comes after the file was opened, so its "failed" completes the " Saving..."
  // already printed; no_text has to print those words itself.
  switch (got.got) {
    case save_result::stage::saved:
      break;
    case save_result::stage::no_text:
      std::fputs("\n Saving...failed\n unable to save file ", stdout);
      put_on_stdout(name);
      std::printf(": %s; nothing was saved\n", std::strerror(got.why.err));
      break;
    case save_result::stage::not_opened:
      std::fputs("\n wd=NULL\n unable to open file ", stdout);
      put_on_stdout(name);
      std::fputs("\n", stdout);
      break;
    case save_result::stage::not_written:
      std::printf("failed\n");
      break;
  }
}

}  // namespace

save_calls save_talk() { return {.note = say_note, .opened = say_saving}; }

int say_saved(const char* name, const save_result& got) {
  if (got.got == save_result::stage::saved) {
    std::printf("done\n");
    return 0;
  }
  if (got.why.out.empty()) {
    say_briefly(name, got);
  } else if (got.got == save_result::stage::no_text) {
    say(got.why);
  } else {
    // Saying the full text can itself run out of memory; the short form then still tells which
    // stage failed.
    try {
      say(got.why);
    } catch (const std::bad_alloc&) {
      say_briefly(name, got);
    }
  }
  if (got.kept == save_result::rescue::lost)
    warn("the end state could not be rescued to a file either");
  else if (got.kept == save_result::rescue::made)
    warn("the end state is rescued, in exact digits, to " + shownname(got.rescue_file.c_str()));
  return 1;
}

}  // namespace app
