"""Plays Barbie Seahorse Adventures (Debian's seahorse-adventures) unattended, for
record_seahorse.py: starts a game from the title menu, swims right with a
fixed-seed pattern of jumps and bubbles (a new game from the menu after the
last life), and writes the game's own state: after every frame painted, when
the score on screen changed, one line "<wall clock> <score>" ("-1" while no
level, so no score, is on screen) to the log file.

Usage (with DISPLAY set): seahorse_player.py LOG [SEED]
"""
import os
import random
import sys
import time

GAME_DIR = "/usr/share/games/seahorse-adventures"
sys.path.insert(0, GAME_DIR)
os.chdir(GAME_DIR)
sys.argv = [sys.argv[0], "-nosound"] + sys.argv[1:]

from pygame.locals import USEREVENT  # noqa: E402

from lib import level, main, menu  # noqa: E402

log = open(sys.argv[2], "w", buffering=1)  # an absolute path: the game runs in its own folder
rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 26)
shown = [None]


def show(value):
    if value != shown[0]:
        shown[0] = value
        log.write(f"{time.time():.3f} {value}\n")


class Action:
    """The game's own input event for an action. The game compares event types
    with `is`, which a pygame Event's type (a new int each time) never passes;
    this one carries the very USEREVENT object the game compares with."""

    def __init__(self, action):
        self.type = USEREVENT
        self.action = action


def act(state, action):
    return state.event(Action(action))


original_paint_text = level.Level.paint_text


def paint_text(self, screen):
    original_paint_text(self, screen)
    show(self.game.score)


original_level_loop = level.Level.loop


def level_loop(self):
    # Swim right; jump now and then, a little longer or shorter; a bubble at times.
    self.game.input.right = True
    r = rng.random()
    if r < 0.04:
        act(self, "jump")
    elif r < 0.08:
        act(self, "stop-jump")
    elif r < 0.085:
        act(self, "bubble")
    return original_level_loop(self)


original_menu_loop = menu.Menu.loop


def menu_loop(self):
    # Half a second on the title menu, then "PLAY THE GAME!".
    show(-1)
    self.frames_shown = getattr(self, "frames_shown", 0) + 1
    if self.frames_shown % 30 == 0:
        self.cur = 0
        started = act(self, "menu")
        if started is not None:
            return started
    return original_menu_loop(self)


def pause_loop(self):
    # "GET READY" (the level still on screen behind it) until a jump, after a second.
    self.frames_shown = getattr(self, "frames_shown", 0) + 1
    if self.frames_shown % 60 == 0:
        return act(self, "jump")
    return None


level.Level.paint_text = paint_text
menu.Pause.loop = pause_loop
level.Level.loop = level_loop
menu.Menu.loop = menu_loop
main.main()
