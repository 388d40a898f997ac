// Temporary: screenshots for the newgame-ui note (not committed).
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'vitest';
import { demo, launch, openGallery, serve, SIZES, testVideo } from './harness';

const out = '/work/notes/shots/newgame-ui';
const only = (process.env.NG_SHOTS ?? 'stats').split(',');
test('newgame shots', { timeout: 300_000 }, async () => {
  mkdirSync(out, { recursive: true });
  for (const name of ['ranked match 1.webm', 'duo-session.webm']) testVideo(name);
  const server = await serve();
  const browser = await launch();
  try {
    for (const shot of only) {
      for (const size of SIZES) {
        const [scenario, ...steps] = shot.split(':');
        const { page, errors } = await openGallery(browser, server.url, scenario!, size);
        await page.waitForFunction(() => (document.querySelector('video') as HTMLVideoElement | null)?.readyState! >= 2, null, { timeout: 10_000 }).catch(() => {});
        await page.waitForTimeout(900);
        for (const step of steps) {
          if (step.startsWith('js=')) await demo(page, decodeURIComponent(step.slice(3)));
          if (step.startsWith('click=')) await page.getByText(decodeURIComponent(step.slice(6)), { exact: true }).first().click();
          if (step.startsWith('drag=')) {
            const [x1, y1, x2, y2] = step.slice(5).split(',').map(Number);
            const box = (await page.locator('.player').boundingBox())!;
            await page.mouse.move(box.x + box.width * x1!, box.y + box.height * y1!);
            await page.mouse.down();
            await page.mouse.move(box.x + box.width * x2!, box.y + box.height * y2!, { steps: 5 });
          }
          if (step === 'wait') await page.waitForTimeout(800);
        }
        await page.waitForTimeout(500);
        await page.screenshot({ path: join(out, `${shot.replace(/[^a-z0-9-]+/gi, '_').slice(0, 40)}-${size.width}.png`) });
        if (errors.length) console.log(shot, 'page errors:', errors);
        await page.close();
      }
    }
  } finally {
    await browser.close();
    await server.close();
  }
});
