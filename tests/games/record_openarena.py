#!/usr/bin/env python3
"""Records a short OpenArena deathmatch clip and derives its truth from the game's log.

Five bots play oa_dm4; the local client spectates the strongest one (Sarge), so
the recording shows his "You fragged" notices, the console kill feed of every
player and his score in the HUD box at the bottom right. The game runs under
Xvfb with Mesa's software renderer and ffmpeg grabs the screen with x11grab.

The game's own log (g_log, flushed per line) is followed while it is written and
every line is stamped with the wall clock; ffmpeg reports the wall clock of its
first grabbed frame ("start:"), so each log line gets a time in the video.

The grab runs a little longer than the clip; the clip's start is then chosen in
its first seconds so that no kill or score change falls close to either end,
where a notice would be cut in half.

Usage: record_openarena.py OUT_DIR [--seconds 70] [--name openarena-dm4]
Writes OUT_DIR/NAME.mp4, NAME.log (the game's log) and NAME.truth.json.
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from recording import Display, encode_small, grab_screen

FOLLOWED = "Sarge"
BOTS = [("sarge", 5), ("grunt", 2), ("major", 2), ("kyonshi", 2), ("tony", 2)]
WIDTH, HEIGHT = 1280, 720
SLACK_SECONDS = 15
WARM_UP_SECONDS = 30
LOOK_BACK = 8  # seconds before the clip whose events are kept  # after the spectator joins: bots armed, follow camera settled

GAME_CONFIG = """\
set g_gametype 0
set fraglimit 0
set timelimit 0
set bot_minplayers 0
set bot_nochat 1
set g_doWarmup 0
set g_warmup 0
set sv_pure 0
set g_log games.log
set g_logsync 1
set cg_drawTimer 1
set cg_drawFPS 0
set r_picmip 3
set r_vertexlight 1
set r_dynamiclight 0
set r_fastsky 1
set r_flares 0
set r_drawSun 0
set cg_shadows 0
set cg_marks 0
set cg_gibs 0
set cg_brassTime 0
set com_maxfps 30
map oa_dm4
{bots}
wait 20
team spectator
wait 20
follow {followed}
"""


class LogFollower(threading.Thread):
    """Reads a growing file every 20 ms and stamps each new line with time.time()."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path = path
        self.lines = []  # (wall seconds, text)
        self.stop = threading.Event()

    def run(self):
        handle = None
        pending = ""
        while not self.stop.is_set():
            if handle is None and os.path.exists(self.path):
                handle = open(self.path, encoding="utf-8", errors="replace")
            if handle is not None:
                chunk = handle.read()
                if chunk:
                    now = time.time()
                    pending += chunk
                    *complete, pending = pending.split("\n")
                    self.lines.extend((now, line) for line in complete)
            time.sleep(0.02)


def wait_for(follower, pattern, timeout):
    deadline = time.time() + timeout
    regex = re.compile(pattern)
    while time.time() < deadline:
        if any(regex.search(text) for _, text in follower.lines):
            return
        time.sleep(0.2)
    sys.exit(f"record_openarena: timed out waiting for a log line matching {pattern!r}")


def level_seconds(stamp):
    minutes, _, seconds = stamp.partition(":")
    return int(minutes) * 60 + int(seconds)


def derive_truth(lines, start_wall, duration):
    """Frags of the followed player, every obituary and his score over the clip.

    Events from LOOK_BACK seconds before the start are kept (their notices can
    still be on screen at the start). `clock` maps the game's clock (whole
    seconds, as the log writes it) to video time: when the machine cannot render
    5 frames a second the engine slows its clock down, so a notice that stays up
    3 s of game time stays up longer in the video."""
    names = {}
    scores = {}
    kills, frags, score_changes, clock = [], [], [], []
    score_at_start = 0
    leads_throughout = True
    for wall, text in lines:
        t = round(wall - start_wall, 2)
        stamp, _, body = text.strip().partition(" ")
        if re.fullmatch(r"\d+:\d\d", stamp) and (not clock or level_seconds(stamp) > clock[-1][0]):
            clock.append([level_seconds(stamp), t])
        if body.startswith("ClientUserinfoChanged:"):
            m = re.match(r"ClientUserinfoChanged: (\d+) n\\([^\\]*)", body)
            if m:
                names[int(m.group(1))] = m.group(2)
            continue
        m = re.match(r"PlayerScore: (\d+) (-?\d+):", body)
        if m and t < 0:
            scores[int(m.group(1))] = int(m.group(2))
            if names.get(int(m.group(1))) == FOLLOWED:
                score_at_start = int(m.group(2))
            continue
        if t < -LOOK_BACK or t > duration:
            continue
        m = re.match(r"Kill: (\d+) (\d+) \d+: (.*) killed (.*) by (\w+)", body)
        if m:
            killer, victim = int(m.group(1)), int(m.group(2))
            entry = {"time": t, "levelTime": stamp, "killer": m.group(3), "victim": m.group(4),
                     "means": m.group(5)}
            kills.append(entry)
            if m.group(3) == FOLLOWED and killer != victim:
                frags.append({"time": t, "levelTime": stamp, "victim": m.group(4)})
            continue
        m = re.match(r"PlayerScore: (\d+) (-?\d+):", body)
        if m and t >= 0:
            client, value = int(m.group(1)), int(m.group(2))
            scores[client] = value
            if names.get(client) == FOLLOWED:
                score_changes.append({"time": t, "levelTime": stamp, "value": value})
            followed = next(v for c, v in scores.items() if names.get(c) == FOLLOWED)
            if any(v > followed for c, v in scores.items() if names.get(c) != FOLLOWED):
                leads_throughout = False
    return {
        "followed": FOLLOWED,
        "scoreAtStart": score_at_start,
        "followedLeadsThroughout": leads_throughout,
        "frags": frags,
        "kills": kills,
        "score": score_changes,
        "clock": clock,
    }


def quiet_start(event_times, seconds):
    """The start in [0, SLACK_SECONDS] whose clip ends lie farthest from any event."""
    candidates = [step / 2 for step in range(SLACK_SECONDS * 2 + 1)]
    return max(candidates, key=lambda s: min((min(abs(t - s), abs(t - s - seconds)) for t in event_times),
                                              default=0))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out_dir")
    parser.add_argument("--seconds", type=int, default=70)
    parser.add_argument("--name", default="openarena-dm4")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="record-openarena-")
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, "baseoa"))
    bots = "\n".join(f"addbot {name} {skill}" for name, skill in BOTS)
    with open(os.path.join(home, "baseoa", "record.cfg"), "w") as f:
        f.write(GAME_CONFIG.format(bots=bots, followed=FOLLOWED))
    game_log = os.path.join(home, "baseoa", "games.log")

    env = dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1", SDL_AUDIODRIVER="dummy", HOME=home)
    with Display(WIDTH, HEIGHT) as display:
        env["DISPLAY"] = display.name
        follower = LogFollower(game_log)
        follower.start()
        game = subprocess.Popen(
            ["/usr/games/openarena", "+set", "fs_homepath", home, "+set", "cl_renderer", "opengl1",
             "+set", "r_mode", "-1", "+set", "r_customwidth", str(WIDTH), "+set", "r_customheight", str(HEIGHT),
             "+set", "r_fullscreen", "0", "+set", "name", "Watcher", "+set", "com_introplayed", "1",
             "+set", "cl_motd", "0", "+set", "sv_master1", "", "+set", "sv_master2", "", "+set", "net_enabled", "0",
             "+set", "com_ansiColor", "0", "+exec", "record.cfg"],
            env=env, stdout=open(os.path.join(work, "game.out"), "w"), stderr=subprocess.STDOUT)
        try:
            wait_for(follower, rf"ClientBegin: {len(BOTS)}", 120)
            time.sleep(WARM_UP_SECONDS)
            raw = os.path.join(work, "raw.mkv")
            grab_start = grab_screen(display.name, WIDTH, HEIGHT, args.seconds + SLACK_SECONDS, raw)
        finally:
            game.send_signal(signal.SIGTERM)
            try:
                game.wait(20)
            except subprocess.TimeoutExpired:
                game.kill()
            follower.stop.set()
            follower.join()

    os.makedirs(args.out_dir, exist_ok=True)
    video = os.path.join(args.out_dir, args.name + ".mp4")
    event_times = [wall - grab_start for wall, text in follower.lines if re.search(r"Kill:|PlayerScore:", text)]
    offset = quiet_start(event_times, args.seconds)
    start_wall = grab_start + offset
    encode_small(raw, video, start=offset, seconds=args.seconds)
    shutil.copy(game_log, os.path.join(args.out_dir, args.name + ".log"))
    truth = {"video": os.path.basename(video), "game": "openarena", "map": "oa_dm4", "width": WIDTH,
             "height": HEIGHT, "duration": args.seconds, "trimmedFromGrab": offset, "recordedAt": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(start_wall))}
    truth.update(derive_truth(follower.lines, start_wall, args.seconds))
    with open(os.path.join(args.out_dir, args.name + ".truth.json"), "w") as f:
        json.dump(truth, f, indent=2)
        f.write("\n")
    shutil.rmtree(work)
    print(f"{video}: {len(truth['frags'])} frags, {len(truth['kills'])} kills, "
          f"score {truth['scoreAtStart']} -> {[s['value'] for s in truth['score']]}, "
          f"leads throughout: {truth['followedLeadsThroughout']}")


if __name__ == "__main__":
    main()
