// The video player: muted, standard controls, full width, never starts by
// itself. Reports loaded metadata and every presented frame; the overlays of the
// live preview are drawn over it as children.
import type React from 'react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import './player.css';

export interface VideoMetadata {
  duration: number;
  videoWidth: number;
  videoHeight: number;
}

export interface PlayerProps {
  /** Media server URL of the selected input, null for an empty player, or
   *  undefined when a store sets the element's source itself. */
  src?: string | null;
  /** Hidden until a video has loaded since start-up. */
  hidden: boolean;
  /** The handlers below are optional: a store that takes the element over
   *  (`videoRef`) may follow its events itself. */
  onMetadata?: (meta: VideoMetadata) => void;
  /** Once after the first frame data and then once per presented frame. */
  onFrame?: (currentTime: number) => void;
  onPausedChange?: (paused: boolean) => void;
  /** Receives the element when mounted and null when unmounted; `renew`
   *  replaces the element with a fresh one (passed here in turn). */
  videoRef: (video: HTMLVideoElement | null, renew?: () => void) => void;
  children?: ReactNode;
}

type FrameCallbackVideo = HTMLVideoElement & {
  requestVideoFrameCallback?: (cb: () => void) => number;
  cancelVideoFrameCallback?: (handle: number) => void;
};

export function Player(props: PlayerProps) {
  const ref = useRef<FrameCallbackVideo | null>(null);
  const handlers = useRef(props);
  handlers.current = props;
  const [aspect, setAspect] = useState(16 / 9);
  // A new generation mounts a new <video> element.
  const [generation, setGeneration] = useState(0);

  // Frame reporting: requestVideoFrameCallback where the engine has it (one call
  // per presented frame, also after seeks); otherwise an animation-frame loop
  // while playing plus a report after each seek.
  useEffect(() => {
    const video = ref.current;
    if (!video) return;
    let handle = 0;
    let stopped = false;
    const report = () => handlers.current.onFrame?.(video.currentTime);
    const hasFrameCallback = typeof video.requestVideoFrameCallback === 'function' && !!handlers.current.onFrame;
    const onFrameCallback = () => {
      if (stopped) return;
      report();
      handle = video.requestVideoFrameCallback!(onFrameCallback);
    };
    let rafLoop = 0;
    const animationLoop = () => {
      report();
      rafLoop = video.paused ? 0 : requestAnimationFrame(animationLoop);
    };
    const onLoadedData = () => {
      if (!handlers.current.onFrame) return;
      report();
      if (hasFrameCallback) {
        if (handle) video.cancelVideoFrameCallback?.(handle);
        handle = video.requestVideoFrameCallback!(onFrameCallback);
      }
    };
    const onPlay = () => {
      handlers.current.onPausedChange?.(false);
      if (handlers.current.onFrame && !hasFrameCallback && !rafLoop) rafLoop = requestAnimationFrame(animationLoop);
    };
    const onPause = () => handlers.current.onPausedChange?.(true);
    const onSeeked = () => {
      if (!hasFrameCallback) report();
    };
    const onMeta = () => {
      if (video.videoWidth > 0 && video.videoHeight > 0) setAspect(video.videoWidth / video.videoHeight);
      handlers.current.onMetadata?.({
        duration: video.duration,
        videoWidth: video.videoWidth,
        videoHeight: video.videoHeight,
      });
    };
    video.addEventListener('loadeddata', onLoadedData);
    video.addEventListener('loadedmetadata', onMeta);
    video.addEventListener('play', onPlay);
    video.addEventListener('pause', onPause);
    video.addEventListener('seeked', onSeeked);
    handlers.current.videoRef(video, () => setGeneration((g) => g + 1));
    return () => {
      stopped = true;
      if (handle) video.cancelVideoFrameCallback?.(handle);
      if (rafLoop) cancelAnimationFrame(rafLoop);
      video.removeEventListener('loadeddata', onLoadedData);
      video.removeEventListener('loadedmetadata', onMeta);
      video.removeEventListener('play', onPlay);
      video.removeEventListener('pause', onPause);
      video.removeEventListener('seeked', onSeeked);
      handlers.current.videoRef(null);
    };
  }, [generation]);

  // An emptied source must really unload the old video (an element that never
  // had one is left alone: a load() would mark it as about to play).
  useEffect(() => {
    const video = ref.current;
    if (video && props.src === null && video.getAttribute('src') !== null) {
      video.removeAttribute('src');
      video.load();
    }
  }, [props.src]);

  return (
    <div
      className={'player' + (props.hidden ? ' player-hidden' : '')}
      style={{ '--aspect': aspect } as React.CSSProperties}
    >
      <video
        key={generation}
        ref={ref}
        src={props.src ?? undefined}
        crossOrigin="anonymous"
        muted
        controls
        playsInline
        // Not "auto": WebKit would copy the whole recording to a temporary file.
        preload="metadata"
      />
      {props.children}
    </div>
  );
}
