// The application's command line: the eleven arguments the interface acts on (their
// values are checked there, so a bad export option can end a batch run with an
// error naming it), the help and version switches, and --automation for
// WebDriver sessions.
//
// Parsing never fails the process: unknown arguments and missing values are kept
// as `problem` and the application starts anyway.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quill::shell {

struct CommandLine {
    // {name: {value, occurrences}} for every argument given, as the interface
    // reads it: `value` is a list for "input" and "timeline", a text for
    // "output", "config", "cut" and "reel", absent for switches.
    nlohmann::json matches = nlohmann::json::object();
    bool help = false;
    bool version = false;
    bool automation = false;
    std::string problem;  // the parser's text for anything it did not accept
};

// Parses argv[1..]. Thread-safe; no display needed.
CommandLine parse_command_line(int argc, const char* const* argv);

// The rendered help: usage line, program name, version, description and the
// argument table, ending with a line break.
std::string help_text();

}  // namespace quill::shell
