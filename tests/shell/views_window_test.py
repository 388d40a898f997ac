"""The real quilldrake window under Xvfb, used the way a new user uses it and
driven through WebKitWebDriver: a recording on the command line, the
configuration chosen in the drop-down, "Find Clips", the rows, markers and
cards, a clip played to its end, trimmed, saved, and everything back after a
restart. The system's own dialogs (yes/no questions, the folder chooser) are
answered with X key events (xdotool), as a user's keyboard would.

Every wait is bounded; the bounds are generous because the machine running
the tests may be busy with other builds."""
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from selenium.common.exceptions import TimeoutException, WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

from app_session import (APP, AppSession, application_pid, click_like_a_user, close_window_as_title_bar,
                         environment_with_home, open_files, processes_with_home, wait_for_exit)

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MAKE_VIDEO = os.path.join(ROOT, "demo", "make-video")
JOB_TIMEOUT = 240  # the 30 s recording takes ~6 s alone, far longer on a loaded machine
UI_TIMEOUT = 30


def make_recording(folder):
    """The demo recording: kill notices at 4, 11, 19 and 26 s and a score that
    rises every 6 s, which the shipped "Demo Arena" configuration finds."""
    path = os.path.join(folder, "match one.mp4")
    subprocess.run([MAKE_VIDEO, path], check=True, timeout=300)
    return path


def text_of(driver, selector):
    """The element's text as the page holds it (WebKitWebDriver's element
    text is empty for some laid-out elements, so read it from the page)."""
    return driver.execute_script(
        "const e = document.querySelector(arguments[0]); return e ? e.textContent : null", selector)


def texts_of(driver, selector):
    return driver.execute_script(
        "return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)", selector)


def wait_until(driver, condition, timeout, message):
    try:
        return WebDriverWait(driver, timeout, poll_frequency=0.2).until(lambda d: condition(d))
    except TimeoutException as error:
        raise AssertionError(f"{message} (waited {timeout} s)") from error
    except WebDriverException as error:
        raise AssertionError(f"{message}: the check itself failed: {error.msg}") from error


def wait_for_video(driver, ready_state, message):
    """Waits for the interface to start and its player to reach `ready_state`
    (1: the size and duration are known; 2: a frame can be shown)."""
    wait_until(driver, lambda d: d.execute_script("return document.documentElement.dataset.started === 'true'"),
               UI_TIMEOUT, "the interface never finished starting")
    wait_until(driver, lambda d: d.execute_script(
        "const v = document.querySelector('video'); return !!v && v.readyState >= arguments[0]", ready_state),
        UI_TIMEOUT, message)


def probe_duration(path):
    """The file's duration as ffprobe reads it, or None when it does not read as a finished video."""
    run = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                         capture_output=True, text=True, timeout=60)
    try:
        return float(run.stdout.strip()) if run.returncode == 0 and not run.stderr.strip() else None
    except ValueError:
        return None


def ffmpeg_writing_into(folder):
    """Pids of ffmpeg processes with an argument inside `folder`."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                args = [a.decode(errors="replace") for a in cmdline.read().split(b"\0") if a]
        except OSError:
            continue
        if args and os.path.basename(args[0]) == "ffmpeg" and any(a.startswith(folder + "/") for a in args[1:]):
            pids.append(int(entry))
    return pids


def leave_field(driver, field):
    """Leaves a text field as Tab or a click elsewhere does. A script, not a
    WebDriver click: a click whose blur opens a modal system dialog can keep
    WebKitWebDriver's command from ever answering."""
    driver.execute_script("arguments[0].blur()", field)


def type_clips_folder_and_say_yes(driver, folder):
    """Types `folder` into the export panel's folder field and leaves it; a typed
    folder is new to the shell, which asks before the page may write there."""
    field = driver.find_element(By.ID, "export-folder")
    field.clear()
    field.send_keys(folder)
    leave_field(driver, field)
    question = XKeys.window_named("^Quilldrake$")
    XKeys.press(question, "alt+y")
    XKeys.gone(question)


def stored_list(app, key):
    value = app.value("shell:store.get", {"key": key})
    return json.loads(value) if value else []


def player_state(driver):
    return driver.execute_script(
        "const v = document.querySelector('video');"
        "return v ? {time: v.currentTime, paused: v.paused, ready: v.readyState} : null")


def play_label(driver, index):
    return driver.execute_script(
        "const b = document.querySelector(`.clip-card[data-index='${arguments[0]}'] .clip-thumb`);"
        "return b && b.getAttribute('aria-label')", index)


class XKeys:
    """Answers the application's modal dialogs with real key presses."""

    @staticmethod
    def window_named(pattern, timeout=UI_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern],
                                   capture_output=True, text=True, timeout=10).stdout.split()
            if found:
                return found[-1]
            time.sleep(0.2)
        raise AssertionError(f"no dialog window named {pattern!r} appeared")

    @staticmethod
    def gone(window, timeout=UI_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            visible = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                                     capture_output=True, text=True, timeout=10).stdout.split()
            if window not in visible:
                return
            time.sleep(0.2)
        raise AssertionError("the dialog stayed open")

    @staticmethod
    def press(window, *keys):
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "--delay", "80", *keys], check=True, timeout=10)

    @staticmethod
    def type(window, text):
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)
        subprocess.run(["xdotool", "type", "--delay", "30", text], check=True, timeout=60)


class ViewsTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.videos = tempfile.mkdtemp(prefix="quill-views-")
        cls.recording = make_recording(cls.videos)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.videos, ignore_errors=True)

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="quill-views-home-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def start(self, *args):
        app = AppSession(args=list(args), home=self.home)
        self.addCleanup(app.close)
        return app

    def start_with_clips(self, times, settings=None):
        """The recording with a 5 s clip of the kill-notice trigger at each of `times`."""
        if settings:
            os.makedirs(os.path.join(self.home, "data", "Quilldrake"))
            with open(os.path.join(self.home, "data", "Quilldrake", "store.json"), "w") as store:
                json.dump(settings, store)
        app = self.start("-i", self.recording, "-c", "demo-arena")
        wait_for_video(app.driver, 1, "the recording never loaded")
        app.driver.execute_script("""
          const app = window.quilldrake;
          for (const time of arguments[0]) app.clips.addClip(time, app.configs.selectedTriggers[0], app.inputs.list[0].path);""",
          times)
        wait_until(app.driver, lambda d: len(stored_list(app, "clips")) == len(times), UI_TIMEOUT,
                   "the clips were never stored")
        return app

    def find_clips(self, app):
        """Chooses "Demo Arena" and runs "Find Clips" to the end; returns the row's clip count."""
        driver = app.driver
        wait_until(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "select.config-select option[value='demo-arena']"),
                   UI_TIMEOUT, "the configurations never loaded")
        self.assertEqual(text_of(driver, ".input-status"), "Pending")
        Select(driver.find_element(By.CSS_SELECTOR, "select.config-select")).select_by_value("demo-arena")
        find = driver.find_element(By.XPATH, "//button[contains(., 'Find Clips')]")
        wait_until(driver, lambda d: find.is_enabled(), UI_TIMEOUT, '"Find Clips" never became enabled')
        find.click()
        wait_until(driver, lambda d: (text_of(d, ".input-status") or "").startswith("Processing"), JOB_TIMEOUT,
                   'the row never read "Processing"')
        status = wait_until(driver, lambda d: re.fullmatch(r"Done, (\d+) clips", text_of(d, ".input-status") or ""),
                            JOB_TIMEOUT, 'the row never read "Done, N clips"')
        return int(status.group(1))

    def open_card_actions(self, driver, index, click=lambda driver, element: element.click()):
        """Shows card `index`'s trim rows and actions (shown while the card is
        selected, hovered or focused): a click beside its buttons focuses it."""
        card = driver.find_element(By.CSS_SELECTOR, f".clip-card[data-index='{index}']")
        shown = "return getComputedStyle(arguments[0].querySelector('.clip-info')).visibility === 'visible'"
        if not driver.execute_script(shown, card):
            click(driver, card.find_element(By.CSS_SELECTOR, ".clip-summary"))
        wait_until(driver, lambda d: d.execute_script(shown, card), UI_TIMEOUT, "the card never showed its trim rows")
        return card


class NewUserWalkThrough(ViewsTestCase):
    def test_find_play_trim_save_and_find_it_all_again_after_a_restart(self):
        app = self.start("-i", self.recording)
        driver = app.driver

        # Find Clips: the row goes from "Pending" to "Done, N clips"; every clip
        # shows as a marker on its trigger's row and as a card.
        count = self.find_clips(app)
        self.assertGreaterEqual(count, 4)
        # The player reads what it shows: no copy of the whole recording in a
        # temporary file (WebKit's download buffering) beside processing.
        copies = [p for p in open_files(processes_with_home(self.home)) if "WebKit-Media" in p]
        self.assertEqual(copies, [], "the player buffers the whole recording")
        self.assertEqual(text_of(driver, ".status-text"), f"Done, {count} clips found.")
        self.assertEqual(len(driver.find_elements(By.CSS_SELECTOR, ".timeline-marker")), count)
        rows = {row.get_attribute("data-trigger"): len(row.find_elements(By.CSS_SELECTOR, ".timeline-marker"))
                for row in driver.find_elements(By.CSS_SELECTOR, ".timeline-row")}
        self.assertEqual(set(rows), {"kill-notice", "score"})
        self.assertTrue(all(rows.values()), rows)
        self.assertEqual(text_of(driver, ".export-panel h2"), f"Export {count} clips")
        self.assertGreaterEqual(len(driver.find_elements(By.CSS_SELECTOR, ".clip-card")), min(count, 3))
        clips = wait_until(driver, lambda d: len(stored_list(app, "clips")) == count and stored_list(app, "clips"),
                           UI_TIMEOUT, "the clips were never stored")
        first = clips[0]

        # Each card on screen shows the frame at its trigger time, taken once into the cache.
        wait_until(driver, lambda d: d.execute_script(
            "const thumbs = [...document.querySelectorAll('.clip-thumb')];"
            "return thumbs.length > 0 && thumbs.every((e) => getComputedStyle(e).backgroundImage.includes('thumbnails/'))"),
            JOB_TIMEOUT, "the cards never showed their thumbnails")
        size = app.script("""
          const done = arguments[0];
          const url = getComputedStyle(document.querySelector('.clip-thumb')).backgroundImage.match(/url\\("?([^")]*)/)[1];
          const image = new Image();
          image.onload = () => done([image.naturalWidth, image.naturalHeight]);
          image.onerror = () => done('the thumbnail did not load: ' + url);
          image.src = url;""")
        self.assertEqual(size, [160, 90])
        thumbnails = os.path.join(self.home, "cache", "Quilldrake", "thumbnails")
        shown = len(driver.find_elements(By.CSS_SELECTOR, ".clip-card"))
        self.assertEqual(len([n for n in os.listdir(thumbnails) if n.endswith(".jpg")]), shown)

        # Play the first clip: the player starts at its start and stops at its end.
        driver.find_element(By.CSS_SELECTOR, ".clip-card[data-index='0'] .clip-thumb").click()
        wait_until(driver, lambda d: not player_state(d)["paused"], UI_TIMEOUT, "playback never started")
        wait_until(driver, lambda d: play_label(d, 0) == "pause", UI_TIMEOUT, "the card never showed its pause icon")
        stopped = wait_until(driver, lambda d: (lambda s: s["paused"] and s)(player_state(d)),
                             (first["end"] - first["start"]) * 4 + UI_TIMEOUT, "the player never stopped")
        # It stops at the first frame presented after the end; a busy machine presents fewer frames.
        self.assertGreaterEqual(stopped["time"], first["end"])
        self.assertLess(stopped["time"], first["end"] + 1.5)
        wait_until(driver, lambda d: play_label(d, 0) == "play", UI_TIMEOUT,
                   f"the card kept its pause icon (player {player_state(driver)})")

        # Trim the first clip: one second later at both ends.
        card = self.open_card_actions(driver, 0)
        card.find_element(By.CSS_SELECTOR, "[aria-label='end plus one second']").click()
        card = self.open_card_actions(driver, 0)
        card.find_element(By.CSS_SELECTOR, "[aria-label='start plus one second']").click()
        trimmed = {"start": first["start"] + 1, "end": first["end"] + 1}
        wait_until(driver, lambda d: {k: stored_list(app, "clips")[0][k] for k in ("start", "end")} == trimmed,
                   UI_TIMEOUT, "the trimmed clip was never stored")
        self.assertEqual(texts_of(driver, ".clip-card[data-index='0'] .trim-value")[:2],
                         [clock(trimmed["start"]), clock(trimmed["end"])])

        # Save Clips into a folder typed into the folder field.
        clips_folder = os.path.join(self.home, "my clips")
        os.makedirs(clips_folder)
        type_clips_folder_and_say_yes(driver, clips_folder)
        driver.find_element(By.XPATH, "//button[.='Save Clips']").click()
        done = wait_until(driver, lambda d: re.fullmatch(r"Done, (\d+) files? saved! \U0001F389",
                                                         text_of(d, ".export-done span") or ""),
                          JOB_TIMEOUT, 'the panel never read "Done, N files saved!"')
        saved = sorted(os.listdir(clips_folder))
        self.assertEqual(len(saved), int(done.group(1)), saved)
        self.assertTrue(all(name.startswith("match one-") and name.endswith(".mp4") for name in saved), saved)
        self.assertTrue(all(os.path.getsize(os.path.join(clips_folder, name)) > 0 for name in saved))
        self.assertIsNone(text_of(driver, ".export-errors-title"))

        # Close and start again: the input, its clips (trimmed) and the folder are back.
        app.close()
        app = self.start()
        driver = app.driver
        wait_until(driver, lambda d: text_of(d, ".input-name") == "match one.mp4", UI_TIMEOUT,
                   "the input was not restored")
        wait_until(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, ".clip-card")) >= min(count, 3),
                   UI_TIMEOUT, "the clip cards were not restored")
        self.assertEqual(text_of(driver, ".export-panel h2"), f"Export {count} clips")
        self.assertRegex(text_of(driver, ".input-status"), rf", {count} clips$")
        restored = stored_list(app, "clips")
        self.assertEqual({k: restored[0][k] for k in ("start", "end")}, trimmed)
        wait_until(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, ".timeline-marker")) == count, UI_TIMEOUT,
                   "the timeline markers were not restored")
        self.assertEqual(driver.find_element(By.ID, "export-folder").get_attribute("value"), clips_folder + "/")


class HighlightReel(ViewsTestCase):
    def test_a_captioned_crossfaded_reel_is_written_through_the_shells_ffmpeg(self):
        # Three 5 s clips of the kill-notice trigger; the reel of all three with
        # captions and crossfades goes through the shell's allowlist to the bundled ffmpeg.
        app = self.start_with_clips([4, 11, 19])
        driver = app.driver
        driver.find_element(By.CSS_SELECTOR, "input[name='saveType'][value='reel']").click()
        wait_until(driver, lambda d: text_of(d, ".reel-count") == "3 moments", UI_TIMEOUT, 'the panel never read "3 moments"')
        crossfade = driver.find_element(By.XPATH, "//div[@class='reel-controls']//label[contains(., 'Crossfade')]/input")
        if not crossfade.is_selected():
            crossfade.click()
        clips_folder = os.path.join(self.home, "reels")
        os.makedirs(clips_folder)
        type_clips_folder_and_say_yes(driver, clips_folder)
        driver.find_element(By.XPATH, "//button[.='Save Clips']").click()
        wait_until(driver, lambda d: (text_of(d, ".export-done span") or "").startswith("Done, 1 file saved!"), JOB_TIMEOUT,
                   f'the panel never read "Done, 1 file saved!" (errors: {texts_of(driver, ".export-errors li")})')
        # One file under the panel's filename (no partial file left beside it).
        saved = os.listdir(clips_folder)
        self.assertEqual(len(saved), 1, saved)
        self.assertTrue(saved[0].endswith(".mp4") and not saved[0].startswith("."), saved)
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type:format=duration", "-of", "json",
                                os.path.join(clips_folder, saved[0])], capture_output=True, text=True, check=True, timeout=60)
        info = json.loads(probe.stdout)
        # The demo recording is picture only: so is the reel (no silent track made up).
        self.assertEqual([s["codec_type"] for s in info["streams"]], ["video"])
        # Three 5 s moments with two half-second fades (in whole frames).
        self.assertAlmostEqual(float(info["format"]["duration"]), 15 - 2 * 0.5, delta=0.2)


class ThumbnailAddresses(ViewsTestCase):
    def test_only_plain_names_in_the_thumbnails_folder_are_served(self):
        app = self.start()
        cache = os.path.join(self.home, "cache", "Quilldrake")
        os.makedirs(os.path.join(cache, "thumbnails"))
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=red:s=160x90", "-frames:v", "1",
                        os.path.join(cache, "thumbnails", "0123abcd.jpg")], check=True, timeout=60)
        shutil.copy(os.path.join(cache, "thumbnails", "0123abcd.jpg"), os.path.join(cache, "outside.jpg"))
        with open(os.path.join(cache, "secret.json"), "w") as file:
            file.write("{}")
        outcomes = app.script("""
          const [addresses, done] = arguments;
          Promise.all(addresses.map((address) => fetch(address).then(
            (response) => response.ok ? response.headers.get('content-type') : 'status ' + response.status,
            () => 'refused'))).then(done);""", [
            "thumbnails/0123abcd.jpg", "thumbnails/missing.jpg", "thumbnails/..%2Foutside.jpg",
            "thumbnails/..%2F..%2FQuilldrake%2Fsecret.json", "thumbnails/%2E%2E/outside.jpg",
            "thumbnails/../outside.jpg", "thumbnails/a%00.jpg"])
        self.assertEqual(outcomes, ["image/jpeg"] + ["refused"] * 6)


class SystemDialogs(ViewsTestCase):
    """The questions and the folder chooser are the system's own windows; they
    are answered here with the keys a user would press."""

    def test_clear_all_clips_asks_first_and_choose_folder_takes_the_chosen_folder(self):
        app = self.start("-i", self.recording, "-c", "demo-arena")
        driver = app.driver
        wait_for_video(driver, 1, "the recording never loaded")
        driver.execute_script("window.mockClips(5)")
        wait_until(driver, lambda d: text_of(d, ".export-panel h2") == "Export 5 clips", UI_TIMEOUT, "no mock clips")

        # "Clear all clips": No keeps them, Yes clears them.
        for key, heading in (("alt+n", "Export 5 clips"), ("alt+y", "Export clips")):
            driver.find_element(By.XPATH, "//button[.='Clear all clips']").click()
            question = XKeys.window_named("^Quilldrake$")
            XKeys.press(question, key)
            XKeys.gone(question)
            wait_until(driver, lambda d: text_of(d, ".export-panel h2") == heading, UI_TIMEOUT,
                       f"after {key} the heading never read {heading!r}")
        self.assertEqual(text_of(driver, ".clip-list-empty"), "No clips yet...")
        wait_until(driver, lambda d: stored_list(app, "clips") == [], UI_TIMEOUT, "the cleared list was not stored")

        # "Choose folder": Escape leaves the folder as it was; a typed location is taken.
        before = driver.find_element(By.ID, "export-folder").get_attribute("value")
        chosen = os.path.join(self.home, "chosen clips")
        os.makedirs(chosen)
        driver.find_element(By.XPATH, "//button[.='Choose folder']").click()
        chooser = XKeys.window_named("^Choose folder$")
        XKeys.press(chooser, "Escape")
        XKeys.gone(chooser)
        self.assertEqual(driver.find_element(By.ID, "export-folder").get_attribute("value"), before)

        driver.find_element(By.XPATH, "//button[.='Choose folder']").click()
        chooser = XKeys.window_named("^Choose folder$")
        XKeys.press(chooser, "ctrl+l")
        XKeys.type(chooser, chosen)
        XKeys.press(chooser, "Return")
        XKeys.gone(chooser)
        wait_until(driver, lambda d: d.find_element(By.ID, "export-folder").get_attribute("value") == chosen + "/",
                   UI_TIMEOUT, "the chosen folder never showed in the folder field")
        self.assertEqual(app.value("shell:store.get", {"key": "clipsFolder"}), chosen + "/")


class ClosingKeepsTheWork(ViewsTestCase):
    """Closing the window hides it at once; the last edits are stored and a
    running export is stopped without leaving a file behind before the process ends."""

    def close_and_wait(self, app, close=close_window_as_title_bar):
        try:
            pid = application_pid(self.home)
            self.assertIsNotNone(pid, "no application process")
            close(pid)
            try:
                wait_for_exit(pid, UI_TIMEOUT, "the application never ended after its window was closed")
            except AssertionError as error:
                with open(os.path.join(self.home, "driver.log"), "rb") as log:
                    tail = log.read().decode(errors="replace")[-1500:]
                raise AssertionError(f"{error}\nthe application's last lines:\n{tail}") from None
        finally:
            app.close()

    def test_a_trim_made_just_before_closing_is_there_after_a_restart(self):
        closes = {
            "the title bar": close_window_as_title_bar,
            "SIGTERM": lambda pid: os.kill(pid, signal.SIGTERM),
            "SIGINT": lambda pid: os.kill(pid, signal.SIGINT),
        }
        for how, close in closes.items():
            with self.subTest(closed_by=how):
                shutil.rmtree(self.home)
                os.makedirs(self.home)
                app = self.start_with_clips([4, 14, 24])
                before = stored_list(app, "clips")[0]
                # Two trims in a row: the list is stored at most once a second, so the
                # second one is still waiting to be written when the window closes.
                card = self.open_card_actions(app.driver, 0, click_like_a_user)
                later = card.find_element(By.CSS_SELECTOR, "[aria-label='end plus one second']")
                click_like_a_user(app.driver, later)
                click_like_a_user(app.driver, later)
                wait_until(app.driver, lambda d: d.execute_script("return window.quilldrake.clips.list[0].end")
                           == before["end"] + 2, UI_TIMEOUT, "the second trim never showed")
                self.close_and_wait(app, close)

                app = self.start()
                try:
                    wait_until(app.driver,
                               lambda d: d.execute_script("return document.documentElement.dataset.started === 'true'"),
                               UI_TIMEOUT, "the interface never finished starting")
                    after = stored_list(app, "clips")
                finally:
                    app.close()
                self.assertEqual(len(after), 3)
                self.assertEqual((after[0]["start"], after[0]["end"]), (before["start"], before["end"] + 2),
                                 f"the trims made just before closing by {how} were lost")

    def test_closing_during_an_export_leaves_no_partial_file_and_the_export_runs_again(self):
        # Every clip re-encoded whole, one file each: the export runs long enough to be closed midway.
        folder = os.path.join(self.home, "clips")
        os.makedirs(folder)
        app = self.start_with_clips([4, 11, 19, 26],
                                    {"cutMode": "reencode", "combineClips": "false", "clipsFolder": folder + "/"})
        driver = app.driver
        click_like_a_user(driver, driver.find_element(By.XPATH, "//button[.='Save Clips']"))
        deadline = time.monotonic() + UI_TIMEOUT
        while not ffmpeg_writing_into(folder):
            if time.monotonic() > deadline:
                self.fail(f"no ffmpeg ever wrote into the clips folder (waited {UI_TIMEOUT} s)")
            time.sleep(0.02)
        self.close_and_wait(app)
        self.assertEqual(ffmpeg_writing_into(folder), [], "an export's ffmpeg outlived the application")
        finished = sorted(os.listdir(folder))
        self.assertTrue(all(name.startswith("match one-") and name.endswith(".mp4") for name in finished), finished)
        self.assertEqual([n for n in finished if probe_duration(os.path.join(folder, n)) is None], [],
                         "a file in the clips folder is not a finished video")

        # Again after a restart: the clips not finished before the close are written now.
        app = self.start("-c", "demo-arena")
        driver = app.driver
        wait_until(driver, lambda d: text_of(d, ".export-panel h2") == "Export 4 clips", UI_TIMEOUT,
                   "the clips were not restored")
        driver.find_element(By.XPATH, "//button[.='Save Clips']").click()
        wait_until(driver, lambda d: text_of(d, ".export-done span") or text_of(d, ".export-errors-title"),
                   JOB_TIMEOUT, "the second export never ended")
        errors = texts_of(driver, ".export-errors li")
        self.assertTrue(all("already exists" in e for e in errors), errors)
        self.assertEqual(len(errors), len(finished), errors)
        saved = sorted(os.listdir(folder))
        self.assertEqual(len(saved), 4, saved)
        self.assertEqual([n for n in saved if probe_duration(os.path.join(folder, n)) is None], [])


class OnlyTheFoldersTheUserChose(ViewsTestCase):
    """The page's file commands reach the application's own folders and what
    the user named, chose or confirmed; nothing else, however the path is spelled."""

    def refusals(self, app, paths):
        return {path: app.call("shell:fs.read_text", {"path": path}) for path in paths}

    def test_a_batch_run_writes_its_clips_while_the_page_reads_nothing_outside_and_a_restart_keeps_the_choices(self):
        outside = tempfile.mkdtemp(prefix="quill-outside-")
        self.addCleanup(shutil.rmtree, outside, True)
        secret = os.path.join(outside, "shadow")
        with open(secret, "w") as file:
            file.write("root:secret\n")
        cache = os.path.join(self.home, "cache", "Quilldrake")
        os.makedirs(cache)
        os.symlink(outside, os.path.join(cache, "link-out"))
        out = os.path.join(self.home, "batch clips")

        # Find and export, the window left open ("-C" would close it).
        app = self.start("-i", self.recording, "-o", out, "-c", "demo-arena", "-s", "-e")
        clips_json = os.path.join(out, "clips.json")
        # clips.json comes after the clips (near ones combined into one file).
        wait_until(app.driver, lambda d: os.path.exists(clips_json), JOB_TIMEOUT, "the batch run never wrote clips.json")
        saved = [n for n in os.listdir(out) if n.endswith(".mp4")]
        self.assertTrue(saved, os.listdir(out))
        self.assertEqual([n for n in saved if probe_duration(os.path.join(out, n)) is None], [])

        configs = app.value("shell:path.data_dir") + "Quilldrake/configs/"
        spellings = [secret, "/etc/shadow", os.path.join(cache, "link-out", "shadow"),
                     configs + "../store.json", configs + "../granted-folders.json",
                     out + "/.." * out.count("/") + secret]
        for path, answer in self.refusals(app, spellings).items():
            self.assertEqual(answer, (False, f"cannot read {path}: not in a folder you chose"))
        self.assertEqual(app.call("shell:fs.write_text", {"path": os.path.join(outside, "x"), "contents": "x"}),
                         (False, f"cannot write {os.path.join(outside, 'x')}: not in a folder you chose"))
        self.assertEqual(app.call("shell:fs.remove_file", {"path": self.recording}),
                         (False, f"cannot remove {self.recording}: not in a folder you chose to save into"))
        self.assertEqual(os.listdir(outside), ["shadow"])
        app.close()

        # Restarted without arguments: the restored input and the clips folder still work.
        app = self.start()
        wait_for_video(app.driver, 1, "the restored recording never loaded")
        self.assertEqual(app.value("shell:fs.stat", {"path": self.recording})["isDirectory"], False)
        self.assertIn("clips.json", [e["name"] for e in app.value("shell:fs.read_dir", {"path": out})])
        for path, answer in self.refusals(app, [secret]).items():
            self.assertEqual(answer, (False, f"cannot read {path}: not in a folder you chose"))

    def test_a_typed_clips_folder_is_used_only_after_the_user_says_yes(self):
        app = self.start("-i", self.recording, "-c", "demo-arena")
        driver = app.driver
        wait_for_video(driver, 1, "the recording never loaded")
        field = driver.find_element(By.ID, "export-folder")
        before = field.get_attribute("value")
        typed = os.path.join(self.home, "typed clips")
        probe = os.path.join(typed, "probe.txt")

        for key, kept in (("alt+n", before), ("alt+y", typed + "/")):
            field.clear()
            field.send_keys(typed)
            leave_field(driver, field)
            question = XKeys.window_named("^Quilldrake$")
            XKeys.press(question, key)
            XKeys.gone(question)
            wait_until(driver, lambda d: d.find_element(By.ID, "export-folder").get_attribute("value") == kept,
                       UI_TIMEOUT, f"after {key} the folder field never read {kept!r}")
            wait_until(driver, lambda d: app.value("shell:store.get", {"key": "clipsFolder"}) == kept, UI_TIMEOUT,
                       f"after {key} the stored clips folder never read {kept!r}")
            if key == "alt+n":
                self.assertEqual(app.call("shell:fs.create_dir", {"path": typed}),
                                 (False, f"cannot create {typed}: not in a folder you chose"))
        app.value("shell:fs.create_dir", {"path": typed})
        app.value("shell:fs.write_text", {"path": probe, "contents": "ok"})
        self.assertEqual(app.value("shell:fs.read_text", {"path": probe}), "ok")
        # Confirmed once: the same folder typed again asks nothing.
        self.assertEqual(app.value("shell:folders.confirm_save", {"path": typed}), True)


class OneWindowPerProfile(ViewsTestCase):
    def test_a_batch_run_beside_the_open_window_keeps_its_clips_apart_and_a_second_window_is_refused(self):
        app = self.start_with_clips([4, 14, 24])
        store_file = os.path.join(self.home, "data", "Quilldrake", "store.json")
        with open(store_file) as file:
            before = json.load(file)["clips"]
        out = os.path.join(self.home, "batch clips")
        os.makedirs(out)
        temporary = os.path.join(self.home, "tmp")
        os.makedirs(temporary)
        batch = subprocess.run([APP, "-i", self.recording, "-o", out, "-c", "demo-arena", "-s", "-e", "-C"],
                               env=dict(environment_with_home(self.home), TMPDIR=temporary), capture_output=True,
                               text=True, timeout=JOB_TIMEOUT)
        self.assertEqual(batch.returncode, 0, batch.stderr[-3000:])
        self.assertIn("Another Quilldrake is open with this profile: this batch run keeps its clips and settings "
                      "apart from it", batch.stderr)
        self.assertIn("clips.json", os.listdir(out))
        with open(store_file) as file:
            self.assertEqual(json.load(file)["clips"], before, "the batch run wrote the window's store")
        self.assertEqual([n for n in os.listdir(temporary) if n.startswith("quilldrake-profile-")], [],
                         "the batch run's private store was left behind")

        second = subprocess.run([APP, "--automation", "-c", "demo-arena"], env=environment_with_home(self.home),
                                capture_output=True, text=True, timeout=UI_TIMEOUT)
        self.assertEqual(second.returncode, 1, second.stderr[-3000:])
        self.assertIn("Quilldrake is already open", second.stderr)
        self.assertEqual(stored_list(app, "clips"), json.loads(before))


def clock(seconds):
    whole = int(seconds + 0.5)
    return f"{whole // 3600:02d}:{whole % 3600 // 60:02d}:{whole % 60:02d}"


if __name__ == "__main__":
    unittest.main()
