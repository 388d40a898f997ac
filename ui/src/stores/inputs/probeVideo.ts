// The size and duration of a video the player has not loaded, read with the
// bundled ffprobe (the same values the player reports once it loads it).
import { probeArgs } from '../../domain/media/ffmpegArgs';
import type { ProcessRunner } from '../media/ffmpegProcess';
import { parseProbe } from '../../domain/media/sourceInfo';
import type { InputMetadata } from '../../domain/inputs/input';

/** Rejects with a message naming the file when ffprobe cannot read a video stream. */
export async function probeVideo(runner: ProcessRunner, path: string): Promise<InputMetadata> {
  const outcome = await runner.run(probeArgs(path), { program: 'ffprobe', captureStdout: true });
  if (outcome.code !== 0) throw new Error(`Cannot read ${path}: ${outcome.lastError ?? `ffprobe exit status ${outcome.code}`}`);
  const info = parseProbe(path, outcome.stdout.join('\n'));
  if (!info.video || info.video.displayWidth <= 0 || info.video.displayHeight <= 0) throw new Error(`${path} has no video stream`);
  return { duration: info.duration, videoWidth: info.video.displayWidth, videoHeight: info.video.displayHeight };
}
