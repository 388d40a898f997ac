// Batch mode: applies the parsed command-line arguments once during start-up
// to the stores and settings, so that a run with "--auto-start" goes through
// the ordinary processing and export flow without a click.
import type { ArgMatch, Shell } from '../shell/api';
import { log } from '../log';
import type { ConfigStore } from '../configs/configStore';
import type { InputsStore } from '../inputs/inputsStore';
import type { ProcessingController } from '../processing/controller';
import type { ExportEngine } from '../processing/exportEngine';

export interface CommandLineTargets {
  shell: Shell;
  inputs: InputsStore;
  configs: ConfigStore;
  processing: ProcessingController;
  exporter: ExportEngine;
}

function texts(value: ArgMatch['value']): string[] {
  return value === undefined ? [] : Array.isArray(value) ? value.map(String) : [String(value)];
}

export class CommandLine {
  /** Set by "--auto-start"; read once at the end of start-up. */
  autoStart = false;

  readonly #t: CommandLineTargets;
  readonly #handlers: Record<string, (match: ArgMatch) => Promise<void> | void>;

  constructor(targets: CommandLineTargets) {
    this.#t = targets;
    const { inputs, configs, processing, exporter, shell } = targets;
    this.#handlers = {
      input: async (match) => {
        const paths = texts(match.value);
        log.info(`[cli] --input ${paths.join(',')}`);
        // The remembered inputs are restored first, so none of them stays beside these.
        await inputs.restored;
        inputs.clearInputs();
        for (const path of paths) await inputs.addInput({ path });
      },
      output: async (match) => {
        const folder = texts(match.value)[0] ?? '';
        log.info(`[cli] --output ${folder}`);
        await exporter.setClipsFolder(folder);
      },
      config: async (match) => {
        const id = texts(match.value)[0] ?? '';
        log.info(`[cli] --config ${id}`);
        await configs.selectConfig(id);
      },
      'auto-start': () => {
        log.info('[cli] --auto-start');
        this.autoStart = true;
      },
      'auto-export': () => {
        log.info('[cli] --auto-export');
        processing.setAutoExport(true);
        // An unattended export also leaves the list of clips with their times.
        processing.setWriteClipsJsonOnExport(true);
      },
      'close-when-finished': () => {
        log.info('[cli] --close-when-finished');
        processing.setCloseWhenFinished(true);
      },
      minimized: async () => {
        log.info('[cli] --minimized');
        await shell.window.minimize();
      },
    };
  }

  /** Reads the parsed arguments and runs each given argument's handler in turn.
   *  A failing handler is logged and the others still run; when the
   *  arguments cannot be read, start-up goes on without them. */
  async applyCommandLine(): Promise<void> {
    let matches: Record<string, ArgMatch>;
    try {
      matches = await this.#t.shell.cli.matches();
    } catch (error) {
      log.error(`[cli] ${error instanceof Error ? error.message : String(error)}`);
      return;
    }
    for (const [name, match] of Object.entries(matches)) {
      if (!match || match.occurrences === 0) continue;
      const handler = Object.hasOwn(this.#handlers, name) ? this.#handlers[name] : undefined;
      if (!handler) continue;
      try {
        await handler(match);
      } catch (error) {
        log.error(`[cli] ${error instanceof Error ? error.message : String(error)}`);
        if (error instanceof Error && error.stack) log.error(error.stack);
      }
    }
  }
}
