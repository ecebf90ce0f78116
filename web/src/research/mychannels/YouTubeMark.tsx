export function YouTubeMark({ size = 32, className }: { size?: number; className?: string }) {
  return (
    <svg width={size} height={(size * 20) / 28} viewBox="0 0 28 20" className={className} aria-hidden="true">
      <rect width="28" height="20" rx="5" fill="#FF0000" />
      <path d="M11 5.5v9l8-4.5z" fill="#fff" />
    </svg>
  );
}
