// Screenshots of the main view states at 1024x768 and 1920x1080, for looking at
// (not part of the test run):
//   npm run ui:build && QUILL_SHOTS=/tmp/quill-shots npx vitest run --config ui/tests/vitest.config.ts screenshots
// QUILL_SHOT_SCENARIOS=a,b limits the states.
import { existsSync, mkdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'vitest';
import { launch, MEDIA, openGallery, serve, SIZES, testVideo } from './harness';

const out = process.env.QUILL_SHOTS;
test.runIf(!!out)('screenshots of the view states', { timeout: 300_000 }, async () => {
mkdirSync(out!, { recursive: true });
for (const name of ['ranked match 1.webm', 'duo-session.webm']) testVideo(name);
// The clip cards' thumbnail in the "clips" states: a 160 px frame of a test video.
const thumbnail = join(MEDIA, 'thumbnail.jpg');
if (!existsSync(thumbnail)) {
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-ss', '12', '-i', testVideo('ranked match 1.webm'), '-frames:v', '1', '-vf', 'scale=160:-2', thumbnail]);
}
const server = await serve();
const browser = await launch();
const scenarios = (process.env.QUILL_SHOT_SCENARIOS ?? 'empty,inputs,processing,batch-run,clips,needs-scan,export-options,clips-by-score,export-reel,export-reel-none,editor-streak,export-vertical,export-running,export-done,export-errors,stats,stats-ignored,update-available,updating,update-error,updated,drop-hover,drop-error,config-no-video,two-custom-triggers,no-clips,editor,editor-stat-bottom,editor-small-region,editor-classifier,json-dialog,new-config').split(',');
try {
  for (const scenario of scenarios) {
    for (const size of SIZES) {
      const { page, errors } = await openGallery(browser, server.url, scenario, size);
      await page.waitForTimeout(900);
      if (['inputs', 'clips', 'clips-by-score', 'export-reel', 'export-reel-none', 'editor-streak', 'needs-scan', 'export-options', 'export-vertical', 'export-done', 'export-errors', 'export-running', 'stats', 'stats-ignored', 'editor-stat-bottom', 'editor-classifier'].includes(scenario)) {
        await page.waitForFunction(() => (document.querySelector('video') as HTMLVideoElement | null)?.readyState! >= 2, null, { timeout: 10_000 }).catch(() => {});
        await page.waitForTimeout(400);
      }
      if (scenario === 'clips') await page.hover('.clip-card >> nth=1').catch(() => {});
      if (scenario === 'editor-streak') await page.locator('.streak-condition').scrollIntoViewIfNeeded();
      const file = join(out!, `${scenario}-${size.width}.png`);
      await page.screenshot({ path: file });
      if (errors.length) console.log(scenario, 'page errors:', errors);
      await page.close();
    }
  }
} finally {
  await browser.close();
  await server.close();
}
});
