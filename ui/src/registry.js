// The page registry. Each page's own file registers, by name, the functions that the shell and
// the host call on it (entry hooks, render functions, the donation list). Calling a name that no
// page registered is a fault, never a silent no-op: under the browser tests it throws, so the
// run fails; in the app it is logged once per name and the rest of the panel goes on.

const HOOKS = new Map(); // hook name -> { page, fn }
const reportedMissing = new Set();

// Registers `hooks` ({ name: function }) for the page `page`. A name registered twice is a
// programming error in the sources and fails at load.
function registerPage(page, hooks) {
  for (const [name, fn] of Object.entries(hooks)) {
    if (typeof fn !== 'function') throw new Error(`page "${page}" registers "${name}", which is not a function`);
    const known = HOOKS.get(name);
    if (known) throw new Error(`hook "${name}" is registered by both "${known.page}" and "${page}"`);
    HOOKS.set(name, { page, fn });
  }
}

// Text keys of a page's own table, added to the shared one; a key two files define is a fault.
function addTexts(texts) {
  for (const [key, pair] of Object.entries(texts)) {
    if (Object.prototype.hasOwnProperty.call(L, key)) throw new Error(`text key "${key}" is defined twice`);
    L[key] = pair;
  }
}

function callHook(name, ...args) {
  const hook = HOOKS.get(name);
  if (hook) return hook.fn(...args);
  const msg = `Sorabel: no page registered the hook "${name}"`;
  if (window.__srStrictHooks === true) throw new Error(msg);
  if (!reportedMissing.has(name)) {
    reportedMissing.add(name);
    console.error(msg);
  }
  return undefined;
}
