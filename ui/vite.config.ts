import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { ocrAssets } from './ocr-assets';

// The interface builds into static assets that the shell embeds (GResource) and
// serves under its own URI scheme, so every URL is relative.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  plugins: [react(), ocrAssets()],
  build: {
    outDir: process.env.QUILL_UI_OUT ?? '../build/ui-dist',
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: true,
    // gallery.html: the views over an in-memory model, for screenshots and view tests.
    rollupOptions: { input: { main: 'index.html', gallery: 'gallery.html' } },
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
    // Interface log lines show only for failing tests.
    silent: 'passed-only',
  },
});
