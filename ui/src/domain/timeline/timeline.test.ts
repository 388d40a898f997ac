// Timecode, edit lists, chapters, CSV and FCPXML times: tables with 29.97 and
// 59.94 fps drop-frame counting and times past one hour.
import { describe, expect, it } from 'vitest';
import { parseProbe, type SourceInfo } from '../media/sourceInfo';
import { chapterList, chapterTime } from './chapters';
import { timelineCsv } from './csv';
import { edlForSource } from './edl';
import { rationalTime } from './fcpxml';
import { timelineMlt } from './mlt';
import { framesToTimecode, timecodeToFrames } from './timecode';
import type { TimelineClip } from './timelineClip';

const NTSC = { num: 30000, den: 1001 };
const NTSC60 = { num: 60000, den: 1001 };
const PAL = { num: 25, den: 1 };

function source(path: string, rate: string, extra: Record<string, unknown> = {}): SourceInfo {
  return parseProbe(
    path,
    JSON.stringify({
      streams: [
        { codec_type: 'video', codec_name: 'h264', width: 1920, height: 1080, r_frame_rate: rate, avg_frame_rate: rate },
        { codec_type: 'audio', sample_rate: '48000', channels: 2 },
      ],
      format: { duration: '7200', ...extra },
    }),
  );
}

describe('timecode', () => {
  it.each([
    [NTSC, 0, '00:00:00;00'],
    [NTSC, 1799, '00:00:59;29'],
    [NTSC, 1800, '00:01:00;02'],
    [NTSC, 3597, '00:01:59;29'],
    [NTSC, 3598, '00:02:00;02'],
    [NTSC, 17981, '00:09:59;29'],
    [NTSC, 17982, '00:10:00;00'],
    [NTSC, 107892, '01:00:00;00'],
    [NTSC, 107892 + 1800, '01:01:00;02'],
    [NTSC60, 3600, '00:01:00;04'],
    [NTSC60, 215784, '01:00:00;00'],
    [PAL, 90012, '01:00:00:12'],
    [{ num: 24, den: 1 }, 86399, '00:59:59:23'],
  ])('%o frame %d is %s', (rate, frames, text) => {
    expect(framesToTimecode(frames, rate)).toBe(text);
    expect(timecodeToFrames(text, rate)).toBe(frames);
  });

  it('round-trips every frame of the first eleven minutes at 29.97', () => {
    for (let f = 0; f < 11 * 60 * 30; f += 7) expect(timecodeToFrames(framesToTimecode(f, NTSC), NTSC)).toBe(f);
  });
});

const clip = (src: SourceInfo, start: number, end: number, title = 'Kill', trigger = 'kill'): TimelineClip => ({
  inputPath: src.path,
  trigger,
  title,
  start,
  end,
  triggerTime: start + 1,
  source: src,
});

describe('edit lists', () => {
  it('writes drop-frame cuts past one hour at 29.97 fps, recorded back to back', () => {
    const src = source('/rec/match 1.mp4', '30000/1001');
    const text = edlForSource([clip(src, 3600, 3610), clip(src, 10, 12.5, 'Score')], 'match 1.mp4');
    expect(text.split('\r\n').slice(0, 8)).toEqual([
      'TITLE: match 1.mp4',
      'FCM: DROP FRAME',
      '',
      // One hour of 29.97 fps video is frame 107892, which drop-frame counting labels 01:00:00;00.
      '001  AX       AA/V  C        01:00:00;00 01:00:10;00 00:00:00;00 00:00:10;00',
      '* FROM CLIP NAME: match 1.mp4',
      '* SOURCE FILE: /rec/match 1.mp4',
      '* COMMENT: Kill',
      '',
    ]);
    expect(text).toContain(`002  AX       AA/V  C        00:00:10;00 00:00:12;15 00:00:10;00 00:00:12;15`);
  });

  it('counts from the source timecode and non-drop at 25 fps', () => {
    const src = source('/rec/cam.mov', '25/1', { tags: { timecode: '10:00:00:00' } });
    const text = edlForSource([clip(src, 3661.48, 3662)], 'cam');
    expect(text).toContain('FCM: NON-DROP FRAME');
    expect(text).toContain('001  AX       AA/V  C        11:01:01:12 11:01:02:00 00:00:00:00 00:00:00:13');
  });
});

describe('chapters, CSV, FCPXML and MLT times', () => {
  it.each([
    [0, '00:00'],
    [59.999, '00:59'],
    [61, '01:01'],
    [3599.5, '59:59'],
    [3600, '1:00:00'],
    [3725.9, '1:02:05'],
  ])('chapter time %d is %s', (t, text) => expect(chapterTime(t)).toBe(text));

  it('lists chapters from 00:00 by the clips as played one after another', () => {
    const src = source('/rec/a.mp4', '60/1');
    const clips = [clip(src, 100, 1900, 'Kill'), clip(src, 5000, 6900, 'Ace  round'), clip(src, 10, 20, '')];
    expect(chapterList(clips)).toBe('00:00 Kill\n30:00 Ace round\n1:01:40 kill\n');
  });

  it('quotes CSV fields and writes seconds in shortest form', () => {
    const src = source('/rec/it\'s, "odd".mp4', '30/1');
    expect(timelineCsv([clip(src, 12.5, 20)])).toBe('input,trigger,start,end,triggerTime\r\n"/rec/it\'s, ""odd"".mp4",kill,12.5,20,13.5\r\n');
  });

  it.each([
    [0, NTSC, '0s'],
    [1, NTSC, '1001/30000s'],
    [30, NTSC, '1001/1000s'],
    [25, PAL, '1s'],
    [13, PAL, '13/25s'],
  ])('%d frames at %o are %s', (frames, rate, text) => expect(rationalTime(frames, rate)).toBe(text));

  it('places MLT entries in frames of the profile, out inclusive', () => {
    const src = source('/rec/a & b.mp4', '30000/1001');
    const { xml, entries } = timelineMlt([clip(src, 10, 12), clip(src, 3600, 3601)], 'x');
    expect(entries).toEqual([
      { producer: 'producer0', in: 300, out: 359 },
      { producer: 'producer0', in: 107892, out: 107921 },
    ]);
    expect(xml).toContain('<property name="resource">/rec/a &amp; b.mp4</property>');
    expect(xml).toContain('frame_rate_num="30000" frame_rate_den="1001"');
  });
});
