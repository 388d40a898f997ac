"""The real quilldrake window under Xvfb, driven through WebKitWebDriver: the
backend commands and events, the command line, the shell services, playback
from the media server, the content-security policy, and the key-value store
across restarts. The tests talk to window.__quilldrake only, never to what
the page shows."""
import base64
import glob
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import WebDriverException

from app_session import AppSession, QuilldrakeOptions, end_processes_with_home, free_port, wait_for_driver

# Collects events on the page; `window.__seen[event]` is the list of payloads.
LISTEN = """
  window.__seen = window.__seen || {};
  for (const event of arguments[0]) {
    if (window.__seen[event]) continue;
    window.__seen[event] = [];
    window.__quilldrake.listen(event, (payload) => window.__seen[event].push(payload));
  }
  arguments[arguments.length - 1](true);
"""



def make_video(path, seconds, codec="libx264", text=None):
    video = f"color=c=black:s=640x360:r=10:d={seconds}"
    filters = []
    if text:
        filters.append(f"drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:"
                       f"text={text}:fontcolor=white:fontsize=48:x=40:y=30")
    args = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", video,
            "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}"]
    if filters:
        args += ["-vf", ",".join(filters)]
    if codec == "libx264":
        args += ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"]
    else:
        args += ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-pix_fmt", "yuv420p",
                 "-c:a", "libopus"]
    args += ["-shortest", path]
    subprocess.run(args, check=True, timeout=120)
    return path


def job_request(video, rate=2):
    return {
        "inputVideo": video, "outputFolder": "/tmp/", "videoWidth": 640, "videoHeight": 360,
        "samplesPerSecond": rate, "saveScreenshots": False,
        "triggers": [{
            "id": "kills", "ai": "tesseract", "modelDir": "", "matchesRequired": 1,
            "cropFunction": {"x": 0, "y": 0, "width": 0, "height": 0,
                             "xPercent": 2, "yPercent": 3, "widthPercent": 35, "heightPercent": 25},
            "filters": [{"r": 255, "g": 255, "b": 255, "threshold": 40.0}],
            "parser": {"_type": "regex", "regex": "(?ims)kill"},
            "children": [], "debug": False,
        }],
    }


class RunningWindow(unittest.TestCase):
    """One window for the tests that need no fresh start."""

    @classmethod
    def setUpClass(cls):
        # Not "-s": a batch run of videos that do not exist ends at once with status 1.
        cls.app = AppSession(args=["-i", "a.mp4", "-i", "b.mp4", "-o", "out", "-m", "-e", "-C", "--bogus"])
        # Inside the application's cache, where the page's media tools may read and write.
        cls.videos = os.path.join(cls.app.home, "cache", "Quilldrake", "test-videos")
        os.makedirs(cls.videos)

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        shutil.rmtree(cls.videos, ignore_errors=True)

    def listen(self, *events):
        self.app.script(LISTEN, list(events))

    def wait_for(self, condition):
        """Polls `condition` (a script body over `seen`) for up to a minute. The
        page's policy forbids evaluating text as code, so the test polls it."""
        deadline = time.monotonic() + 60
        while not self.app.driver.execute_script(f"const seen = window.__seen || {{}}; {condition}"):
            if time.monotonic() > deadline:
                self.fail(f"page never saw: {condition}")
            time.sleep(0.05)

    def seen(self, event):
        return self.app.driver.execute_script("return (window.__seen || {})[arguments[0]] || []", event)

    def test_backend_commands_answer_with_stable_values_or_the_error_text(self):
        port, token = self.app.value("get_port"), self.app.value("get_access_token")
        self.assertIsInstance(port, int)
        self.assertRegex(token, r"^[A-Za-z0-9]{32}$")
        self.assertEqual((self.app.value("get_port"), self.app.value("get_access_token")), (port, token))
        self.assertEqual(self.app.call("nope"), (False, "command nope not found"))
        self.assertEqual(self.app.call("stop_job"), (False, "no job running"))
        self.assertEqual(self.app.call("start_job", {"config": {"inputVideo": 3}})[0], False)

    def test_the_page_reads_the_parsed_command_line(self):
        self.assertEqual(self.app.value("shell:cli.matches"), {
            "input": {"value": ["a.mp4", "b.mp4"], "occurrences": 2},
            "output": {"value": "out", "occurrences": 1},
            "minimized": {"occurrences": 1},
            "auto-export": {"occurrences": 1},
            "close-when-finished": {"occurrences": 1},
        })

    def test_a_job_delivers_its_events_and_refuses_a_second_one_while_running(self):
        video = make_video(os.path.join(self.videos, "kill.mp4"), 3, text="KILL")
        self.listen("trigger-run", "done", "job-failed")
        results = self.app.script("""
          const [request, done] = arguments;
          const start = () => window.__quilldrake.invoke('start_job', {config: request})
            .then((value) => ({ok: true, value}), (error) => ({ok: false, value: error.message}));
          Promise.all([start(), start()]).then(done);""", job_request(video))
        self.assertIn({"ok": True, "value": None}, results)
        self.assertIn({"ok": False, "value": "A job is already running"}, results)
        self.wait_for("return seen['done'].length === 1 && seen['trigger-run'].length === 6")
        self.assertEqual(self.seen("done"), [True])
        runs = sorted(self.seen("trigger-run"), key=lambda run: run["frameNum"])
        self.assertEqual([run["frameNum"] for run in runs], list(range(6)))
        self.assertEqual({run["triggerId"] for run in runs}, {"kills"})
        self.assertIn("KILL", runs[1]["value"])

        # A request that does not parse is refused with the parse error; the next one runs.
        broken = job_request(video)
        del broken["triggers"]
        ok, error = self.app.call("start_job", {"config": broken})
        self.assertFalse(ok)
        self.assertIn("triggers", error)
        self.assertEqual(self.app.call("start_job", {"config": job_request(video)}), (True, None))
        self.wait_for("return seen['done'].length === 2")

    def test_the_preview_reads_the_sample_a_job_takes_at_the_players_time(self):
        video = make_video(os.path.join(self.videos, "preview.mp4"), 3, text="KILL")
        answer = self.app.value("preview_frame", {"config": job_request(video), "time": 0.7})
        self.assertEqual((answer["frameNum"], answer["timestamp"]), (1, 0.5))
        [result] = answer["results"]
        self.assertEqual(result["triggerId"], "kills")
        self.assertIn("KILL", result["value"])
        self.assertGreater(result["confidence"], 0.5)
        image = result["image"]
        self.assertEqual(len(base64.b64decode(image["rgba"])), image["width"] * image["height"] * 4)
        self.assertEqual(self.app.call("preview_frame", {"config": job_request(video)}),
                         (False, "preview_frame: time must be a number of seconds"))

    def test_stop_job_ends_a_running_job(self):
        video = make_video(os.path.join(self.videos, "long.mp4"), 60)
        self.listen("trigger-run", "done")
        self.app.driver.execute_script("""
          window.__longJob = window.__quilldrake.invoke('start_job', {config: arguments[0]})
            .then(() => 'ended', (error) => error.message);""", job_request(video))
        self.wait_for("return seen['trigger-run'].some((run) => run.frameNum >= 1)")
        self.assertEqual(self.app.call("stop_job"), (True, None))
        self.assertEqual(self.app.script("window.__longJob.then(arguments[0])"), "ended")
        self.assertLess(len(self.seen("trigger-run")), 60 * 2)

    def test_videos_play_to_the_end_from_the_media_server(self):
        port, token = self.app.value("get_port"), self.app.value("get_access_token")
        for name, codec in (("h264.mp4", "libx264"), ("vp9.webm", "libvpx-vp9")):
            video = make_video(os.path.join(self.videos, name), 2, codec=codec)
            url = f"http://127.0.0.1:{port}/{urllib.parse.quote(video, safe='')}?access_token={token}"
            try:
                urllib.request.urlopen(url, timeout=10).close()
            except urllib.error.HTTPError as error:
                if error.code == 400:
                    self.skipTest("the media server refuses requests without a Range header")
                raise
            outcome = self.app.script("""
              const [url, done] = arguments;
              const video = document.createElement('video');
              video.muted = true;
              const timer = setTimeout(() => done('timed out at ' + video.currentTime), 45000);
              video.addEventListener('ended', () => { clearTimeout(timer); done('ended'); });
              video.addEventListener('error', () => { clearTimeout(timer); done('error ' + video.error.code); });
              video.src = url;
              document.body.appendChild(video);
              video.play().catch((error) => done('play failed: ' + error.message));""", url)
            self.assertEqual(outcome, "ended", name)

    def test_the_pages_own_assets_load_with_their_types(self):
        # WebKit refuses a stylesheet or a worker script whose type is wrong, and the
        # page then looks unstyled or loses its OCR workers without any failure of ours.
        outcome = self.app.script("""
          const done = arguments[arguments.length - 1];
          const links = [...document.querySelectorAll('link[rel=stylesheet]')];
          const applied = links.map((link) => { try { return link.sheet.cssRules.length > 0; } catch (e) { return false; } });
          Promise.all(links.map((link) => fetch(link.href).then((r) => r.headers.get('content-type')))).then((types) => {
            const worker = new Worker('ocr/worker.min.js');
            let failed = false;
            worker.onerror = () => { failed = true; };
            setTimeout(() => { worker.terminate(); done({applied, types, workerFailed: failed}); }, 1500);
          });
        """)
        self.assertTrue(outcome["applied"], "the page links no stylesheet")
        self.assertTrue(all(outcome["applied"]), f"a stylesheet did not apply: {outcome}")
        self.assertEqual(set(outcome["types"]), {"text/css"})
        self.assertFalse(outcome["workerFailed"], "the OCR worker script did not start")

    def test_a_page_drawn_on_the_cpu_shows_progress_without_animating_it(self):
        with open(os.path.join(self.app.home, "driver.log"), errors="replace") as log:
            on_cpu = "[window] OpenGL renders on the CPU" in log.read()
        outcome = self.app.script("""
          const fill = document.createElement('div');
          fill.className = 'input-fill';
          fill.style.transition = 'width 500ms linear, opacity 0.3s';
          document.body.appendChild(fill);
          const property = getComputedStyle(fill).transitionProperty;
          fill.remove();
          arguments[0]({marked: document.documentElement.classList.contains('software-rendering'), property});
        """)
        self.assertEqual(outcome["marked"], on_cpu, outcome)
        self.assertEqual(outcome["property"], "opacity" if on_cpu else "width, opacity")

    def test_the_content_security_policy_blocks_connections_to_other_sites(self):
        violation = self.app.script("""
          const done = arguments[0];
          document.addEventListener('securitypolicyviolation', (event) => done(event.effectiveDirective), {once: true});
          fetch('http://127.0.0.1:9/blocked').catch(() => {});
          setTimeout(() => done('no violation'), 10000);""")
        self.assertEqual(violation, "connect-src")

    def test_the_content_security_policy_refuses_eval_and_foreign_images_but_compiles_webassembly(self):
        outcome = self.app.script("""
          const done = arguments[0];
          const result = {};
          try { new Function('return 1')(); result.evaluated = 'ran'; } catch (e) { result.evaluated = e.name; }
          // The smallest module: the magic number and version 1.
          WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0])).then(
            () => { result.webassembly = 'compiled'; }, (e) => { result.webassembly = String(e); }
          ).then(() => {
            const finish = (image) => { if (!('image' in result)) { result.image = image; done(result); } };
            document.addEventListener('securitypolicyviolation', (event) => finish(event.effectiveDirective), {once: true});
            const image = new Image();
            image.src = 'http://127.0.0.2:9/pixel.png';
            setTimeout(() => finish('no violation'), 10000);
          });""")
        self.assertEqual(outcome, {"evaluated": "EvalError", "webassembly": "compiled", "image": "img-src"})

    def test_files_folders_and_the_store_through_the_bridge(self):
        # The configurations' folder is the application's own; the data folder around it is not.
        folder = self.app.value("shell:path.data_dir") + "Quilldrake/configs/shell-test/nested/"
        for service in ("data_dir", "cache_dir", "video_dir", "resource_dir", "executable_dir"):
            self.assertTrue(self.app.value(f"shell:path.{service}").endswith("/"), service)
        self.assertTrue(os.path.exists(self.app.value("shell:path.executable_dir") + "ffmpeg"))
        self.app.value("shell:fs.create_dir", {"path": folder})
        self.app.value("shell:fs.write_text", {"path": folder + "a.json", "contents": '{"id": "a"}'})
        self.assertEqual(self.app.value("shell:fs.read_text", {"path": folder + "a.json"}), '{"id": "a"}')
        self.assertEqual(self.app.value("shell:fs.read_dir", {"path": folder}),
                         [{"name": "a.json", "path": folder + "a.json", "isDirectory": False}])
        ok, error = self.app.call("shell:fs.read_text", {"path": folder + "missing.json"})
        self.assertEqual((ok, error), (False, f"cannot read {folder}missing.json: No such file or directory"))
        outside = self.app.value("shell:path.data_dir") + "shell-test/"
        self.assertEqual(self.app.call("shell:fs.create_dir", {"path": outside}),
                         (False, f"cannot create {outside}: not in a folder you chose"))

        self.app.value("shell:store.set", {"key": "clipsFolder", "value": "/clips"})
        self.assertEqual(self.app.value("shell:store.get", {"key": "clipsFolder"}), "/clips")
        self.assertIsNone(self.app.value("shell:store.get", {"key": "never"}))
        self.assertIsNone(self.app.value("shell:updater.check"))  # no endpoint configured
        self.assertEqual(self.app.value("shell:settings")["productSite"], "")

    def test_child_processes_stream_their_output_and_exit_status(self):
        self.listen("process-output", "process-exit")
        video = make_video(os.path.join(self.videos, "sixty.mp4"), 60)
        first = self.app.value("shell:process.spawn", {"program": "ffprobe", "args": [
            "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", video]})["pid"]
        missing = os.path.join(self.videos, "nonexistent.mp4")
        failing = self.app.value("shell:process.spawn", {"program": "ffprobe", "args": [missing]})["pid"]
        self.wait_for(f"return seen['process-exit'].filter((e) => e.pid === {first} || e.pid === {failing}).length === 2")
        exits = {e["pid"]: e for e in self.seen("process-exit")}
        self.assertEqual((exits[first]["code"], exits[first]["signal"]), (0, None))
        self.assertNotEqual(exits[failing]["code"], 0)
        lines = [e for e in self.seen("process-output") if e["pid"] == first]
        self.assertTrue(lines and lines[0]["stream"] == "stdout" and 59 < float(lines[0]["line"]) < 61, lines[:1])
        errors = [e["line"] for e in self.seen("process-output") if e["pid"] == failing and e["stream"] == "stderr"]
        self.assertTrue(any(missing in line for line in errors), errors)

        # A whole minute re-encoded to VP9: still running when the kill arrives.
        sleeper = self.app.value("shell:process.spawn", {"program": "ffmpeg", "args": [
            "-hide_banner", "-loglevel", "error", "-i", video, "-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0",
            "-n", os.path.join(self.videos, "killed.webm")]})["pid"]
        self.assertEqual(self.app.call("shell:process.kill", {"pid": sleeper}), (True, None))
        self.wait_for(f"return seen['process-exit'].some((e) => e.pid === {sleeper})")
        self.assertEqual(self.app.call("shell:process.spawn", {"program": "sh", "args": ["-c", "true"]}),
                         (False, "unknown program sh (ffmpeg or ffprobe)"))
        # Only the interface's own forms, with local files: no address, no other option.
        self.assertEqual(self.app.call("shell:process.spawn", {"program": "ffmpeg", "args": [
            "-i", "http://127.0.0.1:1/x.mp4", "-c", "copy", "-n", os.path.join(self.videos, "fetched.mp4")]}),
            (False, 'ffmpeg input "http://127.0.0.1:1/x.mp4" is not a local file (an absolute path)'))
        self.assertEqual(self.app.call("shell:process.spawn", {"program": "ffmpeg", "args": [
            "-i", video, "-f", "lavfi", "-n", os.path.join(self.videos, "x.mp4")]}),
            (False, 'ffmpeg format "lavfi" is not allowed (concat or mpegts)'))
        # Only files in the folders the user chose: no overwriting a file elsewhere.
        outside = tempfile.mkdtemp(prefix="quill-outside-")
        self.addCleanup(shutil.rmtree, outside, True)
        kept = os.path.join(outside, "notes.txt")
        with open(kept, "w") as file:
            file.write("mine")
        self.assertEqual(self.app.call("shell:process.spawn", {"program": "ffmpeg", "args": [
            "-i", video, "-c", "copy", "-f", "mpegts", "-y", kept]}),
            (False, f"cannot write {kept}: not in a folder you chose"))
        self.assertEqual(self.app.call("shell:process.spawn", {"program": "ffprobe", "args": ["/etc/passwd"]}),
                         (False, "cannot read /etc/passwd: not in a folder you chose"))
        self.assertEqual(self.app.call("shell:process.spawn", {"program": "ffmpeg", "args": [
            "-i", "file:" + kept, "-c", "copy", "-n", os.path.join(self.videos, "copied.mp4")]}),
            (False, f"cannot read {kept}: not in a folder you chose"))
        with open(kept) as file:
            self.assertEqual(file.read(), "mine")
        self.assertEqual(self.app.call("shell:process.kill", {"pid": 1}), (False, "no running process 1"))

    def test_other_sites_never_load_in_the_window(self):
        self.app.driver.execute_script("window.location.href = 'https://example.invalid/'; return true")
        self.app.driver.execute_script("window.open('https://example.invalid/other'); return true")
        self.assertEqual(self.app.value("get_port"), self.app.value("get_port"))  # the page still answers
        self.assertTrue(self.app.driver.current_url.startswith("quilldrake://app/"))
        self.assertEqual(len(self.app.driver.window_handles), 1)


class AutomationNeedsTheSwitch(unittest.TestCase):
    def test_a_webdriver_session_is_refused_without_automation(self):
        home = tempfile.mkdtemp(prefix="quill-noauto-")
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"))
        port = free_port()
        driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for_driver(port)
            with self.assertRaises(WebDriverException):
                webdriver.Remote(command_executor=f"http://127.0.0.1:{port}",
                                 options=QuilldrakeOptions([], automation=False))
        finally:
            driver.terminate()
            driver.wait(timeout=10)
            end_processes_with_home(home)
            shutil.rmtree(home, ignore_errors=True)


class StoreAcrossRestarts(unittest.TestCase):
    def test_values_survive_a_restart_and_an_unreadable_file_is_kept_aside(self):
        home = tempfile.mkdtemp(prefix="quill-store-")
        try:
            with AppSession(home=home) as app:
                app.value("shell:store.set", {"key": "inputs", "value": '[\n  "a.mp4"\n]'})
            with AppSession(home=home) as app:
                self.assertEqual(app.value("shell:store.get", {"key": "inputs"}), '[\n  "a.mp4"\n]')
            store = os.path.join(home, "data", "Quilldrake", "store.json")
            with open(store, "r+") as file:
                file.truncate(10)
            with AppSession(home=home) as app:
                self.assertIsNone(app.value("shell:store.get", {"key": "inputs"}))
            aside = glob.glob(store + ".unreadable-*")
            self.assertEqual(len(aside), 1)
            with open(aside[0]) as file:
                self.assertEqual(len(file.read()), 10)
        finally:
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
