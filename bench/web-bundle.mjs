// Sizes of the interface's scripts as the vite build emits them: the initial bundle (the entry
// chunk and everything index.html preloads) and, per lazily loaded page module, the chunks its
// first visit adds. Raw, gzip and brotli bytes.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, gzipSync } from "node:zlib";

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../web");
const out = mkdtempSync(path.join(tmpdir(), "qv-bundle-"));
try {
  execFileSync("npx", ["vite", "build", "--logLevel", "warn", "--outDir", out, "--emptyOutDir", "--manifest"], { cwd: web, stdio: ["ignore", "ignore", "inherit"] });
  const manifest = JSON.parse(readFileSync(path.join(out, ".vite", "manifest.json"), "utf8"));

  const sizes = (file) => {
    const bytes = readFileSync(path.join(out, file));
    return { raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length, br: brotliCompressSync(bytes).length };
  };
  // A chunk and its static imports (what loading it pulls in).
  const closure = (key, seen = new Set()) => {
    if (seen.has(key)) return seen;
    seen.add(key);
    for (const dep of manifest[key].imports ?? []) closure(dep, seen);
    return seen;
  };
  const total = (keys, kind) => {
    const sum = { raw: 0, gzip: 0, br: 0 };
    for (const key of keys) {
      const files = kind === "css" ? manifest[key].css ?? [] : [manifest[key].file];
      for (const file of files) {
        const s = sizes(file);
        sum.raw += s.raw;
        sum.gzip += s.gzip;
        sum.br += s.br;
      }
    }
    return sum;
  };
  const kb = (n) => `${(n / 1024).toFixed(1)} KiB`;
  const line = (label, s) => console.log(`${label.padEnd(34)} ${kb(s.raw).padStart(11)} raw ${kb(s.gzip).padStart(10)} gzip ${kb(s.br).padStart(10)} br`);

  const entryKey = Object.keys(manifest).find((k) => manifest[k].isEntry);
  const initial = closure(entryKey);
  line("initial script bundle", total(initial, "js"));
  line("initial style sheets", total(initial, "css"));
  for (const key of Object.keys(manifest).filter((k) => manifest[k].isDynamicEntry).sort()) {
    const added = [...closure(key)].filter((k) => !initial.has(k));
    line(`lazy ${path.basename(key)}`, total(added, "js"));
    const shared = added.filter((k) => k !== key).map((k) => path.basename(manifest[k].file));
    if (shared.length) console.log(`  with ${shared.join(", ")}`);
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
