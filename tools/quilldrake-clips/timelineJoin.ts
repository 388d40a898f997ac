// Joining the timeline.csv of one-video runs: rows are per clip and name their
// video in the first field, so a part's rows replace the rows of its videos in
// the joined file and keep the order of arrival. Pure text functions.

/** The first field of a CSV row (RFC 4180 quoting undone). */
export function firstField(row: string): string {
  if (!row.startsWith('"')) return row.split(',', 1)[0];
  let text = '';
  for (let i = 1; i < row.length; i++) {
    if (row[i] !== '"') text += row[i];
    else if (row[i + 1] === '"') text += row[i++];
    else break;
  }
  return text;
}

function quoted(text: string): string {
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

/** `row` with its first field set to `input`. */
function withInput(row: string, input: string): string {
  const old = firstField(row);
  const rest = row.startsWith('"') ? row.slice(quoted(old).length) : row.slice(old.length);
  return quoted(input) + rest;
}

function lines(csv: string): { header: string; rows: string[] } {
  const [header = '', ...rows] = csv.split(/\r\n|\n/).filter((line) => line !== '');
  return { header, rows };
}

/** `joined` (null: none yet) with the rows of `part`: their videos renamed by
 *  `original`, the earlier rows of those videos removed. */
export function joinTimelineCsv(joined: string | null, part: string, original: (path: string) => string): string {
  const incoming = lines(part);
  const rows = incoming.rows.map((row) => withInput(row, original(firstField(row))));
  const videos = new Set(rows.map(firstField));
  const kept = joined === null ? [] : lines(joined).rows.filter((row) => !videos.has(firstField(row)));
  const header = joined === null ? incoming.header : lines(joined).header || incoming.header;
  return [header, ...kept, ...rows].join('\r\n') + '\r\n';
}
