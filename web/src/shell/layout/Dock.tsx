import { Archive, FileText, Home, Mic, Search, Settings, Zap, type LucideIcon } from "lucide-react";
import { useLocation, useNavigate } from "react-router-dom";
import { useDashboardView } from "./DashboardProvider";

interface DockItem {
  label: string;
  path: string;
  Icon: LucideIcon;
}

export const DOCK_ITEMS: DockItem[] = [
  { label: "Home", path: "/", Icon: Home },
  { label: "Research", path: "/research", Icon: Search },
  { label: "Scripts", path: "/scripts", Icon: FileText },
  { label: "VoiceLab", path: "/voicelab", Icon: Mic },
  { label: "Vault", path: "/vault", Icon: Archive },
  { label: "Niches", path: "/niches", Icon: Zap },
];

export const SETTINGS_ITEM: DockItem = { label: "Settings", path: "/settings", Icon: Settings };

export function isDockItemActive(itemPath: string, pathname: string): boolean {
  if (itemPath === "/") return pathname === "/";
  if (pathname === itemPath || pathname.startsWith(`${itemPath}/`)) return true;
  return itemPath === "/research" && pathname.startsWith("/channel/");
}

export function Dock() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const { setActiveView } = useDashboardView();

  const go = (path: string) => {
    // Home always opens the Home page's chat.
    if (path === "/") setActiveView("chat");
    navigate(path);
  };

  const renderItem = ({ label, path, Icon }: DockItem) => {
    const active = isDockItemActive(path, pathname);
    return (
      <button
        key={path}
        type="button"
        className={active ? "dock__item dock__item--active" : "dock__item"}
        aria-label={label}
        aria-current={active ? "page" : undefined}
        onClick={() => go(path)}
      >
        <Icon size={24} strokeWidth={1.75} />
        <span className="dock__tooltip">{label}</span>
      </button>
    );
  };

  return (
    <nav className="dock" aria-label="Main">
      <div className="dock__items">{DOCK_ITEMS.map(renderItem)}</div>
      <div className="dock__bottom">{renderItem(SETTINGS_ITEM)}</div>
    </nav>
  );
}
