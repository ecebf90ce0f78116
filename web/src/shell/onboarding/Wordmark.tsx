const SIZES = { sm: "1rem", md: "1.5rem", lg: "2.25rem", xl: "3.5rem" } as const;

export function Wordmark({ size = "md" }: { size?: keyof typeof SIZES }) {
  return (
    <span className="wordmark" style={{ fontSize: SIZES[size] }}>
      <span className="wordmark__first">Quor</span>
      <span className="gradient-text">vantis</span>
    </span>
  );
}
