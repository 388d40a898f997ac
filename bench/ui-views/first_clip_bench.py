"""Time from pressing "Find Clips" to the first clip card on screen, in the real
window under Xvfb, for a 1080p recording with one kill notice at 10 s (the
shipped "Demo Arena" configuration). Reference in the same run: the time from
the same press to the backend's first result for that notice arriving at the
page, so the ratio is what the interface adds (detection, clip, redraw).
Median of three fresh starts.
   first_clip_bench.py DATA_DIR"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

from app_session import AppSession

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
RUNS = 3


def make_recording(path):
    if os.path.exists(path):
        return path
    shown = "enable='between(t,10,11.8)'"
    notice = (f"drawbox=x=iw*0.25:y=ih*0.15:w=iw*0.5:h=ih*0.13:color=black@0.9:t=fill:{shown},"
              f"drawtext=fontfile={FONT}:text='ENEMY ELIMINATED':x=(w-text_w)/2:y=h*0.215-text_h/2:"
              f"fontsize=66:fontcolor=white:{shown}")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                    "-i", "testsrc2=size=1920x1080:rate=30:duration=20", "-vf", notice,
                    "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "60", path + ".part.mp4"],
                   check=True, timeout=600)
    os.rename(path + ".part.mp4", path)
    return path


# Installed before the press: the press time, the first result at the notice
# reaching the page, and the first clip card drawn (checked on every frame).
MEASURE = """
  const done = arguments[arguments.length - 1];
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Find Clips'));
  const times = {};
  button.addEventListener('click', () => { times.press = performance.now(); }, {capture: true, once: true});
  window.__quilldrake.listen('trigger-run', (run) => {
    if (times.event === undefined && times.press !== undefined && run.triggerId === 'kill-notice'
        && /elim|kill/i.test(String(run.value))) times.event = performance.now();
  });
  (function frame() {
    if (times.press !== undefined && document.querySelector('.clip-card')) {
      times.card = performance.now();
      window.__firstClip = times;
      return;
    }
    requestAnimationFrame(frame);
  })();
  done(true);
"""


def one_run(video):
    home = tempfile.mkdtemp(prefix="quill-bench-first-clip-")
    try:
        with AppSession(args=["-i", video], home=home) as app:
            driver = app.driver
            WebDriverWait(driver, 60).until(lambda d: d.find_elements(
                By.CSS_SELECTOR, "select.config-select option[value='demo-arena']"))
            Select(driver.find_element(By.CSS_SELECTOR, "select.config-select")).select_by_value("demo-arena")
            WebDriverWait(driver, 60).until(lambda d: d.execute_script(
                "const v = document.querySelector('video'); return v && v.readyState >= 2"))
            app.script(MEASURE)
            driver.find_element(By.XPATH, "//button[contains(., 'Find Clips')]").click()
            times = WebDriverWait(driver, 600, poll_frequency=0.1).until(
                lambda d: d.execute_script("return window.__firstClip || null"))
            driver.execute_script("return window.__quilldrake.invoke('stop_job', {}).catch(() => null)")
            return (times["card"] - times["press"]) / 1000, (times["event"] - times["press"]) / 1000
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    data = sys.argv[1]
    video = make_recording(os.path.join(data, "notice-at-10s-1080p.mp4"))
    runs = [one_run(video) for _ in range(RUNS)]
    card = statistics.median(r[0] for r in runs)
    event = statistics.median(r[1] for r in runs)
    share = statistics.median(r[0] - r[1] for r in runs)
    print(f"ui-views find-to-first-clip (1080p, notice at 10 s, real window): {card:.2f} s "
          f"(median of {RUNS}; runs {', '.join(f'{r[0]:.2f}' for r in runs)})")
    print(f"ui-views reference, find-to-first-result at the page: {event:.2f} s; "
          f"ratio {card / event:.3f} (interface share per run, median: {share:.3f} s)")


if __name__ == "__main__":
    main()
