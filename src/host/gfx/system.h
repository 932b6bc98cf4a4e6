#pragma once
#include "host/gfx/device.h"
#include "host/gfx/profiles.h"
#include "host/gfx/types.h"
#include "host/gfx/unknown.h"

namespace host::gfx {

// The system object: one adapter, described by the chosen profile. Its checks answer
// exactly D3D_OK or an error (the test hook can make one format answer another
// success).
class System final : public Unknown {
public:
  uint32_t GetAdapterCount() const { return 1; }
  Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* out) const;
  uint32_t GetAdapterModeCount(uint32_t adapter, Format format) const;
  Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t mode, DisplayMode* out) const;
  Result GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) const;
  Result CheckDeviceType(uint32_t adapter, DeviceType type, Format displayFormat,
                         Format backBufferFormat, int32_t windowed) const;
  Result CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat,
                           uint32_t usage, ResourceType resourceType, Format format) const;
  Result CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat,
                                Format renderTargetFormat, Format depthStencilFormat) const;
  Result CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format format,
                                    int32_t windowed, MultiSampleType multiSample,
                                    uint32_t* qualityLevels) const;
  Result CheckDeviceFormatConversion(uint32_t adapter, DeviceType type, Format source,
                                     Format target) const;
  // Mixed (0x80) or software (0x20) vertex processing; the device belongs to the
  // calling thread.
  Result CreateDevice(uint32_t adapter, DeviceType type, void* window, uint32_t flags,
                      const PresentParameters* params, Device** out);

  const AdapterProfile& profile() const { return profile_; }

private:
  friend System* create();
  explicit System(const AdapterProfile& profile) : profile_(profile) {}
  bool valid(uint32_t adapter, DeviceType type) const;

  const AdapterProfile& profile_;
};

// Stands for the call that makes the system object: a new object over the chosen
// profile (one reference), or null under the "no system" test hook.
System* create();

}  // namespace host::gfx
