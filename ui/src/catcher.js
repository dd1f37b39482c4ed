// Runs apart from the main script so that a main script that fails to load or throws early
// still leaves the streamer a clue on the splash instead of a silent, endless loading screen.
(function () {
  window.__srErr = [];
  function setMsg(text) {
    var el = document.getElementById('spMsg');
    if (el) el.textContent = text;
  }
  window.addEventListener('error', function (ev) {
    var msg = String((ev && ev.message) || ev);
    window.__srErr.push(msg);
    setMsg('Error: ' + msg);
  });
  window.addEventListener('unhandledrejection', function (ev) {
    var r = ev && ev.reason;
    window.__srErr.push(String(r && r.message ? r.message : r));
  });
  setTimeout(function () {
    if (window.__srBooted === true) return;
    setMsg(
      'Gagal memuat aplikasi. ' +
        (window.__srErr.length ? window.__srErr.join(' | ') : 'Klik kanan > Inspect > Console untuk detail.')
    );
  }, 16000);
})();
