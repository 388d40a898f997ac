// Small line icons drawn in the current text colour.
const base = { width: 16, height: 16, viewBox: '0 0 16 16', fill: 'none', stroke: 'currentColor', strokeWidth: 1.6, 'aria-hidden': true } as const;

export const LightningIcon = () => (
  <svg {...base} fill="currentColor" stroke="none">
    <path d="M9.5 1 3 9h4l-1 6 6.5-8.5h-4z" />
  </svg>
);

export const TimelineIcon = () => (
  <svg {...base}>
    <path d="M2 4h5M9 4h5M2 8h8M2 12h3M7 12h7" strokeLinecap="round" />
  </svg>
);

export const GraphIcon = () => (
  <svg {...base}>
    <path d="M2 13.5h12M2.5 11 6 7l3 2.5L13.5 4" strokeLinecap="round" strokeLinejoin="round" />
  </svg>
);

export const PencilIcon = () => (
  <svg {...base} width={13} height={13}>
    <path d="m10.5 2.5 3 3L6 13H3v-3z" strokeLinejoin="round" />
  </svg>
);

export const PlusIcon = () => (
  <svg {...base} strokeWidth={2.2}>
    <path d="M8 3v10M3 8h10" strokeLinecap="round" />
  </svg>
);
