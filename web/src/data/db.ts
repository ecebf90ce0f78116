import { sql, type QueryResult, type SqlValue } from "../platform";

export type { QueryResult, SqlValue };

export const DB_PATH = "sqlite:quorvantis.db";

/** Handle of the shared database connection of the SQL plugin. */
export class SqlDatabase {
  constructor(readonly path: string) {}

  static async load(path: string): Promise<SqlDatabase> {
    return new SqlDatabase(await sql.load(path));
  }

  execute(query: string, values: SqlValue[] = []): Promise<QueryResult> {
    return sql.execute(this.path, query, values);
  }

  select<Row = Record<string, unknown>>(query: string, values: SqlValue[] = []): Promise<Row[]> {
    return sql.select<Row>(this.path, query, values);
  }
}

let slot: SqlDatabase | null = null;
let pending: Promise<SqlDatabase> | null = null;

/**
 * The shared connection. Concurrent first calls share one load; a failed load leaves the slot
 * empty so the next call tries again.
 */
export function getDb(): Promise<SqlDatabase> {
  if (slot) return Promise.resolve(slot);
  if (!pending) {
    pending = SqlDatabase.load(DB_PATH).then(
      (db) => {
        slot = db;
        pending = null;
        return db;
      },
      (err: unknown) => {
        pending = null;
        throw err;
      },
    );
  }
  return pending;
}

/** Forget the shared connection so a test can start from a fresh plugin. */
export function resetDbForTests(): void {
  slot = null;
  pending = null;
}

/** The soft-delete test: a row is live when `archived` is 0 or NULL. */
export function live(alias?: string): string {
  const column = alias ? `${alias}.archived` : "archived";
  return `(${column} = 0 OR ${column} IS NULL)`;
}

/** "?,?,?" for an IN list of n values. */
export function placeholders(n: number): string {
  return Array.from({ length: n }, () => "?").join(",");
}

/** Runs a query whose one row carries a COUNT aliased `count`; 0 when no row comes back. */
export async function selectCount(db: SqlDatabase, query: string, values: SqlValue[] = []): Promise<number> {
  const rows = await db.select<{ count: number | null }>(query, values);
  return Number(rows[0]?.count ?? 0);
}

/** First row of a query, or null. */
export async function selectFirst<Row>(db: SqlDatabase, query: string, values: SqlValue[] = []): Promise<Row | null> {
  const rows = await db.select<Row>(query, values);
  return rows.length > 0 ? rows[0] : null;
}

/** The id of the row an INSERT created, as a number (0 when the plugin reports none). */
export function insertedId(result: QueryResult): number {
  return Number(result.lastInsertId ?? 0);
}

/** Client time of a record returned by an insert (rows themselves keep CURRENT_TIMESTAMP). */
export function nowIso(): string {
  return new Date().toISOString();
}

/** A CURRENT_TIMESTAMP text ("YYYY-MM-DD HH:MM:SS", UTC) as milliseconds since the epoch. */
export function parseSqliteUtc(text: string): number {
  return Date.parse(`${text.replace(" ", "T")}Z`);
}

/** A moment in the column form of CURRENT_TIMESTAMP, so that text order is time order. */
export function toSqliteUtc(ms: number): string {
  return new Date(ms).toISOString().slice(0, 19).replace("T", " ");
}
