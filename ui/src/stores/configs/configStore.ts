// Every configuration the interface knows, which one is selected, and the
// trigger list of the selected one. Each configuration is one JSON file in the
// user folder ($XDG_DATA_HOME/Quilldrake/configs), seeded and updated from the
// shipped "default-configs" folder. Observable: views redraw on `configs`,
// `selectedId`, `editedTrigger` and on `publish()` (in-place trigger edits).
// Interface thread only; file work goes through the shell, awaited step by step.
import { action, computed, makeObservable, observable, observableRef, runInAction } from 'mobx';
import type { Shell } from '../../shell/api';
import { log } from '../../support/log';
import { NoticeBoard } from '../notices/noticeBoard';
import { errorText } from '../../support/errors';
import {
  CUSTOM_CONFIG_ID,
  SKIPPED_CONFIG_IDS,
  Trigger,
  isJsonObject,
  rebuiltTrigger,
  setOwn,
  templateTriggerJson,
  toJsonText,
  triggerFromJson,
  triggerToJson,
  type GameConfig,
  type JsonObject,
  type OcrService,
} from '../../domain';

const SELECTED_KEY = 'selectedConfigId';
const LEGACY_KEY = 'custom-triggers';

/** A configuration while loading: plain JSON, triggers not yet converted. */
type ConfigData = JsonObject & { id: string; title?: unknown; triggers?: JsonObject[]; version?: unknown };

/** Ids become file names: refuse anything that would leave the folder. */
export function checkConfigId(id: unknown): string | null {
  if (typeof id !== 'string' || id === '') return 'the configuration has no id';
  if (id === '.' || id === '..' || /[/\\\0]/.test(id)) return `the id "${id}" cannot be a file name`;
  return null;
}

function isSkipped(name: string): boolean {
  return name.endsWith('.json') && SKIPPED_CONFIG_IDS.has(name.slice(0, -'.json'.length));
}

function sortKey(config: JsonObject): string {
  return typeof config.title === 'string' ? config.title : String(config.id ?? '');
}

export class ConfigStore {
  /** In display order: sorted by title at load, "custom-config" last, later additions appended. */
  configs: GameConfig[] = [];
  /** May name a configuration that is not in the list (then none is selected). */
  selectedId: string | null = null;
  /** The trigger open in the editor, if any. */
  editedTrigger: Trigger | null = null;
  /** Bumped by `publish()` after in-place edits of configurations or triggers. */
  revision = 0;

  #userFolder: string | null = null;
  /** The id each user file held when loaded (file name -> id), refused files included. */
  readonly #fileIds = new Map<string, string>();

  constructor(
    private readonly shell: Shell,
    /** The interface OCR service, attached to every trigger built here. */
    private readonly ocr: () => OcrService | undefined = () => undefined,
    /** Where refused files and failed saves are shown. */
    private readonly notices: NoticeBoard = new NoticeBoard(),
  ) {
    makeObservable(this, {
      configs: observableRef,
      selectedId: observable,
      editedTrigger: observableRef,
      revision: observable,
      selectedConfig: computed,
      selectedTriggers: computed,
      publish: action,
      selectConfig: action,
      setTriggers: action,
      addConfig: action,
      deleteConfig: action,
      openInEditor: action,
      toggleEditor: action,
      toggleEnabled: action,
      addTrigger: action,
      duplicateTrigger: action,
      deleteTrigger: action,
      rebuildTrigger: action,
    });
  }

  get selectedConfig(): GameConfig | null {
    void this.revision;
    return this.configs.find((c) => c.id === this.selectedId) ?? null;
  }

  get selectedTriggers(): Trigger[] {
    // The configuration object stays the same when its list is replaced, so the
    // revision must be read here too, or an edit would publish a stale list.
    void this.revision;
    return this.selectedConfig?.triggers ?? [];
  }

  /** Tells views that configurations or triggers changed in place. */
  publish(): void {
    this.revision++;
  }

  async userFolder(): Promise<string> {
    this.#userFolder ??= (await this.shell.path.dataDir()) + 'Quilldrake/configs';
    return this.#userFolder;
  }

  async shippedFolder(): Promise<string> {
    return (await this.shell.path.resourceDir()) + 'default-configs';
  }

  // ---- loading ------------------------------------------------------------

  /** Loads, seeds and merges the configurations and restores the selection. */
  async loadConfigs(): Promise<void> {
    const fs = this.shell.fs;
    const userDir = await this.userFolder();
    const shippedDir = await this.shippedFolder();

    // 1. The user folder. Without it there is nothing to load, but start-up goes on.
    const listUser = async () => {
      try {
        return await fs.readDir(userDir);
      } catch (error) {
        log.error(`[configs] Cannot read the configuration folder ${userDir}:`, error);
        return [];
      }
    };
    try {
      await fs.createDir(userDir);
    } catch (error) {
      log.error(`[configs] Cannot create the configuration folder ${userDir}:`, error);
    }

    // 2. Copy shipped files the user folder lacks.
    let shipped: { name: string; path: string }[] = [];
    try {
      shipped = await fs.readDir(shippedDir);
    } catch (error) {
      log.warn(`[configs] No shipped configurations in ${shippedDir} (${errorText(error)}); loading the user folder alone`);
    }
    const userNames = new Set((await listUser()).map((e) => e.name));
    for (const entry of shipped) {
      if (userNames.has(entry.name) || !entry.name) continue;
      try {
        await fs.copyFile(entry.path, `${userDir}/${entry.name}`);
        log.info(`[configs] Copying default config ${entry.name} to user config directory`);
      } catch (error) {
        log.error('[configs]', error);
      }
    }

    // 3. Read the user configurations; of two files with one id only one is loaded.
    const files: { name: string; config: ConfigData }[] = [];
    const userEntries = (await listUser()).sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const entry of userEntries) {
      if (!entry.name.endsWith('.json') || isSkipped(entry.name)) continue;
      const config = await this.#readConfigFile(entry.path, entry.name);
      if (config) files.push({ name: entry.name, config });
    }
    const loaded = this.#refuseDuplicateIds(files);
    loaded.sort((a, b) => sortKey(a).localeCompare(sortKey(b)));
    const custom = loaded.findIndex((c) => c.id === CUSTOM_CONFIG_ID);
    if (custom >= 0) loaded.push(...loaded.splice(custom, 1));

    // 4. Merge shipped defaults into the user copies.
    for (const entry of shipped) {
      if (!entry.name.endsWith('.json') || isSkipped(entry.name) || entry.name === `${CUSTOM_CONFIG_ID}.json`) continue;
      const shippedConfig = await this.#readConfigFile(entry.path, entry.name);
      if (shippedConfig) await this.#mergeDefault(shippedConfig, loaded);
    }

    // 5. Take over trigger settings an earlier version kept in the store.
    await this.#applyLegacyTriggers(loaded);

    // 6. The legacy key is consumed whatever was found.
    try {
      await this.shell.store.remove(LEGACY_KEY);
    } catch (error) {
      log.error(`[configs] Could not remove the stored key ${LEGACY_KEY}:`, error);
    }

    // 7. Convert to triggers.
    const configs = loaded.map((data) => {
      const config = data as unknown as GameConfig;
      config.triggers = (data.triggers ?? []).map((t) => triggerFromJson(t, this.ocr()));
      return config;
    });
    runInAction(() => (this.configs = configs));

    // 8. Restore the selection.
    const selected = await this.shell.store.get(SELECTED_KEY);
    if (selected !== null) {
      if (configs.some((c) => c.id === selected)) await this.selectConfig(selected);
      else log.warn(`[configs] Could not find selected config ${selected}`);
    }

    // 9.
    log.info(`[configs] Loaded ${configs.length} configs \u2714\uFE0F`);
  }

  /**
   * Keeps one file per id: the one named "<id>.json" (where saves go), else the
   * first by name. Every other file with that id is left untouched, logged and
   * shown. Remembers which id each file held, so no save overwrites another.
   */
  #refuseDuplicateIds(files: { name: string; config: ConfigData }[]): ConfigData[] {
    this.#fileIds.clear();
    const kept = new Map<string, { name: string; config: ConfigData }>();
    const refused: { name: string; keptName: string; id: string }[] = [];
    for (const file of files) {
      const id = String(file.config.id);
      this.#fileIds.set(file.name, id);
      const other = kept.get(id);
      if (!other) {
        kept.set(id, file);
      } else if (file.name === `${id}.json`) {
        refused.push({ name: other.name, keptName: file.name, id });
        kept.set(id, file);
      } else {
        refused.push({ name: file.name, keptName: other.name, id });
      }
    }
    for (const r of refused) {
      const keptName = kept.get(r.id)!.name;
      log.error(`[configs] Config files ${keptName} and ${r.name} both have the id ${r.id}; ${r.name} is not loaded`);
      this.notices.add(
        `The configuration files "${keptName}" and "${r.name}" both have the id "${r.id}": only "${keptName}" is loaded. Give "${r.name}" another id to use it.`,
      );
    }
    const keptFiles = new Set([...kept.values()]);
    return files.filter((f) => keptFiles.has(f)).map((f) => f.config);
  }

  async #readConfigFile(path: string, name: string): Promise<ConfigData | null> {
    try {
      const data: unknown = JSON.parse(await this.shell.fs.readText(path));
      if (!isJsonObject(data)) throw new Error('the file does not hold a JSON object');
      if (data.triggers !== undefined) {
        if (!Array.isArray(data.triggers)) throw new Error('"triggers" is not a list');
        if (!data.triggers.every(isJsonObject)) throw new Error('"triggers" holds an entry that is not an object');
      }
      return data as ConfigData;
    } catch (error) {
      log.error(`[configs] Error reading config file ${name}:`, error);
      this.notices.add(`The configuration file "${name}" could not be read and is not loaded: ${errorText(error)}`);
      return null;
    }
  }

  async #mergeDefault(shipped: ConfigData, loaded: ConfigData[]): Promise<void> {
    const user = loaded.find((c) => c.id === shipped.id);
    if (!user) {
      log.warn(`[configs] No user config matching default config ${shipped.id}`);
      return;
    }
    if (!shipped.triggers) return;
    let changed = false;
    const userVersion = typeof user.version === 'number' ? user.version : -1;
    if (typeof shipped.version === 'number' && shipped.version !== 0 && shipped.version > userVersion) {
      for (const [key, value] of Object.entries(structuredClone(shipped))) setOwn(user, key, value);
      log.info(`[configs] Updated config ${shipped.id}`);
      changed = true;
    }
    user.triggers ??= [];
    for (const trigger of shipped.triggers) {
      if (user.triggers.some((t) => t.id === trigger.id)) continue;
      user.triggers.push(structuredClone(trigger));
      log.info(`[configs] Added missing default trigger ${String(trigger.id)} to config ${shipped.id}`);
      changed = true;
    }
    if (changed) await this.saveConfig(user);
  }

  async #applyLegacyTriggers(loaded: ConfigData[]): Promise<void> {
    const stored = await this.shell.store.get(LEGACY_KEY);
    if (stored === null) return;
    let entries: JsonObject[];
    try {
      const parsed: unknown = JSON.parse(stored);
      entries = (Array.isArray(parsed) ? parsed : []).filter(isJsonObject);
      log.info(`[config] Loaded ${Array.isArray(parsed) ? parsed.length : 0} custom triggers from localStorage`);
    } catch (error) {
      log.error('[config] Failed to parse custom triggers from localStorage', error);
      return;
    }
    if (entries.length === 0) return;
    for (const config of loaded) {
      for (const entry of entries) {
        if (entry.config !== config.id || !isJsonObject(entry.trigger)) continue;
        const saved = entry.trigger;
        config.triggers ??= [];
        const existing = config.triggers.find((t) => t.id === saved.id);
        if (existing) {
          log.info(`[config] Applying saved settings to existing trigger ${String(saved.id)} in config ${config.id}`);
          applyLegacySettings(existing, saved);
        } else {
          log.info(`[config] Adding saved custom trigger ${String(saved.id)} to config ${config.id}`);
          config.triggers.push(structuredClone(saved));
        }
      }
    }
    this.publish();
    const seen = new Set<unknown>();
    for (const entry of entries) {
      if (seen.has(entry.config)) continue;
      seen.add(entry.config);
      const config = loaded.find((c) => c.id === entry.config);
      if (!config) log.warn(`[configs] Could not find config with id ${String(entry.config)}`);
      else await this.saveConfig(config);
    }
  }

  // ---- selection and persistence -------------------------------------------

  /** Selects (and remembers) an id; it need not name a loaded configuration. */
  async selectConfig(id: string | null | undefined): Promise<void> {
    this.selectedId = id ?? null;
    try {
      if (typeof id === 'string' && id !== '') await this.shell.store.set(SELECTED_KEY, id);
      else await this.shell.store.remove(SELECTED_KEY);
    } catch (error) {
      log.error('[configs] Could not remember the selected config:', error);
      this.notices.add(`The chosen configuration could not be remembered for the next start: ${errorText(error)}`);
    }
  }

  /** Writes "<id>.json" in the user folder (atomically), triggers in their written form. */
  async saveConfig(config: GameConfig | ConfigData): Promise<boolean> {
    const id = String(config.id);
    try {
      const invalid = checkConfigId(config.id);
      if (invalid) throw new Error(invalid);
      const holder = this.#fileIds.get(`${id}.json`);
      if (holder !== undefined && holder !== id) throw new Error(`the file ${id}.json holds the configuration "${holder}"`);
      const written: JsonObject = {};
      for (const [key, value] of Object.entries(config)) {
        setOwn(written, key, key === 'triggers' && Array.isArray(value) ? value.map(writtenTrigger) : value);
      }
      await this.shell.fs.writeText(`${await this.userFolder()}/${id}.json`, toJsonText(written));
      this.#fileIds.set(`${id}.json`, id);
      log.info(`[configs] Wrote to ${id}.json`);
      return true;
    } catch (error) {
      log.error(`[configs] Error saving config ${id}:`, error);
      this.notices.add(`The configuration "${id}" could not be saved; its changes last until the window closes: ${errorText(error)}`);
      return false;
    }
  }

  /** Appends, selects and saves a new configuration (the save is not awaited). */
  addConfig(config: GameConfig): void {
    this.configs = [...this.configs, config];
    void this.selectConfig(config.id);
    void this.saveConfig(config);
  }

  /** Removes every configuration with that id and its file. */
  async deleteConfig(config: GameConfig | null | undefined): Promise<void> {
    if (!config) return;
    this.configs = this.configs.filter((c) => c.id !== config.id);
    if (this.selectedId === config.id) await this.selectConfig(null);
    const invalid = checkConfigId(config.id);
    if (invalid) {
      log.error(`[configs] Error deleting config ${config.id}: ${invalid}`);
      return;
    }
    const holder = this.#fileIds.get(`${config.id}.json`);
    if (holder !== undefined && holder !== config.id) {
      log.error(`[configs] Error deleting config ${config.id}: the file ${config.id}.json holds the configuration ${holder}; left as it is`);
      return;
    }
    try {
      await this.shell.fs.removeFile(`${await this.userFolder()}/${config.id}.json`);
      this.#fileIds.delete(`${config.id}.json`);
    } catch (error) {
      log.error(`[configs] Error deleting config ${config.id}:`, error);
    }
    log.info(`[configs] Deleted config ${config.id}`);
  }

  async openConfigFolder(): Promise<void> {
    await this.shell.open(await this.userFolder());
  }

  // ---- triggers of the selected configuration ---------------------------------

  /** Replaces the selected configuration's triggers and publishes; does not save. */
  setTriggers(list: Trigger[]): void {
    const config = this.selectedConfig;
    if (!config) {
      log.warn('[triggers] setTriggers called with no selected config');
      return;
    }
    config.triggers = list;
    this.publish();
  }

  openInEditor(trigger: Trigger | null): void {
    this.editedTrigger = trigger;
  }

  /** A trigger row's pencil: opens the trigger in the editor, or closes the
   *  editor when it shows it. Only triggers of the selected configuration. */
  toggleEditor(trigger: Trigger): void {
    if (!this.selectedTriggers.includes(trigger)) return;
    this.openInEditor(this.editedTrigger === trigger ? null : trigger);
  }

  /** A trigger row's switch: turns the trigger on or off and saves its configuration. */
  toggleEnabled(trigger: Trigger): void {
    const config = this.selectedConfig;
    if (!config || !this.selectedTriggers.includes(trigger)) return;
    trigger.enabled = !trigger.enabled;
    this.rebuildTrigger(trigger);
    void this.saveConfig(config);
  }

  /** Appends a trigger made from `template` (default: the "New Trigger"
   *  template; `statTrackerTemplateJson()` for a stat tracker), opens it and saves. */
  addTrigger(template: JsonObject = templateTriggerJson()): Trigger | null {
    const config = this.selectedConfig;
    if (!config) {
      log.warn('[triggers] setTriggers called with no selected config');
      return null;
    }
    const trigger = triggerFromJson(template, this.ocr());
    this.setTriggers([...config.triggers, trigger]);
    this.openInEditor(trigger);
    void this.saveConfig(config);
    return trigger;
  }

  /** Appends a copy (" (Copy)" title, "-copy" id), opens it and saves. */
  duplicateTrigger(trigger: Trigger, config: GameConfig): Trigger {
    const json = triggerToJson(trigger);
    json.title = `${String(json.title)} (Copy)`;
    json.id = `${String(json.id)}-copy`;
    const copy = triggerFromJson(json, this.ocr());
    this.setTriggers([...this.selectedTriggers, copy]);
    this.openInEditor(copy);
    void this.saveConfig(config);
    return copy;
  }

  /** Removes the trigger, closes the editor if it showed it, and saves. */
  deleteTrigger(trigger: Trigger, config: GameConfig): void {
    this.setTriggers(this.selectedTriggers.filter((t) => t !== trigger));
    if (this.editedTrigger === trigger) this.openInEditor(null);
    void this.saveConfig(config);
  }

  /** Puts a fresh trigger built from this one's written form in its place. */
  rebuildTrigger(trigger: Trigger): Trigger {
    const fresh = rebuiltTrigger(trigger);
    this.setTriggers(this.selectedTriggers.map((t) => (t === trigger ? fresh : t)));
    if (this.editedTrigger === trigger) this.openInEditor(fresh);
    return fresh;
  }
}

function writtenTrigger(trigger: unknown): JsonObject {
  return trigger instanceof Trigger ? triggerToJson(trigger) : triggerToJson(triggerFromJson(trigger));
}


/** Copies the settings an earlier version kept per trigger onto a stored trigger. */
function applyLegacySettings(target: JsonObject, saved: JsonObject): void {
  const copy = (to: JsonObject, from: JsonObject, keys: string[]) => {
    for (const key of keys) if (from[key] !== undefined) setOwn(to, key, from[key]);
  };
  copy(target, saved, ['enabled', 'debug', 'title', 'id', 'secondsBefore', 'secondsAfter']);
  if (isJsonObject(saved.cropFunction)) {
    if (!isJsonObject(target.cropFunction)) target.cropFunction = {};
    copy(target.cropFunction as JsonObject, saved.cropFunction, ['x', 'xUnit', 'xAnchor', 'width', 'y', 'yUnit', 'yAnchor', 'height']);
  }
  const savedFilter = Array.isArray(saved.filters) && isJsonObject(saved.filters[0]) ? saved.filters[0] : null;
  if (savedFilter) {
    if (!Array.isArray(target.filters)) target.filters = [];
    const filters = target.filters as unknown[];
    if (!isJsonObject(filters[0])) filters[0] = { type: 'threshold' };
    copy(filters[0] as JsonObject, savedFilter, ['r', 'g', 'b', 'threshold']);
  }
  if (isJsonObject(saved.parser) && saved.parser.regex !== undefined) {
    if (!isJsonObject(target.parser)) target.parser = { type: 'regex' };
    copy(target.parser as JsonObject, saved.parser, ['regex']);
  }
}
