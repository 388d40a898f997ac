// Bundles the benchmark driver for Node (everything inlined, ESM).
import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  logLevel: 'warn',
  build: {
    ssr: fileURLToPath(new URL('./reel.ts', import.meta.url)),
    outDir: process.env.QUILL_BENCH_OUT ?? 'dist',
    emptyOutDir: true,
    target: 'node20',
    rollupOptions: { output: { format: 'esm', entryFileNames: '[name].mjs' } },
  },
  ssr: { noExternal: true },
});
