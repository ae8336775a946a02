// A fresh folder for one test, removed with everything in it when the object goes.
#ifndef VORN_TESTS_TEMP_FOLDER_H
#define VORN_TESTS_TEMP_FOLDER_H

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

struct TempFolder {
  std::string path;  // empty when the folder could not be made

  // A folder in the system's temporary folder whose name starts with prefix.
  explicit TempFolder(const std::string& prefix) {
    std::string pattern = std::string(P_tmpdir) + "/" + prefix + "XXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr) path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string file(const std::string& name) const { return path + "/" + name; }
  // The names of what the folder holds (links and folders too, not what is inside those).
  std::set<std::string> names() const {
    std::set<std::string> found;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(path, ignored))
      found.insert(e.path().filename());
    return found;
  }
};

#endif  // VORN_TESTS_TEMP_FOLDER_H
