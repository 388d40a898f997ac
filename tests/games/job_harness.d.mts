// Types of the games test harness, for the interface test that checks its
// requests against buildJobRequest.
export interface HarnessInput {
  path: string;
  metadata: { videoWidth: number; videoHeight: number };
}
export function buildRequest(config: { triggers: object[] }, input: HarnessInput,
  options?: { hints?: boolean; samplesPerSecond?: number; fastDecode?: boolean }): object;
