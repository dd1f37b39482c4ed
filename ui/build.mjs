// Joins the control panel's sources into the one document the app embeds.
// Usage: node build.mjs OUT MARKUP STYLE CATCHER SCRIPT...
// The markup holds three marker lines: <!--@style-->, <!--@catcher--> and <!--@main-->.
// The main script is the scripts joined in the order given, inside one strict-mode block.
import { readFileSync, writeFileSync, mkdirSync, renameSync } from 'node:fs';
import { dirname, basename } from 'node:path';

function fail(msg) {
  process.stderr.write(`ui/build.mjs: ${msg}\n`);
  process.exit(1);
}

const [out, markupPath, stylePath, catcherPath, ...scripts] = process.argv.slice(2);
if (!out || !markupPath || !stylePath || !catcherPath || scripts.length === 0)
  fail('usage: node build.mjs OUT MARKUP STYLE CATCHER SCRIPT...');

function read(path) {
  try {
    return readFileSync(path, 'utf8');
  } catch (e) {
    fail(`cannot read ${path}: ${e.message}`);
  }
}

// A closing tag inside inlined text would end the block early and turn the rest into markup.
function guard(text, tag, path) {
  if (new RegExp(`</${tag}`, 'i').test(text)) fail(`${path} contains "</${tag}", which would end the inlined block`);
  return text;
}

const style = guard(read(stylePath), 'style', stylePath);
const catcher = guard(read(catcherPath), 'script', catcherPath);
const main = scripts
  .map((p) => `// ---- ${basename(p)} ----\n` + guard(read(p), 'script', p).trimEnd() + '\n')
  .join('\n');

let doc = read(markupPath);
const markers = {
  '<!--@style-->': `<style>\n${style.trimEnd()}\n</style>`,
  '<!--@catcher-->': `<script>\n${catcher.trimEnd()}\n</script>`,
  '<!--@main-->': `<script>\n'use strict';\n${main}</script>`,
};
for (const [marker, text] of Object.entries(markers)) {
  const parts = doc.split(marker);
  if (parts.length !== 2) fail(`${markupPath} must hold ${marker} exactly once (found ${parts.length - 1})`);
  // A function replacement keeps "$" sequences in the sources literal.
  doc = parts[0] + text + parts[1];
}

mkdirSync(dirname(out), { recursive: true });
const tmp = `${out}.tmp`;
writeFileSync(tmp, doc);
renameSync(tmp, out);
