// The pages' content policies: what each page may load.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

// Adds one element per probe and collects the policy violations it causes.
async function probe(page, probes) {
  return page.evaluate(async (list) => {
    const results = {};
    for (const [name, html] of list) {
      const seen = [];
      const listener = (event) => seen.push(event.effectiveDirective);
      document.addEventListener("securitypolicyviolation", listener);
      const holder = document.createElement("div");
      holder.innerHTML = html;
      // innerHTML never runs scripts: re-create them as real script elements.
      for (const stale of holder.querySelectorAll("script")) {
        const script = document.createElement("script");
        if (stale.src) script.src = stale.src;
        else script.textContent = stale.textContent;
        stale.replaceWith(script);
      }
      document.body.append(holder);
      // Reports arrive as tasks: give a quiet probe longer before calling it clean.
      for (let waited = 0; waited < 1200 && (waited < 300 || seen.length === 0); waited += 100) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      document.removeEventListener("securitypolicyviolation", listener);
      holder.remove();
      results[name] = seen.sort().join(",");
    }
    results.inlineRan = window.__inlineRan === true;
    return results;
  }, probes);
}

// Meeting audio comes from the host's loopback server on a port of its own ("file.url").
const assetAudio = '<audio src="http://127.0.0.1:1/token/meeting.wav"></audio>';

test("main page: no inline or foreign scripts, frames or plugins; data: and note images, host audio allowed", async () => {
  const page = await browser.open({ bridge: false });
  const foreign = browser.server.origin.replace("127.0.0.1", "localhost");
  const results = await probe(page, [
    ["inline", "<script>window.__inlineRan = true</script>"],
    ["foreign", `<script src="${foreign}/app-utils.js"></script>`],
    ["frame", '<iframe src="/index.html"></iframe>'],
    ["plugin", '<object data="/assets/murlex-mark.svg" type="application/x-shockwave-flash"></object>'],
    ["dataImage", '<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=">'],
    ["noteImage", '<img src="murlex-note://localhost/m-1/a.png">'],
    ["foreignImage", `<img src="${foreign}/assets/murlex-mark.svg">`],
    ["assetAudio", assetAudio],
    ["foreignAudio", `<audio src="${foreign}/meeting.wav"></audio>`],
  ]);
  assert.deepEqual(results, {
    inline: "script-src-elem", foreign: "script-src-elem", frame: "frame-src", plugin: "object-src",
    dataImage: "", noteImage: "", foreignImage: "img-src", assetAudio: "", foreignAudio: "media-src", inlineRan: false,
  });
  await page.close();
});

test("overlay pages: the capsule shows note images only, the prompt only its own images; neither plays host audio", async () => {
  const images = [
    ["dataImage", '<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=">'],
    ["noteImage", '<img src="murlex-note://localhost/m-1/a.png">'],
    ["ownImage", '<img src="/assets/murlex-mark.svg">'],
    ["assetAudio", assetAudio],
  ];
  const capsule = await browser.open({ label: "recording-capsule", page: "/recording-capsule.html" });
  assert.deepEqual(await probe(capsule, images), { dataImage: "img-src", noteImage: "", ownImage: "", assetAudio: "media-src", inlineRan: false });
  await capsule.close();
  const prompt = await browser.open({ label: "meeting-prompt", page: "/meeting-prompt.html" });
  assert.deepEqual(await probe(prompt, images), { dataImage: "img-src", noteImage: "img-src", ownImage: "", assetAudio: "media-src", inlineRan: false });
  await prompt.close();
});
