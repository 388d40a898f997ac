// Runs a configuration the way the application does: the job request the
// interface builds from it, the real quilldrake-job, and the interface's rules
// for judging each result (pattern match, stat-tracker confirmation and clip).
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const binDir = process.env.QUILL_BIN_DIR ?? path.join(root, 'build/release/bin');

function percent(value, unit, anchorFromEnd, pixels, size) {
  if (unit === '%') return anchorFromEnd ? 100 - value : value;
  return (pixels / size) * 100;
}

// The first filter as the backend reads it, as a list: the adaptive threshold with
// its kind and settings, the colour threshold, or nothing for no filter or a kind
// the backend lacks (the plain crop is read), as the interface sends them.
function filterFunctions(filter) {
  if (filter?.type === 'adaptive-threshold') {
    return [{ _type: 'adaptive', text: filter.text ?? 'lighter', method: filter.method ?? 'sauvola',
      windowPercent: filter.windowPercent ?? 100, k: filter.k ?? 0.34 }];
  }
  if (filter?.type === 'threshold') {
    return [{ r: filter.r ?? 0, g: filter.g ?? 0, b: filter.b ?? 0, threshold: filter.threshold ?? 0 }];
  }
  return [];
}

// The job request for one input, as the interface builds it. `hints: false`
// leaves out the recognition hints, `fastDecode: false` asks for every picture
// to be decoded (for comparison runs).
export function buildRequest(config, input, { hints = true, samplesPerSecond = 2, fastDecode = true } = {}) {
  const { videoWidth: W, videoHeight: H } = input.metadata;
  const triggers = config.triggers.filter((t) => t.enabled !== false && !t.linkedTo).map((t) => {
    const c = { x: 0, xUnit: 'px', xAnchor: 'left', y: 0, yUnit: 'px', yAnchor: 'top', width: 100, widthUnit: '%',
      height: 100, heightUnit: '%', ...t.cropFunction };
    let y = c.yUnit === '%' ? (c.y * H) / 100 : c.y;
    if (c.yAnchor === 'bottom') y = H - y;
    const height = c.heightUnit === '%' ? (c.height * H) / 100 : c.height;
    let x = c.xUnit === '%' ? (c.x * W) / 100 : c.x;
    if (c.xAnchor === 'right') x = W - x;
    const width = c.widthUnit === '%' ? (c.width * W) / 100 : c.width;
    const ai = t.ai?.type ?? 'ai';
    const parserType = t.parser?.type ?? 'none';
    const entry = {
      id: t.id, ai: ai === 'ocr' ? 'tesseract' : ai, modelDir: ai === 'tensorflow' ? t.ai.modelDir : '',
      matchesRequired: t.matchesRequired ?? 1,
      cropFunction: { x: Math.trunc(x), y: Math.trunc(y), width: Math.trunc(width), height: Math.trunc(height),
        xPercent: percent(c.x, c.xUnit, c.xAnchor === 'right', x, W),
        yPercent: percent(c.y, c.yUnit, c.yAnchor === 'bottom', y, H),
        widthPercent: percent(c.width, c.widthUnit, false, width, W),
        heightPercent: percent(c.height, c.heightUnit, false, height, H) },
      filters: ai === 'tensorflow' ? [] : filterFunctions(t.filters?.[0]),
      parser: { _type: parserType,
        regex: parserType === 'regex' || parserType === 'stat-tracker' ? `(?ims)${t.parser.regex ?? ''}` : '' },
      children: [], debug: t.debug ?? false,
    };
    const glyphs = ai === 'ocr' && Array.isArray(t.ai.glyphs) ? t.ai.glyphs : [];
    if ((hints && ai === 'ocr' && (t.ai.characters || (t.ai.layout && t.ai.layout !== 'auto'))) || glyphs.length > 0) {
      entry.ocr = { characters: t.ai.characters ?? '', layout: t.ai.layout ?? 'auto' };
      if (glyphs.length > 0) entry.ocr.glyphs = glyphs;
    }
    return entry;
  });
  return { inputVideo: input.path, outputFolder: '/tmp/', videoWidth: W, videoHeight: H, samplesPerSecond,
    triggers, saveScreenshots: false, fastDecode };
}

// The trigger-run payloads of one job, in the order the backend sent them.
export function runJob(request, { timeoutMs = 400_000 } = {}) {
  const run = spawnSync(path.join(binDir, 'quilldrake-job'), ['-'], {
    input: JSON.stringify(request), encoding: 'utf8', timeout: timeoutMs, maxBuffer: 64 << 20,
  });
  if (run.error) throw run.error;
  if (run.status !== 0) throw new Error(`quilldrake-job exited ${run.status}: ${run.stderr.slice(-2000)}`);
  const events = run.stdout.trim().split('\n').map((line) => JSON.parse(line));
  if (events.at(-1)?.event !== 'done') throw new Error('quilldrake-job ended without done');
  return events.filter((e) => e.event === 'trigger-run').map((e) => e.payload);
}

// Leading white space, an optional sign, digits: NaN without digits.
const readNumber = (text) => parseInt(text, 10);

function shouldClip(condition, previous, current) {
  if (!condition || previous === undefined || previous === 0 || Number.isNaN(previous) || previous === current) return false;
  const v = condition.value;
  switch (condition.when) {
    case 'always': return true;
    case 'stat-equals': return current === v;
    case 'stat-increases-by': return current - previous >= v;
    case 'stat-increases-by-exactly': return current - previous === v;
    case 'stat-decreases-by': return previous - current >= v;
    case 'stat-decreases-by-exactly': return previous - current === v;
    default: return false;
  }
}

// Per trigger id: `readings` (every result), and for pattern triggers `matches`
// (results whose text the pattern finds), for stat trackers `sequence` (the
// confirmed values) and `clips` (times of the confirmations that clip).
export function detect(config, results) {
  const out = {};
  for (const trigger of config.triggers) {
    const readings = results.filter((r) => r.triggerId === trigger.id);
    const parser = trigger.parser ?? {};
    const entry = { readings, pattern: new RegExp(parser.regex ?? '', 'i') };
    if (parser.type === 'stat-tracker') {
      const required = trigger.matchesRequired ?? 1;
      const search = new RegExp(parser.regex ?? '');
      let run = null;
      entry.sequence = [];
      entry.clips = [];
      for (const r of readings) {
        const found = search.exec(r.value);
        if (!found) continue;
        const n = readNumber(found[0]);
        if (!run || run.value !== n || Number.isNaN(n)) run = { value: n, matches: 1 };
        else run.matches += 1;
        if (run.matches !== required) continue;
        if (shouldClip(parser.clipCondition, entry.sequence.at(-1), n)) entry.clips.push(r.timestamp);
        entry.sequence.push(n);
      }
    } else {
      entry.matches = readings.filter((r) => entry.pattern.test(r.value));
    }
    out[trigger.id] = entry;
  }
  return out;
}
