// The interface's stores wired together over the fake shell, for unit tests.
import { ConfigStore } from '../stores/configs/configStore';
import { ClipsStore } from '../stores/clips/clipsStore';
import { ClipDetector } from '../stores/detection/detect';
import { InputsStore } from '../stores/inputs/inputsStore';
import { PlayerStore } from '../stores/inputs/player';
import { SeriesStore } from '../stores/series/seriesStore';
import { createFakeShell, type FakeShell } from '../shell/fake';
import { FakeVideo } from './fakeVideo';

export const USER_CONFIGS = '/home/user/.local/share/Quilldrake/configs';

export async function makeStores(options: { configs?: object[]; selected?: string; shell?: FakeShell } = {}) {
  const shell = options.shell ?? createFakeShell();
  for (const config of options.configs ?? []) {
    shell.files.set(`${USER_CONFIGS}/${(config as { id: string }).id}.json`, JSON.stringify(config));
  }
  if (options.selected) shell.storeData.set('selectedConfigId', options.selected);
  const player = new PlayerStore();
  const video = new FakeVideo();
  player.attach(video);
  const inputs = new InputsStore(shell, player);
  const series = new SeriesStore(shell);
  const clips = new ClipsStore(shell, inputs, series);
  const configs = new ConfigStore(shell);
  const detector = new ClipDetector(configs, clips, series);
  await configs.loadConfigs();
  await inputs.fetchCredentials();
  return { shell, player, video, inputs, series, clips, configs, detector };
}

export const tick = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
