// Named states of the view gallery (`gallery.html?scenario=<name>`), used for
// screenshots and as starting points of the browser tests.
import { runInAction } from 'mobx';
import { USUAL_FIELDS, type DemoModel } from './demoModel';
import type { FrameStore } from '../../stores/frame/frameStore';
import type { ViewConfig } from '../model';

export const DEMO_CONFIGS: ViewConfig[] = [
  {
    id: 'apex',
    title: 'Apex Legends',
    triggers: [
      { id: 'kill', title: 'Kill notice', enabled: true, statTracker: false },
      { id: 'knock', title: 'Knock down', enabled: true, statTracker: false },
      { id: 'champion', title: 'You are the champion', enabled: false, statTracker: false },
    ],
  },
  {
    id: 'valorant',
    title: 'Valorant (kill counter)',
    triggers: [
      { id: 'kills', title: 'Kill count', enabled: true, statTracker: true, chartOptions: { name: 'Kills', color: '#ff4560' } },
      { id: 'score', title: 'Score', enabled: true, statTracker: true },
      { id: 'ace', title: 'Ace', enabled: true, statTracker: false },
    ],
  },
];

const INPUTS = ['/home/user/Videos/ranked match 1.webm', '/home/user/Videos/scrims/duo-session.webm', '/home/user/Videos/late night stream.webm'];

function withInputs(m: DemoModel, progress: (number | undefined)[]) {
  m.configs.list = structuredClone(DEMO_CONFIGS);
  INPUTS.forEach((path, i) => {
    m.inputs.list.push({ path, progress: progress[i] });
  });
  m.inputs.selectedPath = INPUTS[0];
}

function withClips(m: DemoModel, count: number) {
  const types = ['kill', 'knock', 'kill', 'kill', 'champion'];
  for (let i = 0; i < count; i++) {
    const t = 5 + i * 8;
    m.clips.list.push({ start: Math.max(0, t - 3), end: t + 3, type: types[i % types.length], triggerTime: t, inputPath: INPUTS[i % 3 === 2 ? 1 : 0] });
  }
}

export const SCENARIOS: Record<string, (m: DemoModel, f: FrameStore) => void> = {
  empty: () => {},
  inputs: (m) => {
    withInputs(m, [undefined, undefined, undefined]);
    m.configs.selectedId = 'apex';
  },
  processing: (m) => {
    withInputs(m, [100, 45.2, undefined]);
    m.configs.selectedId = 'apex';
    m.processing.state = 'started';
    m.processing.speed = 3.24;
    m.inputs.selectedPath = INPUTS[1];
    withClips(m, 5);
  },
  'batch-run': (m) => {
    withInputs(m, [100, 45.2, undefined]);
    m.configs.selectedId = 'apex';
    m.processing.state = 'started';
    m.processing.speed = 3.24;
    m.inputs.playerHeld = true;
    withClips(m, 5);
  },
  clips: (m) => {
    withInputs(m, [100, 100, 100]);
    m.configs.selectedId = 'apex';
    m.processing.state = 'done';
    withClips(m, 14);
    // Most cards with their frame; the others as while a frame is still being taken.
    m.thumbnailUrl = 'media/thumbnail.jpg';
  },
  'needs-scan': (m) => {
    SCENARIOS.clips(m, null as never);
    m.inputs.stale = { [INPUTS[1]]: ['Kill feed', 'Knocked'] };
  },
  'export-options': (m) => {
    SCENARIOS.clips(m, null as never);
    m.export.options.cutMode = 'exact';
    m.export.options.timelineFormat = 'fcpxml';
  },
  'export-vertical': (m) => {
    SCENARIOS.clips(m, null as never);
    m.export.options.vertical = true;
    m.export.options.verticalInset = true;
    m.export.options.verticalPosition = 0.3;
  },
  'export-running': (m) => {
    SCENARIOS.clips(m, null as never);
    m.export.progress = 3;
    m.export.totalSteps = 8;
  },
  'export-done': (m) => {
    SCENARIOS.clips(m, null as never);
    m.export.results = Array.from({ length: 9 }, (_, i) => ({ videoPath: '/home/user/Videos/ranked match 1-kill-' + (i + 1) + '.mp4' }));
  },
  'export-errors': (m) => {
    SCENARIOS.clips(m, null as never);
    m.export.results = [
      { videoPath: '/home/user/Videos/ranked match 1-kill-1.mp4', error: 'Output file already exists at /home/user/Videos/ranked match 1-kill-1.mp4' },
      { videoPath: '/home/user/Videos/ranked match 1-kill-2.mp4' },
      { videoPath: '/home/user/Videos/ranked match 1-knock-3.mp4', error: 'Failed to write /home/user/Videos/ranked match 1-knock-3.mp4' },
    ];
  },
  stats: (m, f) => {
    withInputs(m, [100, 100, 100]);
    m.configs.selectedId = 'valorant';
    m.processing.state = 'done';
    f.timelineView = 'stats-graph';
    const points = (n: number, step: number, f0: (i: number) => number) =>
      Array.from({ length: n }, (_, i) => ({ time: i * step, value: f0(i) }));
    m.series.list = [
      { triggerId: 'kills', inputPath: INPUTS[0], data: points(12, 5, (i) => Math.floor(i / 2)) },
      { triggerId: 'score', inputPath: INPUTS[0], data: points(12, 5, (i) => i * 150 + (i % 3) * 40) },
      { triggerId: 'gone', inputPath: INPUTS[0], data: points(6, 10, (i) => 10 - i) },
    ];
  },
  // The stats graph with a misread the trust rules left out (a 6 for the score's leading 0).
  'stats-ignored': (m, f) => {
    SCENARIOS.stats(m, f);
    const score = m.series.list.find((s) => s.triggerId === 'score')!;
    m.series.list = m.series.list.map((s) => (s === score ? { ...s, ignored: [{ time: 27, value: 6000750 }] } : s));
  },
  // A first start: a configuration chosen, no video yet; its triggers can be edited already.
  'config-no-video': (m) => {
    m.configs.list = structuredClone(DEMO_CONFIGS);
    m.configs.selectedId = 'apex';
  },
  // "ADD TRIGGER" twice: two triggers share the id "custom-trigger"; the second is open.
  'two-custom-triggers': (m) => {
    SCENARIOS['config-no-video'](m, null as never);
    const config = m.configs.selected!;
    const added = { id: 'custom-trigger', title: 'New Trigger', enabled: true, statTracker: false };
    m.configs.list = m.configs.list.map((c) => (c === config ? { ...c, triggers: [...c.triggers, added, { ...added }] } : c));
    m.configs.editing = m.configs.selected!.triggers[4]!;
    m.editor.fields = {
      title: 'New Trigger', id: 'custom-trigger', enabled: true, debug: false,
      x: 50, y: 50, width: 10, height: 10, red: 255, green: 255, blue: 255, threshold: 42,
      parserType: 'regex', pattern: 'TEXT', clipWhen: 'never', clipValue: 0, before: 2.5, after: 2.5,
      readsText: true, characters: '', layout: 'auto', ...USUAL_FIELDS,
    };
  },
  // A run that found nothing: "Save Clips" is the step after it but has nothing to save.
  'no-clips': (m) => {
    withInputs(m, [100, 100, 100]);
    m.configs.selectedId = 'apex';
    m.processing.state = 'done';
  },
  'update-available': (_m, f) => {
    f.manifest = { version: '0.14.0', date: '2026-12-01', notes: 'Faster OCR' };
    f.updateState = 'update-available';
  },
  updating: (_m, f) => {
    f.manifest = { version: '0.14.0' };
    f.updateState = 'updating';
  },
  'update-error': (_m, f) => {
    f.manifest = { version: '0.14.0' };
    f.updateState = 'error';
    f.updateError = 'signature verification failed';
  },
  updated: (_m, f) => {
    f.manifest = { version: '0.14.0' };
    f.updateState = 'updated';
  },
  editor: (m, f) => {
    SCENARIOS.clips(m, f);
    m.configs.editing = m.configs.selected!.triggers.find((t) => t.id === 'kill')!;
    m.editor.fields = {
      title: 'Kill notice', id: 'kill', enabled: true, debug: false,
      x: 26, y: 16, width: 48, height: 12, red: 255, green: 255, blue: 255, threshold: 30,
      parserType: 'stat-tracker', pattern: 'elim|kill', clipWhen: 'stat-increases-by', clipValue: 1, before: 2.5, after: 2.5,
      readsText: true, characters: '', layout: 'auto', ...USUAL_FIELDS,
    };
    m.editor.canUndo = true;
    m.editor.overlays = {
      frameWidth: 320, frameHeight: 180,
      targets: [
        { id: 'kill', rect: { x: 83.2, y: 28.8, width: 153.6, height: 21.6 }, filtered: null, text: 'ENEMY ELIMINATED', matched: true },
        { id: 'score', rect: { x: 225, y: 2.5, width: 95, height: 20 }, filtered: null, text: '5C0RE', matched: false },
      ],
    };
  },
  // A stat tracker for a score at the frame's bottom-right corner: its result is
  // drawn above the region, with why processing ignored the reading shown here.
  'editor-stat-bottom': (m, f) => {
    SCENARIOS.editor(m, f);
    m.configs.editing = m.configs.selected!.triggers.find((t) => t.id === 'kill')!;
    m.editor.fields = {
      ...m.editor.fields!,
      title: 'Score', id: 'score', x: 75, y: 88, width: 24, height: 10, red: 200, green: 200, blue: 200, threshold: 60,
      parserType: 'stat-tracker', pattern: '\\d+', clipWhen: 'stat-increases-by', clipValue: 100,
      characters: '0123456789', layout: 'line', matchesRequired: 1, ignoreLoneJumps: true, jumpAmount: 0, minConfidencePercent: 60,
    };
    m.editor.canUndo = false;
    const w = 77;
    const h = 18;
    const data = new Uint8ClampedArray(w * h * 4);
    for (let i = 0; i < w * h; i++) {
      const x = i % w;
      const y = Math.floor(i / w);
      const ink = y > 3 && y < 14 && x % 11 > 1 && x % 11 < 8 && (x % 11 < 4 || y < 6 || y > 11);
      data.set(ink ? [0, 0, 0, 255] : [255, 255, 255, 255], i * 4);
    }
    m.editor.overlays = {
      frameWidth: 320, frameHeight: 180,
      targets: [
        {
          id: 'score', rect: { x: 240, y: 158, width: w, height: h }, filtered: { width: w, height: h, data }, text: '6025800', matched: true,
          note: 'Processing ignored 6025800 here: it jumps away from 25800 before it and 25800 after it.',
        },
      ],
    };
  },
  // An image classifier with its model folder.
  'editor-classifier': (m, f) => {
    SCENARIOS.editor(m, f);
    m.editor.fields = { ...m.editor.fields!, title: 'Boss health', id: 'boss', recognizer: 'tensorflow', readsText: false, modelDir: '/home/user/models/boss-health', parserType: 'regex', pattern: '' };
    m.editor.overlays = { frameWidth: 320, frameHeight: 180, targets: [] };
  },
  'json-dialog': (m, f) => {
    SCENARIOS.editor(m, f);
    m.editor.exportTrigger();
  },
  'new-config': (m, f) => {
    SCENARIOS.inputs(m, f);
    m.editor.newConfig();
  },
  'drop-hover': (m, f) => {
    SCENARIOS.inputs(m, f);
    f.dropState = 'hover';
  },
  'drop-error': (m, f) => {
    SCENARIOS.inputs(m, f);
    f.dropState = 'error';
  },
};

export function applyScenario(name: string, m: DemoModel, f: FrameStore) {
  const scenario = SCENARIOS[name];
  if (!scenario) throw new Error('unknown scenario ' + name);
  runInAction(() => scenario(m, f));
}
