// Serves frontend/ on an ephemeral port of the loopback interface and logs every request path.
const http = require("node:http");
const fs = require("node:fs");
const path = require("node:path");
const crypto = require("node:crypto");

const root = path.resolve(__dirname, "../../frontend");
const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml", ".gif": "image/gif", ".png": "image/png", ".json": "application/json" };

// Reply texts handed to a page once, by address (see `stashReply`); not logged as requests.
const REPLY_PREFIX = "/__murlex-reply/";

function startServer() {
  const requests = [];
  const replies = new Map();
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, "http://localhost");
    if (url.pathname.startsWith(REPLY_PREFIX)) {
      const key = url.pathname.slice(REPLY_PREFIX.length);
      const text = replies.get(key);
      replies.delete(key);
      if (text === undefined) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { "content-type": "application/json; charset=utf-8", "cache-control": "no-store" });
      response.end(text);
      return;
    }
    requests.push(url.pathname);
    const file = path.resolve(root, "." + decodeURIComponent(url.pathname === "/" ? "/index.html" : url.pathname));
    if (!file.startsWith(root + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, body) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      // Scripts, styles and images are kept by the browser between the pages a suite opens (they
      // do not change during a run), so it compiles the page's scripts once, not once a page; the
      // pages themselves are fetched anew.
      const type = path.extname(file);
      response.writeHead(200, { "content-type": TYPES[type] || "application/octet-stream",
        "cache-control": type === ".html" ? "no-store" : "max-age=3600" });
      response.end(body);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      resolve({
        origin: `http://127.0.0.1:${port}`,
        requests,
        // Keeps `text` for one read by a page of this origin and answers its path.
        stashReply(text) {
          const key = crypto.randomUUID();
          replies.set(key, text);
          return REPLY_PREFIX + key;
        },
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

module.exports = { startServer };
