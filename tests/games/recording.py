"""Screen recording helpers shared by the game recorders: a private Xvfb display,
an x11grab capture that reports the wall clock of its first frame, and the final
H.264 encode kept under the size limit of a committed fixture."""
import os
import re
import subprocess
import sys
import time

MAX_BYTES = 10 * 1000 * 1000


class Display:
    """An Xvfb server on the first free display number from 90, with GLX."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.process = None
        self.name = None

    def __enter__(self):
        number = next(n for n in range(90, 200) if not os.path.exists(f"/tmp/.X{n}-lock"))
        self.name = f":{number}"
        self.process = subprocess.Popen(
            ["Xvfb", self.name, "-screen", "0", f"{self.width}x{self.height}x24", "+extension", "GLX",
             "-nolisten", "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        socket = f"/tmp/.X11-unix/X{number}"
        for _ in range(100):
            if os.path.exists(socket):
                return self
            time.sleep(0.1)
        self.process.kill()
        sys.exit(f"recording: Xvfb did not start on {self.name}")

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(10)


def grab_screen(display, width, height, seconds, path, fps=30):
    """Grabs the display for `seconds` into a near-lossless file; returns the wall
    clock (seconds since the epoch) of the first grabbed frame."""
    run = subprocess.run(
        ["ffmpeg", "-hide_banner", "-y", "-f", "x11grab", "-draw_mouse", "0", "-framerate", str(fps),
         "-video_size", f"{width}x{height}", "-i", display, "-t", str(seconds),
         "-c:v", "libx264", "-preset", "ultrafast", "-crf", "14", path],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        sys.exit(f"recording: ffmpeg failed:\n{run.stderr[-2000:]}")
    m = re.search(r"Input #0, x11grab.*?start: (\d+\.\d+)", run.stderr, re.S)
    if not m:
        sys.exit("recording: ffmpeg did not report the start time of the grab")
    start = float(m.group(1))
    if abs(start - time.time()) > seconds + 120:
        sys.exit(f"recording: the grab's start time {start} is not a wall clock")
    return start


def encode_small(raw, path, start, seconds, crf=26, max_bytes=MAX_BYTES):
    """`seconds` of `raw` from `start` as H.264 (yuv420p, no audio, fast start) at
    the best quality that fits `max_bytes`."""
    while True:
        subprocess.run(
            ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-ss", str(start), "-i", raw, "-t", str(seconds),
             "-an", "-c:v", "libx264", "-preset", "medium", "-crf", str(crf), "-pix_fmt", "yuv420p", "-movflags", "+faststart", path],
            check=True)
        size = os.path.getsize(path)
        if size <= max_bytes:
            print(f"{path}: {size / 1e6:.1f} MB at crf {crf}")
            return
        crf += 2
