// Recognition figures of the shipped OpenArena configuration on the committed
// recording, through the real quilldrake-job: per trigger the recall, the false
// detections and the score sequence, with the configuration's hints and without
// them; the score also on a looser region (the whole HUD box, border included).
//   node bench/games/figures.mjs   (QUILL_BIN_DIR: where quilldrake-job is)
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { buildRequest, detect, runJob } from '../../tests/games/job_harness.mjs';
import { matchCaptures, matchFeedLines, matchNotices, statSequence } from '../../tests/games/truth.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const config = JSON.parse(readFileSync(path.join(root, 'default-configs/openarena.json'), 'utf8'));
const truth = JSON.parse(readFileSync(path.join(root, 'tests/games/openarena-dm4.truth.json'), 'utf8'));
const input = { path: path.join(root, 'tests/games', truth.video), metadata: { videoWidth: truth.width, videoHeight: truth.height } };
const expected = statSequence(truth.scoreAtStart, truth.score.map((s) => s.value));

const score = config.triggers.find((t) => t.id === 'score');
const wholeBox = { ...score.cropFunction, x: 87.5, y: 84, width: 6.25, height: 5.1 };
const variants = [
  ['score, digits, one line', { ...score, id: 'score-line', ai: { ...score.ai, layout: 'line' } }],
  ['score, whole box', { ...score, id: 'score-box', cropFunction: wholeBox }],
  ['score, whole box, digits, one line', { ...score, id: 'score-box-line', cropFunction: wholeBox, ai: { ...score.ai, layout: 'line' } }],
];
const all = { ...config, triggers: [...config.triggers, ...variants.map(([, t]) => t)] };

for (const hints of [true, false]) {
  const results = runJob(buildRequest(all, input, { hints }));
  const d = detect(all, results);
  const frag = matchNotices(truth, d.frag.matches);
  const feed = matchFeedLines(truth, d.feed.readings, d.feed.pattern);
  console.log(`## ${hints ? 'with the configuration\'s hints' : 'without hints'}`);
  console.log(`frag: found ${frag.notices - frag.missed.length} of ${frag.notices} notices, ${frag.unexplained.length} false detections`);
  console.log(`feed: found ${feed.found.length} of ${feed.found.length + feed.missed.length} kill lines, ${feed.unexplained.length} false detections`);
  for (const [label, t] of [['score (shipped region)', score], ...variants]) {
    if (!hints && t.ai.layout === 'line') continue; // the same as its plain twin
    const r = d[t.id];
    const odd = r.readings.filter((x) => !/^\s*-?\d+\s*$/.test(x.value)).length;
    const ok = JSON.stringify(r.sequence) === JSON.stringify(expected);
    console.log(`${label}: sequence ${ok ? 'exact' : 'WRONG'} [${r.sequence}] (truth [${expected}]); ${odd} of ${r.readings.length} readings not a plain number`);
  }
}

const chess = JSON.parse(readFileSync(path.join(root, 'default-configs/xboard.json'), 'utf8'));
const game = JSON.parse(readFileSync(path.join(root, 'tests/games/xboard-fairymax.truth.json'), 'utf8'));
const board = { path: path.join(root, 'tests/games', game.video), metadata: { videoWidth: game.width, videoHeight: game.height } };
for (const hints of [true, false]) {
  const d = detect(chess, runJob(buildRequest(chess, board, { hints })));
  const c = matchCaptures(game, d.capture.matches);
  console.log(`## xboard ${hints ? 'with the configuration\'s hints' : 'without hints'}`);
  console.log(`capture: found ${c.total - c.missed.length} of ${c.total}, ${c.unexplained.length} false detections`);
}
