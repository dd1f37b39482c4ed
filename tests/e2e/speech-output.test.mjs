// Speech on its own audio output, through the real app under Xvfb: a PulseAudio server of the
// test's own with two null sinks (one described with quotes and non-ASCII letters), the real
// espeak-ng. The sound page lists both by description; with the second chosen, "Tes suara" is
// heard on its monitor and not on the other's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, chmodSync, existsSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, sleep, until } from './harness.mjs';
import { serviceWithAccount, noService as skip, signIn, screenCapture } from './service.mjs';

const DESCRIPTION = 'Suara "OBS" — Ünï';

// A PulseAudio server on a private socket, or null when none can start on this machine.
async function startPulse() {
  const dir = mkdtempSync(join(tmpdir(), 'sorabel-pulse-'));
  for (const d of ['home', 'run', 'xdg']) mkdirSync(join(dir, d));
  chmodSync(join(dir, 'xdg'), 0o700);
  const socket = join(dir, 'native');
  const env = {
    ...process.env,
    HOME: join(dir, 'home'),
    XDG_RUNTIME_DIR: join(dir, 'xdg'),
    PULSE_RUNTIME_PATH: join(dir, 'run'),
    PULSE_SERVER: 'unix:' + socket,
    LC_ALL: 'C',
  };
  const server = spawn('pulseaudio', [
    '-n', '--daemonize=no', '--exit-idle-time=-1', '--disallow-exit', '--use-pid-file=no',
    `--load=module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
    '--load=module-null-sink sink_name=sorabel_a',
    `--load=module-null-sink sink_name=sorabel_b sink_properties="device.description='${DESCRIPTION.replaceAll('"', '\\"')}'"`,
  ], { env, stdio: 'ignore' });
  const pactl = (...args) => {
    try {
      return execFileSync('pactl', args, { env, encoding: 'utf8', timeout: 5000 });
    } catch {
      return '';
    }
  };
  const stop = () => {
    server.kill('SIGKILL');
    rmSync(dir, { recursive: true, force: true });
  };
  const answered = await until(() => pactl('info').includes('Server Name'), 'the sound server', 10000).catch(() => false);
  if (!answered) {
    stop();
    return null;
  }
  pactl('set-default-sink', 'sorabel_a');
  // Records a sink's monitor as raw 16-bit mono, once the server has the recording stream;
  // stop() waits until the file holds all but the last half second since the start (a monitor
  // delivers silence too, so what has ended is in it however busy the machine is), ends the
  // recorder and returns sox's RMS amplitude.
  const streams = () => pactl('list', 'short', 'source-outputs').split('\n').filter(Boolean).length;
  const record = async (sink) => {
    const file = join(dir, sink + '.raw');
    const before = streams();
    const recorder = spawn('parecord', ['-d', sink + '.monitor', '--raw', '--format=s16le', '--rate=22050', '--channels=1', '--latency-msec=50', file], { env, stdio: 'ignore' });
    await until(() => streams() > before, `the recorder on ${sink}`);
    const start = Date.now();
    return async () => {
      const wanted = Math.max(0, Date.now() - start - 500) * 44.1;
      await until(() => existsSync(file) && statSync(file).size >= wanted, `the recording of ${sink}`);
      recorder.kill('SIGINT');
      await new Promise((r) => recorder.once('exit', r));
      // sox's "stat" effect reports on standard error.
      const { stderr } = spawnSync('sox', ['-t', 'raw', '-r', '22050', '-e', 'signed', '-b', '16', '-c', '1', file, '-n', 'stat'], { encoding: 'utf8' });
      return Number(/RMS\s+amplitude:\s+([0-9.]+)/.exec(stderr)?.[1] ?? NaN);
    };
  };
  return { env, socket, pactl, record, stop };
}

test('the sound page lists the outputs by description, and the test voice plays on the chosen one', { skip, timeout: 120000 }, async (t) => {
  const pulse = await startPulse();
  if (!pulse) {
    t.skip('no PulseAudio server could be started here');
    return;
  }
  const { service, account, overlay } = await serviceWithAccount();
  const app = await startApp({ env: { SORABEL_API: service.api, PULSE_SERVER: 'unix:' + pulse.socket } });
  try {
    await signIn(app, account.email);
    await app.execute(() => {
      state.settings.ttsMode = 'windows';
      save();
      document.querySelector('.nav-btn[data-p="suara"]').click();
    });
    await app.waitFor(() => document.querySelectorAll('#suOutput option').length === 3, { timeoutMs: 20000 });
    const options = await app.execute(() => [...document.querySelectorAll('#suOutput option')].map((o) => [o.value, o.textContent]));
    assert.deepEqual(options, [['', 'Output bawaan sistem'], ['sorabel_a', 'Null Output'], ['sorabel_b', DESCRIPTION]]);
    await app.execute(() => {
      const sel = document.querySelector('#suOutput');
      sel.value = 'sorabel_b';
      sel.dispatchEvent(new Event('change', { bubbles: true }));
      sel.scrollIntoView({ block: 'center' });
    });
    await sleep(800); // let the window repaint
    screenCapture('app-suara-output');

    const a = await pulse.record('sorabel_a');
    const b = await pulse.record('sorabel_b');
    await app.execute(() => document.querySelector('#tesSuara').click());
    await until(() => pulse.pactl('list', 'short', 'sink-inputs').trim() !== '', 'the test voice playing', 30000);
    await until(() => pulse.pactl('list', 'short', 'sink-inputs').trim() === '', 'the test voice ending', 60000);
    const [onA, onB] = [await a(), await b()];
    assert.ok(onB > 0.01, `the chosen output carries the speech (RMS ${onB})`);
    assert.ok(onA < 0.0005, `the other output stays silent (RMS ${onA})`);
  } finally {
    await app.quit();
    await overlay.close();
    await service.close();
    pulse.stop();
  }
});
