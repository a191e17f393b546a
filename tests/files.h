// Whole files and folders as strings, for the tests that compare bytes, and a fresh folder
// for each test.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The names in the folder `d`, sorted.
inline std::vector<std::string> listing(const std::filesystem::path& d) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(d))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// `text` with its only occurrence of `from` replaced by `to`.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "\"" << from << "\" not in the text";
  if (at == std::string::npos) return text;
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << "\"" << from << "\" twice";
  return text.replace(at, from.size(), to);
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
