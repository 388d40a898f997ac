"""Plays Trip on the Funny Boat (Debian's funnyboat) unattended, for
record_funnyboat.py: starts an endless game at once (no menus), keeps the boat on
the left, fires whenever the cannon is ready (a fixed-seed pattern of jumps), keeps it afloat (the boat takes no
damage, so the clip never ends in the game-over screen) and writes the game's own
state: after every frame shown, when the score on screen changed, one line
"<wall clock> <score shown>" to the log file.

Usage (with DISPLAY set): funnyboat_player.py LOG [SCALE [SEED]]
"""
import os
import random
import sys

GAME_DIR = "/usr/share/games/funnyboat"
sys.path.insert(0, GAME_DIR)
os.chdir(GAME_DIR)

import time  # noqa: E402

import pygame  # noqa: E402
from pygame.locals import K_SPACE, K_UP, KEYDOWN, KEYUP  # noqa: E402

import cloud  # noqa: E402
import game  # noqa: E402
import main as funnyboat  # noqa: E402
import util  # noqa: E402
from locals import FPS, MIN_FIRE_DELAY, NEXTFRAME, SCREEN_HEIGHT, SCREEN_WIDTH, Variables  # noqa: E402
from water import Water  # noqa: E402

log = open(sys.argv[1], "w", buffering=1)
scale = int(sys.argv[2]) if len(sys.argv) > 2 else 1
rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 26)
shown = [None]

original_draw = game.Game.draw


def draw(self):
    original_draw(self)  # ends with the display flip
    if self.score.score != shown[0]:
        shown[0] = self.score.score
        log.write(f"{time.time():.3f} {self.score.score}\n")


original_events = game.Game.handle_events


def handle_events(self):
    # Keeps the boat in the left third of the screen, facing the pirates that come
    # from the right, fires whenever the cannon is ready and now and then jumps.
    x = self.player.rect.centerx
    self.player.move_left(x > 130)
    self.player.move_right(x < 60)
    if self.lastshot > MIN_FIRE_DELAY or rng.random() < 0.03:
        key = K_UP if rng.random() < 0.15 else K_SPACE
        pygame.event.post(pygame.event.Event(KEYDOWN, key=key, mod=0, unicode="", scancode=0))
        pygame.event.post(pygame.event.Event(KEYUP, key=key, mod=0, unicode="", scancode=0))
    original_events(self)


game.Game.draw = draw
game.Game.handle_events = handle_events
game.Game.damage_player = lambda self: None

pygame.init()
util.load_config()
Variables.music = False
Variables.sound = False
window = pygame.display.set_mode((SCREEN_WIDTH * scale, SCREEN_HEIGHT * scale))
screen = pygame.Surface((SCREEN_WIDTH, SCREEN_HEIGHT)).convert() if scale > 1 else window
if scale > 1:
    # The game draws at its own size; each frame is enlarged (nearest pixel) when shown.
    original_flip = pygame.display.flip

    def flip():
        pygame.transform.scale(screen, window.get_size(), window)
        original_flip()

    pygame.display.flip = flip
pygame.mouse.set_visible(False)
funnyboat.init()
pygame.time.set_timer(NEXTFRAME, 1000 // FPS)
Water.global_water = Water()
game.Game(screen, True).run()
