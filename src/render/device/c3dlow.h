#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/math.h"
#include "render/device/batch_range.h"
#include "render/device/benchmark.h"
#include "render/device/effects.h"
#include "render/device/shcolor.h"
#include "render/device/texture.h"

namespace host::gfx {
struct PresentParameters;
class Surface;
}  // namespace host::gfx

// The display device layer: the one graphics device of the program, its main window,
// the display modes and the mouse state the window procedure keeps. Everything else
// reaches the device only through C3DLow, which is one object reached through
// C3DLow::instance(); tests make and destroy their own.
//
// Rules it keeps:
// - every operation checks for the device first: without one it does nothing and
//   answers 0 (or null), so a frame that goes on after a fatal shutdown is a no-op;
// - a video mode change is only requested here and applied by the next BeginFrame
//   through a device Reset; a second request before that frame is ignored;
// - BeginFrame with nothing to trim and no gamma change allocates nothing.

// What the layer asks of the scene renderer and the GUI. They install their own;
// until then the stand-in passes size changes straight to ChangeVideoMode and lets
// the GUI take no message.
class FontHandle;

class DeviceServices {
public:
  virtual ~DeviceServices() = default;
  virtual void videoModeChanged(int width, int height, int bitsPerPixel, int windowed,
                                int multisample, int keepWindow);
  // Non-zero when the GUI consumed the message.
  virtual intptr_t onWindowMessage(uintptr_t window, uint32_t message, uintptr_t wParam,
                                   intptr_t lParam);
  virtual void onImeMessage(uintptr_t window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam);
};

struct C3DRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct DisplayModeRecord {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int32_t modeIndex = 0;
};

struct AdapterRow {
  static constexpr int kNameSize = 512;
  char driverName[kNameSize] = {};
  int32_t ordinal = 0;
};

struct LightEnvironment {
  float sunColor[4] = {};
  float sunSpecular[4] = {};
  float sunDirection[3] = {};
  SHColor ambient;
};

struct FogParams {
  uint8_t enable = 0;
  float start = 0, end = 0;
  uint32_t colour = 0;
  float mieDensity = 0, phaseG = 0, rayleighDensity = 0, inScatterScale = 0;
  float mieExtinction[3] = {};
  float mieAngular[3] = {};
};

// out = a x b, row-major 4 x 4; out may be a or b.
void MultiplyMatrix44(Mat44* out, const Mat44* a, const Mat44* b);

struct MaterialParam;
class VertexBuffer;
class IndexBuffer;
struct DrawBuffer;
class RenderMaterial;
class MaterialShader;
class MaterialLibrary;
class ShaderConstants;
struct TextureAnimBlock;
class C3DLowVideo;
class C3DLowOcclusionQuery;
struct QueryHolder;
class ShadowRenderer;
class MaterialServices;
struct ParticleDrawParams;
struct ParticleSprite;
struct ParticleSpark;
struct ParticleTriangle;
struct SkidPoint;
struct SkidStrip;
struct SkidDrawSet;
struct LensFlareStyle;
struct LensFlareLight;

// How the device core makes and destroys its material library with the shader level;
// the materials layer (render/materials) installs its own before the device is made.
// Without one the device runs with no materials.
struct MaterialLayer {
  MaterialLibrary* (*create)(C3DLow& device);
  // Once the device holds the library: what the library makes through the device.
  void (*start)(MaterialLibrary& library);
  void (*destroy)(MaterialLibrary* library);
  // The shader-constant shadow, made once per device, and the commit before each draw.
  ShaderConstants* (*createConstants)(C3DLow& device);
  void (*destroyConstants)(ShaderConstants* constants);
  void (*commit)(ShaderConstants& constants);
};

class C3DLow {
public:
  static constexpr int kTextSize = 256;
  static constexpr int kCursorCount = 10;
  static constexpr int kMaxAdapters = 16;
  static constexpr int kMaxDepthSurfaces = 16;
  static constexpr uint32_t kStageCount = 8;
  static constexpr int kFilterPresetCount = 3;
  static constexpr int kBlendPresetCount = 18;
  // CreateDevice's answers.
  static constexpr int kCreated = 0;
  static constexpr int kNoDirect3D = 1;
  static constexpr int kCreateFailed = 2;

  // Start-up sets the main window's class name and title before the display exists;
  // the window takes them when the scripts open it.
  static void setWindowClassName(const char* name);
  static void setWindowTitle(const char* title);
  static const char* windowClassName();
  static const char* windowTitle();

  C3DLow();
  ~C3DLow();
  C3DLow(const C3DLow&) = delete;
  C3DLow& operator=(const C3DLow&) = delete;
  // The live object; the program's own is made at first use when no other lives.
  static C3DLow& instance();

  // Device and frame.
  int CreateDevice(int width, int height, int bitsPerPixel, int windowed, int multisample,
                   int shaderLevel);
  void InitDeviceResources();
  void SetupDevice();
  void SetShaderLevel();
  // 1: draw this frame; 0: the device is lost (or was shut down), skip it.
  int BeginFrame();
  int32_t EndScene();
  // 1 presented; 0 the GPU is still busy (only when wait is 0).
  int Present(int wait);
  void WaitForGpu();
  // Waits until the GPU has done all submitted work: an event query, else (without
  // one) a read-back of target into copy; with neither nothing is waited for.
  void FlushGpu(host::gfx::Surface* target, host::gfx::Surface* copy);
  void ReleaseBeforeReset();
  void RestoreAfterReset();
  int32_t FlushDefaultPool();
  void Shutdown();
  void FatalError(int32_t code, const char* text);
  [[noreturn]] void FatalFormatError(const char* text);
  void ClearStartupFrames();

  // Six timed scenes into an off-screen target (render/device/benchmark.h). Inside a
  // scene (insideScene 1) the scene is ended first and begun again afterwards, and
  // that BeginScene's result is answered.
  int32_t Benchmark(BenchmarkResult& result, int insideScene);

  // The hardware check, which needs only the system object (so it works before the
  // display opens): 0 when nothing is wrong, else these bits.
  static constexpr uint32_t kNoDirect3D9 = 0x1;
  static constexpr uint32_t kLowCapabilities = 0x2;
  static constexpr uint32_t kLittleMemory = 0x4;
  static constexpr uint32_t kSlowProcessor = 0x8;
  static constexpr uint32_t kOldDriver = 0x10;
  uint32_t CheckHardwareRequirements();
  // Whether the driver's build is below the minimum of its vendor (other vendors pass).
  static bool DriverTooOld(uint32_t vendorId, uint64_t driverVersion);

  // Drawing utilities. A file that cannot be loaded shows nothing.
  void ShowSplashScreen(const char* file);
  // Halved until neither side exceeds maximum (at least 1), at the top-left corner.
  void DrawDebugTexture(const Texture* texture, int alphaOnly, int maximum);
  // A texture of width or height 0 draws untextured.
  void DrawFullscreenQuad(uint32_t colour, const Texture* texture);
  void DrawDebugLine(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t colour);
  // box: x0, x1, y0, y1, z0, z1.
  void DrawDebugBox(const float box[6], uint32_t colour);
  // Screen coordinates 0..1, y upwards.
  void DrawDebugLine2D(float x0, float y0, float x1, float y1, uint32_t colour);
  // The locked 32-bit pixels of a screenshot, rows `pitch` bytes apart, or null;
  // valid until ReleaseCapture.
  const void* CaptureScreen(int32_t& w, int32_t& h, int32_t& pitch);
  void ReleaseCapture();
  // 1 copied; otherwise the texture is filled with a constant and the fill's success
  // answered.
  int CopyBackBufferToTexture(Texture* texture);
  int CopyRenderTargetToTexture(Texture* texture);
  bool hasDevice() const;
  // The gamma the configuration asks for; BeginFrame builds the ramp from it.
  void setRequestedGamma(float gamma) { requestedGamma = gamma; }

  // Main window, cursors and display modes.
  void CreateWindowMain();
  static intptr_t WndProc(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
  void SelectCursor(int index);
  void LockCursor();
  void UnlockCursor();
  int ShowSystemCursor();
  int HideSystemCursor();
  int ListAdapters(const AdapterRow** rows);
  void EnumDisplayModes(int adapter);
  int AddDisplayModes(int adapter, uint32_t format);
  static int CompareDisplayModes(const DisplayModeRecord& a, const DisplayModeRecord& b);
  // Writes at most `size` bytes, the terminator included.
  int GetDisplayModeName(int index, char* text, int size);
  int GetMaxShaderLevel() const { return maxShaderLevel; }
  uint32_t GetDepthFormat(uint32_t backBufferFormat) const;
  // Fills the multisample fields; answers the quality set.
  uint32_t SetMultisample(int level, host::gfx::PresentParameters& params);
  void ChangeVideoMode(int width, int height, int bitsPerPixel, int windowed, int multisample,
                       int keepWindow);
  static const char* EmptyStringStub(int32_t code);
  const std::vector<DisplayModeRecord>& displayModes() const { return displayModes_; }
  uintptr_t mainWindow() const { return mainWindow_; }

  // Transforms. fov in radians; aspect 0 takes the viewport's (1 for an empty one).
  void SetPerspective(float fov, float aspect);
  void SetFarPlane(float f) { farPlane = f; }
  void SetNearPlane(float n) { nearPlane = n; }
  void SetOrthoProjection(float left, float right, float bottom, float top, float zn, float zf);
  // Built only, not sent. (Also known as the off-centre perspective with offsets.)
  void MakePerspectiveOffCenter(Mat44& out, float fov, float aspect, float zn, float zf) const;
  void SetProjectionMatrix(const Mat44& m);
  // A null view is identity for both; a null inverse is computed when first asked.
  void SetViewMatrix(const Mat44* view, const Mat44* inverse);
  void SetWorldMatrix(const Mat44* m);
  const Mat44* GetViewMatrix() const { return &view; }
  const Mat44* GetWorldMatrix() const { return &world; }
  const Mat44* GetProjectionMatrix() const { return &projection; }
  const Mat44* GetInverseViewMatrix();
  void SetMirrored(int flag);

  // Viewport, targets and clearing.
  void SetViewport(int x, int y, int w, int h);
  void GetScreenSize(int& w, int& h) const {
    w = renderWidth;
    h = renderHeight;
  }
  void Clear(int colourFlag, int depthFlag, uint32_t colour);
  // A z switch with colour writes is this followed by SetColorWriteEnable.
  void SetZEnable(int flag);
  void EnableScissor(int flag);
  void SetScissorRect(int left, int top, int right, int bottom);
  void SetColorWriteEnable(int flag);
  void SetRenderTarget(const Texture* target, int withDepth);
  void SetRenderTargetWithDepth(const Texture* colour, const Texture* depth);
  void SetCubeRenderTarget(const CubeTexture* target, int face, int withDepth);

  // Fog, lighting and the view's context.
  void SetFog(const FogParams& params);
  void GetFog(FogParams& out) const { out = fog; }
  void SetLighting(const LightEnvironment& env);
  void SetLightingEnabled(int on, int force);
  void UpdateFixedLight();
  void SetLightFactor(float f) {
    lightFactor = f;
    dirtyBits |= 0x20;
  }
  void SetOpacity(float f) { opacity = f; }
  void SetSceneContext(const CubeTexture* environment, const Texture* reflection,
                       const Texture* paraboloid);
  // Distant scenery: the camera moved towards the origin by scale (also called the
  // horizon layer).
  void BeginScaledView(float scale, int keepDepth, float fogFactor);
  void EndScaledView();

  // Blend presets, sampler filters and feature queries.
  // preset 0..17 (higher only turns blending on), depth mode 0 z off, 1 z writes off,
  // 2 unchanged, 3 z greater; value is preset 12's alpha reference.
  void BeginBlend(int preset, int depthMode, uint32_t value);
  void EndBlend();
  // A texture that is not ready binds the placeholder; null unbinds.
  void SetTexture(uint32_t stage, const Texture* texture);
  void SetSamplerFilter(uint32_t stage, int preset, int force);
  // quality 0..3; SetupDevice uses 2.
  void SetFilterMode(int quality, int force);
  int IsFeatureSupported(int feature);
  int IsMultisampled() const { return multisample != 0; }
  // The alpha reference of presets 9 and 10.
  static uint32_t globalAlphaRef;

  // Textures (the manager makes, caches and destroys them; delete a texture to
  // release it). Levels 0 asks for a chain down to the smaller side.
  Texture* CreateTexture(int32_t width, int32_t height, int32_t levels, TextureKind kind);
  Texture* CreateTextureFromMemory(const void* data, uint32_t size, TextureKind kind, int mipmaps);
  Texture* CreateTextureFromFile(const char* path, TextureKind kind, int mipmaps);
  CubeTexture* CreateCubeTexture(int32_t edge, int32_t levels, TextureKind kind);
  // Textures, cube textures and cache entries.
  int32_t GetTextureCount() const;
  // Accounted bytes, clamped for 32-bit callers.
  int32_t GetTextureMemory() const;
  int32_t GetPendingRenderTextureCount() const;
  TextureManager* textureManager() const;
  static TextureKind TextureKindForDDS(const DdsPixelFormat& format);
  // Bytes of a level in a DDS file: whole 4 x 4 blocks of compressed levels, at
  // least one texel per side of the others.
  static uint32_t DDSMipLevelSize(int32_t level, int32_t width, int32_t height,
                                  const DdsPixelFormat& format);
  // Binds a material's texture or cube-texture parameter with its addressing and
  // filter; a texture not ready binds the placeholder.
  int32_t BindMaterialTexture(uint32_t stage, const MaterialParam& param);
  void BindMaterialTextureWithTransform(uint32_t stage, const MaterialParam& param);
  void ResetMaterialTextureAddress(uint32_t stage, const MaterialParam& param);
  void UnbindMaterialTexture(uint32_t stage, const MaterialParam& param);
  // The formats the probe chose for each kind (see TextureKind).
  uint32_t kindFormats[kTextureKindCount];
  // Render targets of kind 9's format can make their own mip levels.
  uint8_t targetAutoMipmap = 0;

  // Vertex formats: binds the one-stream declaration of the word; 0 when the device
  // refused it (the caller skips the draw).
  int SetVertexDeclaration(uint32_t vdf);

  // Vertex and index buffers (render/device/batch.h); delete a buffer to release it.
  // Flags without static, dynamic or system memory make a static vertex buffer.
  VertexBuffer* CreateVertexBuffer(int32_t count, uint32_t vdf, uint32_t flags);
  IndexBuffer* CreateIndexBuffer(int32_t triangles, uint32_t flags);
  // Buffers live and spare; bytes of device buffers plus those held as spares.
  int32_t CountVertexBuffers() const;
  int32_t CountIndexBuffers() const;
  int64_t GetVertexBufferMemory() const;

  // Mesh drawing and skinning. A draw whose vertices or indices lie outside its
  // buffers is skipped with a debug line.
  void DrawMesh(const DrawBuffer& buffer);
  void SetBoneMatrices(const Mat44* matrices, int32_t count);
  void SetBoneIndices(const uint16_t* indices, int32_t count);
  void SetInstanceList(const void* instances, int32_t count);
  // 0 when a bone index lies past the bone count (the caller skips the draw).
  int ApplyFixedFunctionSkinning();
  void EndFixedFunctionSkinning();

  // Immediate-mode batches of kinds 1 triangle list, 2 quads, 3 triangle strip,
  // 4 point list (see BatchState). A batch with a material draws each of the
  // material's passes (MaterialServices).
  void BeginBatch(RenderMaterial* material, uint32_t vdf, int resetShaders);
  void SetBatchPrimitive(int kind, int32_t expected, int32_t refill);
  // Room for n (1..1024) vertices of the batch's VDF, or null.
  void* ReserveVertices(int32_t n) {
    return n > 0 && batchRange_->fits(n) ? batchRange_->take(n) : reserveInNewRange(n);
  }
  // Reserves n vertices and copies n x vertexSize bytes into them; null when the
  // reservation fails or vertexSize is not the stride of the batch's VDF.
  void* AddBatchVertices(const void* vertices, int32_t n, uint32_t vertexSize);
  void EndBatchPrimitive();
  void FlushBatch();
  void EndBatch();
  // Text (render/device/font.h): fonts by file name and size, shared while counted;
  // the draw calls use the font of SetFont (nothing without one).
  FontHandle* GetFont(const char* fileName, int size);
  void SetFont(FontHandle* font);
  void BeginText();
  void EndText();
  // 8-bit text: an explicit count draws count - 1 characters; -1 the whole string.
  void DrawText(const char* text, int count, float x, float y, uint32_t colour,
                const float* matrix);
  void DrawTextW(const uint16_t* text, int count, float x, float y, uint32_t colour,
                 const float* matrix);

  void BeginIndexedBatch(RenderMaterial* material, uint32_t vdf, int resetShaders);
  void ReserveIndexedBatch(int32_t indices, int32_t vertices);
  // Indices refer to the caller's vertices (below vertexCount); the batch offsets them.
  void DrawIndexedArrays(const uint16_t* indices, int32_t indexCount, const void* vertices,
                         int32_t vertexCount);
  void FlushIndexedBatch();
  void EndIndexedBatch();

  // Particles, skidmarks and light sprites (render/device/records.h), between the
  // scene renderer's BeginBlend and EndBlend. A Begin whose texture is not ready opens
  // nothing, and the draw and End calls that follow do nothing. Mode 0 sprites,
  // 1 sparks, 3 triangles; a Begin while particles are open ends them first.
  void BeginParticles(const ParticleDrawParams* params, int mode);
  void ParticleRender(const ParticleSprite* sprites, int32_t count);
  void ParticleRender(const ParticleSpark* sparks, int32_t count);
  void ParticleRender(const ParticleTriangle* triangles, int32_t count);
  void EndParticles();
  void BeginSkidmarks(const SkidDrawSet* set);
  // A strip outside its ring is refused; a count longer than the ring is clamped.
  void DrawSkidmark(const SkidStrip& strip);
  void EndSkidmarks();
  // Two vertices of VDF 0x281 at out: the point's left and right edges, its colour's
  // alpha scaled by factor.
  static void MakeStripVertexPair(void* out, const SkidPoint& point, float factor);
  // kind 1 glows, 2 rays and flares.
  void BeginLightSprites(const LensFlareStyle* style, int kind);
  void DrawLightSprites(const LensFlareLight* lights, int32_t count);
  void EndLightSprites();
  // The one-point occlusion measurement of a light with a query.
  void TestLightOcclusion(const LensFlareStyle& style, const LensFlareLight& light);

  // Materials (render/materials, which defines these). CreateMaterial copies the
  // caller's parameters (params may be null when count is 0); a draw is
  // n = BeginMaterial, BeginMaterialPass for 0..n-1 with the draw calls, EndMaterial.
  RenderMaterial* CreateMaterial(uint32_t typeId, const MaterialParam* params, int32_t count,
                                 uint32_t createFlags);
  // From a serialized form of `size` bytes; null when not even its header fits or its
  // count is out of range.
  RenderMaterial* CreateMaterialFromData(const void* data, size_t size, uint32_t extraFlags);
  TextureAnimBlock* CreateTextureAnim(const void* data, size_t size);
  int32_t BeginMaterial(RenderMaterial* material, int32_t mode);
  int32_t BeginMaterialPass(RenderMaterial* material, int32_t pass);
  void EndMaterial(RenderMaterial* material);
  // Null while the library is not loaded or the cube could not be made.
  CubeTexture* GetSpecularCube(float power);
  void BindCubeTexture(uint32_t stage, const CubeTexture* cube);
  void setMaterialLayer(const MaterialLayer* layer) { materialLayer_ = layer; }
  MaterialLibrary* materialLibrary() const { return materials_; }
  // Null without a material layer.
  ShaderConstants* shaderConstants() const { return constants_; }
  // Sprites' and particles' colour: the first ambient coefficient per channel plus
  // the sun, each at most 1; alpha 1.
  void GetAmbientColor(float out[4]) const;

  // Full-screen effects (render/device/effects.h) over a scene texture: the glow
  // into a quarter-size output, the speed blur into the accumulation texture, and the
  // combine pass (adaptation mode 0 none, 1 widened, 2) into the current target.
  void RenderGlow(const Texture* scene, Texture* output);
  void RenderSpeedBlur(const Texture* scene, Texture* accumulation, float unused);
  void ApplyPostEffects(const Texture* scene, const Texture* noise, const Texture* glow, int mode);
  // A constant colour blended with its alpha over the whole texture.
  void FadeRenderTarget(const Texture* texture, uint32_t colour);
  // The texture unlit over the whole current render target.
  void BlitTexture(const Texture* texture);
  void DrawTextureQuad(const Texture* texture);
  // Four bilinear taps per target texel with the caller's pixel shader.
  void Downsample4(const Texture* target, const Texture* source);
  PostEffectSettings postEffects;
  LuminanceState luminance;
  // Every random number a frame draws; tests seed it.
  DeviceRandom random;

  // Videos (render/device/video.h): a new video in the device's list, or null when the
  // file cannot be opened or no target made; delete it to close it.
  C3DLowVideo* OpenVideo(const char* path);

  // Occlusion queries (render/device/occlusion_query.h): a new object at the front of
  // the device's list; delete it to release it.
  C3DLowOcclusionQuery* CreateOcclusionQuery(int retest);
  // A free holder, else a new one with its own device query (null when none can be
  // made); it is in use from then on.
  QueryHolder* AcquireQueryHolder();
  void ReleaseQueryHolder(QueryHolder* holder);

  // Installs the scene renderer's and the GUI's services (nullptr: the stand-in).
  void setServices(DeviceServices* services);
  // Installs the materials library's draw protocol (nullptr: the stand-in).
  void setMaterialServices(MaterialServices* materials);
  MaterialServices& materialServices() const { return *materialServices_; }
  // The shadow renderer the materials ask about (render/device/shadow.h); the scene
  // renderer sets it.
  ShadowRenderer* shadowRenderer = nullptr;
  // Set by the scene renderer while it draws objects that receive the shadow.
  int32_t shadowReceiving = 0;
  // The names of the steps of creation, frames, Reset and shutdown, in the order
  // they ran, while a trace is set (tests).
  void setStepTrace(std::vector<const char*>* trace) { stepTrace_ = trace; }

  // Device state.
  int32_t deviceCreated = 0;
  uint32_t cullMode = 2;
  int32_t alphaTestEnabled = 0;
  float materialScale = 1.0f;
  uint32_t srcBlend = 0;
  uint32_t destBlend = 0;
  int32_t alphaBlendEnabled = 0;
  int32_t depthMode = 2;
  int32_t zEnable = 1;
  uint32_t blendOp = 0;
  uint32_t blendFactor = 0;
  uint32_t availableTextureMemory = 0;
  int32_t mirrored = 0;
  uint8_t noVertexShaders = 0;
  uint8_t pixelShaders11 = 0;
  uint8_t mipCubeMaps = 0;
  uint8_t allDxtFlag = 0;
  uint8_t resetPending = 0;
  int32_t adapter = -1;
  int32_t shaderLevel = 0;
  int32_t maxShaderLevel = 0;
  int32_t multisample = 0;
  int32_t intelAdapter = 0;
  Mat44 savedView{};
  int16_t width = 640;
  int16_t height = 480;
  int16_t bitsPerPixel = 16;
  uint8_t windowed = 0;
  int32_t viewportX = 0, viewportY = 0, viewportWidth = 0, viewportHeight = 0;
  int32_t renderWidth = 0, renderHeight = 0;
  Mat44 projection{};
  float aspect = 0, fov = 0;
  float farPlane = 125000.0f;
  float nearPlane = 1.0f;
  float defaultFov = 0.955f;
  Mat44 view{}, inverseView{};
  uint8_t inverseViewValid = 0;
  Mat44 world{};
  const Mat44* bones = nullptr;
  int32_t boneCount = 0;
  const uint16_t* boneIndices = nullptr;
  int32_t boneIndexCount = 0;
  const void* instanceList = nullptr;
  int32_t instanceCount = 0;
  uint32_t dirtyBits = 0;
  int32_t materialMode = 0;
  MaterialShader* technique = nullptr;
  int32_t pass = 0, techniqueLevel = 0;
  int32_t filterQuality = -1;
  FogParams fog;
  uint32_t fogShaderColour = 0;
  uint8_t lightingEnabled = 0;
  LightEnvironment lighting;
  float lightFactor = 1.0f;
  int32_t paraboloidState = 0;
  int32_t softwareVertexProcessing = 0;
  float opacity = 1.0f;
  uint32_t backBufferDepthFormat = 0;
  uint32_t clearFlags = 0;
  uint32_t depthSurfaceFormat = 0;
  int32_t depthSurfaceCount = 0;
  float viewScale = 1.0f;
  FogParams savedFog;
  // Advanced once per frame; the occlusion queries count their waits by it.
  uint32_t occlusionFrame = 0;
  // Alternates the waits between re-tests so that they spread over frames.
  uint32_t queryToggle = 0;
  int32_t vertexShaderCount = 0;
  int32_t pixelShaderCount = 0;
  const CubeTexture* environmentCube = nullptr;
  const Texture* reflectionTexture = nullptr;
  const Texture* paraboloidMap = nullptr;
  // The scene renderer's inset-view target for the view, or null; the material of
  // type 80 shows it.
  const Texture* insetViewTexture = nullptr;
  float requestedGamma = 1.3f;
  float appliedGamma = 1.0f;

  // Window state.
  C3DRect clientRect;
  int32_t appActive = 0;
  float mouseX = 0, mouseY = 0;
  int32_t mousePixelX = 0, mousePixelY = 0;
  int32_t mouseButtons = 0;
  uintptr_t cursors[kCursorCount] = {};
  uintptr_t currentCursor = 0;
  int32_t systemCursor = 0;
  int32_t cursorLocked = 0;
  int32_t modeChangePending = 0;

  // Set when the device had exactly 3 texture stages, no shaders, cube textures and
  // no mipmapped cube textures at the last set-up.
  static int legacyThreeStage;

  struct Local;
  Local& local() { return *local_; }
  const Local& local() const { return *local_; }

private:
  void step(const char* name) {
    if (stepTrace_) stepTrace_->push_back(name);
  }
  intptr_t windowMessage(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
  intptr_t systemCommand(uintptr_t window, uintptr_t wParam, intptr_t lParam);
  void mouseMessage(uint32_t wParam, intptr_t lParam);
  void refreshClientRect(uintptr_t window);
  void fitClientArea(bool centre);
  void applyGamma();
  bool resetDevice();
  void restyleWindow();
  void setDefaultStates();
  void releaseSwapSurfaces();
  void fetchSwapSurfaces();
  int32_t applyViewport();
  uint32_t backBufferFormat(int bits) const;
  void releaseDepthSurfaces();
  void sendProjection();
  void sendMatrix(uint32_t type, const Mat44& m);
  void bindTarget(host::gfx::Surface* target, bool owned);
  void bindDepth(host::gfx::Surface* depth, uint32_t flags, bool zOn);
  void bindBackBuffer(bool zAlways);
  host::gfx::Surface* cachedDepth(uint32_t w, uint32_t h, uint32_t& flags);
  void readBackViewport();
  void releaseDevice();
  int32_t bindTextureParam(uint32_t stage, const MaterialParam& param);
  uint8_t bufferFlags(uint32_t flags) const;
  void screenStates();
  void restoreScreenStates();
  void lineStates(bool unbindStage);
  host::gfx::Surface* captureWindowed();
  host::gfx::Surface* captureFullScreen();
  int copyToTexture(host::gfx::Surface* source, Texture* texture, uint32_t filter,
                    const float fallback[4]);
  VertexBuffer* batchBuffer(uint32_t vdf);
  void bindBatch(uint32_t vdf, IndexBuffer* indices, RenderMaterial* material, int resetShaders);
  void* reserveInNewRange(int32_t n);
  bool openBatchRange(int32_t n);
  void closeBatchRange();
  void DrawBatch();
  bool openIndexedRanges(int32_t indexCount, int32_t vertexCount);
  void closeIndexedRanges();
  void DrawIndexedBatch();
  void CreateQuadIndexBuffer();

public:
  // A cached depth-stencil surface of that size for render targets (16 at most, the
  // oldest given up first); null without a depth format or when creation fails.
  host::gfx::Surface* GetDepthSurface(uint32_t w, uint32_t h);

private:

  // Steps that later parts of the layer fill in, in the order they run
  // (c3dlow_hooks.cpp).
  void CreateManagers();
  void CreateBatchResources();
  void CreatePlaceholderTexture();
  void InitEffects();
  void InitShadows();
  void CreateUtilityTextures();
  void ShutdownMaterials();
  void InitMaterials();
  void SelectFormats();
  void SetupSamplerFilters();
  void ReleaseCachedTextures();
  void TrimBuffers();
  void FlushPendingTextures();
  void RewindDynamicBuffers();
  void UpdateLuminance();
  void UpdateVideos();
  void ReleaseDynamicBuffers();
  void BackupTextures();
  void ReleaseQueriesBeforeReset();
  void ReleaseVideoSurfaces();
  void RestoreDynamicBuffers();
  void RestoreTextures();
  void RecreateQueries();
  void RestoreVideos();
  void FlushCaches();
  void CloseAllVideos();
  void DestroyFonts();
  void ReleaseVertexDeclarations();
  void ReleaseBatchResources();
  void EffectsShutdown();
  void ReleaseEffectsBeforeReset();
  void drawScreenQuad(uint32_t vdf, const void* vertices);
  Texture* effectTarget(Texture*& target, int32_t w, int32_t h);
  void downsampleLuminance(const Texture* scene);
  void ShutdownShadows();
  void DestroyUtilityTextures();
  void DestroyManagers();
  // Reports and destroys the query objects still alive and frees every holder.
  void ShutdownQueries();

  std::unique_ptr<Local> local_;
  const MaterialLayer* materialLayer_ = nullptr;
  MaterialLibrary* materials_ = nullptr;
  ShaderConstants* constants_ = nullptr;
  void commitConstants() {
    if (constants_) materialLayer_->commit(*constants_);
  }
  BatchRange* batchRange_;
  std::vector<DisplayModeRecord> displayModes_;
  std::vector<const char*>* stepTrace_ = nullptr;
  DeviceServices* services_;
  MaterialServices* materialServices_;
  uintptr_t mainWindow_ = 0;
};
