import type { ReactNode } from "react";

export function Card({ title, icon, children }: { title: string; icon?: ReactNode; children: ReactNode }) {
  return (
    <section className="settings-card">
      <h3 className="settings-card__title">
        {icon}
        {title}
      </h3>
      {children}
    </section>
  );
}
