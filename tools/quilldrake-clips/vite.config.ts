// Bundles quilldrake-clips for Node: one ES module with the interface modules
// and MobX inlined, written beside quilldrake-job.
import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  logLevel: 'warn',
  build: {
    ssr: fileURLToPath(new URL('./main.ts', import.meta.url)),
    outDir: process.env.QUILL_CLIPS_OUT ?? 'dist',
    emptyOutDir: false,
    target: 'node20',
    minify: false,
    rollupOptions: { output: { format: 'esm', entryFileNames: 'quilldrake-clips.mjs' } },
  },
  ssr: { noExternal: true },
});
