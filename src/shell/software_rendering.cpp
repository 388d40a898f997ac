/*
 * Creates a short-lived EGL context to ask the driver for its renderer name, and tests such a name
 * for known CPU rasterisers. Each failed step gives no name, and what was set up before it is
 * released.
 */
#include "shell/software_rendering.h"

#include <array>

#include <epoxy/egl.h>
#include <epoxy/gl.h>

namespace quill::shell {

std::optional<std::string> gl_renderer_name() {
    // A surfaceless display asks for the GPU WebKit's compositor would use
    // without needing a window.
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return std::nullopt;
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(display, &major, &minor)) return std::nullopt;
    std::optional<std::string> name;
    if (eglBindAPI(EGL_OPENGL_ES_API)) {
        const std::array<EGLint, 3> attributes{EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes.data());
        if (context != EGL_NO_CONTEXT) {
            if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
                // The text belongs to the driver, so it is copied while the context still exists.
                if (const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) name = renderer;
                // A context that is still current would not be destroyed at once.
                eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            }
            eglDestroyContext(display, context);
        }
    }
    eglTerminate(display);
    return name;
}

bool is_software_renderer(const std::string& renderer) {
    for (const char* rasteriser : {"llvmpipe", "softpipe", "swrast", "SWR"}) {
        // A substring is enough because drivers add details: "llvmpipe (LLVM 15.0.7, 256 bits)"
        // matches.
        if (renderer.find(rasteriser) != std::string::npos) return true;
    }
    return false;
}

}  // namespace quill::shell
