// CMX 3600 edit decision lists, one per source: every clip of that source as a
// cut, recorded one after another from 00:00:00:00, in the source's frame rate
// (drop-frame timecode at 29.97 and 59.94 fps).
import { framesToTimecode, isDropFrame, secondsToFrames, timecodeToFrames } from './timecode';
import { baseName, type TimelineClip } from './timelineClip';

/** Reel names are at most 8 characters; file-based media use "AX". */
const REEL = 'AX';

export function edlForSource(clips: readonly TimelineClip[], title: string): string {
  if (clips.length === 0) throw new Error('an edit list needs at least one clip');
  const source = clips[0].source;
  const video = source.video;
  if (!video) throw new Error(`${source.path} has no video stream`);
  const rate = video.frameRate;
  const offset = source.startTimecode ? timecodeToFrames(source.startTimecode, rate) ?? 0 : 0;
  const channel = source.hasAudio ? 'AA/V' : 'V';
  const lines = [`TITLE: ${title.replace(/[\r\n]+/g, ' ').slice(0, 70)}`, `FCM: ${isDropFrame(rate) ? 'DROP FRAME' : 'NON-DROP FRAME'}`, ''];
  let record = 0;
  clips.forEach((clip, i) => {
    const first = secondsToFrames(clip.start, rate);
    const last = secondsToFrames(clip.end, rate);
    const length = Math.max(0, last - first);
    const tc = (frames: number) => framesToTimecode(frames, rate);
    lines.push(
      `${String(i + 1).padStart(3, '0')}  ${REEL.padEnd(8)} ${channel.padEnd(5)} C        ${tc(offset + first)} ${tc(offset + last)} ${tc(record)} ${tc(record + length)}`,
      `* FROM CLIP NAME: ${baseName(clip.inputPath)}`,
      `* SOURCE FILE: ${clip.inputPath}`,
      `* COMMENT: ${clip.title}`,
      '',
    );
    record += length;
  });
  return lines.join('\r\n');
}
