#!/usr/bin/env python3
"""Records a short chess clip: XBoard plays a match of two Fairy-Max engines (one
minute a side, from an Open Sicilian middlegame) while ffmpeg grabs the screen.

XBoard shows each move as it is played in the message line under the clocks
("12. Nxe5" followed by the engine's search output); a capture is the moment a
viewer would clip. XBoard's debug file (-debug) is the game's own log: it stamps
every line it exchanges with the engines with the milliseconds since XBoard
started, so each engine move ("<first : move d2d3") gets a time in the video. The
moves are replayed on a board here to tell captures (including en passant).

Usage: record_xboard.py OUT_DIR [--seconds 60] [--name xboard-fairymax]
Writes OUT_DIR/NAME.mp4, NAME.log (XBoard's debug file, engine lines only) and
NAME.truth.json.
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

from recording import Display, encode_small, grab_screen

WIDTH, HEIGHT = 640, 640  # XBoard's window with the medium board fits
# An Open Sicilian middlegame (after 5... a6): open files and early exchanges.
START = "rnbqkb1r/1p2pppp/p2p1n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R w KQkq - 0 6"


def replay(moves):
    """Marks each coordinate move ("e2e4", "e7e8q") that takes a piece."""
    board = {}
    for rank, row in zip("87654321", START.split()[0].split("/")):
        file = 0
        for c in row:
            if c.isdigit():
                file += int(c)
            else:
                board["abcdefgh"[file] + rank] = c
                file += 1
    out = []
    for move in moves:
        src, dst, promotion = move[:2], move[2:4], move[4:]
        piece = board.pop(src)
        capture = dst in board
        if piece in "Pp" and src[0] != dst[0] and not capture:  # en passant
            board.pop(dst[0] + src[1])
            capture = True
        if piece in "Kk" and abs(ord(src[0]) - ord(dst[0])) == 2:  # castling moves the rook too
            rook_from, rook_to = ("h", "f") if dst[0] == "g" else ("a", "d")
            board[rook_to + src[1]] = board.pop(rook_from + src[1])
        board[dst] = (promotion.upper() if piece == "P" else promotion) if promotion else piece
        out.append(capture)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out_dir")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--name", default="xboard-fairymax")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="record-xboard-")
    debug_file = os.path.join(work, "xboard.debug")
    env = dict(os.environ, HOME=work)
    with Display(WIDTH, HEIGHT) as display:
        env["DISPLAY"] = display.name
        position = os.path.join(work, "start.fen")
        with open(position, "w") as f:
            f.write(START + "\n")
        launched = time.time()
        game = subprocess.Popen(
            ["/usr/games/xboard", "-fcp", "/usr/games/fairymax", "-scp", "/usr/games/fairymax", "-matchGames", "1",
             "-tc", "1", "-inc", "0", "-boardSize", "medium", "-loadPositionFile", position, "-debug", "-nameOfDebugFile", debug_file],
            env=env, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(3)
            raw = os.path.join(work, "raw.mkv")
            start_wall = grab_screen(display.name, WIDTH, HEIGHT, args.seconds, raw)
        finally:
            game.send_signal(signal.SIGTERM)
            try:
                game.wait(10)
            except subprocess.TimeoutExpired:
                game.kill()

    os.makedirs(args.out_dir, exist_ok=True)
    video = os.path.join(args.out_dir, args.name + ".mp4")
    encode_small(raw, video, start=0, seconds=args.seconds)

    # "<first : move e2e4" (white) and "<second: move e7e5" (black), stamped in ms.
    engine_lines = []
    moves = []
    with open(debug_file, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"(\d+) ([<>])(first |second): (.*)", line)
            if not m:
                continue
            engine_lines.append(line)
            played = re.fullmatch(r"move ([a-h][1-8][a-h][1-8][qrbn]?)", m.group(4).strip())
            if m.group(2) == "<" and played:
                t = round(launched + int(m.group(1)) / 1000 - start_wall, 2)
                moves.append({"time": t, "move": played.group(1), "side": "white" if m.group(3) == "first " else "black"})
    for entry, capture in zip(moves, replay([m["move"] for m in moves])):
        entry["capture"] = capture
    for i, entry in enumerate(moves):
        entry["number"] = i // 2 + 1  # XBoard counts from 1 after loading a position
        entry["shownUntil"] = moves[i + 1]["time"] if i + 1 < len(moves) else args.seconds
    with open(os.path.join(args.out_dir, args.name + ".log"), "w") as f:
        f.writelines(engine_lines)
    truth = {"video": os.path.basename(video), "game": "xboard", "engines": "Fairy-Max 5.0b vs Fairy-Max 5.0b",
             "start": START,
             "width": WIDTH, "height": HEIGHT, "duration": args.seconds,
             "recordedAt": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(start_wall)),
             "moves": [m for m in moves if m["shownUntil"] > 0 and m["time"] < args.seconds]}
    with open(os.path.join(args.out_dir, args.name + ".truth.json"), "w") as f:
        json.dump(truth, f, indent=2)
        f.write("\n")
    shutil.rmtree(work)
    captures = sum(m["capture"] for m in truth["moves"])
    print(f"{video}: {len(truth['moves'])} moves, {captures} captures")


if __name__ == "__main__":
    main()
