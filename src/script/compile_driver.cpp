#include <algorithm>
#include <cstring>

#include "platform/file.h"
#include "platform/messages.h"
#include "script/byte_io.h"
#include "script/class_file.h"
#include "script/class_source.h"
#include "script/compiler/class_compiler.h"
#include "script/java_machine.h"

namespace script {

namespace {

// A usable class file begins with the version chunk: "TUFA", 4, 83230.
bool startsWithVersion(const std::vector<uint8_t>& image) {
  if (image.size() < 13) return false;
  return ByteReader::load32(&image[0]) == chunkTag("TUFA") && ByteReader::load32(&image[4]) == 4 &&
         ByteReader::load32(&image[8]) == kClassFileVersion;
}

// The sources being compiled, outermost first. A compile can start another one (a
// class it needs is not loaded yet); one that would compile a source of this list
// again never ends, so it is refused.
std::vector<std::string>& compilingSources() {
  static std::vector<std::string> sources;
  return sources;
}

// Keeps the compile position and output folder of an enclosing compile across a
// nested one, and the source in the list while it is compiled.
class CompileScope {
public:
  CompileScope(JavaMachine& vm, const std::string& source)
      : vm_(vm), file_(vm.compileFile), line_(vm.compileLine), folder_(vm.compileFolder) {
    compilingSources().push_back(source);
  }
  ~CompileScope() {
    compilingSources().pop_back();
    vm_.compileFile = file_;
    vm_.compileLine = line_;
    vm_.compileFolder = folder_;
  }

private:
  JavaMachine& vm_;
  std::string file_;
  int32_t line_;
  std::string folder_;
};

std::string inFolder(const std::string& folder, const std::string& file) {
  return folder.empty() ? file : folder + "/" + file;
}

}  // namespace

std::vector<uint8_t> JavaMachine::compileSource(const std::string& folder, const std::string& name) {
  const std::string source = inFolder(folder, name + ".java");
  const std::string target = inFolder(folder, name + ".class");
  std::vector<uint8_t> image;
  int64_t sourceTime = 0, targetTime = 0;
  bool haveSource = fileTime(source, sourceTime);
  bool stale = !fileTime(target, targetTime) || (haveSource && targetTime != sourceTime) ||
               !loadFile(target, image) || !startsWithVersion(image);
  if (!stale) return image;
  if (!haveSource)
    vmFatal({"JVM::compileSource: recompilation needed of \"", source, "\" but source not exists"});
  auto& sources = compilingSources();
  if (std::find(sources.begin(), sources.end(), source) != sources.end())
    vmFatal({"JVM::compileSource: recursive compilation of \"", source, "\"", compilePosition()});
  image.clear();
  deleteFile(target);
  if (!fileExists(source)) vmFatal({"JVM::compileSource: file not found: \"", source, "\""});
  CompileResult result;
  {
    CompileScope scope(*this, source);
    compileFile = source;
    compileLine = 0;
    compileFolder = folder;
    if (compileHook) result = compileHook(*this, source, folder);
    else result.image = compileSourceFile(*this, source, folder, result.line);
    compileLine = -1;
  }
  if (!fileExists(target))
    RLMessageF(-1, "JVM::compileSource: Syntax error in \"%s\" at line %d", source.c_str(), int(result.line));
  setFileTime(target, sourceTime);
  return std::move(result.image);
}

int JavaMachine::compileAll(const std::string& folder) {
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/') prefix += '/';
  // The listing is read whole first: the walk below opens listings of its own.
  struct Entry {
    std::string name;
    bool directory;
  };
  std::vector<Entry> entries;
  char name[kMaxPathLength + 1];
  int directory = 0;
  int listing = RLOpenDir((prefix + "*").c_str(), name, &directory);
  if (listing < 0) return 0;
  do {
    if (std::strcmp(name, ".") && std::strcmp(name, "..")) entries.push_back({name, directory != 0});
  } while (RLNextDirEntry(listing, name, &directory) == 0);
  RLCloseDir(listing);
  int count = 0;
  std::string here = prefix.empty() ? std::string(".") : prefix.substr(0, prefix.size() - 1);
  for (const Entry& e : entries) {
    if (e.directory) {
      count += compileAll(prefix + e.name);
      continue;
    }
    size_t dot = e.name.rfind('.');
    if (dot == std::string::npos || e.name.compare(dot, std::string::npos, ".java") != 0) continue;
    compileSource(here, e.name.substr(0, dot));
    ++count;
  }
  return count;
}

}  // namespace script
