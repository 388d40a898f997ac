// Which processes hold a file open for writing, read from /proc: a process's
// open descriptors (/proc/PID/fd) that lead to the file (same device and
// inode, so a recorder in another mount namespace is found too) and whose open
// flags (/proc/PID/fdinfo/FD) carry a write mode (O_WRONLY or O_RDWR).
//
// Limits: an unprivileged process cannot read the descriptors of other users'
// processes, so their writers are not seen (callers also wait for the size to
// settle). Linux only; elsewhere nothing is found.
import { readdirSync, readFileSync, readlinkSync, statSync } from 'node:fs';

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

/** The writers of each of `files` (files without one are absent from the map),
 *  among the processes `among` (default: all). Synchronous: a scan of a
 *  desktop's /proc takes about 10 ms, several times less CPU than the same
 *  scan through promises. */
export function writersOf(files: readonly FileIdentity[], among?: readonly number[]): Map<string, Writer[]> {
  const found = new Map<string, Writer[]>();
  if (files.length === 0) return found;
  // Descriptor links name the file by path: only those ending in one of our
  // file names are looked at closer.
  const byName = new Map<string, FileIdentity[]>();
  for (const file of files) {
    const name = file.path.slice(file.path.lastIndexOf('/') + 1);
    byName.set(name, [...(byName.get(name) ?? []), file]);
  }
  for (const pid of among?.map(String) ?? attempt(() => readdirSync('/proc'), [])) {
    if (!/^\d+$/.test(pid)) continue;
    for (const fd of attempt(() => readdirSync(`/proc/${pid}/fd`), [])) {
      const target = attempt(() => readlinkSync(`/proc/${pid}/fd/${fd}`), '');
      const candidates = byName.get(target.slice(target.lastIndexOf('/') + 1));
      if (!candidates) continue;
      const flags = openFlags(pid, fd);
      if (flags === null || (flags & O_ACCMODE) === 0) continue;
      const info = attempt(() => statSync(`/proc/${pid}/fd/${fd}`, { bigint: true }), null);
      const file = info && candidates.find((c) => c.dev === info.dev && c.ino === info.ino);
      if (!file) continue;
      const command = attempt(() => readFileSync(`/proc/${pid}/comm`, 'utf8'), '?').trim();
      const writers = found.get(file.path) ?? [];
      if (!writers.some((w) => w.pid === Number(pid))) writers.push({ pid: Number(pid), command });
      found.set(file.path, writers);
    }
  }
  return found;
}

/** The open flags of descriptor `fd` of `pid` (octal "flags:" of its fdinfo), or null. */
function openFlags(pid: string, fd: string): number | null {
  const match = /^flags:\s*([0-7]+)$/m.exec(attempt(() => readFileSync(`/proc/${pid}/fdinfo/${fd}`, 'utf8'), ''));
  return match ? parseInt(match[1], 8) : null;
}

/** `read()`, or `otherwise` when it fails (a process or descriptor gone meanwhile, or not ours to read). */
function attempt<T>(read: () => T, otherwise: T): T {
  try {
    return read();
  } catch {
    return otherwise;
  }
}
