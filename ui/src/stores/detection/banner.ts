// The detection banner of the log: the word Varnox in large ASCII letters,
// five lines of 35 characters, then a blank line of the same width.
const ART = [
  '__     __                          ',
  '\\ \\   / /_ _ _ __ _ __   _____  __ ',
  " \\ \\ / / _` | '__| '_ \\ / _ \\ \\/ / ",
  '  \\ V / (_| | |  | | | | (_) >  <  ',
  '   \\_/ \\__,_|_|  |_| |_|\\___/_/\\_\\ ',
];

export const DETECTION_BANNER: readonly string[] = [...ART.map((line) => line.padEnd(35).slice(0, 35)), ' '.repeat(35)];
