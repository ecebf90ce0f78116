import logoUrl from "../assets/logo.svg";

/** The product logo; both screens that show it have a fixed dark background. */
export function Logo({ height = 48 }: { height?: number }) {
  return <img src={logoUrl} alt="Quorvantis" style={{ height }} draggable={false} />;
}
