"""Figures for the desktop application; see run.sh."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

from app_session import APP, AppSession
from window_test import job_request, make_video

data = sys.argv[1]
os.makedirs(data, exist_ok=True)


def startup_ms(runs=5):
    """Process start to "page loaded" and to "first command", from the
    application's own log lines (its age at that moment). A page that sends no
    command at start-up gives no second figure."""
    loaded, first = [], []
    for _ in range(runs):
        home = tempfile.mkdtemp(prefix="quill-bench-")
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache")
        log = os.path.join(home, "out.log")
        with open(log, "w") as out:
            process = subprocess.Popen([APP], env=env, stdout=out, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 30
            seen_loaded_at = None
            while time.monotonic() < deadline:
                time.sleep(0.1)
                lines = open(log).read().splitlines()
                got_loaded = [int(l.split()[3]) for l in lines if l.startswith("[quilldrake] page loaded")]
                got_first = [int(l.split()[3]) for l in lines if l.startswith("[quilldrake] first command")]
                if got_loaded and seen_loaded_at is None:
                    seen_loaded_at = time.monotonic()
                if got_loaded and (got_first or time.monotonic() - seen_loaded_at > 3):
                    loaded += got_loaded[:1]
                    first += got_first[:1]
                    break
        finally:
            process.terminate()
            process.wait(timeout=10)
    return loaded, first


def family_pss_kib(root_pid):
    """Proportional set size of a process and all its descendants (the WebKit
    web and network processes, ffmpeg of a job)."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    ppid = int(stat.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except OSError:
                pass
    total, stack = 0, [root_pid]
    while stack:
        pid = stack.pop()
        stack.extend(children.get(pid, []))
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def app_pid(session):
    """The application of this session: the parent of its WebKit web process
    (found by the session's home in its environment)."""
    marker = f"HOME={session.home}".encode()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if not open(f"/proc/{entry}/comm").read().startswith("WebKitWebProces"):
                    continue
                if marker in open(f"/proc/{entry}/environ", "rb").read().split(b"\0"):
                    return int(open(f"/proc/{entry}/stat").read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    raise RuntimeError("no WebKit web process for this session")


THROUGHPUT = """
  const [count, done] = arguments;
  let received = 0, worstLate = 0, last = performance.now();
  const tick = 10;
  const timer = setInterval(() => {
    const now = performance.now();
    worstLate = Math.max(worstLate, now - last - tick);
    last = now;
  }, tick);
  const started = performance.now();
  const unlisten = window.__quilldrake.listen('trigger-run', () => {
    if (++received === count) {
      const seconds = (performance.now() - started) / 1000;
      clearInterval(timer);
      unlisten();
      done({perSecond: count / seconds, worstLateMs: worstLate});
    }
  });
  window.__quilldrake.invoke('bench:emit_trigger_runs', {count});
"""

# The same 10 ms timer with no events at all: how late this machine's load alone
# makes it, measured in the same run.
IDLE_TIMER = """
  const [seconds, done] = arguments;
  let worstLate = 0, last = performance.now();
  const timer = setInterval(() => {
    const now = performance.now();
    worstLate = Math.max(worstLate, now - last - 10);
    last = now;
  }, 10);
  setTimeout(() => { clearInterval(timer); done(worstLate); }, seconds * 1000);
"""

loaded, first = startup_ms()
print(f"start-up to page loaded: median {statistics.median(loaded)} ms of {len(loaded)} runs ({loaded})")
if first:
    print(f"start-up to the page's first command: median {statistics.median(first)} ms ({first})")
else:
    print("start-up to the page's first command: the page sends no command at start-up")

with AppSession(env={"QUILL_BENCH_EVENTS": "1"}) as app:
    idle_late = app.script(IDLE_TIMER, 3)
    print(f"reference: worst lateness of the same timer with no events, 3 s: {idle_late:.0f} ms")
    for count in (20000, 100000):
        result = app.script(THROUGHPUT, count)
        print(f"trigger-run events to the page: {result['perSecond']:.0f} per second over {count};"
              f" worst timer lateness {result['worstLateMs']:.0f} ms (10 ms timer)")

    pid = app_pid(app)
    time.sleep(2)
    print(f"memory, idle window (application + WebKit processes, PSS): {family_pss_kib(pid) / 1024:.0f} MiB")
    video = make_video(os.path.join(data, "shell-bench-job.mp4"), 60, text="KILL")
    app.driver.execute_script("window.__job = window.__quilldrake.invoke('start_job', {config: arguments[0]})",
                              job_request(video))
    peak = 0
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        peak = max(peak, family_pss_kib(pid))
        if app.driver.execute_script("return window.__jobDone === true"):
            break
        app.driver.execute_script("window.__job.then(() => { window.__jobDone = true; })")
        time.sleep(0.5)
    print(f"memory while a job runs (peak, same processes plus ffmpeg): {peak / 1024:.0f} MiB")
