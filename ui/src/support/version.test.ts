// The version has one home, CMake's project(VERSION): the shell and the
// package take it from there. The npm package's version must say the same.
import { readFileSync } from 'node:fs';
import { expect, it } from 'vitest';

const root = new URL('../../../', import.meta.url);

it("package.json's version is CMake's project(VERSION)", () => {
  const cmake = /project\(\s*Quilldrake\s+VERSION\s+([0-9.]+)/.exec(readFileSync(new URL('CMakeLists.txt', root), 'utf8'));
  const pkg = JSON.parse(readFileSync(new URL('package.json', root), 'utf8')) as { version: string };
  expect(cmake?.[1]).toBeDefined();
  expect(pkg.version).toBe(cmake![1]);
});
