"""Drives the real quilldrake window through WebKitWebDriver (Debian's
webkit2gtk-driver) and Selenium. Every wait is bounded; a session that does
not come up in time fails the test instead of hanging it."""
import json
import os
import signal
import socket
import subprocess
import tempfile
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.common.options import ArgOptions
from selenium.common.exceptions import WebDriverException

BIN_DIR = os.environ.get("QUILL_BIN_DIR", os.path.join(os.path.dirname(__file__), "../../build/release/bin"))
APP = os.path.abspath(os.path.join(BIN_DIR, "quilldrake"))
COMMAND_TIMEOUT = 60
# Every test starts the application in a fresh home, where GStreamer would
# first scan all its plugins (seconds, far longer on a busy machine) before the
# player loads anything. A user's machine does that once; the tests share one
# registry, made before the first window opens.
GSTREAMER_REGISTRY = os.path.join(tempfile.gettempdir(), f"quill-tests-gstreamer-{os.getuid()}.bin")


def ensure_gstreamer_registry():
    environment = dict(os.environ, GST_REGISTRY_1_0=GSTREAMER_REGISTRY)
    subprocess.run(["gst-inspect-1.0", "playbin"], env=environment, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True, timeout=300)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_driver(port):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            urllib.request.urlopen(f"http://127.0.0.1:{port}/status", timeout=2).read()
            return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError("WebKitWebDriver did not start")


def processes_with_home(home):
    """The pids of the processes started with `home` as HOME (the application
    a driver started for a test and its web and network processes)."""
    marker = f"HOME={home}".encode()
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if marker in environ.read().split(b"\0"):
                    pids.append(int(entry))
        except OSError:
            pass
    return pids


def open_files(pids):
    """The paths of the files the processes hold open."""
    paths = []
    for pid in pids:
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                try:
                    paths.append(os.readlink(f"/proc/{pid}/fd/{fd}"))
                except OSError:
                    pass
        except OSError:
            pass
    return paths


def application_pid(home):
    """The pid of the quilldrake process started with `home` as HOME, or None."""
    for pid in processes_with_home(home):
        try:
            if os.path.basename(os.readlink(f"/proc/{pid}/exe")) == "quilldrake":
                return pid
        except OSError:
            pass
    return None


def click_like_a_user(driver, element):
    """A real pointer click (X events) on the middle of `element`. WebKitWebDriver's
    own clicks are synthesized inside the application and can leave a GTK grab
    behind, which makes GTK drop a later close request from the window manager;
    a test that closes the window afterwards clicks as a user does."""
    x, y = driver.execute_script(
        "const r = arguments[0].getBoundingClientRect();"
        "return [Math.round(window.screenX + r.left + r.width / 2), Math.round(window.screenY + r.top + r.height / 2)]",
        element)
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True, timeout=10)


def close_window_as_title_bar(pid):
    """Asks the main window of process `pid` to close the way its title bar's
    close button (or Alt+F4) does: the window manager's WM_DELETE_WINDOW message."""
    from Xlib import X, display, protocol
    screen = display.Display()
    try:
        delete = screen.intern_atom("WM_DELETE_WINDOW")
        protocols = screen.intern_atom("WM_PROTOCOLS")
        pid_atom = screen.intern_atom("_NET_WM_PID")

        def owned(window):
            prop = window.get_full_property(pid_atom, X.AnyPropertyType)
            return prop is not None and list(prop.value) == [pid] and (window.get_wm_name() or "").startswith("Quilldrake ")
        windows = [w for w in screen.screen().root.query_tree().children if owned(w)]
        if not windows:
            raise AssertionError(f"process {pid} has no main window")
        for window in windows:
            message = protocol.event.ClientMessage(window=window, client_type=protocols,
                                                   data=(32, [delete, X.CurrentTime, 0, 0, 0]))
            window.send_event(message)
        screen.sync()  # the server has taken the message before the connection closes
    finally:
        screen.close()


def process_report(pid):
    """What process `pid` is doing: each thread's name, state and kernel wait."""
    lines = []
    try:
        for task in sorted(os.listdir(f"/proc/{pid}/task")):
            def read(name):
                try:
                    with open(f"/proc/{pid}/task/{task}/{name}") as file:
                        return file.read().strip()
                except OSError:
                    return "?"
            state = read("stat").split(") ", 1)[-1][:1]
            lines.append(f"{read('comm')} {state} {read('wchan')}")
    except OSError as error:
        return str(error)
    return "; ".join(lines)


def wait_for_exit(pid, timeout, message):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
            with open(f"/proc/{pid}/stat") as stat:
                if stat.read().split(") ", 1)[1].startswith("Z"):
                    return
        except OSError:
            return
        time.sleep(0.05)
    raise AssertionError(f"{message} (waited {timeout} s; threads: {process_report(pid)})")


def end_processes_with_home(home):
    """Ends the applications a driver started for a test (found by the test's
    private home in their environment)."""
    for pid in processes_with_home(home):
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass


class QuilldrakeOptions(ArgOptions):
    def __init__(self, args, binary=APP, automation=True):
        super().__init__()
        self._args = args
        self._binary = binary
        self._automation = automation

    def to_capabilities(self):
        args = (["--automation"] if self._automation else []) + list(self._args)
        return {
            "browserName": "Quilldrake",
            "webkitgtk:browserOptions": {"binary": self._binary, "args": args},
        }

    @property
    def default_capabilities(self):
        return {}


def environment_with_home(home):
    """This process's environment with every user folder inside `home`."""
    environment = dict(os.environ)
    environment.update({
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "GST_REGISTRY_1_0": GSTREAMER_REGISTRY,
    })
    return environment


class AppSession:
    """One running application under a WebDriver session. `env` adds to the
    environment (XDG folders default to a fresh temporary home)."""

    def __init__(self, args=(), env=None, home=None):
        self.home = home or tempfile.mkdtemp(prefix="quill-shell-")
        environment = environment_with_home(self.home)
        environment.update(env or {})
        ensure_gstreamer_registry()
        self.log = open(os.path.join(self.home, "driver.log"), "wb")
        self.driver_port = free_port()
        self.driver_process = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.driver_port}"], env=environment,
            stdout=self.log, stderr=subprocess.STDOUT)
        wait_for_driver(self.driver_port)
        self.driver = webdriver.Remote(
            command_executor=f"http://127.0.0.1:{self.driver_port}", options=QuilldrakeOptions(list(args)))
        self.driver.set_script_timeout(COMMAND_TIMEOUT)
        self._switch_to_application_window()
        self._wait_for_channel()

    def _switch_to_application_window(self):
        # The application's window is the session's only one. Right after a
        # restart the driver may not list it yet, or refuse the switch once.
        deadline = time.monotonic() + 30
        while True:
            try:
                handles = self.driver.window_handles
                if handles:
                    self.driver.switch_to.window(handles[0])
                    return
            except WebDriverException:
                if time.monotonic() > deadline:
                    raise
            if time.monotonic() > deadline:
                raise RuntimeError("the application's window never appeared")
            time.sleep(0.2)

    def _wait_for_channel(self):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.driver.execute_script("return !!window.__quilldrake"):
                return
            time.sleep(0.1)
        raise RuntimeError("the page has no window.__quilldrake")

    def call(self, command, args=None):
        """(ok, value) of one command, as the page sees it."""
        result = self.driver.execute_async_script(
            """const [command, args, done] = arguments;
               window.__quilldrake.invoke(command, args).then(
                 (value) => done({ok: true, value: value === undefined ? null : value}),
                 (error) => done({ok: false, value: String(error && error.message)}));""",
            command, args or {})
        return result["ok"], result["value"]

    def value(self, command, args=None):
        ok, value = self.call(command, args)
        if not ok:
            raise AssertionError(f"{command} failed: {value}")
        return value

    def script(self, source, *args):
        return self.driver.execute_async_script(source, *args)

    def close(self):
        """Ends the session and waits for the application to end, as a user
        waits for the window to go before starting it again (one window runs
        per profile)."""
        pid = application_pid(self.home)
        try:
            self.driver.quit()
        except Exception:
            pass
        try:
            if pid is not None:
                wait_for_exit(pid, 30, "the application never ended after its session was closed")
        finally:
            self.driver_process.terminate()
            try:
                self.driver_process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.driver_process.kill()
                self.driver_process.wait(timeout=10)
            self.log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
