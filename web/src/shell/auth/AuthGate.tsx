import { useEffect, useRef, type ReactNode } from "react";
import { useLocation, useNavigate } from "react-router-dom";
import { useAuth } from "./AuthProvider";
import { LoginScreen } from "./LoginScreen";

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

  if (isLoading) {
    return (
      <div className="welcome-backdrop auth-loading" data-testid="auth-loading">
        <div className="ring-spinner" />
        <p>Loading...</p>
      </div>
    );
  }
  if (isAuthenticated) return <>{children}</>;
  return <LoginScreen />;
}
