// Joins the control panel's sources into the one document the app embeds.
// Usage: node build.mjs OUT MARKUP CATCHER PAGES_DIR --style CSS... --script JS...
//
// The markup holds three marker lines, <!--@style-->, <!--@catcher--> and <!--@main-->, and one
// line <!--@page KEY--> for each page, replaced by PAGES_DIR/KEY.html. The style sheets are
// joined in the order given; the scripts likewise, inside one strict-mode block.
import { readFileSync, writeFileSync, mkdirSync, renameSync, readdirSync } from 'node:fs';
import { dirname, basename, join } from 'node:path';

function fail(msg) {
  process.stderr.write(`ui/build.mjs: ${msg}\n`);
  process.exit(1);
}

function parseArgs(argv) {
  const [out, markupPath, catcherPath, pagesDir, ...rest] = argv;
  const lists = { '--style': [], '--script': [] };
  let current = null;
  for (const arg of rest) {
    if (arg in lists) current = lists[arg];
    else if (current) current.push(arg);
    else fail(`unexpected argument ${arg}`);
  }
  if (!out || !markupPath || !catcherPath || !pagesDir || !lists['--style'].length || !lists['--script'].length)
    fail('usage: node build.mjs OUT MARKUP CATCHER PAGES_DIR --style CSS... --script JS...');
  return { out, markupPath, catcherPath, pagesDir, styles: lists['--style'], scripts: lists['--script'] };
}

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

// All scripts share one scope, where a second top-level function of the same name silently
// replaces the first (a second const or let at least fails at load). So two sources that
// declare the same top-level function fail the build instead.
function checkFunctionNames(paths) {
  const seen = new Map();
  for (const p of paths) {
    for (const m of read(p).matchAll(/^(?:async\s+)?function\s*\*?\s*([A-Za-z_$][\w$]*)/gm)) {
      const known = seen.get(m[1]);
      if (known && known !== p) fail(`${p} and ${known} both declare the top-level function ${m[1]}()`);
      if (known === p) fail(`${p} declares the top-level function ${m[1]}() twice`);
      seen.set(m[1], p);
    }
  }
}

const joined = (paths, tag) =>
  paths.map((p) => `/* ---- ${basename(p)} ---- */\n` + guard(read(p), tag, p).trimEnd() + '\n').join('\n');

// Every page's markup file must be placed exactly once: a page file without its marker would
// silently never show, and a marker without its file would leave an empty hole.
function insertPages(doc, pagesDir, markupPath) {
  const files = readdirSync(pagesDir).filter((f) => f.endsWith('.html'));
  const placed = new Set();
  doc = doc.replace(/^[ \t]*<!--@page ([a-z0-9-]+)-->[ \t]*$/gm, (whole, key) => {
    if (placed.has(key)) fail(`${markupPath} places the page "${key}" twice`);
    placed.add(key);
    return read(join(pagesDir, key + '.html')).trimEnd();
  });
  for (const f of files) {
    const key = f.slice(0, -'.html'.length);
    if (!placed.has(key)) fail(`${markupPath} has no <!--@page ${key}--> line for ${join(pagesDir, f)}`);
  }
  return doc;
}

const { out, markupPath, catcherPath, pagesDir, styles, scripts } = parseArgs(process.argv.slice(2));
const style = joined(styles, 'style');
const catcher = guard(read(catcherPath), 'script', catcherPath);
checkFunctionNames(scripts);
const main = joined(scripts, 'script');

let doc = insertPages(read(markupPath), pagesDir, markupPath);
const markers = {
  '<!--@style-->': `<style>\n${style.trimEnd()}\n</style>`,
  '<!--@catcher-->': `<script>\n${catcher.trimEnd()}\n</script>`,
  '<!--@main-->': `<script>\n'use strict';\n${main}</script>`,
};
for (const [marker, text] of Object.entries(markers)) {
  const parts = doc.split(marker);
  if (parts.length !== 2) fail(`${markupPath} must hold ${marker} exactly once (found ${parts.length - 1})`);
  // Joined by hand rather than String.replace, so "$" sequences in the sources stay literal.
  doc = parts[0] + text + parts[1];
}

mkdirSync(dirname(out), { recursive: true });
const tmp = `${out}.tmp`;
writeFileSync(tmp, doc);
renameSync(tmp, out);
