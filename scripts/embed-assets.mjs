#!/usr/bin/env node
// Builds the embedded asset table from the web build folder: every file Brotli-compressed into one
// blob (identical files share one stored copy), plus a C++ table of keys, offsets and sizes, and the
// SHA-256 policy hash of every script file. Usage: embed-assets.mjs <dist> <outdir>
import { readdirSync, readFileSync, statSync, writeFileSync, mkdirSync, existsSync } from 'node:fs';
import { join, relative, sep, resolve } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { createHash } from 'node:crypto';

const [dist, outdir] = process.argv.slice(2);
if (!dist || !outdir) {
  console.error('usage: embed-assets.mjs <dist> <outdir>');
  process.exit(2);
}
if (!existsSync(join(dist, 'index.html'))) {
  console.error(`[assets] ${dist}/index.html is missing: build the web interface first`);
  process.exit(1);
}
mkdirSync(outdir, { recursive: true });

function walk(dir) {
  const out = [];
  for (const name of readdirSync(dir).sort()) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) out.push(...walk(p));
    else out.push(p);
  }
  return out;
}

const files = walk(dist);
const blobs = [];
const byDigest = new Map();
let offset = 0;
const entries = [];
const scriptHashes = [];
for (const file of files) {
  const key = '/' + relative(dist, file).split(sep).join('/');
  const bytes = readFileSync(file);
  const digest = createHash('sha256').update(bytes).digest();
  const hex = digest.toString('hex');
  if (key.endsWith('.js')) scriptHashes.push(`'sha256-${digest.toString('base64')}'`);
  let stored = byDigest.get(hex);
  if (!stored) {
    const compressed = brotliCompressSync(bytes, {
      params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
    });
    stored = { offset, size: compressed.length };
    blobs.push(compressed);
    offset += compressed.length;
    byDigest.set(hex, stored);
  }
  entries.push({ key, offset: stored.offset, stored: stored.size, size: bytes.length });
}

const blobPath = resolve(join(outdir, 'assets.bin'));
writeFileSync(blobPath, Buffer.concat(blobs));
const cppString = (s) => JSON.stringify(s);
const cpp = `// Generated from the web build; do not edit.
#include "shell/assets/asset_table.hpp"

__asm__(".section .rodata\\n"
        ".global qv_assets_blob\\n"
        ".type qv_assets_blob, @object\\n"
        ".balign 16\\n"
        "qv_assets_blob:\\n"
        ".incbin \\"${blobPath.replace(/\\/g, '/').replace(/"/g, '')}\\"\\n"
        ".byte 0\\n"
        ".previous\\n");
extern "C" const unsigned char qv_assets_blob[];

namespace shell {

const std::vector<AssetEntry>& asset_entries() {
  static const std::vector<AssetEntry> entries = {
${entries.map((e) => `    {${cppString(e.key)}, qv_assets_blob + ${e.offset}, ${e.stored}, ${e.size}},`).join('\n')}
  };
  return entries;
}

const std::vector<std::string>& script_hashes() {
  static const std::vector<std::string> hashes = {
${scriptHashes.map((h) => `    ${cppString(h)},`).join('\n')}
  };
  return hashes;
}

}  // namespace shell
`;
const cppPath = join(outdir, 'asset_table.cpp');
if (!existsSync(cppPath) || readFileSync(cppPath, 'utf8') !== cpp) writeFileSync(cppPath, cpp);
console.log(`[assets] ${entries.length} files, ${offset} bytes stored`);
