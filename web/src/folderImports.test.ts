// @vitest-environment node
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

/*
 * The web tree's floors: platform (the native side) < data (SQL and command wrappers) < shell (the
 * application's frame and the widgets pages share) < the pages. A file imports its own floor and
 * the floors below it; a page folder never imports another page folder. My Channels is a page
 * folder of its own inside research/: the rest of Research only mounts its dashboard. app/ (the
 * root, the signed-in shell and the route table) is the top floor: it names the pages.
 */

const SRC = dirname(fileURLToPath(import.meta.url));
const FLOORS: Record<string, number> = { platform: 0, data: 1, shell: 2 };
const PAGE_FLOOR = 3;
/** The top floor: it puts the shell and the pages together. */
const APP = "app";
const APP_FLOOR = 4;
/** Page folders, a nested one before the folder holding it. */
const PAGES = ["research/mychannels", "research", "channel", "scripts", "voicelab", "vault", "home", "niches"];
/** Files every floor may use, importing nothing themselves. */
const ASSETS = "assets";
const MOUNTS = ["research/Research.tsx -> research/mychannels/MyChannelsDashboard"];

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(entry.name) ? [path] : [];
  });
}

const underSrc = (path: string) => relative(SRC, path).split(sep).join("/");

/** Every relative module a file names (static, side-effect and dynamic imports), resolved under src/. */
function relativeImports(file: string): string[] {
  const text = readFileSync(file, "utf8");
  const found = text.matchAll(/(?:\bfrom\s*|\bimport\s*\(?\s*)["'](\.{1,2}\/[^"']+)["']/g);
  return [...found].map((m) => underSrc(resolve(dirname(file), m[1])));
}

const inside = (path: string, folder: string) => path === folder || path.startsWith(`${folder}/`);
const pageOf = (path: string) => PAGES.find((page) => inside(path, page));

/** The folder a path belongs to for these rules (a page folder or a floor), and its floor. */
function placeOf(path: string): { folder: string; floor: number } | null {
  const page = pageOf(path);
  if (page) return { folder: page, floor: PAGE_FLOOR };
  const top = path.split("/")[0];
  if (top === APP) return { folder: APP, floor: APP_FLOOR };
  return top in FLOORS ? { folder: top, floor: FLOORS[top] } : null;
}

function strays(folder: string): string[] {
  return sourceFiles(join(SRC, folder))
    .map(underSrc)
    .filter((file) => placeOf(file)?.folder === folder)
    .flatMap((file) => {
      const own = placeOf(file)!;
      return relativeImports(join(SRC, file))
        .filter((target) => {
          if (inside(target, ASSETS)) return false;
          const to = placeOf(target);
          if (!to) return true;
          if (to.floor === PAGE_FLOOR) {
            return own.floor === PAGE_FLOOR && to.folder !== own.folder && !MOUNTS.includes(`${file} -> ${target}`);
          }
          return to.floor > own.floor;
        })
        .map((target) => `${file} -> ${target}`);
    });
}

describe("web folder imports", () => {
  it.each([...Object.keys(FLOORS), ...PAGES, APP])("%s imports only its own folder and the floors below it", (folder) => {
    expect(strays(folder)).toEqual([]);
  });

  it("places every folder of src/ as a floor, a page or the assets", () => {
    const folders = readdirSync(SRC, { withFileTypes: true })
      .filter((entry) => entry.isDirectory())
      .map((entry) => entry.name);
    expect(folders.filter((name) => name !== ASSETS && !placeOf(name))).toEqual([]);
  });

  it("My Channels is mounted by the Research page and imported by no other page file", () => {
    const users = sourceFiles(SRC)
      .map(underSrc)
      .filter((file) => !inside(file, "research/mychannels"))
      .flatMap((file) =>
        relativeImports(join(SRC, file))
          .filter((target) => inside(target, "research/mychannels"))
          .map((target) => `${file} -> ${target}`),
      );
    expect(users).toEqual(MOUNTS);
  });
});
