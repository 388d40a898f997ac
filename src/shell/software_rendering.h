// Whether OpenGL on this machine is a software renderer (Mesa's llvmpipe,
// softpipe or swrast: no GPU, a virtual machine, Xvfb). The window then draws
// the page without GPU compositing: compositing every frame on the CPU costs
// the backend most of a core while a job runs, and the page gains nothing
// from it. Main thread, before the web view is created.
#pragma once

#include <optional>
#include <string>

namespace quill::shell {

/// The GL_RENDERER string of a throw-away EGL context on the default GPU, or
/// nothing when EGL cannot make one (then WebKit's own choice stands).
std::optional<std::string> gl_renderer_name();

/// True for the renderer names of CPU rasterisers.
bool is_software_renderer(const std::string& renderer);

/// Marks the page drawn without GPU compositing: the class "software-rendering"
/// on its root element. There every animation frame is a repaint on the CPU
/// (several ms each, in the web process and again in the window), so the page
/// shows progress without animating it.
inline constexpr const char* kSoftwareRenderingScript = "document.documentElement.classList.add('software-rendering');";

}  // namespace quill::shell
