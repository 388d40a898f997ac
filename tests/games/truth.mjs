// Compares what a configuration found with a recording's truth file.
//
// Truth times are when the game logged an event, in seconds of video. The screen
// shows the event up to LAG seconds later (measured on the frames) and keeps a
// notice or a feed line up for a few seconds of the game's own clock, which runs
// slower than the video when the recording machine was busy; `clock` in the
// truth file maps game seconds to video seconds.
export const LAG = 1.5;

const words = (text) => text.replace(/\s+/g, ' ').toLowerCase();

function levelSeconds(stamp) {
  const [minutes, seconds] = stamp.split(':').map(Number);
  return minutes * 60 + seconds;
}

// Video time at which the game clock reads `level` seconds (linear between the
// logged seconds, extended at the last logged rate).
function videoTimeAt(clock, level) {
  let i = clock.findIndex(([l]) => l >= level);
  if (i === 0) return clock[0][1];
  if (i < 0) i = clock.length - 1;
  const [[l0, t0], [l1, t1]] = [clock[i - 1], clock[i]];
  return t0 + ((level - l0) * (t1 - t0)) / (l1 - l0);
}

// The last video time at which an event shown for `seconds` of game time can be
// on screen (its logged second may have begun up to a second before the event).
export function shownUntil(truth, event, seconds) {
  return videoTimeAt(truth.clock, levelSeconds(event.levelTime) + 1 + seconds) + LAG;
}

const NOTICE_SECONDS = 3; // the game's centre-print time
const FEED_SECONDS = 3; // the console's notify time

// A notice is replaced by the next one; notices less than a second apart are on
// screen together for less than one sample, so the later one stands for both.
// Notices logged before the clip starts explain detections but need not be found.
export function matchNotices(truth, matches) {
  const events = truth.frags.map((e) => ({ ...e, until: shownUntil(truth, e, NOTICE_SECONDS) }));
  const notices = events.filter((e, i) => e.time >= 0 && !(events[i + 1] && events[i + 1].time - e.time < 1.0));
  const missed = notices.filter((n, i) => {
    const until = Math.min(n.until, (notices[i + 1]?.time ?? Infinity) + LAG);
    return !matches.some((m) => m.timestamp >= n.time && m.timestamp <= until
      && words(m.value).includes(n.victim.toLowerCase()));
  }).map((n) => `${n.victim} @ ${n.time}s`);
  const unexplained = matches.filter((m) => !events.some((e) => m.timestamp >= e.time && m.timestamp <= e.until))
    .map((m) => `${JSON.stringify(m.value)} @ ${m.timestamp}s`);
  return { notices: notices.length, missed, unexplained };
}

// A kill is found when a reading taken while its line can be on screen has a
// line that the feed pattern finds and that names the victim.
export function matchFeedLines(truth, readings, pattern) {
  const kills = truth.kills.map((k) => ({ ...k, until: shownUntil(truth, k, FEED_SECONDS) }));
  const found = [];
  const missed = [];
  for (const k of kills.filter((k) => k.time >= 0)) {
    const seen = readings.some((r) => r.timestamp >= k.time && r.timestamp <= k.until
      && r.value.split('\n').some((line) => pattern.test(line) && words(line).includes(k.victim.toLowerCase())));
    (seen ? found : missed).push(`${k.victim} (${k.means}) @ ${k.time}s`);
  }
  const unexplained = readings.filter((r) => pattern.test(r.value)
    && !kills.some((k) => r.timestamp >= k.time && r.timestamp <= k.until))
    .map((r) => `${JSON.stringify(r.value)} @ ${r.timestamp}s`);
  return { found, missed, unexplained };
}

// The values a stat tracker should confirm: the start value, then each change.
export function statSequence(start, values) {
  return [start, ...values].filter((v, i, all) => i === 0 || v !== all[i - 1]);
}

// How many confirmations clip under "stat-increases-by" 1 (never from 0).
export function increases(sequence) {
  let count = 0;
  for (let i = 1; i < sequence.length; i++) if (sequence[i - 1] !== 0 && sequence[i] > sequence[i - 1]) count++;
  return count;
}

// Chess: each move stays in XBoard's message line until the next one. A capture is
// found when a matching reading falls while it is shown (XBoard draws within a
// fraction of a second of the engine's move, so half a second is allowed).
export function matchCaptures(truth, matches) {
  const shown = (m, r) => r.timestamp >= m.time && r.timestamp <= m.shownUntil + 0.5;
  const captures = truth.moves.filter((m) => m.capture && m.time >= 0);
  const missed = captures.filter((m) => !matches.some((r) => shown(m, r))).map((m) => `${m.move} @ ${m.time}s`);
  const unexplained = matches.filter((r) => !truth.moves.some((m) => m.capture && shown(m, r)))
    .map((r) => `${JSON.stringify(r.value)} @ ${r.timestamp}s`);
  return { total: captures.length, missed, unexplained };
}
