/*
 * Answers what can be asked before a device exists (identity, modes, caps, format support) from
 * one adapter profile, and creates the devices. Wherever a device type is passed, it is tested
 * together with the adapter number before the profile is consulted, so a wrong adapter gives
 * INVALIDCALL, while a combination the profile lacks gives NOTAVAILABLE. The object holds only a
 * reference to its profile and changes nothing in it, so a check gives the same answer until a
 * test hook is switched.
 */
#include "host/gfx/system.h"

#include <cstdio>

#include "host/gfx/format_table.h"
#include "host/gfx/test_hooks.h"

namespace host::gfx {

// The profile is picked here, once per object: changing the profile setting later affects only
// objects made afterwards.
System* create() {
  if (testHooks().noSystem) return nullptr;
  return new System(chosenProfile());
}

// With an adapter count of 1, only adapter 0 passes.
bool System::valid(uint32_t adapter, DeviceType type) const {
  return adapter < GetAdapterCount() && type == D3DDEVTYPE_HAL;
}

Result System::GetAdapterIdentifier(uint32_t adapter, uint32_t, AdapterIdentifier* out) const {
  if (adapter >= GetAdapterCount() || !out) return D3DERR_INVALIDCALL;
  *out = {};
  // snprintf cuts a text longer than the field at 511 characters and still terminates it.
  std::snprintf(out->Driver, sizeof out->Driver, "%s", profile_.driver);
  std::snprintf(out->Description, sizeof out->Description, "%s", profile_.description);
  out->DriverVersion = profile_.driverVersion;
  out->VendorId = profile_.vendorId;
  out->DeviceId = profile_.deviceId;
  return D3D_OK;
}

uint32_t System::GetAdapterModeCount(uint32_t adapter, Format format) const {
  // A count has no room for an error code, so an unknown adapter simply has no modes.
  return adapter < GetAdapterCount() ? profile_.modeCountOf(format) : 0;
}

Result System::EnumAdapterModes(uint32_t adapter, Format format, uint32_t mode,
                                DisplayMode* out) const {
  if (adapter >= GetAdapterCount() || !out) return D3DERR_INVALIDCALL;
  const DisplayMode* m = profile_.modeOf(format, mode);
  // Running past the last mode lands here: with 12 modes, index 12 is refused.
  if (!m) return D3DERR_INVALIDCALL;
  *out = *m;
  return D3D_OK;
}

Result System::GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) const {
  if (!valid(adapter, type) || !caps) return D3DERR_INVALIDCALL;
  *caps = profile_.caps;
  // The caps are a copy of the profile's, so the adapter number is set in the caller's record
  // only.
  caps->AdapterOrdinal = adapter;
  return D3D_OK;
}

Result System::CheckDeviceType(uint32_t adapter, DeviceType type, Format displayFormat,
                               Format backBufferFormat, int32_t) const {
  if (!valid(adapter, type)) return D3DERR_INVALIDCALL;
  if (!profile_.isDisplayFormat(displayFormat)) return D3DERR_NOTAVAILABLE;
  // Both formats must be equal, except that A8R8G8B8 may sit behind an X8R8G8B8 display if the
  // profile can render to it. Equality alone is not enough: X1R5G5B5 twice has already failed
  // above when it is no display format.
  bool same = backBufferFormat == displayFormat;
  bool alphaOnX8 = displayFormat == D3DFMT_X8R8G8B8 && backBufferFormat == D3DFMT_A8R8G8B8 &&
                   (profile_.support(D3DFMT_A8R8G8B8) & kRenderTarget);
  return same || alphaOnX8 ? D3D_OK : D3DERR_NOTAVAILABLE;
}

Result System::CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat,
                                 uint32_t usage, ResourceType resourceType, Format format) const {
  if (!valid(adapter, type)) return D3DERR_INVALIDCALL;
  if (!profile_.isDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
  Result r = profile_.checkFormat(usage, resourceType, format);
  // The hook replaces a success only, so a format the profile refuses stays refused.
  if (r == D3D_OK && format == testHooks().otherSuccessFormat) return D3DOK_NOAUTOGEN;
  return r;
}

Result System::CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat,
                                      Format renderTargetFormat, Format depthStencilFormat) const {
  if (!valid(adapter, type)) return D3DERR_INVALIDCALL;
  bool ok = profile_.isDisplayFormat(adapterFormat) &&
            (profile_.support(renderTargetFormat) & kRenderTarget) &&
            (profile_.support(depthStencilFormat) & (kDepthStencil | kDepthTexture));
  return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
}

Result System::CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format format,
                                          int32_t, MultiSampleType multiSample,
                                          uint32_t* qualityLevels) const {
  if (!valid(adapter, type)) return D3DERR_INVALIDCALL;
  return profile_.checkMultiSample(format, multiSample, qualityLevels);
}

Result System::CheckDeviceFormatConversion(uint32_t adapter, DeviceType type, Format source,
                                           Format target) const {
  if (!valid(adapter, type)) return D3DERR_INVALIDCALL;
  const FormatInfo* info = findFormat(target);
  // findFormat may answer null for a target it does not know, hence the test before isFloat is
  // read.
  bool targetOk = (profile_.support(target) & kRenderTarget) && info && !info->isFloat;
  // Equal formats skip the source lookup, but the target must still pass its own test.
  bool sourceOk = source == target || (profile_.support(source) & (kPlainSurface | kRenderTarget));
  return targetOk && sourceOk ? D3D_OK : D3DERR_NOTAVAILABLE;
}

Result System::CreateDevice(uint32_t adapter, DeviceType type, void*, uint32_t flags,
                            const PresentParameters* params, Device** out) {
  // The result is nulled before any other check, so each later failure leaves the caller with
  // null.
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!valid(adapter, type) || !params) return D3DERR_INVALIDCALL;
  bool mixed = (flags & D3DCREATE_MIXED_VERTEXPROCESSING) != 0;
  bool software = (flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
  // Exactly one of the two flags must be set: neither and both make the bools equal and are
  // refused.
  if (mixed == software) return D3DERR_INVALIDCALL;
  if (testHooks().createDeviceFails) return D3DERR_NOTAVAILABLE;
  if (mixed && testHooks().mixedVertexProcessingFails) return D3DERR_NOTAVAILABLE;
  auto* device = new Device(*this, flags, *params);
  Result r = device->makeSwapSurfaces();
  // The device has not been handed out yet, so its only reference is dropped here.
  if (failed(r)) {
    device->Release();
    return r;
  }
  device->resetState();
  *out = device;
  return D3D_OK;
}

}  // namespace host::gfx
