"""Plays One is Enough (Debian's oneisenough) unattended, for record_funnyboat.py:
starts a game at once (no title menu), steers the player's ball with a
fixed-seed pattern of arrow keys (chasing the nearest dollar ball most of the
time, now and then heading for the top left corner, where the score is, or
drifting), provokes the dollars and sends a follower to the camp at times. The
player's ball is never hit below one hit point, so the clip never ends in the
game-over screen.
Writes the game's own state: after every frame shown, when the score on screen
changed, one line "<wall clock> <score shown>" to the log file.

Usage (with DISPLAY set): oneisenough_player.py LOG [SEED]
"""
import math
import os
import random
import sys
import time

GAME_DIR = "/usr/share/games/oneisenough/bin"
sys.path.insert(0, GAME_DIR)
os.chdir(GAME_DIR)  # the game loads its pictures from its own folder

import pygame  # noqa: E402
from pygame.locals import K_DOWN, K_LEFT, K_RIGHT, K_UP, K_c, K_z  # noqa: E402

import game  # noqa: E402
import player  # noqa: E402
from locals import OBJECT_DOLLAR, OBJECT_FOLLOWER, SCREEN_HEIGHT, SCREEN_WIDTH  # noqa: E402

log = open(sys.argv[1], "w", buffering=1)
seed = int(sys.argv[2]) if len(sys.argv) > 2 else 26
rng = random.Random(seed)
random.seed(seed)  # the game's own spawns and wobble
shown = [None]
drawn = [None]
held = set()
plan = {"mode": "chase", "frames": 0}
CORNER = (95, 150)  # against the top wall, right under the digits of the score


class Keys:
    """What pygame.key.get_pressed() returns: held keys are true."""

    def __getitem__(self, key):
        return key in held


def steer(me, objects):
    # A new plan every one to four seconds (30 frames a second): mostly chase the
    # nearest dollar, sometimes go to the score's corner, sometimes drift.
    if plan["frames"] <= 0:
        r = rng.random()
        plan["mode"] = "chase" if r < 0.55 else "corner" if r < 0.85 else "drift"
        plan["frames"] = rng.randint(30, 120)
        plan["drift"] = (rng.uniform(-1, 1), rng.uniform(-1, 1))
    plan["frames"] -= 1
    dollars = [o for o in objects if o.get_type() == OBJECT_DOLLAR]
    if plan["mode"] == "corner":
        dx, dy = CORNER[0] - me.x, CORNER[1] - me.y
    elif plan["mode"] == "chase" and dollars:
        target = min(dollars, key=lambda o: math.hypot(o.x - me.x, o.y - me.y))
        dx, dy = target.x - me.x, target.y - me.y
    else:
        dx, dy = plan["drift"]
    held.clear()
    if abs(dx) > 8 or plan["mode"] == "drift":
        held.add(K_RIGHT if dx > 0 else K_LEFT)
    if abs(dy) > 8 or plan["mode"] == "drift":
        held.add(K_DOWN if dy > 0 else K_UP)
    if rng.random() < (0.03 if plan["mode"] == "corner" else 0.01):
        held.add(K_z)  # the provoking star grows round the ball
    followers = sum(1 for o in objects if o.get_type() == OBJECT_FOLLOWER)
    if followers > 2 and rng.random() < 0.01:
        held.add(K_c)


original_update = player.Player.update


def update(self, borders, objects, move_modifier=1.0):
    original_update(self, borders, objects, move_modifier)
    steer(self, objects)  # the keys read at the start of the next frame


original_take_damage = player.Player.take_damage


def take_damage(self, amount):
    # Hit as in the game, but never below one hit point: the player's ball is
    # never lost, so the game never ends.
    original_take_damage(self, amount)
    self.hp = max(self.hp, 1)


original_render_score = game.render_score


def render_score(screen, score):
    original_render_score(screen, score)
    drawn[0] = score


original_display_update = pygame.display.update
original_display_flip = pygame.display.flip


def after_frame():
    if drawn[0] != shown[0]:
        shown[0] = drawn[0]
        log.write(f"{time.time():.3f} {drawn[0]}\n")


def display_update(*args):
    original_display_update(*args)
    after_frame()


def display_flip():
    original_display_flip()
    after_frame()


player.Player.update = update
player.Player.take_damage = take_damage
game.render_score = render_score
pygame.key.get_pressed = Keys
pygame.display.update = display_update
pygame.display.flip = display_flip

pygame.init()
screen = pygame.display.set_mode((SCREEN_WIDTH, SCREEN_HEIGHT))
pygame.mouse.set_visible(False)
game.run(screen)
