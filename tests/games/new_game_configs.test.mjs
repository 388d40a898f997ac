// Configurations made for games the project does not ship, on recordings of
// them: the share of a HUD number's samples read right and wrong, fast decode on
// and off, judged against the game's own record of the number on screen (see
// measure.mjs). The figures are floors: what the configurations reached, on the
// recording held back while they were made (funnyboat-heldback,
// oneisenough-heldback) and on the ones they were made on. A value the screen did not show (a menu, "-1" in the truth)
// read as a number counts as wrong.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { measure } from './measure.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const config = (name) => JSON.parse(readFileSync(path.join(here, 'configs', `${name}.json`), 'utf8'));

const FLOORS = [
  // configuration, recording, fast decode, least share right, most share wrong
  ['funnyboat', 'funnyboat-heldback', true, 0.98, 0.0],
  ['funnyboat', 'funnyboat-heldback', false, 0.98, 0.0],
  ['funnyboat', 'funnyboat-endless', true, 0.95, 0.02],
  ['funnyboat', 'funnyboat-endless', false, 0.95, 0.02],
  // Short of the goal: Tesseract never reads this pixel font's "11", and some of
  // the recording's pictures show no legible score (see the note in README.md);
  // held so it only improves.
  ['seahorse', 'seahorse-jungle', true, 0.73, 0.04],
  ['seahorse', 'seahorse-jungle', false, 0.73, 0.04],
  // The same score read by glyphs taught in the editor on four paused frames
  // (00750, 00950, 01150, 00250): every legible sample but three; the one wrong
  // reading is an untaught 8 read as 0 (the graph leaves it out).
  ['seahorse-glyphs', 'seahorse-jungle', true, 0.8, 0.0125],
  ['seahorse-glyphs', 'seahorse-jungle', false, 0.8, 0.0125],
  // Short of the goal too: balls and a star pass behind the orange digits, and
  // over the yellow ones the digits lose their contrast, so Tesseract reads
  // some of them or none (the graph still shows no misread: the trust rules
  // leave the partial readings out; see ui/src/stores/detection/detect.test.ts).
  // Made in the editor on oneisenough-field; oneisenough-heldback was kept back.
  ['oneisenough', 'oneisenough-heldback', true, 0.69, 0.21],
  ['oneisenough', 'oneisenough-heldback', false, 0.7, 0.17],
  ['oneisenough', 'oneisenough-field', true, 0.73, 0.05],
  ['oneisenough', 'oneisenough-field', false, 0.73, 0.063],
];

for (const [name, fixture, fastDecode, right, wrong] of FLOORS) {
  test(`${name} on ${fixture}, fast decode ${fastDecode ? 'on' : 'off'}: at least ${right} right, at most ${wrong} wrong`, () => {
    const result = measure(config(name), fixture, { fastDecode });
    const detail = `${result.right} right, ${result.wrong} wrong, ${result.unread} unread of ${result.samples}; wrong: ${JSON.stringify(result.wrongReadings)}`;
    assert.ok(result.rightShare >= right, detail);
    assert.ok(result.wrongShare <= wrong, detail);
  });
}
