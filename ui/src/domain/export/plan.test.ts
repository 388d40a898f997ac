// Argument lists, names, combining and the settings' text forms: the cases the
// export must get exactly right before any ffmpeg runs.
import { describe, expect, it } from 'vitest';
import type { Clip } from '../clips/clip';
import { combineClips } from './combine';
import { concatList, cutArgs, formatNumber, stitchArgs } from '../media/ffmpegArgs';
import { clipOutputPath, defaultOutputFilename, inputNames, inputsDifferFromOutput, normaliseFolder, numberPerInput, partialPath, partPath, validateOutputFilename } from './naming';
import { readCombineClips, readCombineWindow, readCutMode, readSaveMode } from './settings';
import { planExactCut } from './exactCut';
import { parseProbe, type SourceInfo } from '../media/sourceInfo';

const clip = (start: number, end: number, inputPath = '/v/a.mp4', type = 'kill'): Clip => ({ start, end, type, triggerTime: start + 1, inputPath });

describe('ffmpeg argument lists', () => {
  it('cuts by stream copy or re-encodes, numbers in shortest form', () => {
    const copy = cutArgs('/v/a.mp4', '/clips/a-kill-1.mp4', clip(12.5, 20), false);
    expect(copy).toEqual(['-hwaccel', 'auto', '-ss', '12.5', '-i', '/v/a.mp4', '-t', '7.5', '-c', 'copy', '-avoid_negative_ts', '1', '-map', '0', '-ignore_unknown', '-sn', '-dn', '-n', '/clips/a-kill-1.mp4']);
    const encode = cutArgs('/v/a.mp4', '/clips/a-kill-1.mp4', clip(12.5, 20), true);
    expect(encode.slice(8, 10)).toEqual(['-crf', '18']);
    expect(encode.length).toBe(copy.length);
  });

  it('stitches a concat list by stream copy', () => {
    expect(stitchArgs('/tmp/concat.txt', '/clips/x.mp4')).toEqual(['-hwaccel', 'auto', '-safe', '0', '-f', 'concat', '-i', '/tmp/concat.txt', '-c', 'copy', '-map', '0', '-ignore_unknown', '-sn', '-dn', '-n', '/clips/x.mp4']);
  });

  it.each([
    [30, '30'],
    [12.5, '12.5'],
    [0.1 + 0.2, '0.30000000000000004'],
    [1e-7, '0.0000001'],
    [3725.4, '3725.4'],
    [-0, '0'],
  ])('formats %d as %s', (value, text) => expect(formatNumber(value)).toBe(text));

  it('quotes concat paths and refuses line breaks', () => {
    expect(concatList(["/t/a#0.mp4", "/t/it's#1.mp4"])).toBe("file '/t/a#0.mp4'\nfile '/t/it'\\''s#1.mp4'");
    expect(concatList([])).toBe('');
    expect(() => concatList(['/t/a\nb.mp4'])).toThrow(/line break/);
  });
});

describe('output names', () => {
  it.each([
    ['/rec/match 3.mp4', 'kill', 2, '/clips/match 3-kill-2.mp4', 0],
    ['/rec/a.mp4', 'kill', 1, '/clips/a-kill-1.mp4', 0],
    ['/rec/stream.m3u8', 'kill', 1, '/clips/stream-kill-1.ts', 2],
    ['/rec/v.mp4.mp4', 'score', 3, '/clips/v-score-3.mp4.mp4', 0],
    ["/rec/it's é.mkv", 'kill', 1, "/clips/it's é-kill-1.mkv", 0],
  ])('%s, trigger %s, clip %d -> %s', (input, type, n, expected, warnings) => {
    const out = clipOutputPath('/clips/', { inputPath: input, type }, n);
    expect(out.path).toBe(expected);
    expect(out.warnings).toHaveLength(warnings);
    if (warnings) expect(out.warnings[1]).toBe(`[export] New output path: ${expected}`);
  });

  it('names each input uniquely: a later input of a taken file name gets (2), (3)... and never takes a real input\'s name', () => {
    const names = inputNames(['/a/match.mp4', '/b/match.mp4', '/c/match (2).mp4', '/d/match.mp4', '/a/match.mp4', '/e/other.mkv']);
    expect([...names]).toEqual([
      ['/a/match.mp4', 'match.mp4'],
      ['/b/match.mp4', 'match (3).mp4'],
      ['/c/match (2).mp4', 'match (2).mp4'],
      ['/d/match.mp4', 'match (4).mp4'],
      ['/e/other.mkv', 'other.mkv'],
    ]);
    expect(clipOutputPath('/clips/', { inputPath: '/b/match.mp4', type: 'kill' }, 1, names.get('/b/match.mp4')).path).toBe('/clips/match (3)-kill-1.mp4');
    expect(partialPath('/clips/match (3)-kill-1.mp4', 'x1')).toBe('/clips/.match (3)-kill-1.partial-x1.mp4');
  });

  it('numbers clips per input in list order, all triggers counting', () => {
    const list = [clip(1, 2, '/a.mp4'), clip(1, 2, '/b.mp4', 'score'), clip(5, 6, '/a.mp4', 'score'), clip(9, 9, '/a.mp4')];
    expect(numberPerInput(list)).toEqual([1, 1, 2, 3]);
  });

  it('names parts, the default output and folders', () => {
    expect(partPath('/cache/temp-clips/', '2023-1-5 9-3-7.mp4', 0)).toBe('/cache/temp-clips/2023-1-5 9-3-7#0.mp4');
    expect(defaultOutputFilename(new Date(2023, 0, 5, 9, 3, 7))).toBe('2023-1-5 9-3-7.mp4');
    expect(normaliseFolder('/clips')).toBe('/clips/');
    expect(normaliseFolder('/clips/')).toBe('/clips/');
    expect(normaliseFolder('')).toBe('/');
  });

  it.each([
    ['', 'Filename is required'],
    ['clips', 'Invalid/missing extension (e.g. .mp4)'],
    ['clips.MP4', 'Invalid/missing extension (e.g. .mp4)'],
    ['clips.txt', 'Invalid/missing extension (e.g. .mp4)'],
    ['sub/clips.mp4', 'Filename must not contain "/"'],
    ['.mp4', 'Filename needs a name before the extension'],
    ['.clips.mp4', 'Filename must not start with "." (a hidden file)'],
    ['clips.mkv', null],
  ])('filename %j -> %j', (name, error) => expect(validateOutputFilename(name)).toBe(error));

  it.each([
    [['/v/y.mkv'], 'x.mp4', true],
    [['/v/a.m3u8', '/v/b.m3u8'], 'x.ts', false],
    [['/v/a.mp4', '/v/b.MP4'], 'x.mp4', true],
    [['/v/a.mp4'], 'x.mp4', false],
  ])('inputs %j into %s need re-encoding: %s', (inputs, output, expected) => expect(inputsDifferFromOutput(inputs, output)).toBe(expected));
});

describe('combining', () => {
  it.each([
    ['within the window', [clip(10, 15), clip(19, 24)], 5, [[10, 24]]],
    ['past the window', [clip(10, 15), clip(21, 26)], 5, [[10, 15], [21, 26]]],
    ['a contained clip', [clip(10, 30), clip(12, 14)], 0, [[10, 30]]],
    ['out of order in the store', [clip(40, 45), clip(10, 15), clip(16, 20)], 1, [[10, 20], [40, 45]]],
  ])('%s', (_, clips, window, spans) => {
    expect(combineClips(clips, window).map((c) => [c.start, c.end])).toEqual(spans);
  });

  it('keeps inputs apart, in first-occurrence order, first clip keeping its type, store untouched', () => {
    const store = [clip(50, 55, '/b.mp4'), clip(10, 15, '/a.mp4', 'kill'), clip(12, 18, '/a.mp4', 'score'), clip(11, 16, '/b.mp4')];
    const frozen = structuredClone(store);
    const combined = combineClips(store, 5);
    expect(combined.map((c) => [c.inputPath, c.start, c.end, c.type])).toEqual([
      ['/b.mp4', 11, 16, 'kill'],
      ['/b.mp4', 50, 55, 'kill'],
      ['/a.mp4', 10, 18, 'kill'],
    ]);
    expect(store).toEqual(frozen);
  });
});

describe('remembered settings', () => {
  it.each([
    [null, 'separate'],
    ['together', 'together'],
    ['single', 'separate'],
    ['garbage', 'separate'],
  ])('save mode %j', (text, mode) => expect(readSaveMode(text)).toBe(mode));

  it.each([
    [null, true],
    ['false', false],
    ['true', true],
    ['no', true],
  ])('combine %j', (text, on) => expect(readCombineClips(text)).toBe(on));

  it.each([
    ['5', 5],
    ['2.5', 2.5],
    ['-3', 0],
    ['abc', 0],
    ['', 0],
  ])('window %j', (text, value) => expect(readCombineWindow(text)).toBe(value));
});

describe('exact cut plans', () => {
  const probeJson = (video: Record<string, unknown>) =>
    JSON.stringify({
      streams: [
        { codec_type: 'video', codec_name: 'h264', profile: 'High', level: 31, pix_fmt: 'yuv420p', width: 1920, height: 1080, r_frame_rate: '30/1', avg_frame_rate: '30/1', field_order: 'progressive', ...video },
        { codec_type: 'audio', codec_name: 'aac', sample_rate: '48000', channels: 2 },
      ],
      format: { duration: '120.0' },
    });
  const h264: SourceInfo = parseProbe('/v/a.mp4', probeJson({}));
  const keys = [0, 4, 8, 12, 16, 20, 24, 28, 32];

  it.each([
    ['both ends inside intervals', 10.5, 28.3, [['encode', 10.5, 1.5], ['copy', 12, 480], ['encode', 28, 0.3]]],
    ['start on a keyframe', 12, 20.5, [['copy', 12, 240], ['encode', 20, 0.5]]],
    ['end on a keyframe (within half a frame)', 10, 24.01, [['encode', 10, 2], ['copy', 12, 360]]],
    ['inside one interval', 13.2, 15.1, [['encode', 13.2, 1.9]]],
    ['across one keyframe only', 11, 13, [['encode', 11, 2]]],
  ])('%s', (_, start, end, expected) => {
    const plan = planExactCut(h264, keys, start, end);
    expect(plan.kind).toBe('pieces');
    if (plan.kind !== 'pieces') return;
    expect(plan.h264).toEqual({ profile: 'high', level: 31, pixelFormat: 'yuv420p' });
    const pieces = plan.pieces.map((p) => (p.kind === 'encode' ? [p.kind, p.start, +p.duration.toFixed(6)] : [p.kind, p.start, p.frames]));
    expect(pieces).toEqual(expected);
  });

  it.each([
    ['hevc', { codec_name: 'hevc', profile: 'Main' }, /codec hevc/],
    ['variable frame rate', { r_frame_rate: '60/1', avg_frame_rate: '2997/100' }, /variable frame rate/],
    ['a rotated phone video', { side_data_list: [{ side_data_type: 'Display Matrix', rotation: -90 }] }, /rotated/],
    ['interlaced', { field_order: 'tt' }, /interlaced/],
    ['4:4:4 predictive profile, odd pixel format', { pix_fmt: 'gbrp' }, /pixel format gbrp/],
  ])('falls back for %s', (_, video, reason) => {
    const plan = planExactCut(parseProbe('/v/b.mp4', probeJson(video)), keys, 10.5, 20);
    expect(plan.kind).toBe('reencode');
    if (plan.kind === 'reencode') expect(plan.reason).toMatch(reason);
  });

  it('reads cut modes, anything unknown as copy', () => {
    expect(['copy', 'exact', 'reencode', 'fast', null].map((t) => readCutMode(t))).toEqual(['copy', 'exact', 'reencode', 'copy', 'copy']);
  });

  it('knows a source without video and a rotated one\'s shown size', () => {
    const audioOnly = parseProbe('/v/a.m4a', JSON.stringify({ streams: [{ codec_type: 'audio' }], format: { duration: '3' } }));
    expect(planExactCut(audioOnly, [], 0, 1)).toEqual({ kind: 'reencode', reason: 'no video stream' });
    const rotated = parseProbe('/v/p.mp4', probeJson({ width: 1920, height: 1080, side_data_list: [{ rotation: 90 }] }));
    expect([rotated.video?.displayWidth, rotated.video?.displayHeight, rotated.video?.rotation]).toEqual([1080, 1920, 90]);
  });

  it.each([
    ['', 'Cannot read /v/a.mp4: ffprobe printed nothing'],
    ['Invalid data found', 'Cannot read /v/a.mp4: ffprobe printed no readable stream information'],
    ['{}', 'ffprobe gave no streams for /v/a.mp4'],
  ])('unreadable ffprobe output %j is an error naming the file', (output, error) => {
    expect(() => parseProbe('/v/a.mp4', output)).toThrow(error);
  });
});
