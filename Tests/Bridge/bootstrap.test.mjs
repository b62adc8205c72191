// Runs the bridge's bootstrap script as a page would, in a fresh VM context per case, with the native
// message handler stubbed, and checks what every page call posts against the shared fixture (the C++
// tests feed the same posted messages into the native parser).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const here = (path) => fileURLToPath(new URL(path, import.meta.url));
const script = readFileSync(here('../../Sources/QuorvaneApp/WebShell/BridgeBootstrap.js'), 'utf8');
const fixture = JSON.parse(readFileSync(here('Fixtures/page-calls.json'), 'utf8'));

// withRoot false plays an engine that injects before the parser has made the root element; the
// page's appendRoot then plays the parser adding it, with the mutation observers it notifies.
function makePage({ withRoot = true } = {}) {
  const posted = [];
  const listeners = {};
  const attributes = {};
  const observers = new Set();
  const window = {
    webkit: { messageHandlers: { quorvane: { postMessage: (m) => posted.push(JSON.parse(JSON.stringify(m))) } } },
    addEventListener: (name, fn) => { (listeners[name] ??= []).push(fn); },
    dispatchEvent: (event) => { for (const fn of listeners[event.type] ?? []) fn(event); return true; },
  };
  class CustomEvent {
    constructor(type, init) { this.type = type; this.detail = init?.detail ?? null; }
  }
  const root = { setAttribute: (k, v) => { attributes[k] = v; } };
  const document = { documentElement: withRoot ? root : null };
  class MutationObserver {
    constructor(callback) { this.callback = callback; }
    observe(target) { assert.equal(target, document); observers.add(this); }
    disconnect() { observers.delete(this); }
  }
  const appendRoot = () => {
    document.documentElement = root;
    for (const observer of [...observers]) observer.callback([], observer);
  };
  const context = vm.createContext({ window, document, CustomEvent, MutationObserver, Object, JSON });
  const run = () => vm.runInContext(script, context);
  run();
  return { window, posted, attributes, run, context, appendRoot, observers };
}

test('defines the page object once and announces itself', () => {
  const page = makePage();
  assert.deepEqual(page.posted, [{ kind: 'ready' }]);
  assert.equal(page.attributes['data-quorvane'], 'macos');
  const q = page.window.quorvane;
  assert.equal(q.platform, 'macos');
  assert.equal(q.bridgeVersion, 15);
  assert.equal(q.state, null);
  assert.deepEqual(Object.keys(q).filter((k) => typeof q[k] === 'function'), [
    'startCapture', 'stopCapture', 'discardCapture', 'setMicrophoneCapture', 'setCapturePaused',
    'setAudioStreaming', 'setDragExclusions', 'setArmed', 'requestMacSettings', 'setMacSettings',
    'refreshMacPreferences', 'openNotificationSettings', 'openSystemAudioSettings',
    'requestMicrophoneAccess', 'requestAudioInputs', 'openTodolistWindow', 'openSharesWindow',
    'openSettings', 'settingsOpened', 'signOut',
  ]);
  page.run();  // injected again into the same document: nothing happens
  assert.equal(page.window.quorvane, q);
  assert.equal(page.posted.length, 1);
});

test('injected before the root element exists, it still defines the page object and announces itself', () => {
  const page = makePage({ withRoot: false });
  assert.equal(page.window.quorvane.bridgeVersion, 15);
  assert.deepEqual(page.posted, [{ kind: 'ready' }]);
  assert.deepEqual(page.attributes, {});
  page.appendRoot();
  assert.equal(page.attributes['data-quorvane'], 'macos');
  assert.equal(page.observers.size, 0);  // it stops watching once the root is marked
});

test('keeps the last state event', () => {
  const page = makePage();
  const detail = { shape: 'recording', badge: null, alsoTrue: [] };
  vm.runInContext(`window.dispatchEvent(new CustomEvent('quorvane:state',{detail:${JSON.stringify(detail)}}))`,
    page.context);
  assert.deepEqual(JSON.parse(JSON.stringify(page.window.quorvane.state)), detail);
});

for (const c of fixture) {
  test(`page call: ${c.name}`, () => {
    const page = makePage();
    page.posted.length = 0;
    page.window.quorvane[c.call](...c.args);
    assert.deepEqual(page.posted, [c.posted]);
  });
}
