#pragma once
#include <memory>
#include <string>

namespace host::gfx::gl {

// An OpenGL 3.3 core context without a window (EGL surfaceless), current on the
// thread that made it. The EGL display is initialised once per process and never
// terminated: terminating unloads the driver, whose allocations would then be
// reported as leaks from an unknown module.
class EglContext {
public:
  // The context, or null with the reason in `error`.
  static std::unique_ptr<EglContext> create(std::string& error);
  ~EglContext();
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

  bool makeCurrent() const;
  bool current() const;
  const std::string& renderer() const { return renderer_; }
  const std::string& version() const { return version_; }

private:
  explicit EglContext(void* context) : context_(context) {}

  void* context_;
  std::string renderer_;
  std::string version_;
};

}  // namespace host::gfx::gl
