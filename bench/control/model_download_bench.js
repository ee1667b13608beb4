'use strict';
// Download throughput of the model downloader against curl, both fetching the same file from a
// local server that runs in its own process (so the server does not share our event loop).
// Prints MB/s for each and the ratio; measures only, never fails on a time.
// MURLEX_BENCH_DOWNLOAD_MB sets the file size (default 512), MURLEX_BENCH_ROUNDS the rounds (3).
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const { spawn, spawnSync } = require('node:child_process');
const { fetchFile } = require('../../control/src/models/fetch');

const SIZE_MB = Number(process.env.MURLEX_BENCH_DOWNLOAD_MB) || 512;
const ROUNDS = Number(process.env.MURLEX_BENCH_ROUNDS) || 3;

const SERVER = `
const http = require('node:http');
const fs = require('node:fs');
const file = process.argv[1];
const size = fs.statSync(file).size;
http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': size });
  fs.createReadStream(file, { highWaterMark: 1 << 20 }).pipe(res);
}).listen(0, '127.0.0.1', function () { process.stdout.write(String(this.address().port) + '\\n'); });
`;

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'murlex-download-bench-'));
  const source = path.join(dir, 'model.bin');
  const chunk = crypto.randomBytes(1 << 20);
  const fd = fs.openSync(source, 'w');
  for (let i = 0; i < SIZE_MB; i += 1) fs.writeSync(fd, chunk);
  fs.closeSync(fd);
  const bytes = SIZE_MB * (1 << 20);
  const expected = crypto.createHash('sha256');
  for (let i = 0; i < SIZE_MB; i += 1) expected.update(chunk);
  const sha256 = expected.digest('hex');

  const server = spawn(process.execPath, ['-e', SERVER, source], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve) => server.stdout.once('data', (data) => resolve(Number(String(data).trim()))));
  const url = `http://127.0.0.1:${port}/model.bin`;
  const hasCurl = spawnSync('curl', ['--version'], { stdio: 'ignore' }).status === 0;
  const ours = [];
  const theirs = [];
  const theirsChecked = [];
  const hasSha = spawnSync('sha256sum', ['--version'], { stdio: 'ignore' }).status === 0;
  try {
    for (let round = 0; round < ROUNDS; round += 1) {
      const part = path.join(dir, `ours-${round}.part`);
      let started = process.hrtime.bigint();
      const result = await fetchFile({ url, partPath: part, name: 'model.bin', expected: { size: bytes, exact: true, sha256 } });
      ours.push(Number(process.hrtime.bigint() - started) / 1e9);
      if (result.bytes !== bytes) throw new Error('short download');
      fs.rmSync(part, { force: true });
      fs.rmSync(`${part}.json`, { force: true });
      if (hasCurl) {
        const out = path.join(dir, `curl-${round}.bin`);
        started = process.hrtime.bigint();
        const run = spawnSync('curl', ['-s', '-f', '-o', out, url]);
        theirs.push(Number(process.hrtime.bigint() - started) / 1e9);
        if (run.status !== 0) throw new Error(`curl failed: ${run.stderr}`);
        if (hasSha) {
          // The like-for-like figure: curl, then the checksum our downloader computes as it goes.
          spawnSync('sha256sum', [out], { stdio: 'ignore' });
          theirsChecked.push(Number(process.hrtime.bigint() - started) / 1e9);
        }
        fs.rmSync(out, { force: true });
      }
    }
  } finally {
    server.kill();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  const best = (list) => Math.min(...list);
  const rate = (seconds) => bytes / 1e6 / seconds;
  console.log(`model download, ${SIZE_MB} MiB from a local server, best of ${ROUNDS}:`);
  console.log(`  murlex downloader (writes and SHA-256 checks): ${rate(best(ours)).toFixed(0)} MB/s`);
  if (hasCurl) {
    console.log(`  curl (writes only):                             ${rate(best(theirs)).toFixed(0)} MB/s`);
    if (theirsChecked.length) console.log(`  curl then sha256sum:                            ${rate(best(theirsChecked)).toFixed(0)} MB/s`);
    console.log(`  ratio murlex/curl: ${(best(theirs) / best(ours)).toFixed(2)} (goal >= 0.9)`);
    if (theirsChecked.length) console.log(`  ratio murlex/(curl then sha256sum): ${(best(theirsChecked) / best(ours)).toFixed(2)}`);
  } else {
    console.log('  curl not installed: no comparison');
  }
}

main().catch((error) => { console.error(error); process.exitCode = 1; });
