// The temporary folder of stitching parts and the concat list, inside the
// per-user cache folder. Interface thread only.
import type { Shell } from '../../shell/api';
import { log, SHELL_TAG } from '../../support/log';
import { errorText } from '../../support/errors';
import { normaliseFolder } from '../../domain/export/naming';

export async function tempDirPath(shell: Shell): Promise<string> {
  return normaliseFolder(await shell.path.cacheDir()) + 'Quilldrake/temp-clips/';
}

/** Makes sure the folder exists and is empty: creates it (with parents) when it
 *  cannot be listed, else deletes every file in it. Never throws for a file it
 *  cannot delete (logged); throws when the folder cannot be created. */
export async function initTempDir(shell: Shell, folder: string): Promise<void> {
  log.info(`${SHELL_TAG} initTempDir`);
  let entries;
  try {
    entries = await shell.fs.readDir(folder);
  } catch (error) {
    log.error(`${SHELL_TAG} ${errorText(error)}`);
    log.warn(`${SHELL_TAG} Creating temp directory at ${folder}`);
    await shell.fs.createDir(folder);
    return;
  }
  for (const entry of entries) {
    if (entry.isDirectory) continue;
    try {
      await shell.fs.removeFile(entry.path);
    } catch (error) {
      log.error(`${SHELL_TAG} cannot remove ${entry.path}: ${errorText(error)}`);
    }
  }
}

