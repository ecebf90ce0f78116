import { useEffect, useRef, type ReactNode } from "react";
import { useLocation, useNavigate } from "react-router-dom";
import { useAuth } from "./AuthProvider";
import { LoginScreen } from "./LoginScreen";

/** Shown while the stored session is checked (and, once signed in, until the shell's module is in). */
export function AuthLoading() {
  return (
    <div className="welcome-backdrop auth-loading" data-testid="auth-loading">
      <div className="ring-spinner" />
      <p>Loading...</p>
    </div>
  );
}

export function AuthGate({ children }: { children: ReactNode }) {
  const { isLoading, isAuthenticated } = useAuth();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const wasAuthenticated = useRef(false);

  // Every sign-in (a restored session included) lands on the Home page.
  useEffect(() => {
    if (isAuthenticated && !wasAuthenticated.current && pathname !== "/") {
      navigate("/", { replace: true });
    }
    wasAuthenticated.current = isAuthenticated;
  }, [isAuthenticated, pathname, navigate]);

  if (isLoading) return <AuthLoading />;
  if (isAuthenticated) return <>{children}</>;
  return <LoginScreen />;
}
