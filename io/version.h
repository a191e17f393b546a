// The version both programs print, from the build (the project's version in CMake).
#pragma once

namespace io {

#ifndef ORVANT_VERSION
#define ORVANT_VERSION "unknown"
#endif
constexpr const char* version = ORVANT_VERSION;

}  // namespace io
