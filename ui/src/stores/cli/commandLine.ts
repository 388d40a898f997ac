// Batch mode: applies the parsed command-line arguments once during start-up
// to the stores and settings, so that a run with "--auto-start" goes through
// the ordinary processing and export flow without a click. A bad value of an
// export option ("--cut", "--timeline", "--reel") is an error naming the option; in a
// batch run ("--auto-start" or "--close-when-finished") nothing starts and the
// application exits with status 2, since the export would not be the one asked for.
import type { ArgMatch, Shell } from '../../shell/api';
import { log } from '../../support/log';
import type { ConfigStore } from '../configs/configStore';
import type { InputsStore } from '../inputs/inputsStore';
import type { ProcessingController } from '../processing/controller';
import type { ExportEngine } from '../processing/exportEngine';
import { CUT_MODES, type CutMode } from '../../domain/export/settings';
import { TIMELINE_FORMATS, type TimelineFormat } from '../../domain/timeline/timelineClip';
import { errorText } from '../../support/errors';

/** Exit status of a batch run refused for bad option values. */
export const BAD_OPTIONS_EXIT_CODE = 2;

/** A value the option does not take; the message names the option and the values it takes. */
class OptionError extends Error {
  constructor(readonly option: string, message: string) {
    super(message);
  }
}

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
  /** Options given with values they do not take ("--cut", "--timeline"). */
  readonly badOptions: string[] = [];
  /**
   * Set with "--auto-start": the player holds its sources from before the
   * inputs are added, so an unattended run leaves the cores to processing;
   * start-up calls it once processing has ended (or did not start).
   */
  releasePlayer: (() => void) | null = null;

  readonly #t: CommandLineTargets;
  #matches: Promise<Record<string, ArgMatch> | null> | null = null;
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
      cut: (match) => {
        const mode = texts(match.value).at(-1) ?? '';
        log.info(`[cli] --cut ${mode}`);
        if (!(CUT_MODES as readonly string[]).includes(mode)) {
          throw new OptionError('--cut', `--cut: "${mode}" is not a cut mode; use ${CUT_MODES.join(', ')}`);
        }
        exporter.setCutMode(mode as CutMode);
      },
      vertical: () => {
        log.info('[cli] --vertical');
        exporter.setVertical(true);
      },
      reel: (match) => {
        const text = texts(match.value).at(-1) ?? '';
        log.info(`[cli] --reel ${text}`);
        const count = /^\d+$/.test(text.trim()) ? Number(text.trim()) : NaN;
        if (!(count >= 1)) throw new OptionError('--reel', `--reel: "${text}" is not a number of moments; use a whole number of 1 or more`);
        exporter.setReelCount?.(count);
      },
      timeline: (match) => {
        const formats = texts(match.value).map((f) => f.trim());
        log.info(`[cli] --timeline ${formats.join(',')}`);
        const bad = formats.filter((f) => !(TIMELINE_FORMATS as readonly string[]).includes(f));
        if (bad.length > 0 || formats.length === 0) {
          const what = bad.length > 0 ? bad.map((f) => `"${f}"`).join(', ') : 'nothing';
          throw new OptionError('--timeline', `--timeline: ${what} is not a timeline format; use ${TIMELINE_FORMATS.join(', ')}`);
        }
        exporter.setTimelineFormats(formats as TimelineFormat[]);
      },
    };
  }

  /**
   * Reads the parsed arguments (once); with "--auto-start" the player starts
   * holding its sources, so call this before the remembered inputs are
   * restored. Null when they cannot be read (logged).
   */
  read(): Promise<Record<string, ArgMatch> | null> {
    this.#matches ??= this.#t.shell.cli.matches().then(
      (matches) => {
        if ((matches['auto-start']?.occurrences ?? 0) > 0) this.releasePlayer = this.#t.inputs.player.holdSources();
        return matches;
      },
      (error: unknown) => {
        log.error(`[cli] ${errorText(error)}`);
        return null;
      },
    );
    return this.#matches;
  }

  /** Runs each given argument's handler in turn. A failing handler is logged
   *  and the others still run; when the arguments cannot be read, start-up
   *  goes on without them. */
  async applyCommandLine(): Promise<void> {
    const matches = await this.read();
    if (!matches) return;
    const batch = (name: string) => (matches[name]?.occurrences ?? 0) > 0;
    for (const [name, match] of Object.entries(matches)) {
      if (!match || match.occurrences === 0) continue;
      const handler = Object.hasOwn(this.#handlers, name) ? this.#handlers[name] : undefined;
      if (!handler) continue;
      try {
        await handler(match);
      } catch (error) {
        if (error instanceof OptionError) {
          this.badOptions.push(error.option);
          log.error(`[cli] ${error.message}`);
          continue;
        }
        log.error(`[cli] ${errorText(error)}`);
        if (error instanceof Error && error.stack) log.error(error.stack);
      }
    }
    if (this.badOptions.length > 0 && (batch('auto-start') || batch('close-when-finished'))) {
      this.autoStart = false;
      log.error(`[cli] Not starting the batch run: bad value of ${this.badOptions.join(', ')}`);
      await this.#t.shell.process.exit(BAD_OPTIONS_EXIT_CODE);
    }
  }
}
