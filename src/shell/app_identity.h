// Who the application says it is: the help text, the version switch, the window
// title and the automation session all read these.
#pragma once

namespace quill::shell {

inline constexpr const char* kProgramName = "Quilldrake";
inline constexpr const char* kVersion = "0.13.2";
inline constexpr const char* kDescription = "Automatic highlight clips with GPU-accelerated computer vision.";
inline constexpr const char* kWindowTitle = "Quilldrake 0.13.2";
inline constexpr int kWindowWidth = 1024;
inline constexpr int kWindowHeight = 768;

// The URI scheme the embedded interface is served under, and its page.
inline constexpr const char* kAppScheme = "quilldrake";
inline constexpr const char* kAppOrigin = "quilldrake://app";
inline constexpr const char* kAppStartPage = "quilldrake://app/index.html";

}  // namespace quill::shell
