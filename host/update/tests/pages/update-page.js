// Update test page: passes every "update.download-progress" event it receives through the bridge
// back to the control service as a request on "test.report", so the test sees what a page sees.
'use strict';
if (window.murlex) {
  window.murlex.on('update.download-progress', (payload) => {
    window.__MURLEX_SHELL__.invoke('desktop_invoke', {
      channel: 'test.report', payload: { testReport: 'update-progress', progress: payload },
    });
  });
  window.__MURLEX_SHELL__.invoke('desktop_invoke', { channel: 'test.report', payload: { testReport: 'update-page-ready' } });
}
