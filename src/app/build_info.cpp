/*
 * Gives the build date and time, preset by macros or else taken when this file is compiled.
 */
#include "app/build_info.h"

#ifndef CRVN_BUILD_DATE
#define CRVN_BUILD_DATE __DATE__
#endif
#ifndef CRVN_BUILD_TIME
#define CRVN_BUILD_TIME __TIME__
#endif

namespace build {

const char* date() { return CRVN_BUILD_DATE; }
const char* time() { return CRVN_BUILD_TIME; }

}  // namespace build

#undef CRVN_BUILD_DATE
#undef CRVN_BUILD_TIME
