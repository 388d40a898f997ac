"""The trigger editor and the live preview in the real quilldrake window under
Xvfb, driven through WebKitWebDriver: a generated recording opened from the
command line, paused on a frame that shows a notice; the notice's trigger opened
in the editor; the colour picked from the frame; the preview's OCR workers
(WebAssembly under the window's content-security policy) reading the notice;
the overlays gone when the editor closes. Every wait is bounded."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from app_session import AppSession

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
WIDTH, HEIGHT = 1280, 720
NOTICE = (255, 220, 0)
# A bar of the notice's colour, away from the trigger's region, to pick from.
BAR = (760, 420, 200, 60)

# The notice's trigger, still set to red text: the preview reads nothing until
# the notice's colour is picked.
CONFIG = {
    "id": "editor-test",
    "title": "Editor Test",
    "triggers": [{
        "title": "Kill notice", "id": "kill", "debug": False, "enabled": True, "runForever": False,
        "secondsBefore": 2.5, "secondsAfter": 2.5,
        "cropFunction": {"yAnchor": "top", "xAnchor": "left", "x": 3, "y": 3, "xUnit": "%", "yUnit": "%",
                         "width": 40, "height": 18, "widthUnit": "%", "heightUnit": "%"},
        "filters": [{"type": "threshold", "title": "", "r": 255, "g": 0, "b": 0, "threshold": 42}],
        "ai": {"type": "ocr"},
        "parser": {"type": "regex", "regex": "kill"},
    }],
}


def make_recording(path):
    colour = "0x%02x%02x%02x" % NOTICE
    x, y, w, h = BAR
    graph = (f"color=c=0x142040:s={WIDTH}x{HEIGHT}:r=10:d=6,"
             f"drawtext=fontfile={FONT}:text=KILL:fontcolor={colour}:fontsize=80:x=64:y=40,"
             f"drawbox=x={x}:y={y}:w={w}:h={h}:color={colour}:t=fill")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", graph,
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path], check=True, timeout=120)


class EditorInTheWindow(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quill-editor-")
        self.home = os.path.join(self.folder, "home")
        configs = os.path.join(self.home, "data", "Quilldrake", "configs")
        os.makedirs(configs)
        with open(os.path.join(configs, "editor-test.json"), "w") as file:
            json.dump(CONFIG, file, indent=2)
        self.video = os.path.join(self.folder, "notice.mp4")
        make_recording(self.video)
        self.app = AppSession(args=["-i", self.video], home=self.home)
        self.driver = self.app.driver

    def tearDown(self):
        self.app.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def wait_until(self, script, what, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.driver.execute_script(script)
            if value:
                return value
            time.sleep(0.1)
        self.fail(f"never happened: {what}; page log: {self.page_log()}")

    def page_log(self):
        try:
            with open(os.path.join(self.home, "driver.log"), "rb") as log:
                return log.read().decode(errors="replace")[-3000:]
        except OSError:
            return ""

    def field(self, label):
        return self.driver.find_element(By.XPATH, f"//label[contains(@class,'editor-field')][span[text()='{label}']]//input")

    def test_the_editor_previews_the_notice_and_takes_its_colour(self):
        driver = self.driver
        self.wait_until("return document.documentElement.dataset.started === 'true'", "start-up")
        Select(driver.find_element(By.CSS_SELECTOR, ".config-select")).select_by_visible_text("Editor Test")
        # The recording from the command line plays from the media server; pause on a frame with the notice.
        self.wait_until("const v = document.querySelector('video'); return v && v.readyState >= 2", "the recording loads", 60)
        self.app.script("""
          const done = arguments[0];
          const video = document.querySelector('video');
          video.pause();
          video.addEventListener('seeked', () => done(true), {once: true});
          video.currentTime = 2;""")

        driver.find_element(By.CSS_SELECTOR, ".timeline-row[data-trigger='kill'] .timeline-name").click()
        self.wait_until("return !!document.querySelector('.editor-panel')", "the editor opens")
        self.wait_until("return document.querySelectorAll('.debug-target').length === 1", "the overlay appears")
        self.wait_until("return window.quilldrake.configs.editedTrigger.filteredImage.width > 0", "a preview pass")
        # Still set to red: the yellow notice is not read, pass after pass.
        time.sleep(1.5)
        self.assertEqual(driver.find_elements(By.CSS_SELECTOR, ".debug-recognized-text.matched"), [])

        # Pick the notice's colour from the frame.
        video = driver.find_element(By.CSS_SELECTOR, "video")
        scale = video.size["width"] / WIDTH
        x, y, w, h = BAR
        driver.find_element(By.CSS_SELECTOR, "button[aria-label='Pick color from video']").click()
        ActionChains(driver).move_to_element_with_offset(
            video, int((x + w / 2) * scale - video.size["width"] / 2), int((y + h / 2) * scale - video.size["height"] / 2)
        ).perform()
        line = self.wait_until("const l = document.querySelector('.picker-line'); return l && l.textContent",
                               "the picker shows the hovered colour")
        self.assertRegex(line, r"^RGB \(\d+, \d+, \d+\) @ \(\d+px, \d+px\)$")
        ActionChains(driver).click().perform()
        picked = [int(self.field(name).get_attribute("value")) for name in ("Red", "Green", "Blue")]
        for got, wanted in zip(picked, NOTICE):
            # (the video is YUV: its decoded colour is near the drawn one, not equal)
            self.assertLess(abs(got - wanted), 24, f"picked {picked}, the notice is {NOTICE}")
        self.assertEqual(line.split(" @")[0], "RGB (%d, %d, %d)" % tuple(picked))
        self.assertIn("Color applied!", driver.find_element(By.CSS_SELECTOR, ".editor-panel").text)

        # Now the preview's OCR reads the notice and the text turns green.
        text = self.wait_until(
            "const t = document.querySelector('.debug-recognized-text.matched'); return t && t.textContent",
            "the recognised text matches", 60)
        self.assertIn("KILL", text.upper())
        colour = driver.execute_script(
            "return getComputedStyle(document.querySelector('.debug-recognized-text')).color")
        self.assertEqual(colour.replace(" ", "")[:4], "rgb(")
        red, green, _ = [int(v) for v in colour[colour.index("(") + 1:colour.index(")")].split(",")[:3]]
        self.assertGreater(green, red, f"the matched text is drawn in {colour}")

        # Closing the editor removes the overlays.
        driver.find_element(By.XPATH, "//section[@aria-label='Trigger editor']//button[text()='(close)']").click()
        self.wait_until("return document.querySelectorAll('.debug-target').length === 0", "the overlays go")
        self.wait_until("return !document.querySelector('.editor-panel')", "the editor closes")


if __name__ == "__main__":
    unittest.main()
