// Whole files as strings, for the tests that compare bytes.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The bytes of a file that must be there.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << p;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
  ASSERT_TRUE(out.good()) << "cannot write " << p;
}

// A fresh directory `dir` for each test, removed with all it holds after it.
class scratch : public testing::Test {
 protected:
  explicit scratch(const char* name) : name(name) {}

  void SetUp() override {
    std::string t =
        (std::filesystem::temp_directory_path() / ("orvant-" + name + "-XXXXXX")).string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir = t;
  }

  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::filesystem::path dir;

 private:
  std::string name;
};
