// The reference for bench/server: a small Fastify service answering me.php and app.php the way
// sorabel-server does, from the same SQLite file (read-only, beside the running service).
// Usage: node fastify_service.mjs DB_FILE WORKERS   (prints its base address, like the service)
import cluster from 'node:cluster';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const [dbFile, workersArg = '1'] = process.argv.slice(2);
const workers = Number(workersArg);

if (cluster.isPrimary && workers > 1) {
  // The primary accepts and hands connections to the workers in turn.
  cluster.setupPrimary({ args: [dbFile, '1'] });
  let port = 0;
  for (let i = 0; i < workers; i++) cluster.fork({ REF_PORT: String(port) });
  let ready = 0;
  cluster.on('message', (_, msg) => {
    if (msg.port && ++ready === workers) console.log(`http://127.0.0.1:${msg.port}`);
  });
} else {
  const Database = require('better-sqlite3');
  const sodium = require('libsodium-wrappers');
  const Fastify = require('fastify');
  await sodium.ready;
  const db = new Database(dbFile, { readonly: true, fileMustExist: true });
  const tokenOwner = db.prepare('SELECT user_id FROM tokens WHERE token_hash = ? AND expires_at > ?');
  const userById = db.prepare('SELECT id, name, email, overlay_key, settings FROM users WHERE id = ?');
  const app = Fastify({ logger: false });
  const headers = { 'cache-control': 'no-store', 'x-content-type-options': 'nosniff' };
  const publicUrl = process.env.REF_PUBLIC_URL ?? 'http://127.0.0.1';

  app.get('/api/me.php', (req, reply) => {
    const auth = req.headers.authorization ?? '';
    const token = auth.startsWith('Bearer ') ? auth.slice(7) : '';
    const hash = sodium.to_hex(sodium.crypto_generichash(32, token));
    const owner = token && tokenOwner.get(hash, Math.floor(Date.now() / 1000));
    const user = owner && userById.get(owner.user_id);
    reply.headers(headers);
    if (!user) return reply.code(401).send({ error: 'Sesi habis, silakan masuk lagi', ok: false });
    return reply.send({
      ok: true,
      settings: JSON.parse(user.settings),
      user: { email: user.email, id: user.id, name: user.name, overlayKey: user.overlay_key,
              overlayUrl: `${publicUrl}/o/${user.overlay_key}` },
    });
  });

  const newest = [2, 5, 0];
  const below = (v) => {
    const parts = String(v ?? '').split('.').map((p) => Number.parseInt(p, 10) || 0);
    for (let i = 0; i < 3; i++) if ((parts[i] ?? 0) !== newest[i]) return (parts[i] ?? 0) < newest[i];
    return false;
  };
  app.get('/api/app.php', (req, reply) => {
    reply.headers(headers);
    return reply.send({ blocked: false, kontak: [], kredit: '', linkDukung: '', linkSosial: '',
                        linkUnduh: '', ok: true, pesanBlokir: '', popup: { aktif: false },
                        update: below(req.query.v), versiTerbaru: '2.5.0', whatsapp: '' });
  });

  const address = await app.listen({ host: '127.0.0.1', port: Number(process.env.REF_PORT ?? 0) });
  const port = new URL(address).port;
  if (cluster.isWorker) process.send({ port });
  else console.log(`http://127.0.0.1:${port}`);
}
