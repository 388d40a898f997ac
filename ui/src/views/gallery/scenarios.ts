// Named states of the view gallery (`gallery.html?scenario=<name>`), used for
// screenshots and as starting points of the browser tests. Each fills the real
// stores over the in-memory shell: `seed` writes what the stores load at
// start-up (configuration files, the key-value store) before the root store
// starts; `after` acts on the started stores.
import { runInAction } from 'mobx';
import type { FakeShell } from '../../shell/fake';
import type { RootStore } from '../../stores/root/rootStore';
import type { Clip } from '../../domain/clips/clip';

export interface Gallery {
  root: RootStore;
  shell: FakeShell;
  /** Clip cards get their frame (a scenario turns it on); otherwise the placeholders show. */
  thumbnails: boolean;
}

export interface Scenario {
  seed?: (g: Gallery) => void;
  after?: (g: Gallery) => void;
}

/** The clock of the gallery's processing (a fixed speed needs a fixed now). */
export const GALLERY_NOW = Date.UTC(2026, 11, 14, 18, 5, 3);

export const USER_CONFIGS = '/home/user/.local/share/Quilldrake/configs';

const regex = (id: string, title: string, enabled = true) => ({ id, title, enabled, ai: { type: 'ocr' }, parser: { type: 'regex', regex: id } });
const stat = (id: string, title: string, chartOptions?: object) => ({
  id,
  title,
  ai: { type: 'ocr', characters: '0123456789', layout: 'line' },
  parser: { type: 'stat-tracker', regex: '\\d+', clipCondition: { when: 'stat-increases-by', value: 1 }, ...(chartOptions ? { chartOptions } : {}) },
});

export const GALLERY_CONFIGS = [
  {
    id: 'apex',
    title: 'Apex Legends',
    triggers: [
      {
        ...regex('kill', 'Kill notice'),
        cropFunction: { x: 26, xUnit: '%', xAnchor: 'left', y: 16, yUnit: '%', yAnchor: 'top', width: 48, widthUnit: '%', height: 12, heightUnit: '%' },
        filters: [{ type: 'threshold', r: 255, g: 255, b: 255, threshold: 30 }],
        parser: { type: 'regex', regex: 'elim|kill' },
      },
      regex('knock', 'Knock down'),
      regex('champion', 'You are the champion', false),
    ],
  },
  {
    id: 'valorant',
    title: 'Valorant (kill counter)',
    triggers: [stat('kills', 'Kill count', { name: 'Kills', color: '#ff4560' }), stat('score', 'Score'), regex('ace', 'Ace')],
  },
];

export const INPUTS = ['/home/user/Videos/ranked match 1.webm', '/home/user/Videos/scrims/duo-session.webm', '/home/user/Videos/late night stream.webm'];

const META = { duration: 120, videoWidth: 320, videoHeight: 180 };

function withConfigs({ shell }: Gallery, selected: string | null) {
  for (const config of GALLERY_CONFIGS) shell.files.set(`${USER_CONFIGS}/${config.id}.json`, JSON.stringify(config));
  if (selected) shell.storeData.set('selectedConfigId', selected);
}

function withInputs(g: Gallery, progress: (number | undefined)[], selected: string | null = 'apex') {
  withConfigs(g, selected);
  g.shell.storeData.set('inputs', JSON.stringify(INPUTS.map((path, i) => ({ path, progress: progress[i], metadata: META }))));
  for (const path of INPUTS) g.shell.files.set(path, '');
}

function withClips({ shell }: Gallery, count: number) {
  const types = ['kill', 'knock', 'kill', 'kill', 'champion'];
  const clips: Clip[] = [];
  for (let i = 0; i < count; i++) {
    const t = 5 + i * 8;
    // Scores of 1 to 7 in no order; every fourth clip a streak.
    const streak = i % 4 === 1 ? 2 + (i % 3) : undefined;
    const clip: Clip = { start: Math.max(0, t - 3), end: t + 3, type: types[i % types.length]!, triggerTime: t, inputPath: INPUTS[i % 3 === 2 ? 1 : 0]!, score: 1 + ((i * 5) % 7) };
    if (streak) clip.streak = streak;
    clips.push(clip);
  }
  shell.storeData.set('clips', JSON.stringify(clips));
}

/** A run in progress on the second input, 45.2 % through it at 3.24 times real time. */
function running({ root }: Gallery, select: boolean) {
  const p = root.processing;
  p.state = 'started';
  p.processingIndex = 1;
  p.processingStartTime = GALLERY_NOW - (0.452 * META.duration * 1000) / 3.24;
  if (select) root.inputs.selectInput(root.inputs.byPath(INPUTS[1]!)!);
}

/** Clips of a finished run with their thumbnails. */
const clips: Scenario = {
  seed: (g) => {
    withInputs(g, [100, 100, 100]);
    withClips(g, 14);
    // Most cards with their frame; the others as while a frame is still being taken.
    g.thumbnails = true;
  },
  after: ({ root }) => void (root.processing.state = 'done'),
};

/** `base` with `more` done after it. */
function extend(base: Scenario, more: (g: Gallery) => void): Scenario {
  return { seed: base.seed, after: (g) => (base.after?.(g), more(g)) };
}

const inputs: Scenario = { seed: (g) => withInputs(g, [undefined, undefined, undefined]) };

const editor = extend(clips, ({ root }) => {
  root.configs.openInEditor(root.configs.selectedTriggers.find((t) => t.id === 'kill')!);
});

export const SCENARIOS: Record<string, Scenario> = {
  empty: {},
  inputs,
  processing: {
    seed: (g) => {
      withInputs(g, [100, 45.2, undefined]);
      withClips(g, 5);
    },
    after: (g) => running(g, true),
  },
  'batch-run': {
    seed: (g) => {
      withInputs(g, [100, 45.2, undefined]);
      withClips(g, 5);
      // An unattended run: the player waits for processing to end.
      g.root.player.holdSources();
    },
    after: (g) => running(g, false),
  },
  clips,
  'needs-scan': extend(clips, ({ root }) => {
    root.retune.stale = new Map([[INPUTS[1]!, ['Kill feed', 'Knocked']]]);
  }),
  'export-options': extend(clips, ({ root }) => {
    root.export.setCutMode('exact');
    root.export.setTimelineFormat('fcpxml');
  }),
  'clips-by-score': extend(clips, ({ root }) => root.export.setClipOrder('score')),
  'export-reel': extend(clips, ({ root }) => {
    root.export.setSaveMode('reel');
    root.export.setReel({ pick: 'best', count: 5, order: 'score', captions: true, crossfade: true });
    root.export.setOutputFilename('best of the week.mp4');
  }),
  'export-reel-none': extend(clips, ({ root }) => {
    root.export.setSaveMode('reel');
    root.export.setReel({ pick: 'above', minScore: 20 });
  }),
  'export-vertical': extend(clips, ({ root }) => {
    root.export.setVertical(true);
    root.export.setVerticalInset(true);
    root.export.setVerticalPosition(0.3);
  }),
  'export-running': extend(clips, ({ root }) => {
    root.export.progress = 3;
    root.export.totalSteps = 8;
  }),
  'export-done': extend(clips, ({ root }) => {
    root.export.setResults(Array.from({ length: 9 }, (_, i) => ({ videoPath: '/home/user/Videos/ranked match 1-kill-' + (i + 1) + '.mp4' })));
  }),
  'export-errors': extend(clips, ({ root }) => {
    root.export.setResults([
      { videoPath: '/home/user/Videos/ranked match 1-kill-1.mp4', error: 'Output file already exists at /home/user/Videos/ranked match 1-kill-1.mp4' },
      { videoPath: '/home/user/Videos/ranked match 1-kill-2.mp4' },
      { videoPath: '/home/user/Videos/ranked match 1-knock-3.mp4', error: 'Failed to write /home/user/Videos/ranked match 1-knock-3.mp4' },
    ]);
  }),
  stats: {
    seed: (g) => {
      withInputs(g, [100, 100, 100], 'valorant');
      const points = (n: number, step: number, f: (i: number) => number) => Array.from({ length: n }, (_, i) => ({ time: i * step, value: f(i) }));
      g.shell.storeData.set(
        'statTrackers',
        JSON.stringify([
          { triggerId: 'kills', inputPath: INPUTS[0], data: points(12, 5, (i) => Math.floor(i / 2)) },
          { triggerId: 'score', inputPath: INPUTS[0], data: points(12, 5, (i) => i * 150 + (i % 3) * 40) },
          { triggerId: 'gone', inputPath: INPUTS[0], data: points(6, 10, (i) => 10 - i) },
        ]),
      );
    },
    after: ({ root }) => {
      root.processing.state = 'done';
      root.frame.setBottomView('stats-graph');
    },
  },
  // The stats graph with a misread the trust rules left out (a 6 for the score's leading 0).
  'stats-ignored': {
    seed: (g) => {
      SCENARIOS.stats!.seed!(g);
      const list = JSON.parse(g.shell.storeData.get('statTrackers')!) as Array<{ triggerId: string; ignored?: object[] }>;
      list.find((s) => s.triggerId === 'score')!.ignored = [{ time: 27, value: 6000750, reason: 'lone-jump', neighbours: [600, 750] }];
      g.shell.storeData.set('statTrackers', JSON.stringify(list));
    },
    after: (g) => SCENARIOS.stats!.after!(g),
  },
  // A score tracker at the frame's bottom-right corner in the editor: its result is drawn
  // above the region, with why processing ignored the reading shown at this time.
  'editor-stat-bottom': extend(clips, ({ root }) => {
    const crop = { x: 75, xUnit: '%', xAnchor: 'left', y: 88, yUnit: '%', yAnchor: 'top', width: 24, widthUnit: '%', height: 10, heightUnit: '%' };
    const trigger = root.configs.addTrigger({
      ...stat('score', 'Score'),
      cropFunction: crop,
      filters: [{ type: 'threshold', r: 200, g: 200, b: 200, threshold: 60 }],
      minConfidence: 0.6,
    })!;
    trigger.ai.recognize = async () => '6025800';
    root.series.addIgnored('score', INPUTS[0]!, { time: 0, value: 6025800, reason: 'lone-jump', neighbours: [25800, 25800] });
  }),
  // A HUD number a few digits wide: the box shows its corners only, outside it; the reading
  // processing took here held only some of the digits, and the clip scores run to thousands.
  'editor-small-region': extend(clips, ({ root }) => {
    const crop = { x: 11.25, xUnit: '%', xAnchor: 'left', y: 29, yUnit: '%', yAnchor: 'top', width: 7.5, widthUnit: '%', height: 3.75, heightUnit: '%' };
    const trigger = root.configs.addTrigger({ ...stat('score', 'Score'), cropFunction: crop, filters: [{ type: 'adaptive-threshold', text: 'lighter' }] })!;
    trigger.ai.recognize = async () => '11';
    root.series.addIgnored('score', INPUTS[0]!, { time: 0, value: 11, reason: 'partial', neighbours: [101, 204] });
    root.clips.clips.forEach((clip, i) => (clip.score = [2752, 19843, 415, 1200000][i % 4]));
    root.clips.publish();
  }),
  // An image classifier with its model folder.
  'editor-classifier': extend(clips, ({ root }) => {
    root.configs.addTrigger({ id: 'boss', title: 'Boss health', ai: { type: 'tensorflow', modelDir: '/home/user/models/boss-health' } });
  }),
  // A first start: a configuration chosen, no video yet; its triggers can be edited already.
  'config-no-video': { seed: (g) => withConfigs(g, 'apex') },
  // "ADD TRIGGER" twice: two triggers share the id "custom-trigger"; the second is open.
  'two-custom-triggers': {
    seed: (g) => withConfigs(g, 'apex'),
    after: ({ root }) => {
      root.configs.addTrigger();
      root.configs.addTrigger();
    },
  },
  // A run that found nothing: "Save Clips" is the step after it but has nothing to save.
  'no-clips': {
    seed: (g) => withInputs(g, [100, 100, 100]),
    after: ({ root }) => void (root.processing.state = 'done'),
  },
  'update-available': {
    after: ({ root }) => {
      root.frame.manifest = { version: '0.14.0', date: '2026-12-01', notes: 'Faster OCR' };
      root.frame.updateState = 'update-available';
    },
  },
  updating: { after: ({ root }) => void ((root.frame.manifest = { version: '0.14.0' }), (root.frame.updateState = 'updating')) },
  'update-error': {
    after: ({ root }) => {
      root.frame.manifest = { version: '0.14.0' };
      root.frame.updateState = 'error';
      root.frame.updateError = 'signature verification failed';
    },
  },
  updated: { after: ({ root }) => void ((root.frame.manifest = { version: '0.14.0' }), (root.frame.updateState = 'updated')) },
  editor,
  'json-dialog': extend(editor, ({ root }) => root.editor.showTriggerJson()),
  'editor-streak': extend(clips, ({ root }) => {
    const kill = root.configs.selectedTriggers.find((t) => t.id === 'kill')!;
    kill.streak = { count: 3, within: 6 };
    kill.weight = 2;
    root.configs.openInEditor(kill);
  }),
  'new-config': extend(inputs, ({ root }) => root.editor.newConfig()),
  'drop-hover': extend(inputs, ({ root }) => void (root.frame.dropState = 'hover')),
  'drop-error': extend(inputs, ({ root }) => void (root.frame.dropState = 'error')),
};

export function scenario(name: string): Scenario {
  const found = SCENARIOS[name];
  if (!found) throw new Error('unknown scenario ' + name);
  return found;
}

/** Runs the scenario's `after` in one action. */
export function applyAfter(s: Scenario, g: Gallery): void {
  runInAction(() => s.after?.(g));
}
