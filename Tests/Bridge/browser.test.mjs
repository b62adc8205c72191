// Runs the bridge's bootstrap script where it lives: in headless Chromium, on pages served from three
// loopback origins (the web application's, the backend's and a foreign one). Every frame gets a
// stand-in of the native message handler that records what the page posts, as the browser clones
// it, with its frame's place and URL. The bootstrap script is injected into main frames only, once at
// the engine's earliest point (before the root element exists) and once when the root exists. What the
// pages posted is then replayed into the native bridge by the driver, and the scripts the native page
// events issue are run in the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import http from 'node:http';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = (path) => fileURLToPath(new URL(path, import.meta.url));
const bootstrap = readFileSync(here('../../Sources/QuorvaneApp/WebShell/BridgeBootstrap.js'), 'utf8');
const fixture = JSON.parse(readFileSync(here('Fixtures/page-calls.json'), 'utf8'));
const chromiumPath = '/usr/bin/chromium';
const driverPath = process.env.QUORVANE_BRIDGE_DRIVER;
const artifacts = process.env.QUORVANE_ARTIFACTS_DIR;

const eventNames = [
  'state', 'level', 'audio', 'audio-inputs', 'capture-microphone-only', 'set-microphone-only-paused',
  'stop-microphone-only', 'discard-microphone-only', 'capture-error', 'capture-upload-error',
  'microphone-permission', 'mac-settings', 'open-settings', 'toggle-sidebar',
].map((name) => `quorvane:${name}`);

// In every frame, at document start: the native handler's stand-in.
const handlerStandIn = `(() => {
  const posted = [];
  window.webkit = { messageHandlers: { quorvane: {
    posted,
    postMessage(body) {
      posted.push({ body: structuredClone(body), isMainFrame: window === window.top, url: location.href });
    },
  } } };
})();`;

// Main frames only, as the native window registers the script. 'earliest' runs it when the window
// object is made, before the parser has made the root element; 'root' waits for the root element.
const injections = {
  earliest: `if (window === window.top) {\n${bootstrap}\n}`,
  root: `if (window === window.top) {
  const inject = () => {\n${bootstrap}\n};
  if (document.documentElement) inject();
  else new MutationObserver((_, watch) => {
    if (!document.documentElement) return;
    watch.disconnect();
    inject();
  }).observe(document, { childList: true });
}`,
};

const origins = {};
const servers = [];

function mainPage() {
  const frames = ['app', 'backend', 'foreign'].map((o) => `<iframe src="${origins[o]}/frame"></iframe>`).join('');
  return `<!doctype html><html><head><meta charset="utf-8"><title>Quorvane bridge</title>
<script>
  window.__firstScript = {
    pageObject: typeof window.quorvane,
    attribute: document.documentElement.getAttribute('data-quorvane'),
    posted: window.webkit.messageHandlers.quorvane.posted.map((record) => record.body),
  };
</script>
<style>
  body { font: 14px sans-serif; margin: 24px; }
  html[data-quorvane="macos"] body { border-top: 36px solid #e5342a; }
  li { font-family: monospace; white-space: pre-wrap; margin: 2px 0; }
  iframe { width: 200px; height: 60px; }
</style></head>
<body><h1>Bridge page</h1><p id="probe"></p><ol id="events"></ol>${frames}
<script>
  document.getElementById('probe').textContent = 'before the first script: ' + JSON.stringify(window.__firstScript);
  window.__events = [];
  for (const name of ${JSON.stringify(eventNames)}) {
    window.addEventListener(name, (event) => {
      window.__events.push({ type: event.type, detail: event.detail });
      const item = document.createElement('li');
      item.textContent = event.type + ' ' + JSON.stringify(event.detail);
      document.getElementById('events').append(item);
    });
  }
</script></body></html>`;
}

// A frame of any origin that posts to the handler on its own, as any page could.
const framePage = `<!doctype html><html><body>frame
<script>window.webkit.messageHandlers.quorvane.postMessage({ kind: 'ready' });</script></body></html>`;
const popupPage = '<!doctype html><html><body>popup</body></html>';

async function serve(name) {
  const server = http.createServer((request, response) => {
    const pages = { '/main': mainPage, '/frame': () => framePage, '/popup': () => popupPage };
    const page = pages[new URL(request.url, 'http://x').pathname];
    response.writeHead(page ? 200 : 404, { 'content-type': 'text/html; charset=utf-8' });
    response.end(page ? page() : '');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  servers.push(server);
  origins[name] = `http://127.0.0.1:${server.address().port}`;
}

let browser;

before(async () => {
  assert.ok(existsSync(chromiumPath), `Chromium is missing at ${chromiumPath}: run scripts/bootstrap`);
  assert.ok(driverPath && existsSync(driverPath), 'QUORVANE_BRIDGE_DRIVER must name the built driver');
  for (const name of ['app', 'backend', 'foreign']) await serve(name);
  // Playwright itself adds --headless, --no-sandbox and a fresh --user-data-dir; the rest keeps
  // Chromium from reaching for the network, which is closed here.
  browser = await chromium.launch({
    executablePath: chromiumPath,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  for (const server of servers) server.close();
});

async function takePosts(frame) {
  return frame.evaluate(() => window.webkit.messageHandlers.quorvane.posted.splice(0));
}

// What the native bridge must make of each recorded message.
const accepted = (...requests) => ({ requests, log: [] });
const refused = { requests: [], log: ['[quorvane] bridge message refused from an untrusted frame'] };
const dropped = { requests: [], log: [] };

function replay(webURL, supabaseURL, messages, events = []) {
  const run = spawnSync(driverPath, {
    input: JSON.stringify({ webURL, supabaseURL, messages, events }),
    encoding: 'utf8',
    maxBuffer: 64 << 20,
  });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

// Loads a page of the given origin's main page in the context and checks what the injection gave it
// and its subframes. Returns the replay entries of everything its frames posted while loading.
async function loadMainPage(context, origin, mainFrameOutcome) {
  const page = await context.newPage();
  await page.goto(`${origin}/main`);
  const first = await page.evaluate(() => window.__firstScript);
  assert.deepEqual(first, { pageObject: 'object', attribute: 'macos', posted: [{ kind: 'ready' }] });

  const entries = [];
  const mainPosts = await takePosts(page.mainFrame());
  assert.deepEqual(mainPosts.map((p) => p.body), [{ kind: 'ready' }]);
  entries.push(...mainPosts.map((post) => ({ post, webView: 'main', expected: mainFrameOutcome })));
  const subframes = page.frames().filter((frame) => frame !== page.mainFrame());
  assert.equal(subframes.length, 3);
  for (const frame of subframes) {
    const seen = await frame.evaluate(() => [typeof window.quorvane, document.documentElement.getAttribute('data-quorvane')]);
    assert.deepEqual(seen, ['undefined', null], frame.url());
    const posts = await takePosts(frame);
    assert.equal(posts.length, 1);
    assert.equal(posts[0].isMainFrame, false);
    entries.push(...posts.map((post) => ({ post, webView: 'main', expected: refused })));
  }
  return { page, entries };
}

// Every page function posts exactly its fixture message; raw posts cover what the page object never
// sends. Returns their replay entries.
async function callPageFunctions(page) {
  const entries = [];
  for (const c of fixture) {
    await page.evaluate(([call, args]) => window.quorvane[call](...args), [c.call, c.args]);
    const posts = await takePosts(page.mainFrame());
    assert.deepEqual(posts.map((p) => p.body), [c.posted], c.name);
    entries.push({ post: posts[0], webView: 'main', expected: accepted(c.request) });
  }
  const raw = [
    ['ready', dropped], [['ready'], dropped], [null, dropped], [7, dropped], [{ kind: 3 }, dropped],
    [{ type: 'ready' }, dropped],
    [{ kind: 'Ready' }, { requests: [], log: ['[quorvane] ignoring unknown bridge message: Ready'] }],
  ];
  await page.evaluate((bodies) => {
    for (const body of bodies) window.webkit.messageHandlers.quorvane.postMessage(body);
  }, raw.map(([body]) => body));
  const posts = await takePosts(page.mainFrame());
  assert.equal(posts.length, raw.length);
  posts.forEach((post, i) => entries.push({ post, webView: 'main', expected: raw[i][1] }));
  return entries;
}

async function openPopup(context, page) {
  const [popup] = await Promise.all([
    context.waitForEvent('page'),
    page.evaluate((url) => { window.open(url, '_blank', 'width=400,height=300'); }, `${origins.app}/popup`),
  ]);
  await popup.waitForLoadState('load');
  // Chromium injects into the popup's initial empty document, whose window the first page of the
  // same origin keeps: "ready" comes from about:blank. The popup's own page then posts as well.
  const posts = await takePosts(popup.mainFrame());
  assert.deepEqual(posts.map((p) => [p.body, p.isMainFrame]), [[{ kind: 'ready' }, true]]);
  await popup.evaluate(() => window.quorvane.signOut());
  const own = await takePosts(popup.mainFrame());
  assert.deepEqual(own.map((p) => [p.body, p.isMainFrame, p.url]), [[{ kind: 'signOut' }, true, `${origins.app}/popup`]]);
  return [...posts, ...own].map((post) => ({ post, webView: 'popup', expected: refused }));
}

function checkReplay(entries, results) {
  assert.equal(results.length, entries.length);
  entries.forEach((entry, i) => {
    assert.deepEqual(results[i], entry.expected, `${entry.webView} ${entry.post.url} ${JSON.stringify(entry.post.body)}`);
  });
}

const hostile = 'q"uo\'te \\ back\nline </script><script>window.__executed=1</script> \u2028 ${window.__executed=2} `${x}` `);window.__executed=3;//';

// The page events: the native call, how it reaches the page, and the event the page must see.
const pageEvents = [
  { method: 'publish', args: [{ signedIn: true, recording: true, armed: true, uploadsPending: 2, uploadFailing: true }],
    inline: true, type: 'quorvane:state',
    detail: { shape: 'recording', glyph: 'filled', looksLikeCapture: true, recording: true, paused: false, armed: true,
      signedIn: true, uploadsPending: 2, badge: 'uploadFailing', alsoTrue: [] } },
  { method: 'publishLevel', args: [0.25], inline: true, type: 'quorvane:level', detail: { level: 0.25 } },
  { method: 'publishLevel', args: [0.00001], inline: true, type: 'quorvane:level', detail: { level: 0.00001 } },
  { method: 'publishAudioChunk', args: ['AAD/fw==', 16000], type: 'quorvane:audio', detail: { pcm: 'AAD/fw==', sampleRate: 16000 } },
  { method: 'publishAudioInputs',
    args: [[{ uid: 'BuiltIn', name: hostile, isDefault: true }, { uid: 'usb"2', name: 'USB', isDefault: false }], 'usb"2'],
    type: 'quorvane:audio-inputs',
    detail: { devices: [{ id: 'BuiltIn', label: hostile, isDefault: true }, { id: 'usb"2', label: 'USB', isDefault: false }],
      activeId: 'usb"2' } },
  { method: 'publishAudioInputs', args: [[], null], type: 'quorvane:audio-inputs', detail: { devices: [], activeId: null } },
  { method: 'publishMicrophoneOnlyCapture', args: [hostile, 'system-audio-denied'], type: 'quorvane:capture-microphone-only',
    detail: { meetingId: hostile, reason: 'system-audio-denied' } },
  { method: 'publishMicrophoneOnlyCapture', args: [null, null], type: 'quorvane:capture-microphone-only',
    detail: { meetingId: null, reason: null } },
  { method: 'publishMicrophoneOnlyPause', args: [true], type: 'quorvane:set-microphone-only-paused', detail: { paused: true } },
  { method: 'publishStopMicrophoneOnlyCapture', args: [], type: 'quorvane:stop-microphone-only', detail: null },
  { method: 'publishDiscardMicrophoneOnlyCapture', args: [], type: 'quorvane:discard-microphone-only', detail: null },
  { method: 'publishCaptureStartFailure', args: [hostile], type: 'quorvane:capture-error', detail: { message: hostile } },
  { method: 'publishCaptureUploadFailure', args: [hostile], type: 'quorvane:capture-upload-error', detail: { message: hostile } },
  { method: 'publishMicrophonePermission', args: ['notDetermined'], type: 'quorvane:microphone-permission',
    detail: { status: 'notDetermined' } },
  { method: 'publishMacSettings', args: [true, false, true, hostile], type: 'quorvane:mac-settings',
    detail: { local: { showNextMeetingInMenuBar: true, hudCollapsed: false, showRecentSharesInMenuBar: true },
      permissions: { notifications: hostile } } },
  { method: 'flushPendingWebSettings', args: [hostile], type: 'quorvane:open-settings', detail: { tab: hostile } },
  { method: 'publishToggleSidebar', args: [], inline: true, type: 'quorvane:toggle-sidebar', detail: null },
];

// Runs one issued script as the web view would: an inline script as a classic script of the page;
// a call as the body of an async function whose parameters are the named arguments.
async function runIssued(page, script) {
  if (script.kind === 'evaluate') {
    await page.evaluate((source) => { (0, eval)(source); }, script.source);
    return;
  }
  assert.equal(script.pageWorld, true);
  assert.equal(script.mainFrame, true);
  await page.evaluate(({ source, args }) => {
    const AsyncFunction = (async () => {}).constructor;
    const names = Object.keys(args);
    return new AsyncFunction(...names, source)(...names.map((name) => args[name]));
  }, { source: script.source, args: script.arguments });
}

async function checkPageEvents(page, issued) {
  assert.deepEqual(new Set(pageEvents.map((e) => e.type)), new Set(eventNames));
  assert.equal(issued.length, pageEvents.length);
  for (const [i, e] of pageEvents.entries()) {
    const { scripts } = issued[i];
    assert.equal(scripts.length, 1, e.method);
    assert.equal(scripts[0].kind, e.inline ? 'evaluate' : 'callAsync', e.method);
    await page.evaluate(() => { window.__events.length = 0; });
    await runIssued(page, scripts[0]);
    const seen = await page.evaluate(() => window.__events);
    assert.deepEqual(seen, [{ type: e.type, detail: e.detail }], e.method);
  }
  const after = await page.evaluate(() => ({
    executed: window.__executed,
    pendingTab: window.__quorvanePendingSettingsTab,
    state: window.quorvane.state,
  }));
  assert.deepEqual(after, { executed: undefined, pendingTab: hostile, state: pageEvents[0].detail });
}

for (const [mode, injection] of Object.entries(injections)) {
  test(`bridge in Chromium, injected ${mode === 'earliest' ? 'before the root element exists' : 'once the root element exists'}`, async () => {
    const context = await browser.newContext();
    await context.addInitScript(handlerStandIn);
    await context.addInitScript(injection);

    const { page, entries } = await loadMainPage(context, origins.app, accepted({ kind: 'ready' }));
    entries.push(...await callPageFunctions(page));
    entries.push(...await openPopup(context, page));
    entries.push(...(await loadMainPage(context, origins.backend, accepted({ kind: 'ready' }))).entries);
    entries.push(...(await loadMainPage(context, origins.foreign, refused)).entries);

    const messages = entries.map(({ post, webView }) => ({ webView, isMainFrame: post.isMainFrame, url: post.url, body: post.body }));
    const withEvents = mode === 'earliest';
    const result = replay(origins.app, origins.backend, messages,
      withEvents ? pageEvents.map(({ method, args }) => ({ method, args })) : []);
    checkReplay(entries, result.messages);
    if (withEvents) {
      await checkPageEvents(page, result.events);
      if (artifacts) {
        mkdirSync(artifacts, { recursive: true });
        await page.screenshot({ path: `${artifacts}/bridge-page.png`, fullPage: true });
      }
    }
    await context.close();
  });
}
