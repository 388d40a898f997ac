// Re-deriving the clips of 10 inputs x 1 h x 2 samples/s x 5 triggers from
// stored results (360,000 `trigger-run` payloads) after a pattern change,
// through the application's re-tune (the same detection as processing).
// Reference in the same run: one pass over the same results that only tests
// each text against the OCR triggers' patterns (the least any re-derivation
// must do). Log lines are dropped so the figures are the work itself.
// Bundled like the page (one module, no test runner in between) by run.sh.
// Wall time includes waiting for a core on a busy machine; CPU time is the
// work itself (both are printed, with the load average).
import { performance } from 'node:perf_hooks';
import { makeApp } from '../../ui/src/testing/app';
import { storedRunPaths, storedRunText, derivedClipsText, type StoredRun } from '../../ui/src/stores/retune/storedResults';
import { requestScanKeys } from '../../ui/src/stores/retune/fingerprint';
import { buildJobRequest, RegexParser } from '../../ui/src/domain';

const INPUTS = 10;
const SECONDS = 3600;
const RATE = 2;
const RESULTS = '/home/user/.cache/Quilldrake/results/';
const triggers = [
  { id: 'kill', title: 'Kill', ai: { type: 'ocr' }, parser: { type: 'regex', regex: 'kill|elim' } },
  { id: 'knock', title: 'Knock', ai: { type: 'ocr' }, parser: { type: 'regex', regex: 'knocked' } },
  { id: 'assist', title: 'Assist', ai: { type: 'ocr' }, parser: { type: 'regex', regex: 'assist' } },
  { id: 'score', title: 'Score', ai: { type: 'ocr' }, parser: { type: 'stat-tracker', regex: '\\d+', clipCondition: { when: 'stat-increases-by', value: 1 } }, matchesRequired: 2 },
  { id: 'win', title: 'Win', ai: { type: 'tensorflow', modelDir: '/models/win' }, parser: { type: 'none' } },
];

function text(id: string, t: number): string | number {
  const s = Math.floor(t);
  switch (id) {
    case 'kill':
      return s % 20 === 0 ? 'ENEMY KILLED' : s % 20 === 1 ? 'enemy kill' : '';
    case 'knock':
      return s % 45 < 2 ? 'knocked down' : 'nocked';
    case 'assist':
      return s % 30 === 5 ? 'ASSIST +50' : '';
    case 'score':
      return `SCORE ${Math.floor(t / 60)}`;
    default:
      return s % 90 === 0 ? 0 : 1;
  }
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

async function main(): Promise<void> {
  const quiet = ['log', 'warn', 'error', 'info'] as const;
  const saved = quiet.map((k) => console[k]);
  for (const k of quiet) console[k] = () => {};
  try {
    const t = makeApp({ configs: [{ id: 'game', title: 'Game', triggers }] });
    await t.app.start();
    await t.app.configs.selectConfig('game');
    const sampled: string[] = [];
    for (let i = 0; i < INPUTS; i++) {
      const path = `/videos/session ${i}.mp4`;
      t.shell.files.set(path, 'x'.repeat(1000 + i));
      await t.app.inputs.addInput({ path, metadata: { duration: SECONDS, videoWidth: 1920, videoHeight: 1080 } });
      const input = t.app.inputs.list[i]!;
      const request = buildJobRequest(input, t.app.configs.selectedTriggers, '', RATE, false);
      const run: StoredRun = { inputPath: path, stamp: { size: 1000 + i, mtimeMs: 0 }, scanKeys: requestScanKeys(request), ids: triggers.map((x) => x.id), trigger: [], timestamp: [], frameNum: [], value: [], confidence: [] };
      for (let f = 0; f < SECONDS * RATE; f++) {
        const time = f / RATE;
        for (let k = 0; k < triggers.length; k++) {
          const value = text(triggers[k]!.id, time);
          run.trigger.push(k);
          run.timestamp.push(time);
          run.frameNum.push(f);
          run.value.push(value);
          run.confidence.push(typeof value === 'number' ? 0.9 : null);
          if (k === 0 && typeof value === 'string' && i === 0) sampled.push(value);
        }
      }
      const files = storedRunPaths(RESULTS, path);
      t.shell.files.set(files.results, storedRunText(run));
      t.shell.files.set(files.clips, derivedClipsText(path, []));
    }
    const results = INPUTS * SECONDS * RATE * triggers.length;

    // First re-tune of the session: reads and checks the stored files too.
    let start = performance.now();
    const first = await t.app.retune.retune();
    const coldMs = performance.now() - start;

    // Pattern changes, each re-deriving every input (files already read).
    const kill = t.app.configs.selectedTriggers[0]!;
    const patterns = ['kill', 'elim', 'kill|elim', 'enemy', 'killed'];
    const times: number[] = [];
    const cpuTimes: number[] = [];
    const applyTimes: number[] = [];
    for (let round = 0; round < 15; round++) {
      (kill.parser as RegexParser).regex = patterns[round % patterns.length]!;
      start = performance.now();
      const cpu = process.cpuUsage();
      const outcome = await t.app.retune.retune();
      times.push(performance.now() - start);
      const used = process.cpuUsage(cpu);
      cpuTimes.push((used.user + used.system) / 1000);
      applyTimes.push(outcome!.milliseconds);
    }

    // Reference: the pattern tests alone over the same number of texts.
    const regexes = triggers.slice(0, 3).map((x) => new RegExp(String(x.parser.regex), 'i'));
    const refTimes: number[] = [];
    for (let round = 0; round < 5; round++) {
      start = performance.now();
      let hits = 0;
      for (let i = 0; i < INPUTS; i++) for (let f = 0; f < sampled.length; f++) for (const r of regexes) if (r.test(sampled[f]!)) hits++;
      refTimes.push(performance.now() - start);
      if (hits < 0) throw new Error('unreachable');
    }
    const reference = median(refTimes);
    const f = (n: number) => n.toFixed(1);
    const lines = [
      `retune inputs=${INPUTS} results=${results} clips=${first?.clips ?? 0}: first (reading the files) ${f(coldMs)} ms`,
      `retune after a pattern change: median ${f(median(times))} ms, worst ${f(Math.max(...times))} ms (derivation and store update alone: median ${f(median(applyTimes))} ms, worst ${f(Math.max(...applyTimes))} ms)`,
      `reference pattern tests over the same texts: median ${f(reference)} ms; retune/reference = ${f(median(times) / reference)}`,
      `retune CPU time per re-tune (this process; steadier than wall time on a shared machine): median ${f(median(cpuTimes))} ms, worst ${f(Math.max(...cpuTimes))} ms`,
      `retune rounds (ms): ${times.map(f).join(" ")}`,
      `retune load average ${(await import('node:os')).loadavg()[0]!.toFixed(1)} on ${(await import('node:os')).cpus().length} cores`,
      `goal re-tune under 200 ms: ${Math.max(...times) < 200 ? 'met' : 'NOT met'} (worst ${f(Math.max(...times))} ms)`,
    ];
    saved[0](lines.join('\n'));
  } finally {
    quiet.forEach((k, i) => (console[k] = saved[i]!));
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
