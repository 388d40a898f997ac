// The desktop shell as the interface sees it: the backend's four commands, its
// two events, and the services the shell offers the page. Two implementations
// exist: `bridge.ts` talks to the real window (WebKitGTK), `fake.ts` serves
// browser and unit tests. Views and stores import `shell` from `index.ts` and
// never touch the raw channel.
//
// Wire format (what bridge.ts sends and the C++ shell answers):
//   page -> shell: window.webkit.messageHandlers.quilldrake.postMessage(
//                    JSON.stringify({id, command, args}))
//   shell -> page: window.__quilldrake.reply(id, ok, value)   value: JSON value or error text
//                  window.__quilldrake.emit(event, payload)    payload: JSON value
// `command` is one of the four application commands ("start_job", "stop_job",
// "get_port", "get_access_token") or a service call "shell:<area>.<name>"
// (for example "shell:fs.read_text"); the name of each is beside its method.
// Every call resolves with the value or rejects with an Error whose message is
// the shell's text, unchanged (e.g. "command nope not found").

/** A job request as Part "job request" defines it; built by model/jobRequest. */
export type JobRequest = Record<string, unknown>;

export interface TriggerRunPayload {
  triggerId: string;
  timestamp: number;
  frameNum: number;
  value: string | number | null;
  stats?: unknown;
  /** The engine's confidence in what it read, 0..1 (OCR: its lowest word confidence;
   *  classifier: the label's probability); null or absent when there is none. */
  confidence?: number | null;
}

/** Backend and shell events the page can listen to, with their payloads. */
export interface ShellEvents {
  'trigger-run': TriggerRunPayload;
  done: boolean;
  /** A run that ended abnormally; always followed by `done`. */
  'job-failed': { error: string };
  'file-drop': string[];
  'file-drop-hover': string[];
  'file-drop-cancelled': null;
  'close-requested': null;
  /** Output of a child process started with `process.spawn`. */
  'process-output': { pid: number; stream: 'stdout' | 'stderr'; line: string };
  'process-exit': { pid: number; code: number | null; signal: number | null };
  'updater-status': { status: 'PENDING' | 'DONE' | 'ERROR' | 'UPTODATE'; error?: string };
}

/** What "learn_glyphs" answers: the glyphs of the first text trigger's prepared
 *  region in the sample processing takes at the time, paired left to right with
 *  the characters typed. */
export interface LearnedGlyphs {
  frameNum: number;
  timestamp: number;
  glyphs: { char: string; rows: string[] }[];
}

/** What "preview_frame" answers: the sample a job of the request takes at the
 *  player's time, read by processing's own code. */
export interface FramePreviewAnswer {
  frameNum: number;
  timestamp: number;
  results: {
    triggerId: string;
    value: string;
    /** As on trigger-run: the engine's lowest word confidence, 0..1; null without words. */
    confidence: number | null;
    /** The prepared region (scaled and filtered, without its white margin); `rgba` is base64. */
    image: { width: number; height: number; rgba: string };
  }[];
}

export type EventName = keyof ShellEvents;
export type Unlisten = () => void;

export interface DirEntry {
  name: string;
  path: string;
  isDirectory: boolean;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** One parsed command-line argument: `value` is a list for "input", a text for
 *  "output"/"config", absent for switches. */
export interface ArgMatch {
  value?: string | string[];
  occurrences: number;
}

export interface UpdateManifest {
  version: string;
  notes?: string;
  date?: string;
}

export interface Shell {
  // The backend's commands.
  startJob(config: JobRequest): Promise<null>; // "start_job" {config}
  stopJob(): Promise<null>; // "stop_job" {}
  getPort(): Promise<number>; // "get_port" {}
  getAccessToken(): Promise<string>; // "get_access_token" {}
  /** Reads the sample processing takes at `time` (seconds of the player) for the
   *  text triggers of `config`, with processing's decode, preparation and engine. */
  previewFrame(config: JobRequest, time: number): Promise<FramePreviewAnswer>; // "preview_frame" {config, time}
  /** Takes the glyphs of a pixel font from the sample at `time`: `text` is what the region shows there (spaces ignored).
   *  Refused, with a message that says so, when the region shows another number of glyphs. */
  learnGlyphs(config: JobRequest, time: number, text: string): Promise<LearnedGlyphs>; // "learn_glyphs" {config, time, text}

  listen<E extends EventName>(event: E, handler: (payload: ShellEvents[E]) => void): Promise<Unlisten>;

  fs: {
    readText(path: string): Promise<string>; // "shell:fs.read_text" {path}
    /** Written atomically (temporary file, flush, rename). */
    writeText(path: string, contents: string): Promise<void>; // "shell:fs.write_text" {path, contents}
    readDir(path: string): Promise<DirEntry[]>; // "shell:fs.read_dir" {path}
    exists(path: string): Promise<boolean>; // "shell:fs.exists" {path}
    copyFile(from: string, to: string): Promise<void>; // "shell:fs.copy_file" {from, to}
    removeFile(path: string): Promise<void>; // "shell:fs.remove_file" {path}
    /** Moves a file in one step; fails when `to` exists unless `replace`. */
    rename(from: string, to: string, replace?: boolean): Promise<void>; // "shell:fs.rename" {from, to, replace}
    /** Creates the folder and any missing parents. */
    createDir(path: string): Promise<void>; // "shell:fs.create_dir" {path}
    /** Size in bytes and modification time in ms since the epoch. */
    stat(path: string): Promise<{ size: number; mtimeMs: number; isDirectory: boolean }>; // "shell:fs.stat" {path}
  };

  path: {
    /** Every folder ends with the platform separator ("/" here). */
    dataDir(): Promise<string>; // "shell:path.data_dir"    $XDG_DATA_HOME or ~/.local/share
    cacheDir(): Promise<string>; // "shell:path.cache_dir"  $XDG_CACHE_HOME or ~/.cache
    videoDir(): Promise<string>; // "shell:path.video_dir"  XDG videos folder or ~/Videos
    resourceDir(): Promise<string>; // "shell:path.resource_dir"  folder with default-configs/
    executableDir(): Promise<string>; // "shell:path.executable_dir"  folder with ffmpeg
  };

  dialog: {
    /** Resolves with the chosen paths, empty when cancelled. */
    openFiles(options: { title?: string; filters?: FileFilter[]; defaultPath?: string }): Promise<string[]>; // "shell:dialog.open_files"
    /** Resolves with the chosen folder, null when cancelled. */
    pickFolder(options: { title?: string; defaultPath?: string }): Promise<string | null>; // "shell:dialog.pick_folder"
    ask(message: string, title?: string): Promise<boolean>; // "shell:dialog.ask" {message, title}   yes/no
    confirm(message: string, title?: string): Promise<boolean>; // "shell:dialog.confirm" {message, title}   OK/Cancel
    message(message: string, title?: string): Promise<void>; // "shell:dialog.message" {message, title}
    /** A folder the user typed as the clips folder: true once it may be written (the
     *  shell asks the user first unless it was chosen before). The file commands reach
     *  only folders the user chose in these dialogs, dropped, or named on the command line. */
    confirmSaveFolder(path: string): Promise<boolean>; // "shell:folders.confirm_save" {path}
  };

  /** Opens a path or URL with the system's default program. */
  open(target: string): Promise<void>; // "shell:open" {target}

  process: {
    /** Starts the bundled program by name ("ffmpeg") with an argument list,
     *  no shell. Output lines arrive as "process-output" events, the end as
     *  "process-exit". */
    spawn(program: 'ffmpeg' | 'ffprobe', args: string[]): Promise<{ pid: number }>; // "shell:process.spawn" {program, args}
    kill(pid: number): Promise<void>; // "shell:process.kill" {pid}
    relaunch(): Promise<void>; // "shell:process.relaunch"
    /** Closes the window and ends the process with `code`; `message`, when given, goes to standard error. */
    exit(code: number, message?: string): Promise<void>; // "shell:process.exit" {code, message}
  };

  window: {
    close(): Promise<void>; // "shell:window.close"
    minimize(): Promise<void>; // "shell:window.minimize"
  };

  cli: {
    matches(): Promise<Record<string, ArgMatch>>; // "shell:cli.matches"
  };

  /** The interface key-value store (text values by key), persisted by the shell. */
  store: {
    get(key: string): Promise<string | null>; // "shell:store.get" {key}
    set(key: string, value: string): Promise<void>; // "shell:store.set" {key, value}
    remove(key: string): Promise<void>; // "shell:store.remove" {key}
    /** What the store set aside when it loaded (values that were not texts, or
     *  a file that did not read), one sentence each naming the files. */
    setAside(): Promise<string[]>; // "shell:store.set_aside"
  };

  updater: {
    /** null when up to date or when no endpoint is configured. */
    check(): Promise<UpdateManifest | null>; // "shell:updater.check"
    /** Progress arrives as "updater-status" events. */
    install(): Promise<void>; // "shell:updater.install"
  };

  /** Settings the build or deployment fixes (chat link, telemetry id...). */
  settings(): Promise<Record<string, string>>; // "shell:settings"
}
