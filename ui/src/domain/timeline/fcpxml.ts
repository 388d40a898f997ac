// FCPXML 1.9 (Final Cut Pro, DaVinci Resolve): one asset per source, one
// project whose primary storyline holds the clips in export order, with a
// marker at each clip's trigger time. Times are rational seconds in frames of
// the source (clip ranges) or of the sequence (positions), never rounded rates.
import type { Rational } from '../media/sourceInfo';
import { isDropFrame, secondsToFrames } from './timecode';
import { baseName, fileUrl, xmlText, type TimelineClip } from './timelineClip';

function gcd(a: number, b: number): number {
  while (b) [a, b] = [b, a % b];
  return Math.abs(a);
}

/** `frames` frames of `rate` as FCPXML rational seconds ("1001/30000s", "0s"). */
export function rationalTime(frames: number, rate: Rational): string {
  if (frames === 0) return '0s';
  const num = frames * rate.den;
  const den = rate.num;
  const g = gcd(num, den);
  return den / g === 1 ? `${num / g}s` : `${num / g}/${den / g}s`;
}

export function timelineFcpxml(clips: readonly TimelineClip[], projectName: string): string {
  if (clips.length === 0) throw new Error('a timeline needs at least one clip');
  const formats = new Map<string, string>(); // key -> id
  const assets = new Map<string, string>(); // path -> id
  const resources: string[] = [];
  let next = 1;
  const formatId = (clip: TimelineClip) => {
    const v = clip.source.video!;
    const key = `${v.frameRate.num}/${v.frameRate.den} ${v.displayWidth}x${v.displayHeight}`;
    let id = formats.get(key);
    if (!id) {
      id = `r${next++}`;
      formats.set(key, id);
      resources.push(`    <format id="${id}" frameDuration="${rationalTime(1, v.frameRate)}" width="${v.displayWidth}" height="${v.displayHeight}"/>`);
    }
    return id;
  };
  for (const clip of clips) {
    if (!clip.source.video) throw new Error(`${clip.inputPath} has no video stream`);
    if (assets.has(clip.inputPath)) continue;
    const format = formatId(clip);
    const id = `r${next++}`;
    assets.set(clip.inputPath, id);
    const s = clip.source;
    const rate = s.video!.frameRate;
    const audio = s.hasAudio ? ` hasAudio="1" audioSources="1" audioChannels="${s.audioChannels ?? 2}" audioRate="${s.audioRate ?? 48000}"` : '';
    resources.push(
      `    <asset id="${id}" name="${xmlText(baseName(s.path))}" start="0s" duration="${rationalTime(Math.floor((s.duration * rate.num) / rate.den), rate)}" hasVideo="1" format="${format}"${audio}>`,
      `      <media-rep kind="original-media" src="${xmlText(fileUrl(s.path))}"/>`,
      `    </asset>`,
    );
  }
  const sequenceRate = clips[0].source.video!.frameRate;
  const sequenceFormat = formatId(clips[0]);
  const dropFrame = isDropFrame(sequenceRate) ? 'DF' : 'NDF';
  let offset = 0;
  const spine = clips.map((clip) => {
    const rate = clip.source.video!.frameRate;
    const first = secondsToFrames(clip.start, rate);
    // Frames of the sequence between the sequence frames nearest to start and end
    // (the same count the other formats use).
    const length = Math.max(1, secondsToFrames(clip.end, sequenceRate) - secondsToFrames(clip.start, sequenceRate));
    const marker = secondsToFrames(clip.triggerTime, rate);
    const lines = [
      `            <asset-clip ref="${assets.get(clip.inputPath)}" name="${xmlText(`${baseName(clip.inputPath)} ${clip.title}`)}" offset="${rationalTime(offset, sequenceRate)}" start="${rationalTime(first, rate)}" duration="${rationalTime(length, sequenceRate)}" tcFormat="${isDropFrame(rate) ? 'DF' : 'NDF'}">`,
      `              <marker start="${rationalTime(marker, rate)}" duration="${rationalTime(1, rate)}" value="${xmlText(clip.title)}"/>`,
      `            </asset-clip>`,
    ];
    offset += length;
    return lines.join('\n');
  });
  return [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<!DOCTYPE fcpxml>',
    '<fcpxml version="1.9">',
    '  <resources>',
    ...resources,
    '  </resources>',
    '  <library>',
    `    <event name="${xmlText(projectName)}">`,
    `      <project name="${xmlText(projectName)}">`,
    `        <sequence format="${sequenceFormat}" duration="${rationalTime(offset, sequenceRate)}" tcStart="0s" tcFormat="${dropFrame}" audioLayout="stereo" audioRate="48k">`,
    '          <spine>',
    ...spine,
    '          </spine>',
    '        </sequence>',
    '      </project>',
    '    </event>',
    '  </library>',
    '</fcpxml>',
    '',
  ].join('\n');
}
