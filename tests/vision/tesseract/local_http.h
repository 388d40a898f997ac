// A trained-data mirror on 127.0.0.1 for download tests (httplib server on its
// own thread, stopped and joined on destruction).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace quill::test {

inline constexpr const char* kMirrorPath = "/tesseract-ocr/tessdata/raw/4.00/";

// "http://127.0.0.1:<port>/tesseract-ocr/tessdata/raw/4.00/".
std::string mirror_base(int port);

// A loopback port that nothing listens on (bound, then released).
int closed_local_port();

class LocalMirror {
public:
    // `setup` registers the routes before the server starts.
    explicit LocalMirror(const std::function<void(httplib::Server&)>& setup);
    ~LocalMirror();
    LocalMirror(const LocalMirror&) = delete;
    LocalMirror& operator=(const LocalMirror&) = delete;

    int port() const { return port_; }
    std::string base() const { return mirror_base(port_); }
    // Paths of every request received so far.
    std::vector<std::string> requested_paths();

private:
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> paths_;
};

}  // namespace quill::test
