// Runs the real desktop application (build/release/bin/quilldrake) in batch
// mode under Xvfb, in a private home, and the headless runner on its outputs.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = fileURLToPath(new URL('../../..', import.meta.url));
export const BIN = process.env.QUILL_BIN_DIR ?? join(ROOT, 'build/release/bin');
export const APP = join(BIN, 'quilldrake');
export const JOB = join(BIN, 'quilldrake-job');

export function haveXvfb(): boolean {
  return spawnSync('sh', ['-c', 'command -v xvfb-run'], { stdio: 'ignore' }).status === 0;
}

/** A private home whose key-value store starts with `store`. */
export function makeHome(folder: string, store: Record<string, string> = {}): NodeJS.ProcessEnv {
  const data = join(folder, 'data');
  mkdirSync(join(data, 'Quilldrake'), { recursive: true });
  writeFileSync(join(data, 'Quilldrake', 'store.json'), JSON.stringify(store));
  return {
    ...process.env,
    HOME: folder,
    XDG_DATA_HOME: data,
    XDG_CACHE_HOME: join(folder, 'cache'),
    XDG_CONFIG_HOME: join(folder, 'config'),
  };
}

export interface AppRun {
  code: number | null;
  output: string;
}

/** Runs the application with `args` under xvfb-run; killed after `limitMs`. */
export function runApp(args: string[], env: NodeJS.ProcessEnv, limitMs: number): Promise<AppRun> {
  return new Promise((resolve, reject) => {
    const child = spawn('xvfb-run', ['-a', '-s', '-screen 0 1280x800x24', APP, ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    const timer = setTimeout(() => child.kill('SIGKILL'), limitMs);
    child.stdout.on('data', (chunk: Buffer) => (output += chunk.toString()));
    child.stderr.on('data', (chunk: Buffer) => (output += chunk.toString()));
    child.on('error', reject);
    child.on('close', (code) => {
      clearTimeout(timer);
      resolve({ code, output });
    });
  });
}

export function appAvailable(): string | null {
  if (!existsSync(APP)) return `${APP} is not built`;
  if (!existsSync(JOB)) return `${JOB} is not built`;
  if (!haveXvfb()) return 'xvfb-run is not installed';
  return null;
}
