// Driver of bench/watch/run.sh: node delay.mjs BIN_DIR WORK_DIR RUNS
// A watch on WORK/recordings; per run and container, ffmpeg records 20 s in
// real time into it; the delay is from ffmpeg's exit (its file closed) to the
// video recorded as done with every clip file in place (and to the watch's
// "processing" line: the time taken to see the file complete). Then the same
// video through a plain quilldrake-clips run into a fresh folder (wall time).
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

const [binArg, workArg, runsArg] = process.argv.slice(2);
const bin = resolve(binArg);
const work = resolve(workArg);
const runs = Number(runsArg ?? 3);
const config = resolve(import.meta.dirname, '../../default-configs/demo-arena.json');
const font = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf';
const recordings = join(work, 'recordings') + '/';
const clips = recordings + 'clips/';
mkdirSync(recordings, { recursive: true });

function exited(child) {
  return new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => resolve(code));
  });
}

/** 20 s of 1280x720 at 30 fps with kill notices at 4 and 12 s, written in real time. */
async function record(out) {
  const notice = (at) => {
    const shown = `enable='between(t,${at},${at + 1.8})'`;
    return `drawbox=x=iw*0.25:y=ih*0.15:w=iw*0.5:h=ih*0.13:color=black@0.9:t=fill:${shown},` +
      `drawtext=fontfile=${font}:text='ENEMY ELIMINATED':x=(w-text_w)/2:y=h*0.215-text_h/2:fontsize=44:fontcolor=white:${shown}`;
  };
  const child = spawn('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-re', '-f', 'lavfi', '-i', 'testsrc2=size=1280x720:rate=30:duration=20',
    '-vf', `${notice(4)},${notice(12)}`, '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', out], { stdio: ['ignore', 'ignore', 'inherit'] });
  if ((await exited(child)) !== 0) throw new Error(`ffmpeg could not record ${out}`);
  return performance.now();
}

function doneWithClips(video) {
  try {
    const record = JSON.parse(readFileSync(clips + '.quilldrake-clips.json', 'utf8')).videos[video];
    return record?.status === 'done' && record.outputs.length > 0 && record.outputs.every((path) => existsSync(path));
  } catch {
    return false;
  }
}

async function plainRun(video, output) {
  const started = performance.now();
  const child = spawn(join(bin, 'quilldrake-clips'), ['--config', config, '--output', output, video], { stdio: 'ignore' });
  if ((await exited(child)) !== 0) throw new Error(`the plain run over ${video} failed`);
  return (performance.now() - started) / 1000;
}

const watch = spawn(join(bin, 'quilldrake-clips'), ['--config', config, '--watch', recordings, '--output', clips], { stdio: ['ignore', 'pipe', 'inherit'] });
const lines = [];
const arrived = new Map();
createInterface({ input: watch.stdout }).on('line', (line) => {
  lines.push(line);
  arrived.set(line, performance.now());
});
const until = async (condition, what, seconds = 120) => {
  for (const end = performance.now() + seconds * 1000; performance.now() < end; await new Promise((r) => setTimeout(r, 10))) if (condition()) return;
  throw new Error(`never happened within ${seconds} s: ${what}\n${lines.join('\n')}`);
};
await until(() => lines.some((l) => /^no videos in /.test(l)), 'the watch starting');

const figures = [];
try {
  for (let run = 1; run <= runs; run++) {
    for (const container of ['mp4', 'mkv']) {
      const video = `${recordings}run-${run}.${container}`;
      const closed = await record(video);
      await until(() => doneWithClips(video), `the clips of ${video}`);
      const delay = (performance.now() - closed) / 1000;
      const taken = ((arrived.get(`processing run-${run}.${container}`) ?? NaN) - closed) / 1000;
      await until(() => lines.some((l) => /^watching .* for new videos$/.test(l)) && lines.at(-1).startsWith('watching'), 'the watch idle again');
      const plain = await plainRun(video, `${work}/plain-${run}-${container}/`);
      figures.push({ container, delay, plain });
      console.log(`watch run ${run} ${container}: taken ${taken.toFixed(2)} s and clips in place ${delay.toFixed(2)} s after the recorder closed the file; plain run ${plain.toFixed(2)} s;` +
        ` difference ${(delay - plain).toFixed(2)} s (goal at most 5); ratio ${(delay / plain).toFixed(2)}`);
    }
  }
  // A paused recording: a file held open for writing with nothing written for 10 s.
  const cpuTicks = () => readFileSync(`/proc/${watch.pid}/stat`, 'utf8').split(') ')[1].split(' ').slice(11, 13).reduce((sum, n) => sum + Number(n), 0);
  const holder = spawn('sh', ['-c', `exec 3>>"${recordings}paused.mp4"; echo x >&3; exec sleep 60`], { stdio: 'ignore' });
  await until(() => lines.some((l) => /^paused\.mp4 is open for writing/.test(l)), 'the watch waiting for the paused recording');
  const before = cpuTicks();
  await new Promise((r) => setTimeout(r, 10_000));
  const ticks = cpuTicks() - before;
  holder.kill('SIGKILL');
  console.log(`watch while a recording is paused (held open, unchanged): ${ticks / 10} % of one core (${ticks} clock ticks of 1/100 s in 10 s)`);
} finally {
  watch.kill('SIGINT');
  await exited(watch);
}
for (const container of ['mp4', 'mkv']) {
  const mine = figures.filter((f) => f.container === container);
  const differences = mine.map((f) => f.delay - f.plain).sort((a, b) => a - b);
  const median = differences[Math.floor(differences.length / 2)];
  console.log(`watch ${container}: delay minus plain processing time, median ${median.toFixed(2)} s, worst ${differences.at(-1).toFixed(2)} s of ${mine.length} run${mine.length === 1 ? "" : "s"} (goal at most 5 s);` +
    ` mean ratio delay / plain ${(mine.reduce((s, f) => s + f.delay / f.plain, 0) / mine.length).toFixed(2)}`);
}
