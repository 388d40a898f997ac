import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['*.bench.test.ts'],
    environment: 'node',
    testTimeout: 300_000,
    hookTimeout: 400_000,
  },
});
