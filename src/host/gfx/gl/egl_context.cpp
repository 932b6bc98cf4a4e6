/*
 * Creates OpenGL contexts that need no window, on one EGL display shared by the whole process.
 * EglContext::create fetches that display, picks a config, makes the context and binds it to the
 * calling thread, and only then reads the driver's strings. Each failing step returns null with a
 * reason in the caller's error string.
 */
#include "host/gfx/gl/egl_context.h"

#define EGL_EGLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#undef EGL_EGLEXT_PROTOTYPES
#undef GL_GLEXT_PROTOTYPES

#include <cstring>
#include <mutex>

#include "platform/messages.h"

namespace host::gfx::gl {
namespace {

// Holds either a usable display or, with EGL_NO_DISPLAY, the reason there is none.
struct Display {
  EGLDisplay display = EGL_NO_DISPLAY;
  std::string error;
};

// Matches whole names only: "EGL_KHR_image" is not found in "EGL_KHR_image_base". A null list
// counts as empty, which covers a failed eglQueryString.
bool listHasExtension(const char* list, const char* name) {
  size_t n = std::strlen(name);
  for (const char* p = list; p && (p = std::strstr(p, name)); p += n) {
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  }
  return false;
}

Display initialiseDisplay() {
  Display d;
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!listHasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
    d.error = "EGL has no surfaceless platform";
    return d;
  }
  // An extension function has to be looked up at run time, as the EGL library need not export it.
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) {
    d.error = "eglGetPlatformDisplayEXT is missing";
    return d;
  }
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY,
                                          nullptr);
  EGLint major = 0;
  EGLint minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
    d.error = "eglInitialize failed";
    return d;
  }
  d.display = display;
  return d;
}

// The first call initialises, and C++ makes other threads wait for it. A failure is kept as well,
// so later calls report the same error without trying again.
const Display& display() {
  static const Display d = initialiseDisplay();
  return d;
}

EGLConfig chooseConfig(EGLDisplay display) {
  if (listHasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_no_config_context")) {
    // This constant is itself a null config, so null alone does not mean failure; create checks
    // the extension again to tell the two apart.
    return EGL_NO_CONFIG_KHR;
  }
  const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) return nullptr;
  return config;
}

std::string glText(GLenum name) {
  const GLubyte* text = glGetString(name);
  return text ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

std::unique_ptr<EglContext> EglContext::create(std::string& error) {
  const Display& d = display();
  if (d.display == EGL_NO_DISPLAY) {
    error = d.error;
    return nullptr;
  }
  // The bound API is per thread: a context made on another thread than the display's
  // would otherwise be asked of OpenGL ES.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    error = "eglBindAPI(EGL_OPENGL_API) failed";
    return nullptr;
  }
  EGLConfig config = chooseConfig(d.display);
  if (config == nullptr && !listHasExtension(eglQueryString(d.display, EGL_EXTENSIONS),
                                             "EGL_KHR_no_config_context")) {
    error = "no EGL config renders OpenGL";
    return nullptr;
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(d.display, config, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    error = "eglCreateContext for OpenGL 3.3 core failed";
    return nullptr;
  }
  // Ownership starts here, so if makeCurrent fails the destructor still destroys the context.
  std::unique_ptr<EglContext> result(new EglContext(context));
  if (!result->makeCurrent()) {
    error = "eglMakeCurrent without a surface failed";
    return nullptr;
  }
  // glGetString needs a current context, so this must follow makeCurrent.
  result->renderer_ = glText(GL_RENDERER);
  result->version_ = glText(GL_VERSION);
  static std::once_flag logged;
  std::call_once(logged, [&] {
    RLTrace("gl: renderer %s, version %s, GLSL %s", result->renderer_.c_str(),
            result->version_.c_str(), glText(GL_SHADING_LANGUAGE_VERSION).c_str());
  });
  return result;
}

EglContext::~EglContext() {
  EGLDisplay d = display().display;
  // EGL puts off destroying a context that is still current, so it is released from this thread
  // first. Another context that is current here is left bound.
  if (eglGetCurrentContext() == context_) {
    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  eglDestroyContext(d, context_);
}

bool EglContext::makeCurrent() const {
  // With no surface there is no default framebuffer to draw to; callers must bind a framebuffer
  // object of their own.
  return eglMakeCurrent(display().display, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

bool EglContext::current() const { return eglGetCurrentContext() == context_; }

}  // namespace host::gfx::gl
