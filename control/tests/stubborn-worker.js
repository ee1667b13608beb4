'use strict';
// A worker that takes no notice of its input ending or of a polite signal, as an engine deep in a
// long request does: it never answers, and only SIGKILL ends it.
for (const name of ['SIGTERM', 'SIGINT', 'SIGHUP']) process.on(name, () => {});
process.stdin.on('data', () => {});
process.stdin.on('end', () => {});
process.stdin.on('error', () => {});
setInterval(() => {}, 1 << 30);
