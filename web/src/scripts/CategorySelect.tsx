import type { CategorySummary } from "../data";

/** The "Category" list of the Rewrite and IdeationLab tabs: live categories by name, or none. */
export function CategorySelect({
  categories,
  value,
  onChange,
}: {
  categories: CategorySummary[];
  value: number | null;
  onChange: (id: number | null) => void;
}) {
  return (
    <label className="field">
      <span>Category</span>
      <select className="input" value={value ?? ""} onChange={(e) => onChange(e.target.value ? Number(e.target.value) : null)}>
        <option value="">Select a category...</option>
        {categories.map((c) => (
          <option key={c.id} value={c.id}>
            {c.name}
          </option>
        ))}
      </select>
    </label>
  );
}
