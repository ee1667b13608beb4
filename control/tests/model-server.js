'use strict';
// A local file server for the download tests: serves byte ranges like a release host and can
// misbehave on demand (drop the connection once after some bytes, stall, answer a web page,
// ignore ranges, send bytes slowly, with a hook per chunk for a fake clock). Records every request's path and Range header.
const http = require('node:http');

function startModelServer(files = {}) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    requests.push({ path: url.pathname, range: req.headers.range || null, ifRange: req.headers['if-range'] || null });
    const file = files[url.pathname];
    if (!file) { res.writeHead(404, { 'Content-Type': 'text/plain' }); res.end('not found'); return; }
    file.hits = (file.hits || 0) + 1;
    if (file.redirect) { res.writeHead(302, { Location: file.redirect }); res.end(); return; }
    if (file.status) { res.writeHead(file.status, { 'Content-Type': 'text/plain' }); res.end('no'); return; }
    if (file.html) {
      res.writeHead(200, { 'Content-Type': file.htmlType || 'text/html; charset=utf-8' });
      res.end('<!DOCTYPE html><html><body>Sign in to continue</body></html>');
      return;
    }
    const body = file.body;
    let start = 0;
    const match = /^bytes=(\d+)-$/.exec(req.headers.range || '');
    const headers = { 'Content-Type': 'application/octet-stream', ETag: file.etag || '"v1"', 'Accept-Ranges': 'bytes' };
    if (match && !file.noRange) {
      start = Number(match[1]);
      if (start >= body.length) { res.writeHead(416, { 'Content-Range': `bytes */${body.length}` }); res.end(); return; }
      res.writeHead(206, { ...headers, 'Content-Length': body.length - start, 'Content-Range': `bytes ${start}-${body.length - 1}/${body.length}` });
    } else {
      res.writeHead(200, { ...headers, 'Content-Length': file.announce ?? body.length });
    }
    if (file.stall) { res.flushHeaders(); return; } // headers, then silence
    const rest = body.subarray(start);
    if (file.dropAfter !== undefined && !file.dropped) {
      // Once: send some bytes, then cut the connection.
      file.dropped = true;
      res.write(rest.subarray(0, file.dropAfter), () => setTimeout(() => req.socket.destroy(), 20));
      return;
    }
    if (file.chunkDelayMs) {
      let at = 0;
      const step = file.chunkSize || 4096;
      const tick = () => {
        if (res.destroyed) return;
        if (at >= rest.length) { res.end(); return; }
        if (file.onChunk) file.onChunk();
        res.write(rest.subarray(at, at + step));
        at += step;
        setTimeout(tick, file.chunkDelayMs);
      };
      tick();
      return;
    }
    res.end(rest);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        url: `http://127.0.0.1:${port}`,
        requests,
        files,
        close: () => new Promise((done) => { server.closeAllConnections(); server.close(() => done()); }),
      });
    });
  });
}

module.exports = { startModelServer };
