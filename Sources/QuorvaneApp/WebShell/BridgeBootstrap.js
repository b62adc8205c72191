// Injected at document start into every main-frame document of the main window. It defines the page
// object window.quorvane, through which the web application posts its requests to the native client,
// and keeps the last "quorvane:state" detail. Native answers arrive as "quorvane:" window events.
(function () {
  if (window.quorvane) return;

  // Before the first paint, so the page's layout rules (its titlebar inset) apply from the start. An
  // engine may run this script before the parser has made the root element: then the attribute waits
  // for the root (the observer runs before the page's first script), and nothing below is held up.
  function markRoot() {
    var root = document.documentElement;
    if (root) root.setAttribute('data-quorvane', 'macos');
    return !!root;
  }
  if (!markRoot()) {
    var rootWatch = new MutationObserver(function () {
      if (markRoot()) rootWatch.disconnect();
    });
    rootWatch.observe(document, { childList: true });
  }

  function post(kind, extra) {
    var message = Object.assign({ kind: kind }, extra);
    window.webkit.messageHandlers.quorvane.postMessage(message);
  }

  function settingsPatch(patch) {
    var fields = {};
    if (patch === null || typeof patch !== 'object') return fields;
    ['showNextMeetingInMenuBar', 'hudCollapsed', 'showRecentSharesInMenuBar'].forEach(function (key) {
      if (typeof patch[key] === 'boolean') fields[key] = patch[key];
    });
    return fields;
  }

  window.quorvane = {
    platform: 'macos',
    bridgeVersion: 15,
    startCapture: function (meetingIdOrContext) {
      if (typeof meetingIdOrContext === 'string') {
        post('startCapture', { meetingId: meetingIdOrContext });
      } else if (meetingIdOrContext !== null && typeof meetingIdOrContext === 'object') {
        post('startCapture', meetingIdOrContext);
      } else {
        post('startCapture');
      }
    },
    stopCapture: function () { post('stopCapture'); },
    discardCapture: function () { post('discardCapture'); },
    setMicrophoneCapture: function (recording) { post('setMicrophoneCapture', { recording: !!recording }); },
    setCapturePaused: function (paused) { post('setCapturePaused', { paused: !!paused }); },
    setAudioStreaming: function (enabled) { post('setAudioStreaming', { enabled: !!enabled }); },
    setDragExclusions: function (rects) { post('setDragExclusions', { rects: rects }); },
    setArmed: function (armed) { post('setArmed', { armed: !!armed }); },
    requestMacSettings: function () { post('requestMacSettings'); },
    setMacSettings: function (patch) { post('setMacSettings', settingsPatch(patch)); },
    refreshMacPreferences: function () { post('refreshMacPreferences'); },
    openNotificationSettings: function () { post('openNotificationSettings'); },
    openSystemAudioSettings: function () { post('openSystemAudioSettings'); },
    requestMicrophoneAccess: function () { post('requestMicrophoneAccess'); },
    requestAudioInputs: function () { post('requestAudioInputs'); },
    openTodolistWindow: function (path) {
      post('openTodolistWindow', { path: typeof path === 'string' ? path : '/todolist' });
    },
    openSharesWindow: function (path) {
      post('openSharesWindow', { path: typeof path === 'string' ? path : '/shares' });
    },
    openSettings: function () { post('openSettings'); },
    settingsOpened: function () { post('settingsOpened'); },
    signOut: function () { post('signOut'); },
    state: null
  };

  window.addEventListener('quorvane:state', function (event) {
    window.quorvane.state = event.detail;
  });

  post('ready');
})();
