// What the export needs to know about a source video, read from ffprobe's JSON:
// frame rate (as a fraction), size as displayed, rotation, and the H.264
// parameters an exact cut must match. Pure parsing; probing is in probe.ts.

export interface Rational {
  num: number;
  den: number;
}

export interface VideoInfo {
  codec: string;
  /** ffprobe's profile text ("High", "Constrained Baseline"...). */
  profile: string;
  level: number;
  pixelFormat: string;
  /** Coded size. */
  width: number;
  height: number;
  /** Size as shown, after rotation. */
  displayWidth: number;
  displayHeight: number;
  /** Degrees, counter-clockwise as the display matrix says (0, 90, 180, 270). */
  rotation: number;
  frameRate: Rational;
  /** Whether the nominal and the average frame rates agree (constant frame rate). */
  constantFrameRate: boolean;
  progressive: boolean;
}

export interface SourceInfo {
  path: string;
  /** Seconds. */
  duration: number;
  video: VideoInfo | null;
  hasAudio: boolean;
  audioRate: number | null;
  audioChannels: number | null;
  /** The source's own start timecode ("01:00:00;00"), when it carries one. */
  startTimecode: string | null;
}

interface ProbeStream {
  codec_type?: string;
  codec_name?: string;
  profile?: string;
  level?: number;
  pix_fmt?: string;
  width?: number;
  height?: number;
  r_frame_rate?: string;
  avg_frame_rate?: string;
  field_order?: string;
  duration?: string;
  sample_rate?: string;
  channels?: number;
  disposition?: { attached_pic?: number };
  tags?: { rotate?: string; timecode?: string };
  side_data_list?: { side_data_type?: string; rotation?: number }[];
}

export function parseRational(text: string | undefined): Rational | null {
  const match = /^(\d+)\/(\d+)$/.exec(text ?? '');
  if (!match) return null;
  const num = Number(match[1]);
  const den = Number(match[2]);
  return num > 0 && den > 0 ? { num, den } : null;
}

export function rateValue(rate: Rational): number {
  return rate.num / rate.den;
}

/** Reads ffprobe's `-show_streams -show_format` JSON. Throws when it is not that. */
export function parseProbe(path: string, json: string): SourceInfo {
  let parsed: unknown;
  try {
    parsed = JSON.parse(json);
  } catch {
    throw new Error(`Cannot read ${path}: ffprobe printed ${json.trim() === '' ? 'nothing' : 'no readable stream information'}`);
  }
  const data = (parsed ?? {}) as { streams?: ProbeStream[]; format?: { duration?: string; tags?: { timecode?: string } } };
  if (!Array.isArray(data.streams)) throw new Error(`ffprobe gave no streams for ${path}`);
  const videoStream = data.streams.find((s) => s.codec_type === 'video' && !s.disposition?.attached_pic);
  const audioStream = data.streams.find((s) => s.codec_type === 'audio');
  let video: VideoInfo | null = null;
  if (videoStream) {
    const nominal = parseRational(videoStream.r_frame_rate);
    const average = parseRational(videoStream.avg_frame_rate);
    const frameRate = nominal ?? average;
    if (!frameRate) throw new Error(`${path}: ffprobe reports no frame rate`);
    const rotation = readRotation(videoStream);
    const width = videoStream.width ?? 0;
    const height = videoStream.height ?? 0;
    const quarter = rotation === 90 || rotation === 270;
    video = {
      codec: videoStream.codec_name ?? '',
      profile: videoStream.profile ?? '',
      level: videoStream.level ?? 0,
      pixelFormat: videoStream.pix_fmt ?? '',
      width,
      height,
      displayWidth: quarter ? height : width,
      displayHeight: quarter ? width : height,
      rotation,
      frameRate,
      constantFrameRate: !!average && !!nominal && Math.abs(rateValue(average) - rateValue(nominal)) <= rateValue(nominal) * 0.001,
      progressive: (videoStream.field_order ?? 'progressive') === 'progressive' || videoStream.field_order === 'unknown',
    };
  }
  const duration = Number(data.format?.duration ?? videoStream?.duration ?? NaN);
  return {
    path,
    duration: Number.isFinite(duration) ? duration : 0,
    video,
    hasAudio: !!audioStream,
    audioRate: audioStream?.sample_rate ? Number(audioStream.sample_rate) : null,
    audioChannels: audioStream?.channels ?? null,
    startTimecode: data.format?.tags?.timecode ?? data.streams.find((s) => s.tags?.timecode)?.tags?.timecode ?? null,
  };
}

function readRotation(stream: ProbeStream): number {
  const side = stream.side_data_list?.find((d) => typeof d.rotation === 'number')?.rotation;
  const raw = side ?? (stream.tags?.rotate !== undefined ? -Number(stream.tags.rotate) : 0);
  return (((Math.round(raw) % 360) + 360) % 360);
}

/** The x264 profile that reproduces ffprobe's H.264 profile, or null. */
export function x264Profile(profile: string): string | null {
  const table: Record<string, string> = {
    'Constrained Baseline': 'baseline',
    Baseline: 'baseline',
    Main: 'main',
    High: 'high',
    'High 10': 'high10',
    'High 4:2:2': 'high422',
    'High 4:4:4 Predictive': 'high444',
  };
  return table[profile] ?? null;
}
