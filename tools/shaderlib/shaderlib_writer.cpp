/*
 * Collects shader texts from one folder, lays them out as a single run of bytes and compresses it.
 * folderSources reads shader files directly and passes each names file to addNamed, which appends
 * to the same list. packLibrary calls libraryData for the layout and then packs the result.
 * Failure is an empty result, and folderSources also explains it in error.
 */
#include "tools/shaderlib/shaderlib_writer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/endian.h"
#include "platform/flzd.h"

namespace shaderlib {

namespace {

namespace fs = std::filesystem;

std::string lowerExtension(const fs::path& path) {
  std::string e = path.extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return e;
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The named sources of one names file; false (with `error`) at the first bad line.
bool addNamed(const std::string& list, const fs::path& folder, std::vector<Source>& out, std::string& error) {
  std::istringstream lines(list);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // Without a '#', find gives npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string name, file;
    if (!(words >> name)) continue;
    // The colon must touch the name, as "NAME :" would split into two words. A '/' is refused, so
    // FILE is looked up directly in the folder.
    if (name.back() != ':' || !(words >> file) || file.find('/') != std::string::npos) {
      error = "line " + std::to_string(number) + ": expected \"NAME: FILE [MACRO...]\"";
      return false;
    }
    name.pop_back();
    fs::path path = folder / file;
    std::error_code missing;
    if (!fs::is_regular_file(path, missing)) {
      error = "line " + std::to_string(number) + ": no file " + file;
      return false;
    }
    std::string text;
    for (std::string macro; words >> macro;) {
      size_t equals = macro.find('=');
      // The split is at the first '=': "GLOW N=2" becomes "#define GLOW 1" and "#define N 2", each
      // on its own line ahead of the file's text.
      text += "#define " + macro.substr(0, equals) + " " + (equals == std::string::npos ? "1" : macro.substr(equals + 1)) + "\n";
    }
    out.emplace_back(name, text + fileText(path));
  }
  return true;
}

}  // namespace

std::vector<Source> folderSources(const std::string& folder, std::string& error) {
  std::vector<Source> sources;
  std::error_code failed;
  for (const auto& entry : fs::directory_iterator(folder, failed)) {
    if (!entry.is_regular_file()) continue;
    std::string e = lowerExtension(entry.path());
    if (e == ".vsh" || e == ".psh" || e == ".fx") {
      sources.emplace_back(entry.path().filename().string(), fileText(entry.path()));
    } else if (e == ".names" && !addNamed(fileText(entry.path()), folder, sources, error)) {
      error = entry.path().filename().string() + " " + error;
      return {};
    }
  }
  // When the folder cannot be opened the iterator starts at its end, so the loop is skipped and
  // the failure is noticed only here.
  if (failed) {
    error = "cannot read " + folder;
    return {};
  }
  // Directory order is unspecified; sorting makes the library's order repeatable. Pairs with equal
  // names are ordered by text, and both stay.
  std::sort(sources.begin(), sources.end());
  return sources;
}

std::vector<uint8_t> libraryData(const std::vector<Source>& sources) {
  std::vector<uint8_t> data{'I', 'S', 'H', 'D'};
  for (const auto& [name, text] : sources) {
    data.insert(data.end(), name.begin(), name.end());
    data.push_back(0);
    uint8_t length[4];
    // The length counts the text alone. Name "a.fx" with text "xy" takes 4 + 1 + 4 + 2 = 11 bytes.
    WriteU32LE(length, static_cast<uint32_t>(text.size()));
    data.insert(data.end(), length, length + 4);
    data.insert(data.end(), text.begin(), text.end());
  }
  return data;
}

std::vector<uint8_t> packLibrary(const std::vector<Source>& sources) {
  std::vector<uint8_t> data = libraryData(sources);
  // LZW never grows text by more than a code per byte.
  std::vector<uint8_t> packed(data.size() * 2 + 64);
  int size = LZW_pack(data.data(), int(data.size()), packed.data(), int(packed.size()), 12);
  if (size < 0) return {};
  packed.resize(size_t(size));
  return packed;
}

}  // namespace shaderlib
