import type { JSX } from "preact";

export type PlaybackIconKind = "previous" | "next" | "play" | "pause";

// Drawn white at the widths the controls row lays out: 28 px for the skips, 25 px for play/pause.
const shapes: Record<PlaybackIconKind, { width: number; height: number; body: JSX.Element }> = {
  previous: {
    width: 28,
    height: 18,
    body: <path d="M14 0 0 9l14 9zM28 0 14 9l14 9z" />,
  },
  next: {
    width: 28,
    height: 18,
    body: <path d="M0 0l14 9L0 18zM14 0l14 9-14 9z" />,
  },
  play: {
    width: 25,
    height: 28,
    body: <path d="M3 1.5v25a1.5 1.5 0 0 0 2.3 1.3l19-12.5a1.5 1.5 0 0 0 0-2.6L5.3.2A1.5 1.5 0 0 0 3 1.5z" />,
  },
  pause: {
    width: 25,
    height: 28,
    body: (
      <>
        <rect x="3" y="0" width="7" height="28" rx="1.5" />
        <rect x="15" y="0" width="7" height="28" rx="1.5" />
      </>
    ),
  },
};

export function PlaybackIcon({ kind }: { kind: PlaybackIconKind }) {
  const { width, height, body } = shapes[kind];
  return (
    <svg width={width} height={height} viewBox={`0 0 ${width} ${height}`} fill="#fff" aria-hidden="true" data-icon={kind}>
      {body}
    </svg>
  );
}
