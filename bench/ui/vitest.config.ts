import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// Runs the interface benchmarks (plain measurements printed to stdout).
export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  test: {
    include: ['bench/ui/*.bench.ts'],
    environment: 'node',
    testTimeout: 600_000,
  },
});
