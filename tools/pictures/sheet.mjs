import { chromium } from 'playwright-core';
import fs from 'node:fs';
const dir = process.argv[2], out = process.argv[3], from = +process.argv[4] || 0, n = +process.argv[5] || 100;
const files = fs.readdirSync(dir).sort().slice(from, from + n);
const b = await chromium.launch({ executablePath: '/usr/bin/chromium' });
const p = await b.newPage({ viewport: { width: 1640, height: 200 } });
await p.setContent('<body style="margin:0;background:#888;display:grid;grid-template-columns:repeat(3,540px);gap:6px;font:12px sans-serif">' +
  files.map(f => `<div><img src="data:image/webp;base64,${fs.readFileSync(dir + '/' + f).toString('base64')}"><div>${f}</div></div>`).join('') + '</body>');
await p.screenshot({ path: out, fullPage: true });
await b.close();
