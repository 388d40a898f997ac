// Test helper: plays a video file to its end in Debian's Chromium (headless,
// through playwright-core; never a downloaded browser).
import { chromium, type Browser } from 'playwright-core';

let browser: Browser | null = null;

export async function closeChromium(): Promise<void> {
  await browser?.close();
  browser = null;
}

export interface Playback {
  ended: boolean;
  error?: string;
  duration?: number;
}

/** Loads `path` in a <video>, plays it at 16x and reports whether it ended (30 s at most). */
export async function playInChromium(path: string): Promise<Playback> {
  browser ??= await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--autoplay-policy=no-user-gesture-required'],
  });
  const page = await browser.newPage();
  try {
    await page.goto('file:///');
    const src = 'file://' + path.split('/').map(encodeURIComponent).join('/');
    return await page.evaluate(
      (url) =>
        new Promise<Playback>((resolve) => {
          const video = document.createElement('video');
          video.muted = true;
          const timer = setTimeout(() => resolve({ ended: false, error: `stalled at ${video.currentTime}` }), 30_000);
          video.onerror = () => {
            clearTimeout(timer);
            resolve({ ended: false, error: `media error ${video.error?.code}: ${video.error?.message}` });
          };
          video.onended = () => {
            clearTimeout(timer);
            resolve({ ended: true, duration: video.duration });
          };
          video.onloadedmetadata = () => {
            video.playbackRate = 16;
            void video.play();
          };
          video.src = url;
          document.body.append(video);
        }),
      src,
    );
  } finally {
    await page.close();
  }
}
