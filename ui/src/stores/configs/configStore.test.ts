import { afterEach, describe, expect, it } from 'vitest';
import { ConfigStore } from './configStore';
import { createFakeShell, type FakeShell } from '../../shell/fake';
import { captureLog, type CapturedLog } from '../../testing/logCapture';
import { customConfigJson } from '../../domain';
import { NoticeBoard } from '../notices/noticeBoard';

const USER = '/home/user/.local/share/Quilldrake/configs';
const SHIPPED = '/opt/quilldrake/default-configs';

let logs: CapturedLog;
afterEach(() => logs?.stop());

function setup(files: { user?: Record<string, unknown>; shipped?: Record<string, unknown> | null; store?: Record<string, string> }) {
  const shell = createFakeShell();
  const text = (v: unknown) => (typeof v === 'string' ? v : JSON.stringify(v));
  if (files.shipped !== null) shell.dirs.add(SHIPPED);
  for (const [name, v] of Object.entries(files.shipped ?? {})) shell.files.set(`${SHIPPED}/${name}`, text(v));
  for (const [name, v] of Object.entries(files.user ?? {})) shell.files.set(`${USER}/${name}`, text(v));
  for (const [k, v] of Object.entries(files.store ?? {})) shell.storeData.set(k, v);
  logs?.stop();
  logs = captureLog();
  const notices = new NoticeBoard();
  return { shell, store: new ConfigStore(shell, undefined, notices), notices };
}

const userFile = (shell: FakeShell, name: string) => JSON.parse(shell.files.get(`${USER}/${name}`)!);
const cfg = (id: string, title: string | undefined, triggers: object[] = [], extra: object = {}) => ({ id, ...(title === undefined ? {} : { title }), triggers, ...extra });

describe('loadConfigs', () => {
  it('first start: creates the folder, copies every shipped file, sorts by title with custom-config last', async () => {
    const { shell, store } = setup({
      shipped: { 'b.json': cfg('b', 'Beta'), 'custom-config.json': customConfigJson(), 'a.json': cfg('a', 'alpha'), 'notes.txt': 'x' },
    });
    await store.loadConfigs();
    expect(store.configs.map((c) => c.id)).toEqual(['a', 'b', 'custom-config']);
    expect(shell.files.has(`${USER}/notes.txt`)).toBe(true);
    expect(logs.texts().filter((l) => l.startsWith('[configs] Copying default config'))).toHaveLength(4);
    expect(logs.texts().some((l) => l.includes('Wrote to'))).toBe(false);
    expect(logs.texts().at(-1)).toBe('[configs] Loaded 3 configs \u2714\uFE0F');
    expect(store.selectedConfig).toBeNull();
    expect(store.configs[2]!.triggers[0]!.id).toBe('custom-trigger');
  });

  it('never overwrites a user file while copying, and skips the debugging sets', async () => {
    const { shell, store } = setup({
      shipped: { 'a.json': cfg('a', 'Shipped', [{ id: 's' }]), 'debug-thresholds-by-10.json': cfg('debug-thresholds-by-10', 'D', [{ id: 'x' }]) },
      user: { 'a.json': cfg('a', 'Mine', [{ id: 's', title: 'edited' }]), 'debug-thresholds-by-10.json': cfg('debug-thresholds-by-10', 'D') },
    });
    await store.loadConfigs();
    expect(store.configs.map((c) => c.title)).toEqual(['Mine']);
    expect(store.configs[0]!.triggers[0]!.title).toBe('edited');
    expect(userFile(shell, 'debug-thresholds-by-10.json').triggers).toEqual([]);
  });

  it.each([
    ['a newer shipped version replaces the user copy', 3, 2, true, ['s1'], 'Shipped'],
    ['a user copy without version counts as -1', 1, undefined, true, ['s1'], 'Shipped'],
    ['shipped version 0 never replaces', 0, undefined, false, ['u1', 's1'], 'Mine'],
    ['no shipped version never replaces', undefined, 1, false, ['u1', 's1'], 'Mine'],
    ['an older shipped version does not replace', 2, 5, false, ['u1', 's1'], 'Mine'],
  ])('%s', async (_name, shippedVersion, userVersion, replaced, triggerIds, title) => {
    const { shell, store } = setup({
      shipped: { 'g.json': cfg('g', 'Shipped', [{ id: 's1' }], shippedVersion === undefined ? {} : { version: shippedVersion }) },
      user: { 'g.json': cfg('g', 'Mine', [{ id: 'u1' }], userVersion === undefined ? {} : { version: userVersion }) },
    });
    await store.loadConfigs();
    expect(store.configs[0]!.triggers.map((t) => t.id)).toEqual(triggerIds);
    expect(store.configs[0]!.title).toBe(title);
    expect(logs.texts().includes('[configs] Updated config g')).toBe(replaced);
    // Either way the user file was rewritten (replaced, or the missing trigger appended).
    expect(userFile(shell, 'g.json').triggers.map((t: { id: string }) => t.id)).toEqual(triggerIds);
  });

  it('appends triggers a shipped configuration gained, keeps user edits, and warns for shipped ids without a user copy', async () => {
    const { shell, store } = setup({
      shipped: {
        'a.json': cfg('other-id', 'Renamed'),
        'g.json': cfg('g', 'G', [{ id: 'kill', title: 'shipped' }, { id: 'new' }]),
      },
      user: { 'a.json': cfg('a', 'A'), 'g.json': cfg('g', 'G', [{ id: 'kill', title: 'mine' }]) },
    });
    await store.loadConfigs();
    expect(logs.texts('warn')).toContain('[configs] No user config matching default config other-id');
    expect(logs.texts()).toContain('[configs] Added missing default trigger new to config g');
    expect(userFile(shell, 'g.json').triggers.map((t: { title: string }) => t.title)).toEqual(['mine', '']);
    expect(Object.keys(userFile(shell, 'g.json').triggers[1])).toHaveLength(11);
    expect(store.configs.find((c) => c.id === 'g')!.triggers.map((t) => t.id)).toEqual(['kill', 'new']);
  });

  it('reports bad files by name and loads the rest', async () => {
    const { shell, store } = setup({
      user: {
        'ok.json': cfg('ok', 'Ok'),
        'broken.json': '{ "id": ',
        'list.json': '[1, 2]',
        'badtriggers.json': cfg('bt', 'Bt', 'nope' as unknown as object[]),
        'unreadable.json': cfg('u', 'U'),
      },
    });
    shell.fail('read', `${USER}/unreadable.json`, 'Permission denied');
    await store.loadConfigs();
    expect(store.configs.map((c) => c.id)).toEqual(['ok']);
    const errors = logs.texts('error');
    expect(errors).toHaveLength(4);
    expect(errors).toContain('[configs] Error reading config file list.json: the file does not hold a JSON object');
    expect(errors).toContain('[configs] Error reading config file badtriggers.json: "triggers" is not a list');
    expect(errors).toContain('[configs] Error reading config file unreadable.json: Permission denied');
    expect(errors.some((e) => e.startsWith('[configs] Error reading config file broken.json: '))).toBe(true);
  });

  it('without a shipped folder goes on with the user folder; without titles sorts by id', async () => {
    const { store } = setup({ shipped: null, user: { 'z.json': cfg('z', 'Alpha'), 'b.json': cfg('b', undefined), 'c.json': cfg('c', 'Charlie') } });
    await store.loadConfigs();
    expect(store.configs.map((c) => c.id)).toEqual(['z', 'b', 'c']);
    expect(logs.texts('warn')[0]).toMatch(/^\[configs\] No shipped configurations in \/opt\/quilldrake\/default-configs/);
  });

  it('an unusable user folder is reported and start-up goes on with nothing loaded', async () => {
    const { shell, store } = setup({ shipped: { 'a.json': cfg('a', 'A') } });
    shell.fail('mkdir', USER, 'Read-only file system');
    shell.fail('list', USER, 'Read-only file system');
    await store.loadConfigs();
    expect(store.configs).toEqual([]);
    expect(logs.texts('error').slice(0, 2)).toEqual([
      `[configs] Cannot create the configuration folder ${USER}: Read-only file system`,
      `[configs] Cannot read the configuration folder ${USER}: Read-only file system`,
    ]);
  });

  it('with no files at all the list is empty and nothing is selected', async () => {
    const { store } = setup({ shipped: null, store: { selectedConfigId: 'gone' } });
    await store.loadConfigs();
    expect(store.configs).toEqual([]);
    expect(store.selectedConfig).toBeNull();
    expect(logs.texts('warn')).toContain('[configs] Could not find selected config gone');
  });

  it('restores the remembered selection', async () => {
    const { store } = setup({ user: { 'a.json': cfg('a', 'A', [{ id: 't' }]) }, store: { selectedConfigId: 'a' } });
    await store.loadConfigs();
    expect(store.selectedConfig?.id).toBe('a');
    expect(store.selectedTriggers.map((t) => t.id)).toEqual(['t']);
  });

  it('takes over legacy trigger settings, then removes the key', async () => {
    const legacy = [
      { config: 'g', trigger: { id: 'kill', enabled: false, cropFunction: { x: 7, widthUnit: 'px' }, filters: [{ r: 1, g: 2, b: 3, threshold: 9 }], parser: { regex: 'new' } } },
      { config: 'g', trigger: { id: 'extra', title: 'Extra' } },
      { config: 'missing', trigger: { id: 'x' } },
    ];
    const { shell, store } = setup({
      user: { 'g.json': cfg('g', 'G', [{ id: 'kill', cropFunction: { widthUnit: '%' }, filters: [{ type: 'threshold', r: 9 }], parser: { type: 'regex', regex: 'old' } }]) },
      store: { 'custom-triggers': JSON.stringify(legacy) },
    });
    await store.loadConfigs();
    const [kill, extra] = store.configs[0]!.triggers;
    expect(kill!.enabled).toBe(false);
    expect(kill!.cropFunction.x).toBe(7);
    expect(kill!.cropFunction.widthUnit).toBe('%');
    expect(kill!.filters[0]!.toJson()).toEqual({ type: 'threshold', title: '', r: 1, g: 2, b: 3, threshold: 9 });
    expect((kill!.parser as { regex?: string }).regex).toBe('new');
    expect(extra!.title).toBe('Extra');
    expect(logs.texts()).toEqual(expect.arrayContaining([
      '[config] Loaded 3 custom triggers from localStorage',
      '[config] Applying saved settings to existing trigger kill in config g',
      '[config] Adding saved custom trigger extra to config g',
      '[configs] Could not find config with id missing',
      '[configs] Wrote to g.json',
    ]));
    expect(shell.storeData.has('custom-triggers')).toBe(false);
    expect(userFile(shell, 'g.json').triggers).toHaveLength(2);
  });

  it('an unparsable legacy value logs the error and is removed', async () => {
    const { shell, store } = setup({ user: { 'a.json': cfg('a', 'A') }, store: { 'custom-triggers': 'not json' } });
    await store.loadConfigs();
    expect(logs.texts('error')[0]).toMatch(/^\[config\] Failed to parse custom triggers from localStorage /);
    expect(shell.storeData.has('custom-triggers')).toBe(false);
    expect(store.configs).toHaveLength(1);
  });
});

describe('configuration operations', () => {
  it('saves two-space JSON with keys as read and triggers in written form', async () => {
    const { shell, store } = setup({ user: { 'a.json': { title: 'A', custom: { k: 1 }, id: 'a', triggers: [{ id: 't' }] } } });
    await store.loadConfigs();
    await store.saveConfig(store.configs[0]!);
    const text = shell.files.get(`${USER}/a.json`)!;
    expect(text.startsWith('{\n  "title": "A",\n  "custom": {\n    "k": 1\n  },\n  "id": "a",\n  "triggers": [\n    {\n      "title": ""')).toBe(true);
    expect(logs.texts()).toContain('[configs] Wrote to a.json');
  });

  it.each([
    ['a failed write', 'a', true, '[configs] Error saving config a: disk full'],
    ['an id that leaves the folder', '../evil', false, '[configs] Error saving config ../evil: the id "../evil" cannot be a file name'],
  ])('reports %s and changes nothing in memory', async (_name, id, failWrite, line) => {
    const { shell, store } = setup({});
    await store.loadConfigs();
    if (failWrite) shell.fail('write', `${USER}/${id}.json`, 'disk full');
    const before = new Set(shell.files.keys());
    expect(await store.saveConfig({ id, title: 'X', triggers: [] })).toBe(false);
    expect(logs.texts('error')).toContain(line);
    expect(new Set(shell.files.keys())).toEqual(before);
  });

  it('adds, duplicates and deletes triggers, saving each time', async () => {
    const { shell, store } = setup({ user: { 'a.json': cfg('a', 'A') }, store: { selectedConfigId: 'a' } });
    await store.loadConfigs();
    const first = store.addTrigger()!;
    store.addTrigger();
    expect(store.selectedTriggers.map((t) => [t.id, t.title])).toEqual([
      ['custom-trigger', 'New Trigger'],
      ['custom-trigger', 'New Trigger'],
    ]);
    const copy = store.duplicateTrigger(first, store.selectedConfig!);
    expect([copy.id, copy.title]).toEqual(['custom-trigger-copy', 'New Trigger (Copy)']);
    expect(store.editedTrigger).toBe(copy);
    store.deleteTrigger(copy, store.selectedConfig!);
    expect(store.editedTrigger).toBeNull();
    const rebuilt = store.rebuildTrigger(first);
    expect(store.selectedTriggers[0]).toBe(rebuilt);
    await new Promise((r) => setTimeout(r, 0));
    expect(userFile(shell, 'a.json').triggers).toHaveLength(2);
  });

  it('setTriggers without a selection warns and changes nothing', async () => {
    const { store } = setup({ user: { 'a.json': cfg('a', 'A') } });
    await store.loadConfigs();
    store.setTriggers([]);
    expect(logs.texts('warn')).toContain('[triggers] setTriggers called with no selected config');
  });

  it('deleting the selected configuration forgets the selection and removes its file', async () => {
    const { shell, store } = setup({ user: { 'a.json': cfg('a', 'A'), 'b.json': cfg('b', 'B') }, store: { selectedConfigId: 'a' } });
    await store.loadConfigs();
    await store.deleteConfig(store.selectedConfig);
    expect(store.configs.map((c) => c.id)).toEqual(['b']);
    expect(shell.storeData.has('selectedConfigId')).toBe(false);
    expect(shell.files.has(`${USER}/a.json`)).toBe(false);
    expect(logs.texts()).toContain('[configs] Deleted config a');
  });

  it('addConfig appends, selects and saves', async () => {
    const { shell, store } = setup({});
    await store.loadConfigs();
    store.addConfig({ id: 'new', title: 'New', triggers: [] });
    await new Promise((r) => setTimeout(r, 0));
    expect(store.selectedConfig?.id).toBe('new');
    expect(shell.storeData.get('selectedConfigId')).toBe('new');
    expect(userFile(shell, 'new.json')).toEqual({ id: 'new', title: 'New', triggers: [] });
  });
});

describe('configuration files that share an id', () => {
  it.each([
    // [files (name -> id, trigger), the file loaded, the file refused]
    ['neither named after the id: the first by name', { 'b.json': 'B', 'c.json': 'C' }, 'b.json', 'c.json'],
    ['one named after the id: that one', { 'a.json': 'A', 'dup.json': 'D' }, 'dup.json', 'a.json'],
  ])('loads one (%s), names both files, and no edit overwrites the other', async (_name, byFile, keptName, refusedName) => {
    const user = Object.fromEntries(Object.entries(byFile).map(([name, trigger]) => [name, cfg('dup', `Title ${trigger}`, [{ id: trigger }])]));
    const { shell, store, notices } = setup({ user });
    const refusedText = shell.files.get(`${USER}/${refusedName}`);
    await store.loadConfigs();
    expect(store.configs.map((c) => c.title)).toEqual([`Title ${byFile[keptName as keyof typeof byFile]}`]);
    expect(notices.texts).toHaveLength(1);
    expect(notices.texts[0]).toContain(`"${keptName}"`);
    expect(notices.texts[0]).toContain(`"${refusedName}"`);
    expect(logs.texts('error').some((l) => l.includes(keptName) && l.includes(refusedName))).toBe(true);

    await store.selectConfig('dup');
    store.addTrigger();
    await new Promise((r) => setTimeout(r, 0));
    expect(shell.files.get(`${USER}/${refusedName}`)).toBe(refusedText);
  });

  it('never saves or deletes over a file that holds another configuration', async () => {
    // "b.json" holds the configuration "a"; a new configuration "b" must not replace it.
    const { shell, store, notices } = setup({ user: { 'b.json': cfg('a', 'A', [{ id: 'mine' }]) } });
    const text = shell.files.get(`${USER}/b.json`);
    await store.loadConfigs();
    store.addConfig({ id: 'b', title: 'New', triggers: [] });
    await new Promise((r) => setTimeout(r, 0));
    expect(shell.files.get(`${USER}/b.json`)).toBe(text);
    expect(notices.texts.some((t) => t.includes('"b"') && t.includes('b.json'))).toBe(true);
    await store.deleteConfig(store.configs.find((c) => c.id === 'b'));
    expect(shell.files.get(`${USER}/b.json`)).toBe(text);
  });

  it('shows files that could not be read and saves that failed', async () => {
    const { shell, store, notices } = setup({ user: { 'bad.json': '{', 'a.json': cfg('a', 'A') } });
    await store.loadConfigs();
    shell.fail('write', `${USER}/a.json`, 'disk full');
    await store.saveConfig(store.configs[0]!);
    expect(store.configs.map((c) => c.id)).toEqual(['a']);
    expect(notices.texts).toHaveLength(2);
    expect(notices.texts[0]).toContain('"bad.json"');
    expect(notices.texts[1]).toContain('"a"');
    expect(notices.texts[1]).toContain('disk full');
  });
});
