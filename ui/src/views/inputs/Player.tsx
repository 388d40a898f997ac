// The video player: muted, standard controls, full width, never starts by
// itself; the live preview's overlays are drawn over it as children. The
// inputs store takes the element over (`videoRef`): it sets the source and
// follows metadata, frames and playback itself.
import type React from 'react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import './player.css';

export interface PlayerProps {
  /** Hidden until a video has loaded since start-up. */
  hidden: boolean;
  /** Receives the element when mounted and null when unmounted; `renew`
   *  replaces the element with a fresh one (passed here in turn). */
  videoRef: (video: HTMLVideoElement | null, renew?: () => void) => void;
  children?: ReactNode;
}

export function Player(props: PlayerProps) {
  const ref = useRef<HTMLVideoElement | null>(null);
  const handlers = useRef(props);
  handlers.current = props;
  const [aspect, setAspect] = useState(16 / 9);
  // A new generation mounts a new <video> element.
  const [generation, setGeneration] = useState(0);

  useEffect(() => {
    const video = ref.current;
    if (!video) return;
    const onMeta = () => {
      if (video.videoWidth > 0 && video.videoHeight > 0) setAspect(video.videoWidth / video.videoHeight);
    };
    video.addEventListener('loadedmetadata', onMeta);
    handlers.current.videoRef(video, () => setGeneration((g) => g + 1));
    return () => {
      video.removeEventListener('loadedmetadata', onMeta);
      handlers.current.videoRef(null);
    };
  }, [generation]);

  return (
    <div
      className={'player' + (props.hidden ? ' player-hidden' : '')}
      style={{ '--aspect': aspect } as React.CSSProperties}
    >
      <video
        key={generation}
        ref={ref}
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
