// The application as the page runs it: the stores over `shell`, with the
// export engine (the re-encode check looks at every input of the list; the
// vertical window is remembered per configuration; the inset shows the first
// enabled trigger's region; timelines name triggers by their titles).
import type { Shell } from '../../shell/api';
import { RootStore, type RootStoreOptions } from './rootStore';
import { ExportStore } from '../export/exportStore';
import type { Region } from '../../domain/export/vertical';
import type { ConfigStore } from '../configs/configStore';
import type { InputsStore } from '../inputs/inputsStore';
import { buildJobRequest } from '../../domain';

/** `extra` adds options the page provides (the interface OCR service). */
export function createRootStore(shell: Shell, extra: Partial<RootStoreOptions> = {}): RootStore {
  return new RootStore(shell, {
    exporter: (s, clips, inputs, configs) =>
      new ExportStore(s, () => clips.clips, {
        inputs: () => inputs.list.map((i) => i.path),
        configId: () => configs.selectedId,
        triggerTitle: (id) => configs.selectedTriggers.find((t) => t.id === id)?.title || id,
        insetRegion: () => firstTriggerRegion(configs, inputs),
      }),
    ...extra,
  });
}

/** The first enabled trigger's crop as fractions of the selected input's frame, or null. */
function firstTriggerRegion(configs: ConfigStore, inputs: InputsStore): Region | null {
  const input = inputs.selected ?? inputs.list[0];
  if (!input) return null;
  try {
    const entry = buildJobRequest(input, configs.selectedTriggers, '', 2, false).triggers[0];
    if (!entry) return null;
    const c = entry.cropFunction;
    return { left: c.xPercent / 100, top: c.yPercent / 100, width: c.widthPercent / 100, height: c.heightPercent / 100 };
  } catch {
    return null;
  }
}
