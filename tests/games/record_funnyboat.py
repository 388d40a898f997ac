#!/usr/bin/env python3
"""Records a short clip of one of three pygame games from Debian, each played by
its player script, which writes the score on screen after every frame (the
game's own state, stamped with the wall clock); ffmpeg grabs the screen, and the
clip keeps the last SECONDS of the grab.

- funnyboat (Trip on the Funny Boat): a 2-D side-scrolling shooter whose dark
  "Score: N" sits in the sky, where clouds drift over and behind it, seagulls fly
  through it and the counter runs up one point a frame after each hit; played
  enlarged 2x (funnyboat_player.py).
- seahorse (Barbie Seahorse Adventures): a platformer whose white five-digit
  score, in a pixel font with a one-pixel shadow, sits over the jungle as it
  scrolls by (seahorse_player.py); -1 in the truth while a menu, not the score,
  is on screen.
- oneisenough (One is Enough): a top-down game of balls whose orange
  "Score: N" (DejaVu Sans Mono) sits in the top left corner of the black
  playing field; the balls, their health bars and the star of the player's
  provocation pass behind it (oneisenough_player.py, at the game's own size).

Usage: record_funnyboat.py OUT_DIR [--game funnyboat|oneisenough|seahorse] [--seconds 40]
       [--name funnyboat-endless] [--seed 26]
Writes OUT_DIR/NAME.mp4, NAME.log (wall clock and score lines) and NAME.truth.json.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

from recording import Display, encode_small, grab_screen

SCALE = 2
GAMES = {
    "funnyboat": {"size": (400 * SCALE, 300 * SCALE), "player": "funnyboat_player.py", "args": [str(SCALE)],
                  "what": "funnyboat 1.5 (Debian), endless mode, window 400x300 shown at 2x",
                  "region": {"what": "the score, 'Score: N', dark grey on the sky", "x": 200, "y": 10, "height": 40}},
    "seahorse": {"size": (640, 480), "player": "seahorse_player.py", "args": [],
                 "what": "seahorse-adventures 1.1 (Debian), from the first level, 320x240 shown at 2x",
                 "region": {"what": "the score, five white digits with a shadow, top left", "x": 8, "y": 8,
                            "height": 24}},
    "oneisenough": {"size": (640, 480), "player": "oneisenough_player.py", "args": [],
                    "what": "oneisenough 0.40 (Debian), 640x480",
                    "region": {"what": "the score, 'Score: N', orange on the black playing field, top left",
                               "x": 14, "y": 138, "height": 20}},
}
LEAD_IN = 6  # seconds of the game before the clip starts
MAX_BYTES = 2 * 1000 * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out_dir")
    parser.add_argument("--seconds", type=float, default=40)
    parser.add_argument("--name", default="funnyboat-endless")
    parser.add_argument("--seed", type=int, default=26)
    parser.add_argument("--game", choices=sorted(GAMES), default="funnyboat")
    args = parser.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    game = GAMES[args.game]
    WIDTH, HEIGHT = game["size"]
    with tempfile.TemporaryDirectory() as work, Display(WIDTH, HEIGHT) as display:
        state_log = os.path.join(work, "score.log")
        env = dict(os.environ, DISPLAY=display.name, SDL_AUDIODRIVER="dummy")
        player = subprocess.Popen(["/usr/bin/python3", os.path.join(here, game["player"]), state_log,
                                   *game["args"], str(args.seed)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        raw = os.path.join(work, "raw.mkv")
        try:
            start = grab_screen(display.name, WIDTH, HEIGHT, args.seconds + LEAD_IN, raw)
        finally:
            player.terminate()
            _, errors = player.communicate(timeout=10)
        lines = [line.split() for line in open(state_log)]
        if not lines:
            sys.exit(f"record_funnyboat.py: the game wrote no score\n{errors[-2000:]}")
        clip_start = start + LEAD_IN
        mp4 = os.path.join(args.out_dir, args.name + ".mp4")
        encode_small(raw, mp4, LEAD_IN, args.seconds, max_bytes=MAX_BYTES)
        changes = [(round(float(t) - clip_start, 3), int(v)) for t, v in lines]
        before = [v for t, v in changes if t <= 0]
        truth = {
            "video": args.name + ".mp4",
            "width": WIDTH,
            "height": HEIGHT,
            "game": f"{game['what']}, seed {args.seed}",
            "seconds": args.seconds,
            "region": game["region"],
            "scoreAtStart": before[-1] if before else 0,
            "score": [[t, v] for t, v in changes if 0 < t <= args.seconds],
        }
        with open(os.path.join(args.out_dir, args.name + ".truth.json"), "w") as out:
            json.dump(truth, out, indent=1)
            out.write("\n")
        with open(os.path.join(args.out_dir, args.name + ".log"), "w") as out:
            out.writelines(f"{t} {v}\n" for t, v in lines)


if __name__ == "__main__":
    main()
