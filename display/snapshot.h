// The PNG writer (snapshot.cpp), for the picture that ORVANT_SNAPSHOT asks for.
#pragma once

#include "display/adapter.h"

namespace display {


// Writes the screen as a 640 x 480 palette PNG; false (with errno-style text in why) on failure.
bool write_png(const char* path, const screen_buffer& screen, char* why, int whylen);

}  // namespace display
