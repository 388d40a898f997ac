// Which processes hold a file open for writing, read from /proc: a process's
// open descriptors (/proc/PID/fd) that lead to the file (same device and
// inode, so a recorder in another mount namespace is found too) and whose open
// flags (/proc/PID/fdinfo/FD) carry a write mode (O_WRONLY or O_RDWR).
//
// Limits: an unprivileged process cannot read the descriptors of other users'
// processes, so their writers are not seen (callers also wait for the size to
// settle). Linux only; elsewhere nothing is found.
import { promises as fsp } from 'node:fs';

export interface FileIdentity {
  path: string;
  dev: bigint;
  ino: bigint;
}

export interface Writer {
  pid: number;
  /** The process's name (/proc/PID/comm). */
  command: string;
}

const O_ACCMODE = 0o3;

/** The writers of each of `files` (files without one are absent from the map). */
export async function writersOf(files: readonly FileIdentity[]): Promise<Map<string, Writer[]>> {
  const found = new Map<string, Writer[]>();
  if (files.length === 0) return found;
  // Descriptor links name the file by path: only those ending in one of our
  // file names are looked at closer.
  const byName = new Map<string, FileIdentity[]>();
  for (const file of files) {
    const name = file.path.slice(file.path.lastIndexOf('/') + 1);
    byName.set(name, [...(byName.get(name) ?? []), file]);
  }
  const pids = (await fsp.readdir('/proc').catch(() => [] as string[])).filter((n) => /^\d+$/.test(n));
  await Promise.all(
    pids.map(async (pid) => {
      const fds = await fsp.readdir(`/proc/${pid}/fd`).catch(() => [] as string[]);
      for (const fd of fds) {
        const target = await fsp.readlink(`/proc/${pid}/fd/${fd}`).catch(() => '');
        const candidates = byName.get(target.slice(target.lastIndexOf('/') + 1));
        if (!candidates) continue;
        const [info, flags] = await Promise.all([fsp.stat(`/proc/${pid}/fd/${fd}`, { bigint: true }).catch(() => null), openFlags(pid, fd)]);
        if (!info || flags === null || (flags & O_ACCMODE) === 0) continue;
        const file = candidates.find((c) => c.dev === info.dev && c.ino === info.ino);
        if (!file) continue;
        const command = (await fsp.readFile(`/proc/${pid}/comm`, 'utf8').catch(() => '?')).trim();
        const writers = found.get(file.path) ?? [];
        if (!writers.some((w) => w.pid === Number(pid))) writers.push({ pid: Number(pid), command });
        found.set(file.path, writers);
      }
    }),
  );
  return found;
}

/** The open flags of descriptor `fd` of `pid` (octal "flags:" of its fdinfo), or null. */
async function openFlags(pid: string, fd: string): Promise<number | null> {
  const text = await fsp.readFile(`/proc/${pid}/fdinfo/${fd}`, 'utf8').catch(() => '');
  const match = /^flags:\s*([0-7]+)$/m.exec(text);
  return match ? parseInt(match[1], 8) : null;
}
