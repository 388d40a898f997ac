// The shipped game configurations on real recordings: each configuration is sent
// through the real quilldrake-job as the interface sends it, the results are
// judged the way the interface judges them, and the moments found are compared
// with the truth taken from the game's own log (see README.md).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { buildRequest, detect, runJob } from './job_harness.mjs';
import { increases, matchCaptures, matchNotices, matchFeedLines, statSequence } from './truth.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const readJson = (file) => JSON.parse(readFileSync(file, 'utf8'));

function runConfiguration(configId, fixture, { hints = true } = {}) {
  const config = readJson(path.join(root, 'default-configs', `${configId}.json`));
  const truth = readJson(path.join(here, `${fixture}.truth.json`));
  const input = { path: path.join(here, truth.video), metadata: { videoWidth: truth.width, videoHeight: truth.height } };
  const request = buildRequest(config, input, { hints });
  const results = runJob(request);
  return { config, truth, results, detections: detect(config, results) };
}

test('openarena: every frag notice, no false one, the exact score sequence, 9 in 10 kill-feed lines', () => {
  const { truth, detections } = runConfiguration('openarena', 'openarena-dm4');

  const frag = matchNotices(truth, detections.frag.matches);
  assert.deepEqual(frag.missed, [], 'frag notices not found');
  assert.deepEqual(frag.unexplained, [], 'frag detections with no frag behind them');

  const expected = statSequence(truth.scoreAtStart, truth.score.map((s) => s.value));
  assert.deepEqual(detections.score.sequence, expected, 'score sequence');
  // A clip for every increase, none for the drop after a suicide.
  assert.equal(detections.score.clips.length, increases(expected), 'score clips');

  const feed = matchFeedLines(truth, detections.feed.readings, detections.feed.pattern);
  const kills = feed.found.length + feed.missed.length;
  assert.ok(feed.found.length >= 0.9 * kills,
    `kill-feed lines found ${feed.found.length} of ${kills}; missed ${JSON.stringify(feed.missed)}`);
  assert.deepEqual(feed.unexplained, [], 'kill-feed detections with no kill behind them');
});

test('xboard: every capture found while its move is on screen, and no false one', () => {
  const { truth, detections } = runConfiguration('xboard', 'xboard-fairymax');
  const captures = matchCaptures(truth, detections.capture.matches);
  assert.ok(captures.total >= 5, 'the recording shows captures');
  assert.deepEqual(captures.missed, [], 'captures not found');
  assert.deepEqual(captures.unexplained, [], 'capture detections while no capture was on screen');
});
