// MLT XML (Shotcut, Kdenlive, melt): one producer per source and a playlist of
// the clips in export order. The profile takes the first source's frame rate
// and size; entries are in profile frames, `out` inclusive.
import { secondsToFrames } from './timecode';
import { xmlText, type TimelineClip } from './timelineClip';

function gcd(a: number, b: number): number {
  while (b) [a, b] = [b, a % b];
  return Math.abs(a);
}

export interface MltEntry {
  producer: string;
  in: number;
  out: number;
}

export function timelineMlt(clips: readonly TimelineClip[], title: string): { xml: string; entries: MltEntry[] } {
  if (clips.length === 0) throw new Error('a timeline needs at least one clip');
  const first = clips[0].source.video;
  if (!first) throw new Error(`${clips[0].inputPath} has no video stream`);
  const rate = first.frameRate;
  const w = first.displayWidth;
  const h = first.displayHeight;
  const g = gcd(w, h);
  const producers = new Map<string, string>();
  const producerXml: string[] = [];
  for (const clip of clips) {
    if (!clip.source.video) throw new Error(`${clip.inputPath} has no video stream`);
    if (producers.has(clip.inputPath)) continue;
    const id = `producer${producers.size}`;
    producers.set(clip.inputPath, id);
    const length = Math.max(1, secondsToFrames(clip.source.duration, rate));
    producerXml.push(
      `  <producer id="${id}" in="0" out="${length - 1}">`,
      `    <property name="length">${length}</property>`,
      `    <property name="eof">pause</property>`,
      `    <property name="resource">${xmlText(clip.inputPath)}</property>`,
      `    <property name="mlt_service">avformat</property>`,
      `    <property name="seekable">1</property>`,
      `  </producer>`,
    );
  }
  const entries = clips.map((clip): MltEntry => {
    const start = secondsToFrames(clip.start, rate);
    const end = Math.max(start + 1, secondsToFrames(clip.end, rate));
    return { producer: producers.get(clip.inputPath)!, in: start, out: end - 1 };
  });
  const total = entries.reduce((sum, e) => sum + e.out - e.in + 1, 0);
  const xml = [
    '<?xml version="1.0" encoding="utf-8"?>',
    `<mlt LC_NUMERIC="C" version="7.12.0" title="${xmlText(title)}" producer="tractor0">`,
    `  <profile description="${w}x${h} ${rate.num}/${rate.den} fps" width="${w}" height="${h}" progressive="1" sample_aspect_num="1" sample_aspect_den="1" display_aspect_num="${w / g}" display_aspect_den="${h / g}" frame_rate_num="${rate.num}" frame_rate_den="${rate.den}" colorspace="${h >= 720 ? 709 : 601}"/>`,
    ...producerXml,
    '  <playlist id="playlist0">',
    ...entries.map((e, i) => `    <entry producer="${e.producer}" in="${e.in}" out="${e.out}"><property name="quilldrake:title">${xmlText(clips[i].title)}</property></entry>`),
    '  </playlist>',
    `  <tractor id="tractor0" in="0" out="${total - 1}">`,
    '    <track producer="playlist0"/>',
    '  </tractor>',
    '</mlt>',
    '',
  ].join('\n');
  return { xml, entries };
}
