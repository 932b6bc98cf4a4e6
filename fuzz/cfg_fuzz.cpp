// .cfg keyword files as the kinds read them: every line through a keyword table whose
// handlers scan their arguments with the engine's scanner, as the car and part tables do.
#include "fuzz/fuzz_support.h"
#include "game/cfg_reader.h"
#include "platform/scan.h"

namespace {

struct Values {
  float numbers[4];
  int count;
  char name[64];
};

void readNumbers(char* line, void* object) {
  auto* v = static_cast<Values*>(object);
  RLScan(CfgArguments(line), "%f %f %f %f", &v->numbers[0], &v->numbers[1], &v->numbers[2], &v->numbers[3]);
}

void readName(char* line, void* object) {
  auto* v = static_cast<Values*>(object);
  RLScan(CfgArguments(line), "%d %63s", &v->count, v->name);
}

const CfgKeyword kTable[] = {{"friction", readNumbers}, {"mass", readNumbers}, {"name", readName},
                             {"eof", nullptr}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  Values values{};
  ReadCfgBuffer(reinterpret_cast<const char*>(data), static_cast<int32_t>(size), kTable, &values);
  return 0;
}
