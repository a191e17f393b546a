#include "io/env.h"

#include <cstring>

#include "io/say.h"

namespace io {

long whole_number(const char* v, long most) {
  long n = 0;
  for (const char* c = v; *c; ++c) {
    if (*c < '0' || *c > '9') return -1;
    n = n * 10 + (*c - '0');
    if (n > most) n = most;
  }
  return n > 0 ? n : -1;
}

bool zero_or_one(const char* v, bool& flag) {
  if (std::strcmp(v, "0") != 0 && std::strcmp(v, "1") != 0) return false;
  flag = v[0] == '1';
  return true;
}

failure bad_setting(const char* name, const char* takes, const char* value) {
  failure f;
  f.field = name;
  f.message = std::string(name) + " must be " + takes + ", not \"" + shownname(value) + "\"";
  return f;
}

}  // namespace io
