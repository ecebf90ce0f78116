// @vitest-environment node
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

/*
 * My Channels is a page folder of its own inside research/: it reaches the rest of the app only
 * through the shared floors, and the competitor side of Research only mounts its dashboard.
 */

const SRC = dirname(fileURLToPath(import.meta.url));
const HERE = resolve(SRC, "research/mychannels");
const SHARED = ["data", "shell", "platform", "assets"];

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(entry.name) ? [path] : [];
  });
}

/** Every relative module a file names (static, side-effect and dynamic imports), resolved under src/. */
function relativeImports(file: string): string[] {
  const text = readFileSync(file, "utf8");
  const found = text.matchAll(/(?:\bfrom\s*|\bimport\s*\(?\s*)["'](\.{1,2}\/[^"']+)["']/g);
  return [...found].map((m) => relative(SRC, resolve(dirname(file), m[1])).split(sep).join("/"));
}

const inside = (path: string, folder: string) => path === folder || path.startsWith(`${folder}/`);

describe("My Channels folder imports", () => {
  it("reaches only its own folder and the shared floors", () => {
    const strays = sourceFiles(HERE).flatMap((file) =>
      relativeImports(file)
        .filter((target) => !inside(target, "research/mychannels") && !SHARED.some((s) => inside(target, s)))
        .map((target) => `${relative(SRC, file)} -> ${target}`),
    );
    expect(strays).toEqual([]);
  });

  it("is mounted by the Research page and imported by no other page file", () => {
    const users = sourceFiles(SRC)
      .filter((file) => !inside(relative(SRC, file).split(sep).join("/"), "research/mychannels"))
      .flatMap((file) =>
        relativeImports(file)
          .filter((target) => inside(target, "research/mychannels"))
          .map((target) => `${relative(SRC, file).split(sep).join("/")} -> ${target}`),
      );
    expect(users).toEqual(["research/Research.tsx -> research/mychannels/MyChannelsDashboard"]);
  });
});
