'use strict';
// Live drafts decode each stretch of speech about once: the open segment is cut into pieces at its
// quiet moments, and the committed line is made of those pieces and what follows them. A fake
// recognizer that names each "word" of a synthetic clip (a tone burst of its own loudness) shows
// whether a cut ever split a word (it would then be named twice) and how much audio was decoded.
const test = require('node:test');
const assert = require('node:assert/strict');
const { TrackPipeline, joinText, quietestPoint } = require('../src/recording/pipeline');

const RATE = 16000;

// Words of 250 to 420 ms at loudness 400 * (k + 1), with gaps of 50 to 90 ms between them.
function speech(seconds) {
  const samples = new Int16Array(seconds * RATE);
  const words = [];
  let at = 0;
  for (let k = 0; at < samples.length; k += 1) {
    const length = Math.round((0.25 + 0.17 * ((k * 7) % 5) / 4) * RATE);
    const gap = Math.round((0.05 + 0.01 * ((k * 3) % 5)) * RATE);
    if (at + length > samples.length) break;
    for (let i = 0; i < length; i += 1) samples[at + i] = Math.round(Math.sin(i / 3) * 400 * (k + 1));
    words.push({ word: `w${k}`, from: at, to: at + length });
    at += length + gap;
  }
  return { pcm: Buffer.from(samples.buffer), words };
}

// Names every burst in the clip by its loudness, with times in the clip.
function fakeRecognizer() {
  const recognizer = {
    decoded: 0,
    async decode(pcm) {
      const samples = new Int16Array(pcm.buffer, pcm.byteOffset, pcm.length / 2);
      recognizer.decoded += samples.length;
      const words = [];
      let start = -1;
      let peak = 0;
      for (let i = 0; i <= samples.length; i += 1) {
        const loud = i < samples.length && Math.abs(samples[i]) > 0;
        if (loud && start < 0) { start = i; peak = 0; }
        if (loud) peak = Math.max(peak, Math.abs(samples[i]));
        // A burst ends after 20 silent samples (its own zero crossings are shorter).
        if (start >= 0 && (i === samples.length || samples.subarray(i, i + 20).every((v) => v === 0))) {
          if (i - start > 80) words.push({ text: `w${Math.round(peak / 400) - 1}`, start_ms: start / 16, end_ms: i / 16 });
          start = -1;
        }
      }
      return { text: words.map((w) => w.text).join(' '), words };
    },
  };
  return recognizer;
}

function pipelineWith(recognizer, segmentSeconds, pcm) {
  const finals = [];
  const drafts = [];
  const pipeline = new TrackPipeline({
    track: 'mic', program: '/nonexistent', env: {}, log: () => {}, vadPath: '', vadSettings: {},
    recognizer: { ...recognizer, maxSpeechSeconds: 20, decode: (clip) => recognizer.decode(clip) },
    handlers: { onFinal: (segment) => finals.push(segment), onDraft: (draft) => drafts.push(draft) },
    drafts: false, // the test calls draft() itself, once per second of audio
  });
  // A detector that reports speech from the start and hands over the whole clip when flushed.
  pipeline.vad = {
    request: async (type) => {
      if (type === 'vad.flush') return { segments: [{ start_ms: 0, end_ms: segmentSeconds * 1000, pcm: pcm.toString('base64') }], speech_detected: false };
      if (type === 'vad.feed') return { segments: [], speech_detected: true, current_segment_start: 0 };
      return {};
    },
    close: async () => {},
  };
  return { pipeline, finals, drafts };
}

test('a segment decoded in draft pieces commits the same words as decoding it whole, for about its own length', async () => {
  for (const seconds of [3, 12, 25]) {
    const { pcm, words } = speech(seconds);
    const recognizer = fakeRecognizer();
    const whole = (await fakeRecognizer().decode(pcm)).text;
    assert.equal(whole, words.map((w) => w.word).join(' '));
    const { pipeline, finals, drafts } = pipelineWith(recognizer, seconds, pcm);
    const chunk = RATE / 10 * 2;
    for (let at = 0; at < pcm.length; at += chunk) {
      pipeline.push(pcm.subarray(at, at + chunk));
      await pipeline.settle();
      if ((at / chunk + 1) % 10 === 0) await pipeline.draft();
    }
    await pipeline.finish();
    assert.equal(finals.length, 1, `${seconds} s`);
    assert.equal(finals[0].text, whole, `${seconds} s: no word split or lost between pieces`);
    assert.deepEqual(finals[0].word_timestamps.map((w) => w.text), words.map((w) => w.word));
    // Word times are times of the recording, whichever piece they were decoded in.
    for (const [i, word] of finals[0].word_timestamps.entries()) {
      assert.ok(Math.abs(word.start_ms - words[i].from / 16) < 2, `${seconds} s: ${word.text} starts at ${word.start_ms}`);
    }
    // Every draft shows the words heard so far, in order (the last one may still be cut off).
    assert.ok(drafts.length >= seconds - 1);
    for (const draft of drafts) {
      const shown = draft.text.split(' ');
      assert.deepEqual(shown.slice(0, -1), words.slice(0, shown.length - 1).map((w) => w.word), draft.text);
    }
    const ratio = recognizer.decoded / (pcm.length / 2);
    assert.ok(ratio <= 1.5, `${seconds} s of speech: ${ratio.toFixed(2)} times its audio decoded`);
  }
});

test('pieces that do not line up with the committed segment are not used: the segment is decoded whole', async () => {
  const { pcm } = speech(4);
  const recognizer = fakeRecognizer();
  const { pipeline, finals } = pipelineWith(recognizer, 4, pcm);
  pipeline.vad.request = async (type) => (type === 'vad.feed'
    ? { segments: [], speech_detected: true, current_segment_start: 0 }
    // The detector places the segment half a second later than where the speech began.
    : type === 'vad.flush' ? { segments: [{ start_ms: 500, end_ms: 4000, pcm: pcm.subarray(16000).toString('base64') }] } : {});
  for (let at = 0; at < pcm.length; at += 6400) {
    pipeline.push(pcm.subarray(at, at + 6400));
    await pipeline.settle();
    if (at % 32000 === 25600) await pipeline.draft();
  }
  await pipeline.finish();
  assert.equal(finals[0].text, (await fakeRecognizer().decode(pcm.subarray(16000))).text);
});

test('joining pieces: a blank between words, none around Chinese or Japanese or before punctuation', () => {
  const cases = [
    ['', 'hello', 'hello'],
    ['hello', '', 'hello'],
    ['hello', 'world', 'hello world'],
    ['我们', '开会', '我们开会'],
    ['budget', '预算', 'budget预算'],
    ['会議', 'です', '会議です'],
    ['well', ', yes', 'well, yes'],
    ['he said', '"no"', 'he said "no"'],
    ['𠀀', '字', '𠀀字'],
    ['안녕', '하세요', '안녕 하세요'],
  ];
  for (const [a, b, expected] of cases) assert.equal(joinText(a, b), expected, `${a} + ${b}`);
});

test('the cut lies at the quietest 20 ms of the window', () => {
  const samples = new Int16Array(16000).fill(3000);
  samples.fill(0, 9000, 9400);   // a gap of 25 ms
  samples.fill(100, 4000, 4400); // quieter than speech, not silent
  const pcm = Buffer.from(samples.buffer);
  // The silent frame 9,040 to 9,360; of the equally quiet frames 4,000 and 4,080 the later one.
  assert.equal(quietestPoint(pcm, 0, 0, 16000), 9200);
  assert.equal(quietestPoint(pcm, 0, 0, 8000), 4240);
  // Offsets are timeline samples: the same audio starting at sample 1,000,000.
  assert.equal(quietestPoint(pcm, 1000000, 1000000, 1016000), 1009200);
  assert.equal(quietestPoint(pcm, 0, 15990, 16000), -1);
});

test("at a segment's end: a piece that runs on into the pause stands, one past a cut at the longest clip does not", async () => {
  const { pcm: spoken, words } = speech(6);
  // [label, audio fed, the segments the detector hands over when flushed, the longest clip (s)]
  const cases = [
    ['ended by a pause', Buffer.concat([spoken.subarray(0, 3 * RATE * 2), Buffer.alloc(RATE * 2)]), [[0, 3]], 20],
    ['cut at the longest clip', spoken, [[0, 3], [3, 6]], 3],
  ];
  for (const [label, audio, segments, longest] of cases) {
    const recognizer = fakeRecognizer();
    const { pipeline, finals } = pipelineWith(recognizer, 0, audio);
    pipeline.vadSettings = { max_speech_duration: longest };
    pipeline.vad.request = async (type) => (type === 'vad.flush'
      ? { segments: segments.map(([from, to]) => ({ start_ms: from * 1000, end_ms: to * 1000, pcm: audio.subarray(from * RATE * 2, to * RATE * 2).toString('base64') })) }
      : type === 'vad.feed' ? { segments: [], speech_detected: true, current_segment_start: 0 } : {});
    for (let at = 0, i = 1; at < audio.length; at += 3200, i += 1) {
      pipeline.push(audio.subarray(at, at + 3200));
      await pipeline.settle();
      if (i % 10 === 0) await pipeline.draft();
    }
    await pipeline.finish();
    const expected = [];
    for (const [from, to] of segments) expected.push((await fakeRecognizer().decode(audio.subarray(from * RATE * 2, to * RATE * 2))).text);
    assert.deepEqual(finals.map((f) => f.text), expected, label);
    assert.ok(words.length > 10);
  }
});
