// How often a long step tells its progress: the service's progress events stamped as they reach
// the host, and per step the count, the longest wait between two of them (the step's start and
// end included) and the median one, beside the two-second aim. Printed, never judged.
'use strict';

const AIM_MS = 2000;

function now() { return Number(process.hrtime.bigint()) / 1e6; }

// Stamps every event of `types` that the (fake) host receives from now on.
function stampEvents(host, types) {
  const stamps = [];
  const onLine = host.onLine.bind(host);
  host.onLine = (message) => {
    if (message.event && types.includes(message.event.type)) stamps.push({ at: now(), type: message.event.type, payload: message.event.payload });
    onLine(message);
  };
  return stamps;
}

// One line for a step: `stamps` of the step, and when it began and ended.
function describeGaps(label, stamps, startedAt, endedAt) {
  const times = [startedAt, ...stamps.map((stamp) => stamp.at), endedAt].filter((at) => at >= startedAt && at <= endedAt).sort((a, b) => a - b);
  const waits = times.slice(1).map((at, index) => at - times[index]);
  const gaps = waits.slice().sort((a, b) => a - b);
  const longest = gaps.length ? gaps[gaps.length - 1] : 0;
  const median = gaps.length ? gaps[Math.floor(gaps.length / 2)] : 0;
  // Where the longest wait was: before the first event, after the last one, or between two.
  const at = waits.indexOf(longest);
  const where = at === 0 ? 'before the first event' : at === waits.length - 1 ? 'after the last event' : `after event ${at}`;
  const shares = stamps.map((stamp) => Number(stamp.payload.completed));
  const rising = shares.every((share, index) => index === 0 || share >= shares[index - 1]);
  console.log(`  ${label.padEnd(26)} ${((endedAt - startedAt) / 1000).toFixed(1).padStart(6)} s  ${String(stamps.length).padStart(4)} events`
    + `  longest wait ${(longest / 1000).toFixed(2).padStart(5)} s (${where})  median ${(median / 1000).toFixed(2)} s  (aim <= ${AIM_MS / 1000} s)`
    + `  shares ${shares.length ? `${shares[0]}..${shares[shares.length - 1]}` : '-'}${rising ? ', rising' : ', WENT BACK'}`);
}

module.exports = { now, stampEvents, describeGaps, AIM_MS };
