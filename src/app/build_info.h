#pragma once

// The build identity, fixed when the program is built.
namespace build {

constexpr const char* kProductName = "Corvane";
// Compared with the scripts' acceptBuild.
constexpr int kBuildNumber = 1183;
// The data release this program needs.
constexpr const char* kDistributionVersion = "v0.5.2";
const char* date();
const char* time();

}  // namespace build
