/*
 * Declares the options with CLI11 and turns a parse into the JSON object the interface reads.
 * Definitions holds the parser together with the variables its options are bound to, and both
 * parse_command_line and help_text build a fresh one, so no state is shared between calls. Parser
 * errors and leftover arguments end up as text in `problem`, and the help and version switches are
 * only reported as flags for the caller to act on.
 */
#include "shell/command_line.h"

#include <CLI/CLI.hpp>

#include "shell/app_identity.h"

namespace quill::shell {

namespace {

// The options keep references to these members, so they have to live as long as the parser does.
struct Definitions {
    CLI::App app;
    std::vector<std::string> input;
    std::string output;
    std::string config;
    std::string cut;
    std::vector<std::string> timeline;
    std::string reel;

    Definitions() : app(std::string(kProgramName) + " " + kVersion + "\n" + kDescription, "quilldrake") {
        // Dropping the built-in flag also frees -h and --help, which are declared again below;
        // CLI11 throws when a name is added twice.
        app.set_help_flag();  // answered by the caller, after parsing, so nothing exits inside CLI11
        app.allow_extras();
        app.add_option("-i,--input", input, "One or more paths to video files to process");
        app.add_option("-o,--output", output, "The folder path for outputted clips");
        app.add_option("-c,--config", config, "the id of the config to select");
        app.add_flag("-s,--auto-start")->description("Begin processing immediately");
        app.add_flag("-e,--auto-export")->description("Export clips as soon as processing finishes");
        app.add_flag("-C,--close-when-finished")->description("Close the app window as soon as processing completes");
        app.add_flag("-m,--minimized")->description("Starts the program minimized");
        app.add_option("--cut", cut, "How clips are cut: copy, exact or reencode (remembered)");
        app.add_flag("--vertical")->description("Export vertical 9:16 clips at 1080x1920 (remembered)");
        // Each use takes one argument, split at commas: "--timeline csv,edl" gives two values,
        // while in "--timeline csv a.mp4" the file name is not taken as a timeline format.
        app.add_option("--timeline", timeline,
                       "Also write an editor timeline next to the clips: csv, edl, fcpxml, mlt or chapters "
                       "(may be given several times)")
            ->allow_extra_args(false)
            ->delimiter(',');
        app.add_option("--reel", reel, "Export one highlight reel of the K best moments instead of the clips");
        app.add_flag("-h,--help")->description("Print this help message and exit");
        app.add_flag("-V,--version")->description("Print the version and exit");
        app.add_flag("--automation")->description("Let a WebDriver session control the window (tests)");
    }
};

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
    Definitions definitions;
    CommandLine line;
    try {
        definitions.app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Parsing trouble does not end the function: the fields below are still filled from
        // whatever the parser holds.
        line.problem = error.what();
    }
    if (!definitions.app.remaining().empty()) {
        std::string unknown;
        for (const auto& extra : definitions.app.remaining()) unknown += (unknown.empty() ? "" : " ") + extra;
        // A parser error recorded above takes precedence. Otherwise leftovers are joined with
        // spaces, as in "unknown arguments: --foo --bar".
        if (line.problem.empty()) line.problem = "unknown arguments: " + unknown;
    }
    auto& app = definitions.app;
    line.help = app.count("--help") > 0;
    line.version = app.count("--version") > 0;
    line.automation = app.count("--automation") > 0;

    for (const char* name : {"input", "output", "config", "cut", "timeline", "reel"}) {
        const CLI::Option* option = app.get_option(std::string("--") + name);
        // Options not given stay out of `matches`; this also keeps back() below from being called
        // on an empty list.
        if (option->count() == 0) continue;
        nlohmann::json value;
        if (std::string(name) == "input" || std::string(name) == "timeline") {
            value = option->results();
        } else {
            // Single-valued options give plain text, the last value if there are several. Results
            // are the raw strings, so "--reel 5" becomes {"value": "5", "occurrences": 1}, with
            // the number still unchecked.
            value = option->results().back();
        }
        line.matches[name] = {{"value", value}, {"occurrences", option->count()}};
    }
    // Switches carry only a count, so the presence of the name in `matches` is what marks them as
    // set.
    for (const char* name : {"auto-start", "auto-export", "close-when-finished", "minimized", "vertical"}) {
        const auto count = app.get_option(std::string("--") + name)->count();
        if (count > 0) line.matches[name] = {{"occurrences", count}};
    }
    return line;
}

// Rendered from definitions that have parsed nothing, so the text does not depend on the arguments
// given.
std::string help_text() {
    Definitions definitions;
    std::string text = definitions.app.help();
    if (text.empty() || text.back() != '\n') text += '\n';
    return text;
}

}  // namespace quill::shell
