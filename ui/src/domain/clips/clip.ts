// A clip: a stretch of one input video around a detection. Times are seconds of
// video. `type` is the id of the trigger that made it.
export interface Clip {
  start: number;
  end: number;
  type: string;
  triggerTime: number;
  inputPath: string;
}
