// The argument lists the page may start ffmpeg and ffprobe with: the forms the
// interface builds pass with every file confined to the file protocol; lists
// that could reach the network or another file through a filter, a format or
// an option are refused.
#include <gtest/gtest.h>

#include <fstream>

#include "shell/media_tool_arguments.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/test_video.h"

namespace quill::shell {
namespace {

using Args = std::vector<std::string>;

// The interface's forms (export commands, thumbnails, probing), with values as
// the interface writes them.
const std::vector<std::pair<std::string, Args>>& interface_forms() {
    // Keeps ffmpeg and ffprobe argument lists as data and passes them to
    // local_media_tool_arguments, which gives back a list to run or an error. Accepted forms are
    // compared item by item with the same list plus its protocol limits; refused ones have to fail
    // with a message. The last two tests also run the returned lists with the real ffmpeg, because
    // what stands inside a concat list or a caption file only matters once ffmpeg reads it. This
    // table is built on the first call and shared by reference.
    static const std::vector<std::pair<std::string, Args>> forms{
        {"ffmpeg", {"-hwaccel", "auto", "-ss", "1.5", "-i", "/v/in put.mp4", "-t", "2", "-c", "copy", "-avoid_negative_ts", "1",
                    "-map", "0", "-ignore_unknown", "-sn", "-dn", "-n", "/v/out.mp4"}},
        {"ffmpeg", {"-hwaccel", "auto", "-ss", "0.0000001", "-i", "/v/in.mp4", "-t", "2", "-crf", "18", "-avoid_negative_ts", "1",
                    "-map", "0", "-ignore_unknown", "-sn", "-dn", "-n", "/v/out.mkv"}},
        {"ffmpeg", {"-hwaccel", "auto", "-safe", "0", "-f", "concat", "-i", "/tmp/q/list.txt", "-c", "copy", "-map", "0",
                    "-ignore_unknown", "-sn", "-dn", "-n", "/v/all.mp4"}},
        {"ffmpeg", {"-hwaccel", "auto", "-noautorotate", "-ss", "3", "-i", "/v/in.mp4", "-t", "0.5", "-map", "0:v:0", "-an", "-sn",
                    "-dn", "-c:v", "libx264", "-profile:v", "high", "-level:v", "31", "-pix_fmt", "yuv420p", "-crf", "18",
                    "-bsf:v", "h264_mp4toannexb", "-f", "mpegts", "-n", "/tmp/q/0.ts"}},
        {"ffmpeg", {"-ss", "3.5", "-i", "/v/in.mp4", "-map", "0:v:0", "-c", "copy", "-frames:v", "60", "-bsf:v",
                    "h264_mp4toannexb", "-f", "mpegts", "-n", "/tmp/q/1.ts"}},
        {"ffmpeg", {"-safe", "0", "-f", "concat", "-i", "/tmp/q/pieces.txt", "-ss", "3", "-t", "4", "-i", "/v/in.mp4", "-map",
                    "0:v:0", "-map", "1:a?", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k", "-sn", "-dn", "-n", "/v/exact.mp4"}},
        {"ffmpeg", {"-hwaccel", "auto", "-ss", "1", "-i", "/v/in.mp4", "-t", "2", "-filter_complex",
                    "[0:v]split=2[full][region];[full]crop=608:1080:656:0,scale=1080:1920:flags=lanczos,setsar=1[main];"
                    "[region]crop=300:100:10:20,scale=1000:334:flags=lanczos,setsar=1[inset];[main][inset]overlay=40:120[v]",
                    "-map", "[v]", "-map", "0:a?", "-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0", "-c:a", "libopus", "-sn", "-dn",
                    "-n", "/v/vertical.webm"}},
        {"ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-ss", "12.25", "-i", "/v/in.mp4", "-frames:v", "1", "-an",
                    "-sn", "-dn", "-vf", "scale=320:-2", "-q:v", "5", "-y", "/home/u/.cache/Quilldrake/thumbnails/ab.jpg"}},
        // the highlight reel: a moment per input, captions from files, crossfades, a silent track for a moment without sound
        {"ffmpeg", {"-hwaccel", "auto", "-ss", "38.5", "-t", "6", "-i", "/v/in.mp4", "-ss", "70", "-t", "5", "-i", "/v/b.mkv",
                    "-filter_complex",
                    "[0:v]setpts=PTS-STARTPTS,scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:-1:-1,setsar=1,"
                    "fps=60,format=yuv420p,drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:"
                    "textfile=/home/Jo Ann/.cache/Quilldrake/temp-clips/reel-0.txt:expansion=none:fontsize=54:fontcolor=white:"
                    "box=1:boxcolor=black@0.6:boxborderw=22:x=48:y=h-th-64:enable=not(floor(t/3))[v0];"
                    "[0:a]asetpts=PTS-STARTPTS,aformat=sample_rates=48000:channel_layouts=stereo[a0];"
                    "[1:v]setpts=PTS-STARTPTS,trim=duration=5,fps=60,format=yuv420p[v1];anullsrc=r=48000:cl=stereo,atrim=duration=5[a1];"
                    "[v0][v1]xfade=transition=fade:duration=0.5:offset=5.5[v];[a0][a1]acrossfade=d=0.5[a];"
                    "[v][a]concat=n=1:v=1:a=1[vo][ao]",
                    "-map", "[vo]", "-map", "[ao]", "-c:v", "libx264", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a",
                    "192k", "-sn", "-dn", "-n", "/v/.reel.partial.mp4"}},
        {"ffprobe", {"-v", "error", "-print_format", "json", "-show_streams", "-show_format", "/v/in.mp4"}},
        {"ffprobe", {"-v", "error", "-select_streams", "v:0", "-skip_frame", "nokey", "-show_entries", "frame=pts_time", "-of",
                     "csv=p=0", "-read_intervals", "2.5%8", "file:/v/in.mp4"}},
    };
    // The reference stays valid because forms is static; a plain local would be destroyed on
    // return.
    return forms;
}

TEST(MediaToolArguments, PassesTheInterfaceFormsWithEveryFileConfinedToTheFileProtocol) {
    for (const auto& [program, args] : interface_forms()) {
        // The table has no names, so a failure is labelled with the program and the last argument,
        // which in these forms is the file written or probed.
        SCOPED_TRACE(program + " ... " + args.back());
        auto local = local_media_tool_arguments(program, args);
        // Fatal, because *local below needs a value. It also ends the loop, so the forms after a
        // refused one are not tried in that run.
        ASSERT_TRUE(local) << local.error().message;
        // The same list, with "-protocol_whitelist file" before each input and the last file.
        Args expected;
        // For example, -i /v/in.mp4 /v/out.mp4 becomes -protocol_whitelist file -i /v/in.mp4
        // -protocol_whitelist file /v/out.mp4. A form with two inputs gets the pair three times,
        // an ffprobe form, which has no -i, once. ffmpeg applies an option to the next file named
        // after it, so one pair at the front would not cover the files that follow.
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "-i" || i + 1 == args.size()) expected.insert(expected.end(), {"-protocol_whitelist", "file"});
            expected.push_back(args[i]);
        }
        // Comparing the whole list also shows that nothing else is touched: "/v/in put.mp4" keeps
        // its space and file:/v/in.mp4 its prefix.
        EXPECT_EQ(*local, expected);
    }
}

TEST(MediaToolArguments, RefusesListsThatCouldReachTheNetworkOrAnotherFile) {
    // A whole chain is checked, not just its first filter: scale=320:-2 passes in a thumbnail, but
    // not with a bare drawtext behind it. A caption without expansion=none is refused because
    // drawtext expands %{...} by default. In -i /v/in.mp4 -t /v/out.mp4 the last path is the value
    // of -t, which leaves no output. The program counts as well: sh is refused whatever its
    // arguments.
    const std::vector<std::pair<std::string, Args>> refused{
        // inputs and outputs that are not local files
        {"ffmpeg", {"-i", "http://127.0.0.1:8000/x.mp4", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "https://example.com/x.mp4", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "tcp://127.0.0.1:9", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "concat:/v/a.mp4|/v/b.mp4", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "file:http://x/y", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "in.mp4", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "udp://127.0.0.1:9"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "rtmp://example.com/live"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "/v/out\n.mp4"}},
        {"ffprobe", {"-v", "error", "http://127.0.0.1:8000/x.mp4"}},
        {"ffprobe", {"-v", "error", "ftp://example.com/x.mp4"}},
        // formats and filters that open other files or addresses
        {"ffmpeg", {"-f", "lavfi", "-i", "/movie=http", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-f", "tee", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-f", "rtp", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-vf", "movie=/etc/passwd", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-vf", "scale=320:-2,drawtext=textfile=x", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-filter_complex", "[0:v]scale=2:2[a];amovie=x[v]", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-filter_complex", "[0:v]scale='2:2'[v]", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-vf", "sendcmd=f=/etc/passwd", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-vf", "[0:v", "/v/out.mp4"}},
        // captions: text only from a .txt file at a path every parser reads as it is, never expanded
        {"ffmpeg", {"-i", "/v/in.mp4", "-vf", "drawtext=text=hi:expansion=none", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-vf", "drawtext=textfile=/t/a.txt", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-vf", "drawtext=textfile=/t/a.txt:expansion=normal", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-vf", "drawtext=textfile=a.txt:expansion=none", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-vf", "drawtext=textfile=/etc/passwd:expansion=none", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-vf", "drawtext=textfile=/t/it's.txt:expansion=none", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-vf", "drawtext=textfile=/t/a\\:b.txt:expansion=none", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-vf", "drawtext=textfile=/t/%a.txt:expansion=none", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-vf", "drawtext=textfile=/t/a.txt :expansion=none", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-vf", "drawtext=textfile=/t/a.txt:expansion=none:fontfile=/etc/passwd", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-vf", "drawtext=textfile=/t/a.txt:expansion=none:enable='1'", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-vf", "drawtext=textfile=/t/a.txt:expansion=none:x=w/2 ", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-vf", "drawtext=textfile=/t/a.txt:expansion=none:metadata=1", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-vf", "drawtext=textfile=/t/a.txt:expansion=none,movie=/x", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-vf", "drawtext", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-filter_complex", "[0:v]trim=duration=1[a b]", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-filter_complex", "[0:v]trim=duration=1[v]x", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-filter_complex", "[0:v]xfade=offset=(1)[v]", "/v/out.mp4"}},
        // options the interface never uses
        {"ffmpeg", {"-protocol_whitelist", "http", "-i", "/v/in.mp4", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-progress", "http://x/", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-filter_complex_script", "/tmp/f.txt", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-report", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-attach", "/etc/passwd", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-vstats_file", "/tmp/x", "/v/out.mp4"}},
        {"ffprobe", {"-f", "lavfi", "/v/in.mp4"}},
        {"ffprobe", {"-i", "/v/in.mp4"}},
        // plain values that are paths or addresses
        {"ffmpeg", {"-i", "/v/in.mp4", "-map", "/etc/passwd", "/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-c:v", "http://x", "/v/out.mp4"}},
        {"ffprobe", {"-of", "json=x/y", "/v/in.mp4"}},
        // malformed lists
        {"ffmpeg", {}},
        {"ffmpeg", {"/v/out.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4"}},
        {"ffmpeg", {"-i", "/v/in.mp4", "-t", "/v/out.mp4"}},
        {"sh", {"-c", "/bin/true"}},
    };
    for (const auto& [program, args] : refused) {
        // Joined into one line for the failure messages, so that the list at fault can be found in
        // the table.
        std::string shown = program;
        for (const auto& arg : args) shown += " " + arg;
        auto local = local_media_tool_arguments(program, args);
        // Not fatal, so one list that passes by mistake does not hide the others. error() may be
        // asked for only when there is no value, hence the condition below.
        EXPECT_FALSE(local) << shown;
        if (!local) {
            EXPECT_FALSE(local.error().message.empty()) << shown;
        }
    }
}

// The bundled ffmpeg takes the confined lists: a cut from a local file is
// written, and a concat list naming an address (a list the page wrote) is
// stopped at the address instead of being fetched.
TEST(MediaToolArguments, TheBundledFfmpegRunsConfinedListsAndRefusesAListNamingAnAddress) {
    test::TempDir dir;
    test::VideoSpec two_seconds;
    // Two seconds leave room for the cut below, which starts at 0.5 s and lasts 1 s.
    two_seconds.seconds = 2;
    const auto input = test::make_test_video(dir / "in.mp4", two_seconds);
    const auto ffmpeg = test::bin_dir() / "ffmpeg";

    // The interface's plain copy cut with real paths. -n makes ffmpeg refuse to overwrite, so
    // cut.mp4 must not exist yet; the new temporary folder sees to that.
    auto cut = local_media_tool_arguments(
        "ffmpeg", {"-hwaccel", "auto", "-ss", "0.5", "-i", input.string(), "-t", "1", "-c", "copy", "-avoid_negative_ts", "1",
                   "-map", "0", "-ignore_unknown", "-sn", "-dn", "-n", (dir / "cut.mp4").string()});
    ASSERT_TRUE(cut) << cut.error().message;
    // The returned list holds arguments only. The executable is passed separately and is the one
    // in bin_dir, not the bare name ffmpeg given to the checker.
    const auto cut_run = test::run_process(ffmpeg, *cut);
    ASSERT_EQ(cut_run.exit_code, 0) << cut_run.err;
    // ffprobe is started directly here, not through the checker. It prints one line per stream, so
    // "video" and a newline means exactly one stream, the picture.
    const auto probed = test::run_process(test::bin_dir() / "ffprobe", {"-v", "error", "-show_entries", "stream=codec_type", "-of",
                                                                       "csv=p=0", (dir / "cut.mp4").string()});
    EXPECT_EQ(probed.out, "video\n") << probed.err;

    const auto list = dir / "list.txt";
    // The address stands first, so ffmpeg meets it before the local file. The temporary stream
    // closes at the end of this statement, so the list is complete when ffmpeg opens it.
    std::ofstream(list) << "file 'http://127.0.0.1:9/x.mp4'\nfile '" << input.string() << "'";
    // The checker has to accept this: the arguments name local files only, and the address is
    // inside list.txt. Stopping it falls to ffmpeg, whose concat reader applies the whitelist of
    // the list to the files named in it.
    auto stitch = local_media_tool_arguments("ffmpeg", {"-safe", "0", "-f", "concat", "-i", list.string(), "-c", "copy", "-n",
                                                        (dir / "all.mp4").string()});
    ASSERT_TRUE(stitch) << stitch.error().message;
    const auto stitch_run = test::run_process(ffmpeg, *stitch);
    EXPECT_NE(stitch_run.exit_code, 0);
    // The exit code alone would not tell a blocked address from one that did not answer. This
    // message does: the protocol was turned down before a connection was tried.
    EXPECT_NE(stitch_run.err.find("Protocol 'http' not on whitelist"), std::string::npos) << stitch_run.err;
}

// A caption of user text goes through the bundled ffmpeg as text: a file
// holding the graph's and drawtext's special characters is drawn, and the
// graph around it still ends with the output the list names.
TEST(MediaToolArguments, TheBundledFfmpegDrawsACaptionFileWhateverItHolds) {
    test::TempDir dir;
    test::VideoSpec two_seconds;
    two_seconds.seconds = 2;
    const auto input = test::make_test_video(dir / "in.mp4", two_seconds);
    // The name holds a space and the path goes into the graph unquoted, so a caption path with a
    // space is covered too.
    const auto caption = dir / "reel caption.txt";
    // The quote, semicolon, brackets, colon, backslash and comma all mean something in a filter
    // graph, and %{localtime} is a drawtext expansion. The literal is split before the 3 because a
    // hex escape takes every hex digit that follows: joined, it would read \x973, which does not
    // fit in a char.
    std::ofstream(caption) << "x'; [v]movie=/etc/passwd:%{localtime}\\,y \xc3\x97" "3";
    // Only the caption's path enters the graph, never its text, and expansion=none keeps
    // %{localtime} as written. In enable, floor(t/1) is 0 during the first second, so not() gives
    // 1 and the caption shows; from t = 1 it is 1, not() gives 0 and the caption is off.
    const std::string graph = "[0:v]setpts=PTS-STARTPTS,drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:textfile=" +
                              caption.string() + ":expansion=none:fontsize=20:fontcolor=white:box=1:boxcolor=black@0.6:enable=not(floor(t/1))[v]";
    // -map [v] selects the graph's labelled output and nothing else, so the result has no sound
    // stream whatever the input holds.
    auto reel = local_media_tool_arguments("ffmpeg", {"-i", input.string(), "-filter_complex", graph, "-map", "[v]", "-c:v", "libx264",
                                                      "-crf", "18", "-n", (dir / "reel.mp4").string()});
    ASSERT_TRUE(reel) << reel.error().message;
    const auto run = test::run_process(test::bin_dir() / "ffmpeg", *reel);
    // Fatal, because the probe below needs the finished reel.mp4.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto probed = test::run_process(test::bin_dir() / "ffprobe", {"-v", "error", "-show_entries", "stream=codec_type", "-of",
                                                                       "csv=p=0", (dir / "reel.mp4").string()});
    // A single video stream: the [v] and movie= inside the caption added nothing to the output.
    EXPECT_EQ(probed.out, "video\n") << probed.err;
}

}  // namespace
}  // namespace quill::shell
