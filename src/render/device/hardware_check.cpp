/*
 * Collects what the machine lacks as bits, so that several shortfalls can be reported at once.
 * Clock and memory come first because they need no graphics; capabilities and driver build are
 * then asked of adapter 0. A query that fails sets no bit, so an unknown value counts as met.
 */
#include "host/gfx/system.h"
#include "host/os/memory.h"
#include "render/device/c3dlow_local.h"
#include "render/device/cpu_info.h"

// Whether the machine meets the game's minimum, from the system object alone.
namespace {

struct DriverRow {
  uint32_t vendorId;
  uint32_t minimumBuild;
};
constexpr DriverRow kMinimumDrivers[] = {
    {0x1002, 6587}, {0x10DE, 8198}, {0x8086, 4363}, {0x1106, 113}, {0x1039, 3570},
};

constexpr uint64_t kMinimumMemory = 200ull << 20;
constexpr int32_t kMinimumClockMHz = 1000;
constexpr uint32_t kMinimumTextureSize = 1024;

bool capsTooLow(const gfx::Caps& caps) {
  constexpr uint32_t kAddressing = gfx::D3DPTADDRESSCAPS_WRAP | gfx::D3DPTADDRESSCAPS_CLAMP |
                                   gfx::D3DPTADDRESSCAPS_INDEPENDENTUV;
  // Square-only textures are a restriction, so that bit must be absent, while the others are
  // abilities that must be present.
  return (caps.TextureCaps & gfx::D3DPTEXTURECAPS_SQUAREONLY) ||
         (caps.TextureAddressCaps & kAddressing) != kAddressing ||
         caps.MaxTextureWidth < kMinimumTextureSize || caps.MaxTextureHeight < kMinimumTextureSize ||
         caps.MaxSimultaneousTextures < 2 || !(caps.TextureOpCaps & gfx::D3DTEXOPCAPS_DOTPRODUCT3);
}

}  // namespace

// Compares the lowest 16 bits of the version with the vendor's row: 0x10DE with build 8197 is too
// old, 8198 is not. A vendor without a row is never too old.
bool C3DLow::DriverTooOld(uint32_t vendorId, uint64_t driverVersion) {
  uint32_t build = uint32_t(driverVersion & 0xFFFF);
  for (const DriverRow& row : kMinimumDrivers) {
    if (row.vendorId == vendorId) return build < row.minimumBuild;
  }
  return false;
}

uint32_t C3DLow::CheckHardwareRequirements() {
  uint32_t bits = 0;
  gfx::System* system = local_->direct3DCheck;
  if (!system) bits |= kNoDirect3D9;
  int32_t clock = CpuInfo().clockMHz();
  // A clock of -1 means it could not be measured.
  if (clock != -1 && clock < kMinimumClockMHz) bits |= kSlowProcessor;
  // A total of 0 is a failed query: the memory is unknown, not small.
  const uint64_t reported = host::os::physicalMemory().total;
  if (reported && (reported & ~uint64_t(0xFFFFF)) < kMinimumMemory) bits |= kLittleMemory;
  if (!system) return bits;
  gfx::Caps caps;
  if (gfx::succeeded(system->GetDeviceCaps(0, gfx::D3DDEVTYPE_HAL, &caps)) && capsTooLow(caps)) {
    bits |= kLowCapabilities;
  }
  gfx::AdapterIdentifier id;
  if (gfx::succeeded(system->GetAdapterIdentifier(0, 0, &id)) &&
      DriverTooOld(id.VendorId, id.DriverVersion)) {
    bits |= kOldDriver;
  }
  return bits;
}
