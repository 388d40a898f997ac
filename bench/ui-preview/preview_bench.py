"""Figures for the live trigger preview in the real window; see run.sh.

A pass is the preview's own work for its targets, through the model's trigger
operations: crop and filter each target, then recognise all of them at once on
the OCR workers and wait for every result."""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from app_session import AppSession

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
PASSES = 50

data = sys.argv[1]
os.makedirs(data, exist_ok=True)


def trigger(id, crop, colour):
    x, y, w, h = crop
    r, g, b = colour
    return {
        "title": id, "id": id, "enabled": True,
        "cropFunction": {"x": x, "y": y, "width": w, "height": h, "xUnit": "%", "yUnit": "%",
                         "widthUnit": "%", "heightUnit": "%"},
        "filters": [{"type": "threshold", "r": r, "g": g, "b": b, "threshold": 42}],
        "ai": {"type": "ocr"},
        "parser": {"type": "regex", "regex": "kill|score"},
    }


# A kill notice and a score box, each about as large as a HUD's.
CONFIG = {"id": "preview-bench", "title": "Preview Bench", "triggers": [
    trigger("notice", (35, 40, 30, 8), (255, 255, 255)),
    trigger("score", (80, 4, 16, 7), (255, 220, 0)),
]}


def make_recording(path):
    graph = ("color=c=0x203048:s=1920x1080:r=10:d=4,noise=alls=20:allf=t,"
             f"drawtext=fontfile={FONT}:text='YOU KILLED BOT':fontcolor=white:fontsize=48:x=700:y=445,"
             f"drawtext=fontfile={FONT}:text='SCORE 57':fontcolor=0xffdc00:fontsize=44:x=1560:y=50")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", graph,
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path], check=True, timeout=120)


def web_process_pss_kib(session):
    """Proportional set size of this session's WebKit web processes (the page and
    its workers)."""
    marker = f"HOME={session.home}".encode()
    total = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if not open(f"/proc/{entry}/comm").read().startswith("WebKitWebProces"):
                continue
            if marker not in open(f"/proc/{entry}/environ", "rb").read().split(b"\0"):
                continue
            with open(f"/proc/{entry}/smaps_rollup") as rollup:
                total += sum(int(line.split()[1]) for line in rollup if line.startswith("Pss:"))
        except OSError:
            pass
    return total


def wait_for(session, script, what, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if session.driver.execute_script(script):
            return
        time.sleep(0.1)
    raise RuntimeError(f"never happened: {what}")


# Times PASSES interleaved rounds of: reading the player's frame, crop + filter of
# one target, a recognition of each target's filtered image alone, a pass over one
# target and over two.
MEASURE = """
  const [passes, done] = arguments;
  (async () => {
    const app = window.quilldrake;
    const [notice, score] = app.configs.selectedTriggers;
    const video = document.querySelector('video');
    const canvas = document.createElement('canvas');
    canvas.width = video.videoWidth;
    canvas.height = video.videoHeight;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    const readFrame = () => {
      context.drawImage(video, 0, 0);
      const image = context.getImageData(0, 0, canvas.width, canvas.height);
      return { width: image.width, height: image.height, data: image.data };
    };
    const pass = async (frame, targets) => {
      const recognitions = [];
      for (const t of targets) {
        t.crop(frame);
        t.filter();
        recognitions.push(t.recognize());
      }
      await Promise.all(recognitions);
    };
    const frame = readFrame();
    notice.crop(frame);
    notice.filter();
    const noticeImage = notice.filteredImage;
    score.crop(frame);
    score.filter();
    const scoreImage = score.filteredImage;
    const steps = {
      frame: () => readFrame(),
      cropFilter: () => { notice.crop(frame); notice.filter(); },
      recognition: () => notice.ocr.recognize(noticeImage),
      recognition2: () => score.ocr.recognize(scoreImage),
      pass1: () => pass(frame, [notice]),
      pass2: () => pass(frame, [notice, score]),
    };
    // Interleaved rounds, so every figure sees the same load of the machine; five
    // untimed rounds first (the engine's compilers and the workers' first jobs).
    const figures = Object.fromEntries(Object.keys(steps).map((k) => [k, []]));
    for (let round = 0; round < passes + 5; round++) {
      for (const [name, step] of Object.entries(steps)) {
        const t0 = performance.now();
        await step();
        if (round >= 5) figures[name].push(performance.now() - t0);
      }
    }
    figures.texts = [notice.recognizedText, score.recognizedText];
    figures.cropSize = [notice.cropImage.width, notice.cropImage.height, score.cropImage.width, score.cropImage.height];
    done(figures);
  })().catch((error) => done({ error: String(error) }));
"""


def summary(values):
    return statistics.median(values), max(values)


folder = tempfile.mkdtemp(prefix="quill-preview-bench-")
try:
    home = os.path.join(folder, "home")
    configs = os.path.join(home, "data", "Quilldrake", "configs")
    os.makedirs(configs)
    with open(os.path.join(configs, "preview-bench.json"), "w") as file:
        json.dump(CONFIG, file)
    video = os.path.join(data, "preview-bench-1080p.mp4")
    make_recording(video)
    with AppSession(args=["-i", video], home=home) as app:
        wait_for(app, "return document.documentElement.dataset.started === 'true'", "start-up")
        app.driver.execute_script("window.quilldrake.configs.selectConfig('preview-bench')")
        wait_for(app, "const v = document.querySelector('video'); return v && v.readyState >= 2", "the recording loads")
        app.script("""const done = arguments[0]; const v = document.querySelector('video'); v.pause();
                      v.addEventListener('seeked', () => done(true), {once: true}); v.currentTime = 1;""")
        wait_for(app, "const t = window.quilldrake.configs.selectedTriggers[0]; return t && t.ocr && t.ocr.ready",
                 "the OCR workers")
        figures = app.script(MEASURE, PASSES)
        if "error" in figures:
            raise RuntimeError(figures["error"])
        frame, crop_filter = summary(figures["frame"]), summary(figures["cropFilter"])
        recognition = summary(figures["recognition"])
        recognition2 = summary(figures["recognition2"])
        pass1, pass2 = summary(figures["pass1"]), summary(figures["pass2"])
        sizes = figures["cropSize"]
        print(f"read: {json.dumps(figures['texts'])}; regions {sizes[0]}x{sizes[1]} and {sizes[2]}x{sizes[3]} px of 1920x1080")
        print(f"reference: reading the player's 1080p frame: median {frame[0]:.1f} ms, worst {frame[1]:.1f} ms of {PASSES}")
        print(f"crop + filter, one region: median {crop_filter[0]:.2f} ms, worst {crop_filter[1]:.2f} ms "
              f"({crop_filter[0] / frame[0]:.2f} x reading the frame)")
        print(f"reference: one recognition alone of each region: median {recognition[0]:.0f} and {recognition2[0]:.0f} ms,"
              f" worst {recognition[1]:.0f} and {recognition2[1]:.0f} ms")
        print(f"preview pass, one OCR trigger: median {pass1[0]:.0f} ms, worst {pass1[1]:.0f} ms of {PASSES} "
              f"({pass1[0] / recognition[0]:.2f} x the recognition alone)")
        print(f"preview pass, two OCR triggers: median {pass2[0]:.0f} ms, worst {pass2[1]:.0f} ms of {PASSES} "
              f"({pass2[0] / pass1[0]:.2f} x one trigger; {pass2[0] / (recognition[0] + recognition2[0]):.2f} x both recognitions alone one after the other)")

        time.sleep(1)
        with_workers = web_process_pss_kib(app)
        app.script("window.quilldrake.configs.selectedTriggers[0].ocr.terminate().then(() => arguments[0](true))")
        time.sleep(2)
        without = web_process_pss_kib(app)
        print(f"page memory (WebKit web process, PSS) with the two OCR workers loaded: {with_workers / 1024:.0f} MiB; "
              f"after ending them: {without / 1024:.0f} MiB (the workers: {(with_workers - without) / 1024:.0f} MiB)")
finally:
    shutil.rmtree(folder, ignore_errors=True)
