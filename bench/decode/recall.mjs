// What skipping non-reference pictures (fastDecode) changes in what is found:
// each recording run through quilldrake-job with the mode on and off, the
// results judged as the interface judges them, and the moments found compared.
//   node bench/decode/recall.mjs DATA_DIR      (QUILL_BIN_DIR: default build/release/bin)
// Recordings: the two game recordings of tests/games with their truth and the
// shipped configurations; the demo recording (demo/make-video, x264 "veryfast")
// and the same recording re-encoded with x264's and x265's defaults, with the
// demo job's triggers.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { buildRequest, detect, runJob } from '../../tests/games/job_harness.mjs';
import { matchCaptures, matchFeedLines, matchNotices, statSequence } from '../../tests/games/truth.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const data = path.resolve(process.argv[2] ?? '/tmp/quill-decode-bench');
mkdirSync(data, { recursive: true });
const readJson = (file) => JSON.parse(readFileSync(file, 'utf8'));
const timed = (fn) => {
  const start = process.hrtime.bigint();
  const value = fn();
  return { value, seconds: Number(process.hrtime.bigint() - start) / 1e9 };
};

function games() {
  for (const [configId, fixture] of [['openarena', 'openarena-dm4'], ['xboard', 'xboard-fairymax']]) {
    const config = readJson(path.join(root, 'default-configs', `${configId}.json`));
    const truth = readJson(path.join(root, 'tests/games', `${fixture}.truth.json`));
    const input = { path: path.join(root, 'tests/games', truth.video), metadata: { videoWidth: truth.width, videoHeight: truth.height } };
    for (const fastDecode of [true, false]) {
      const { value: results, seconds } = timed(() => runJob(buildRequest(config, input, { fastDecode })));
      const d = detect(config, results);
      let line;
      if (configId === 'openarena') {
        const frag = matchNotices(truth, d.frag.matches);
        const feed = matchFeedLines(truth, d.feed.readings, d.feed.pattern);
        const score = JSON.stringify(d.score.sequence) === JSON.stringify(statSequence(truth.scoreAtStart, truth.score.map((s) => s.value)));
        line = `frag notices missed ${frag.missed.length}, unexplained ${frag.unexplained.length}; kill-feed lines found ` +
          `${feed.found.length} of ${feed.found.length + feed.missed.length}, unexplained ${feed.unexplained.length}; score sequence ${score ? 'exact' : 'WRONG'}`;
      } else {
        const captures = matchCaptures(truth, d.capture.matches);
        line = `captures ${captures.total}, missed ${captures.missed.length}, unexplained ${captures.unexplained.length}`;
      }
      console.log(`${fixture} fastDecode ${fastDecode ? 'on ' : 'off'}: ${line} (${seconds.toFixed(1)} s)`);
    }
  }
}

// Kill notices of demo/make-video: shown 1.8 s from these seconds; the score
// rises by 100 every 6 s.
const DEMO_NOTICES = [4, 11, 19, 26];

function demo() {
  const base = path.join(data, 'demo.mp4');
  if (!existsSync(base)) execFileSync(path.join(root, 'demo/make-video'), [base]);
  const encodings = [
    ['x264 veryfast (demo/make-video)', base, null],
    ['x264 defaults', path.join(data, 'demo-x264.mp4'), ['-c:v', 'libx264']],
    ['x265 defaults', path.join(data, 'demo-x265.mp4'), ['-c:v', 'libx265', '-x265-params', 'log-level=error']],
  ];
  const job = readFileSync(path.join(root, 'demo/demo-job.json'), 'utf8');
  for (const [name, file, args] of encodings) {
    if (args && !existsSync(file)) {
      execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', base, ...args, '-pix_fmt', 'yuv420p', file]);
    }
    for (const fastDecode of [true, false]) {
      const request = { ...JSON.parse(job.replace('@VIDEO@', file).replace('@OUTPUT@', '/tmp')), fastDecode };
      const { value: results, seconds } = timed(() => runJob(request));
      const kill = new RegExp('elim|kill', 'i');
      const hits = results.filter((r) => r.triggerId === 'kill-notice' && kill.test(r.value)).map((r) => r.timestamp);
      const found = DEMO_NOTICES.filter((at) => hits.some((t) => t >= at - 0.5 && t <= at + 1.8 + 0.5));
      const stray = hits.filter((t) => !DEMO_NOTICES.some((at) => t >= at - 0.5 && t <= at + 1.8 + 0.5));
      const firsts = DEMO_NOTICES.map((at) => hits.find((t) => t >= at - 0.5 && t <= at + 2.3) ?? null);
      const scores = [];
      for (const r of results.filter((r) => r.triggerId === 'score')) {
        const m = /score\s*(\d+)/i.exec(r.value);
        if (m && scores.at(-1) !== Number(m[1])) scores.push(Number(m[1]));
      }
      console.log(`demo, ${name}, fastDecode ${fastDecode ? 'on ' : 'off'}: kill notices found ${found.length} of ${DEMO_NOTICES.length}` +
        ` (first read at ${JSON.stringify(firsts)}), stray ${stray.length}; score values ${JSON.stringify(scores)} (${seconds.toFixed(1)} s)`);
    }
  }
}

games();
demo();
