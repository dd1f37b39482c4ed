// A recording account service for the push tests, written with Node's `http`.
// Usage: node push_server.js STATUS   (a number, or "hang" to accept and never answer)
// Prints "PORT <n>" first, then one JSON line per request received:
// {"method","url","headers" (raw pairs),"body" (base64)}.
'use strict';
const http = require('http');

const status = process.argv[2] || '204';
const say = (line) => process.stdout.write(line + '\n');

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    say('REQUEST ' + JSON.stringify({
      method: req.method,
      url: req.url,
      headers: req.rawHeaders,
      body: Buffer.concat(chunks).toString('base64'),
      remotePort: req.socket.remotePort,
    }));
    if (status === 'hang') return;
    res.writeHead(Number(status), { 'Content-Type': 'text/plain' });
    res.end(Number(status) === 204 ? undefined : 'answer body');
  });
});
server.listen(0, '127.0.0.1', () => say(`PORT ${server.address().port}`));
