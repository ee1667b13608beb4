// How long a test may wait before a wait counts as failed. On a machine busy with other work every
// step takes longer; make test measures that as the tests begin and sets MURLEX_TEST_TIME_SCALE
// (scripts/run-tests), and every bound on a wait is multiplied by it. A bound only decides how soon
// something that never happens is reported: no test waits the bound out when things go right.
const given = Number(process.env.MURLEX_TEST_TIME_SCALE);
const TIME_SCALE = Number.isFinite(given) && given >= 1 ? given : 1;

const scaled = (ms) => Math.round(ms * TIME_SCALE);

module.exports = { TIME_SCALE, scaled };
