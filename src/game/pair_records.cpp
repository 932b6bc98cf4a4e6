/*
 * Reads a value and a record handle from the text of a pair event. The handle's digits are
 * converted by hand, so that the "0x" is optional.
 */
#include "game/pair_records.h"

#include <cctype>
#include <cstring>

#include "platform/scan.h"

// The engine's scanner wants "0x", the engine's formatter does not write it.
bool scanPairValue(const char* text, float* value, uint32_t* handle) {
  const char* comma = text ? std::strchr(text, ',') : nullptr;
  // The value is written here, so it may have changed even when the handle then makes the call
  // fail.
  if (!comma || RLScan(text, "%f", value) != 1) return false;
  const char* digits = comma + 1;
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits += 2;
  uint32_t h = 0;
  int count = 0;
  for (; std::isxdigit(static_cast<unsigned char>(digits[count])); ++count) {
    // Eight digits fill the 32 bits. A ninth, even after leading zeros, fails before *handle is
    // written.
    if (count == 8) return false;
    // "2F" gives 2, then 2 << 4 | 15 = 47; setting bit 0x20 turns 'F' into 'f'.
    h = h << 4 | uint32_t(std::isdigit(static_cast<unsigned char>(digits[count])) ? digits[count] - '0'
                                                                                    : (digits[count] | 0x20) - 'a' + 10);
  }
  *handle = h;
  return count > 0;
}
