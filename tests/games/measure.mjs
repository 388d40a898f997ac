// How well a configuration reads a HUD number of a recording: every sample of
// the stat tracker judged against the game's own record of the value on screen.
//
//   node tests/games/measure.mjs CONFIG.json FIXTURE [--trigger ID] [--fast-decode off] [--rate 2]
//
// A sample is "right" when the number read is a value the screen showed within
// SLACK seconds of the sample's time (the game stamps a value when it has drawn
// it; the grab and the stamp can be a frame or two apart, and a counter that runs
// up one point a frame changes every frame), "wrong" when a number was read that
// the screen did not show then, and "unread" when no number was read (covered by
// a cloud, an explosion). Prints one JSON line.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { buildRequest, runJob } from './job_harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const SLACK = 0.25;

// The values the truth shows from `from` to `to` seconds (the one shown at
// `from` included).
export function valuesShown(truth, from, to) {
  let current = truth.scoreAtStart;
  const shown = new Set();
  for (const [t, v] of truth.score) {
    if (t <= from) current = v;
    else if (t <= to) shown.add(v);
  }
  shown.add(current);
  return shown;
}

export function judge(truth, readings, pattern) {
  const counts = { samples: readings.length, right: 0, wrong: 0, unread: 0, wrongReadings: [] };
  for (const r of readings) {
    const found = pattern.exec(r.value);
    if (!found) {
      counts.unread += 1;
      continue;
    }
    const n = parseInt(found[0], 10);
    if (valuesShown(truth, r.timestamp - SLACK, r.timestamp + SLACK).has(n)) counts.right += 1;
    else {
      counts.wrong += 1;
      counts.wrongReadings.push([r.timestamp, r.value.trim()]);
    }
  }
  counts.rightShare = counts.right / counts.samples;
  counts.wrongShare = counts.wrong / counts.samples;
  return counts;
}

export function measure(config, fixture, { trigger, fastDecode = true, samplesPerSecond = 2, video } = {}) {
  const truth = JSON.parse(readFileSync(path.join(here, `${fixture}.truth.json`), 'utf8'));
  const input = { path: video ?? path.join(here, truth.video), metadata: { videoWidth: truth.width, videoHeight: truth.height } };
  const request = buildRequest(config, input, { fastDecode, samplesPerSecond });
  const id = trigger ?? config.triggers.find((t) => t.parser?.type === 'stat-tracker').id;
  const target = config.triggers.find((t) => t.id === id);
  const readings = runJob(request).filter((r) => r.triggerId === id);
  return judge(truth, readings, new RegExp(target.parser.regex));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [configFile, fixture, ...rest] = process.argv.slice(2);
  const option = (name, fallback) => {
    const at = rest.indexOf(`--${name}`);
    return at >= 0 ? rest[at + 1] : fallback;
  };
  const config = JSON.parse(readFileSync(configFile, 'utf8'));
  const result = measure(config, fixture, {
    trigger: option('trigger'), fastDecode: option('fast-decode', 'on') !== 'off',
    samplesPerSecond: Number(option('rate', '2')), video: option('video'),
  });
  console.log(JSON.stringify(result));
}
