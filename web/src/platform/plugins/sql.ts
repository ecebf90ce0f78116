import { invoke } from "../invoke";

export type SqlValue = string | number | boolean | null;

export interface QueryResult {
  rowsAffected: number;
  lastInsertId: number | null;
}

/** SQLite through the shell; statements use positional "?" parameters. */
export const sql = {
  load: (db: string) => invoke<string>("plugin:sql|load", { db }),
  select: <Row = Record<string, unknown>>(db: string, query: string, values: SqlValue[] = []) =>
    invoke<Row[]>("plugin:sql|select", { db, query, values }),
  execute: (db: string, query: string, values: SqlValue[] = []) =>
    invoke<QueryResult>("plugin:sql|execute", { db, query, values }),
  close: (db?: string) => invoke<boolean>("plugin:sql|close", db === undefined ? {} : { db }),
};
