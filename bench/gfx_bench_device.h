#pragma once
#include <cstdlib>

#include "host/gfx/device.h"
#include "host/gfx/system.h"

// A windowed device of the named raster backend (CRVN_GFX_BACKEND), with a D24S8
// depth surface when asked; null when it cannot be made.
inline host::gfx::Device* makeBenchDevice(host::gfx::System* system, const char* backend,
                                          uint32_t width, uint32_t height, bool depth) {
  using namespace host::gfx;
  setenv("CRVN_GFX_BACKEND", backend, 1);
  PresentParameters params;
  params.Windowed = 1;
  params.BackBufferWidth = width;
  params.BackBufferHeight = height;
  params.BackBufferFormat = D3DFMT_X8R8G8B8;
  params.EnableAutoDepthStencil = depth;
  params.AutoDepthStencilFormat = D3DFMT_D24S8;
  Device* device = nullptr;
  system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &params,
                       &device);
  return device;
}
