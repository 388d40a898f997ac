// A clip: a stretch of one input video around a detection. Times are seconds of
// video. `type` is the id of the trigger that made it.
export interface Clip {
  start: number;
  end: number;
  type: string;
  triggerTime: number;
  inputPath: string;
  /** The detections inside the clip, each weighted by its trigger's weight
   *  (the clips store keeps it current; absent on clips from older files). */
  score?: number;
  /** How many detections the streak this clip spans holds ("×3"); absent
   *  for a clip of one detection. */
  streak?: number;
}
