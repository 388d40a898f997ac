// Clip detection and clip selection with 10,000 clips in the store: the work
// done per backend result and per presented video frame. Reference in the same
// run: Array.findIndex over the same records with the selection's comparisons.
// Log lines are dropped (console silenced) so the figures are the stores' own
// work.
import { it } from 'vitest';
import { performance } from 'node:perf_hooks';
import { makeStores } from '../../ui/src/testing/stores';

const CLIPS = 10_000;
const INPUT = '/bench/input.mp4';

function perCallMicros(calls: number, body: (i: number) => void): number {
  for (let i = 0; i < Math.min(calls, 200); i++) body(i); // warm-up
  let best = Infinity;
  for (let round = 0; round < 5; round++) {
    const start = performance.now();
    for (let i = 0; i < calls; i++) body(i);
    best = Math.min(best, ((performance.now() - start) * 1000) / calls);
  }
  return best;
}

it('clip stores with 10,000 clips', async () => {
  const quiet = ['log', 'warn', 'error'] as const;
  const saved = quiet.map((k) => console[k]);
  for (const k of quiet) console[k] = () => {};
  try {
    const trigger = { id: 'kill', ai: { type: 'ocr' }, parser: { type: 'regex', regex: 'kill|elim' }, secondsBefore: 2.5, secondsAfter: 2.5 };
    const stores = await makeStores({ configs: [{ id: 'g', title: 'G', triggers: [trigger] }], selected: 'g' });
    await stores.inputs.addInput({ path: INPUT });
    const hours = 100;
    stores.video.load({ duration: hours * 3600, videoWidth: 1920, videoHeight: 1080 });
    const input = stores.inputs.selected!;
    const t = stores.configs.selectedTriggers[0]!;
    for (let i = 0; i < CLIPS; i++) stores.clips.addClip(i * 30, t, INPUT);

    // A result that merges into the newest clip: detection, the full scan, the grow.
    let time = (CLIPS - 1) * 30;
    const merge = perCallMicros(2000, () => {
      time += 0.001;
      stores.detector.detectClips({ triggerId: 'kill', timestamp: time, value: 'ENEMY KILLED' }, input);
    });
    // A result that matches nothing: detection only.
    const miss = perCallMicros(5000, () => stores.detector.detectClips({ triggerId: 'kill', timestamp: 5, value: 'nothing here' }, input));
    // A result that adds a clip (the store grows by 1,000 over the rounds).
    let next = CLIPS * 30;
    const add = perCallMicros(200, () => {
      next += 30;
      stores.detector.detectClips({ triggerId: 'kill', timestamp: next, value: 'double kill' }, input);
    });

    // Selection with no clip under the position: a full scan each frame.
    const list = stores.clips.list;
    const at = 30 * (CLIPS - 1) + 1e6;
    const plainScan = () => {
      void list.findIndex((clip) => clip.inputPath === INPUT && clip.start <= at && at <= clip.end);
    };
    const referenceBefore = perCallMicros(5000, plainScan);
    const selectMiss = perCallMicros(5000, () => stores.clips.updateClipSelection(15.5 + 30 * (CLIPS - 1) + 1e6));
    const selectLast = perCallMicros(5000, () => stores.clips.updateClipSelection(30 * (CLIPS - 1)));
    const reference = Math.min(referenceBefore, perCallMicros(5000, plainScan));

    // One write of the stored list (once per user-interface event, not per call).
    const writeStart = performance.now();
    await stores.clips.flush();
    const writeMs = performance.now() - writeStart;

    const f = (n: number) => n.toFixed(2);
    const lines = [
      `clips in store: ${list.length}`,
      `detectClips + addClip, merging into the newest clip: ${f(merge)} us/call (${f(merge / reference)}x findIndex)`,
      `detectClips + addClip, new clip appended:           ${f(add)} us/call (${f(add / reference)}x findIndex)`,
      `detectClips, no match:                               ${f(miss)} us/call`,
      `updateClipSelection, no clip under the position:     ${f(selectMiss)} us/call (${f(selectMiss / reference)}x findIndex)`,
      `updateClipSelection, last clip under the position:   ${f(selectLast)} us/call (${f(selectLast / reference)}x findIndex)`,
      `findIndex over the list (reference):                 ${f(reference)} us/call`,
      `storing the whole list ("clips", once per event):    ${f(writeMs)} ms`,
      `goal: each call under 1000 us`,
    ];
    for (const k of quiet) console[k] = saved[quiet.indexOf(k)]!;
    process.stdout.write(lines.join('\n') + '\n');
  } finally {
    quiet.forEach((k, i) => (console[k] = saved[i]!));
  }
});
