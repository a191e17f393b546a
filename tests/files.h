// Whole files and folders as strings, for the tests that compare bytes, and a fresh folder
// for each test.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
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

// A fresh folder orvant-NAME-XXXXXX in the temporary folder, removed with all it holds when
// this goes.
class tempdir {
 public:
  explicit tempdir(const std::string& name) {
    std::string t =
        (std::filesystem::temp_directory_path() / ("orvant-" + name + "-XXXXXX")).string();
    if (mkdtemp(t.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp " << t << ": " << std::strerror(errno);
      return;
    }
    dir = t;
  }
  ~tempdir() {
    if (dir.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  tempdir(const tempdir&) = delete;
  tempdir& operator=(const tempdir&) = delete;

  const std::filesystem::path& path() const { return dir; }
  std::filesystem::path operator/(const std::string& leaf) const { return dir / leaf; }

  // Writes `bytes` exactly into the file `leaf` and gives its full name.
  std::string put(const std::string& leaf, const std::string& bytes) const {
    spit(dir / leaf, bytes);
    return (dir / leaf).string();
  }

 private:
  std::filesystem::path dir;
};

// A fresh folder `dir` for each test, removed with all it holds after it.
class scratch : public testing::Test {
 protected:
  explicit scratch(const char* name) : name(name) {}

  void SetUp() override {
    made.emplace(name);
    ASSERT_FALSE(made->path().empty());
    dir = made->path();
  }

  void TearDown() override { made.reset(); }

  std::filesystem::path dir;

 private:
  std::string name;
  std::optional<tempdir> made;
};
