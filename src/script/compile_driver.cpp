#include <cstring>

#include "platform/messages.h"
#include "script/byte_io.h"
#include "script/class_file.h"
#include "script/class_source.h"
#include "script/java_machine.h"

namespace script {

namespace {

// A usable class file begins with the version chunk: "TUFA", 4, 83230.
bool startsWithVersion(const std::vector<uint8_t>& image) {
  if (image.size() < 13) return false;
  return ByteReader::load32(&image[0]) == chunkTag("TUFA") && ByteReader::load32(&image[4]) == 4 &&
         ByteReader::load32(&image[8]) == kClassFileVersion;
}

}  // namespace

std::vector<uint8_t> JavaMachine::compileSource(const std::string& folder, const std::string& name) {
  const std::string source = folder + "/" + name + ".java";
  const std::string target = folder + "/" + name + ".class";
  std::vector<uint8_t> image;
  int64_t sourceTime = 0, targetTime = 0;
  bool haveSource = fileTime(source, sourceTime);
  bool stale = !fileTime(target, targetTime) || (haveSource && targetTime != sourceTime) ||
               !loadFile(target, image) || !startsWithVersion(image);
  if (!stale) return image;
  if (!haveSource)
    vmFatal({"JVM::compileSource: recompilation needed of \"", source, "\" but source not exists"});
  image.clear();
  deleteFile(target);
  if (!fileExists(source)) vmFatal({"JVM::compileSource: file not found: \"", source, "\""});
  compileFile = source;
  compileLine = 0;
  compileFolder = folder;
  CompileResult result;
  if (compileHook) result = compileHook(*this, source, folder);
  compileLine = -1;
  if (!fileExists(target))
    RLMessageF(-1, "JVM::compileSource: Syntax error in \"%s\" at line %d", source.c_str(), int(result.line));
  setFileTime(target, sourceTime);
  return std::move(result.image);
}

}  // namespace script
