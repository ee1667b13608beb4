// Test page script: runs named actions that the test sends as "test.run" events and reports each
// outcome on a channel the window may use. Loaded from the page's own origin, so it runs under the
// real page policy.
'use strict';
(function () {
  const path = location.pathname;
  const label = path.includes('floating-caption') ? 'floating-caption'
    : path.includes('recording-capsule') ? 'recording-capsule'
      : path.includes('meeting-prompt') ? 'meeting-prompt' : 'main';
  const REPORT = {
    main: 'test.report',
    'floating-caption': 'floating-caption.move',
    'recording-capsule': 'desktop.state',
    'meeting-prompt': 'desktop.meeting-prompt',
  }[label];
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    violations.push({ directive: e.violatedDirective, blocked: e.blockedURI });
  });

  function serialise(e) {
    if (e instanceof Error) return { isError: true, message: e.message };
    return e === undefined ? { undefined: true } : e;
  }
  function report(id, body) {
    return window.__MURLEX_SHELL__.invoke('desktop_invoke', { channel: REPORT, payload: { testReport: id, label, ...body } });
  }
  function method(pathText) {
    let owner = window.murlex, fn = window.murlex;
    for (const part of pathText.split('.')) { owner = fn; fn = fn && fn[part]; }
    return fn.bind(owner);
  }
  async function settle(id, promise) {
    try { await report(id, { ok: true, value: await promise }); } catch (e) { await report(id, { ok: false, error: serialise(e) }); }
  }
  const actions = {
    call: (p) => settle(p.id, Promise.resolve().then(() => ('payload' in p ? method(p.path)(p.payload) : method(p.path)()))),
    invoke: (p) => settle(p.id, window.__MURLEX_SHELL__.invoke('desktop_invoke', { channel: p.channel, payload: p.payload })),
    command: (p) => settle(p.id, window.__MURLEX_SHELL__.invoke(p.command, p.args)),
    state: (p) => report(p.id, { href: location.href, platform: window.murlex && window.murlex.platform,
      violations, inlineRan: Boolean(window.__inlineRan), bridge: typeof window.murlex }),
    navigate: (p) => { location.href = p.url; },
    open: (p) => report(p.id, { opened: Boolean(window.open(p.url)) }),
    // A text field at a fixed place, for the right-click test.
    field: (p) => {
      const input = document.getElementById('test-field') || document.body.appendChild(document.createElement('input'));
      input.id = 'test-field';
      input.style.cssText = 'position:fixed;left:40px;top:300px;width:300px;height:40px';
      input.value = 'some text';
      report(p.id, { ok: true });
    },
    click: (p) => { const a = document.createElement('a'); a.href = p.url; document.body.appendChild(a); a.click(); },
    bench: async (p) => {
      const call = () => window.murlex.meeting.get({ meetingId: 'bench', n: 1 });
      const one = [];
      const s0 = performance.now();
      for (let i = 0; i < p.count; i++) { const t = performance.now(); await call(); one.push(performance.now() - t); }
      const oneTotal = performance.now() - s0;
      const t0 = performance.now();
      const many = await Promise.all(Array.from({ length: p.parallel }, async () => { const t = performance.now(); await call(); return performance.now() - t; }));
      await report(p.id, { one, oneTotal, many, manyTotal: performance.now() - t0 });
    },
  };
  if (window.murlex) {
    window.murlex.on('test.run', (p) => actions[p.action](p));
    window.murlex.on('test.ping', (payload) => report(null, { ping: payload }));
    window.murlex.on('native.drop', (payload) => report(null, { drop: payload }));
  }
})();
