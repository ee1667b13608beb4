// The library the page benchmarks seed into the real service's store: a few workspaces, tags,
// summaries on some, one meeting an hour going back from 2026-01-01, newest first.
function libraryOf(count) {
  const workspaces = ["w-research", "w-sales", "w-ops", "w-hiring"];
  const start = Date.UTC(2026, 0, 1);
  return Array.from({ length: count }, (_, index) => ({
    id: `m${String(index).padStart(6, "0")}`,
    title: `Weekly sync ${index} · ${["roadmap", "budget", "hiring", "customer call"][index % 4]}`,
    created_at: start - index * 3600 * 1000,
    workspace_id: index % 3 === 0 ? "" : workspaces[index % workspaces.length],
    summary: index % 5 === 0 ? "## Decisions\n- Ship it" : "",
    data: { tags: index % 17 === 0 ? ["手机录音"] : [], speaker_count: index % 4, duration_ms: 1800000 },
  }));
}

module.exports = { libraryOf };
