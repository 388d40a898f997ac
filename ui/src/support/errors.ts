// The text of a rejected call or thrown value: an Error's message, anything
// else as a string. The one helper every store and view uses for it.
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
