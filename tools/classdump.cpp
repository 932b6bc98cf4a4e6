// Prints a class file's chunks, each class's pool, members and header, and its code
// listing in the form of the ".bc" files (with source lines when the class's line
// map lies beside the file).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/flzd.h"
#include "script/byte_io.h"
#include "script/class_file.h"
#include "script/class_output.h"
#include "script/class_source.h"
#include "script/line_map.h"

using namespace script;

namespace {

// Walks the raw image by its headers alone, a four-byte tag and a size ahead of the body. Reading
// the body serves to step over it, and the loop ends at the first read that fails, so a truncated
// last chunk is not listed.
void printChunks(const std::vector<uint8_t>& image) {
  ByteReader r(image.data(), image.size());
  uint32_t tag, size;
  const uint8_t* body;
  while (r.u32(tag) && r.u32(size) && r.bytes(size, body)) {
    // The tag's lowest byte is its first character: 0x44434241 prints as ABCD. The fifth element
    // ends the string.
    char name[5] = {char(tag), char(tag >> 8), char(tag >> 16), char(tag >> 24), 0};
    std::printf("chunk %s %u\n", name, size);
  }
}

void printPool(const ConstantPool& pool) {
  static const char* kinds[] = {"text", "int", "float", "resource", "class", "member", "?", "nametype"};
  for (uint32_t i = 0; i < pool.size(); ++i) {
    const PoolEntry& e = *pool.entry(i);
    // A kind past the table's eight names prints as "?" instead of indexing beyond it.
    std::printf("  #%u %s", i, e.kind < 8 ? kinds[e.kind] : "?");
    // Text is quoted, an eight-byte payload shows both of its words, and anything else shows the
    // first word as a signed number, whatever its kind.
    if (e.kind == kPoolText) std::printf(" \"%s\"\n", e.text.c_str());
    else if (e.payloadSize() == 8) std::printf(" %d %d\n", int32_t(e.a), int32_t(e.b));
    else std::printf(" %d\n", int32_t(e.a));
  }
}

void printFields(const CCD& c, const char* title, const std::vector<FieldRecord>& list) {
  for (const FieldRecord& f : list) std::printf("  %s %s %s flags 0x%04X\n", title, c.text(f.name), c.text(f.type), f.flags);
}

void printMethods(const CCD& c, const char* title, const std::vector<MethodRecord>& list) {
  // The code block is printed as signed, so an all-ones value shows as -1.
  for (const MethodRecord& m : list)
    std::printf("  %s %s%s flags 0x%04X block %d locals %u\n", title, c.text(m.name), c.text(m.descriptor), m.flags,
                int32_t(m.codeBlock), m.localCount);
}

// Both separators count, whichever comes last. "a/b.class" gives "a", a bare name gives ".", and
// "/b.class" gives an empty string, which still works once main appends "/".
std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: classdump FILE.class\n");
    return 2;
  }
  InitLZW();
  std::vector<uint8_t> image;
  if (!loadFile(argv[1], image)) {
    std::fprintf(stderr, "classdump: cannot read %s\n", argv[1]);
    return 1;
  }
  // Comes before the classes are decoded, so an image that readClassImage refuses still shows its
  // chunks before the tool ends with status 1.
  printChunks(image);
  std::vector<std::unique_ptr<CCD>> classes;
  if (!readClassImage(image.data(), image.size(), classes)) return 1;
  for (auto& c : classes) {
    // kNone marks a class without a superclass and must not be looked up in the pool.
    const char* super = c->superClass == kNone ? "-" : c->pool.className(c->superClass);
    std::printf("\nclass %s kind %u super %s static-init %d\n", c->name.c_str(), c->kind, super, int32_t(c->staticInit));
    for (uint32_t i : c->interfaces) std::printf("  implements %s\n", c->pool.className(i));
    printPool(c->pool);
    printFields(*c, "static field", c->staticFields);
    printFields(*c, "field", c->instanceFields);
    printMethods(*c, "static method", c->staticMethods);
    printMethods(*c, "method", c->instanceMethods);
    std::vector<uint8_t> map;
    // The map is named after the class, not after the input file, so several classes in one image
    // can each have their own. It has to be read into the class before the listing is written;
    // without a map the listing is still printed.
    if (loadFile(folderOf(argv[1]) + "/" + simpleName(c->name) + ".map", map)) readLineMap(map.data(), map.size(), *c);
    std::printf("\n%s", writeCodeListing(*c).c_str());
  }
  return 0;
}
