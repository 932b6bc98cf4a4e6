// RLScan and RLWScan over outside text with the formats the engine reads it with:
// pack node texts ("%31s %255s"), numbers of script sources ("%d", "%f") and of
// script strings (u"%d", u"%f").
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  char word[32];
  char fileName[256];
  RLScan(text.c_str(), "%31s %255s", word, fileName);
  RLScanInt(text.c_str());
  RLScanFloat(text.c_str());

  std::u16string wide;
  for (size_t i = 0; i + 1 < size; i += 2) wide += char16_t(data[i] | data[i + 1] << 8);
  int number = 0;
  float real = 0.0f;
  RLWScan(wide.c_str(), u"%d", &number);
  RLWScan(wide.c_str(), u"%f", &real);
  return 0;
}
