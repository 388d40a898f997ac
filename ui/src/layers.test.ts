// The layers of the interface, read from the import graph (see ARCHITECTURE.md):
// support <- domain <- stores <- views, with the shell port beside them.
//   - domain (pure rules) imports only domain and support: no stores, views or shell;
//   - stores never import views;
//   - views never spawn processes or build command lines (no ffmpeg argument
//     lists, no process runner, no `process.spawn`);
//   - support and shell import nothing of the layers above them.
// The composition roots (main.tsx, views/gallery/) may import anything.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = import.meta.dirname;

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

/** Every relative import of `file` (static, side-effect and dynamic), as paths under ui/src. */
function importsOf(file: string): string[] {
  const text = readFileSync(file, 'utf8');
  const specifiers = [...text.matchAll(/(?:\bfrom\s+|\bimport\s*\(\s*|^\s*import\s+)['"](\.{1,2}\/[^'"]+)['"]/gm)].map((m) => m[1]!);
  return specifiers.map((s) => relative(SRC, resolve(dirname(file), s)));
}

const layerOf = (path: string) => path.split('/')[0]!;

interface Rule {
  layer: string;
  /** Layers (or files, without extension) the layer may not import. */
  forbidden: string[];
  /** Text a layer's files may not contain. */
  forbiddenText?: RegExp;
}

const RULES: Rule[] = [
  { layer: 'domain', forbidden: ['stores', 'views', 'shell', 'main'] },
  { layer: 'stores', forbidden: ['views', 'main'] },
  { layer: 'views', forbidden: ['domain/media/ffmpegArgs', 'stores/media/ffmpegProcess'], forbiddenText: /\.spawn\(/ },
  { layer: 'support', forbidden: ['domain', 'stores', 'views', 'shell', 'main'] },
  { layer: 'shell', forbidden: ['domain', 'stores', 'views', 'main'] },
];

/** Files that compose the layers (they build the root store over a shell). */
const COMPOSITION_ROOTS = ['main.tsx', 'views/gallery/'];

describe('import directions', () => {
  const files = sources(SRC).map((file) => ({ file, path: relative(SRC, file) }));

  it('reads the whole interface', () => {
    expect(files.length).toBeGreaterThan(100);
    for (const layer of ['domain', 'stores', 'views', 'shell', 'support']) expect(files.some((f) => layerOf(f.path) === layer)).toBe(true);
  });

  it.each(RULES)('$layer imports none of $forbidden', ({ layer, forbidden, forbiddenText }) => {
    const wrong: string[] = [];
    for (const { file, path } of files) {
      if (layerOf(path) !== layer || COMPOSITION_ROOTS.some((root) => path.startsWith(root))) continue;
      for (const target of importsOf(file)) {
        const hit = forbidden.find((f) => target === f || target.startsWith(f + '/') || target.replace(/\.tsx?$/, '') === f);
        if (hit) wrong.push(`${path} imports ${target}`);
      }
      if (forbiddenText?.test(readFileSync(file, 'utf8'))) wrong.push(`${path} contains ${forbiddenText}`);
    }
    expect(wrong).toEqual([]);
  });
});
