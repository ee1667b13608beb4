// Release notes, newest first. Each release: version, date (YYYY-MM-DD), current (the newest only),
// previousVersion (for the comparison link), contributors [{login, pr}] and one content object per
// language (zh and en always): {summary, what, improved, fixed, security, changes}; an item is a
// text or {text, commit}.
const MurlexChangelog = {
  releases: [
    {
      version: "0.1.0",
      date: "2026-12-13",
      current: true,
      previousVersion: "",
      contributors: [],
      zh: {
        summary: "Murlex 的第一个版本：在本机录制会议、实时转写，并整理笔记与纪要。",
        what: [
          "同时录制麦克风与系统声音，本地实时转写，意外退出后可恢复录音。",
          "会议库：全文搜索（含中文与日文）、工作区、回收站。",
          "模型库：下载、校验和管理本地语音与语言模型。",
          "AI 功能：本地模型或在线服务商生成会议纪要与笔记建议，API 密钥不会写入数据库。",
          "本地 Agent 访问：命令行与 MCP，按权限读取会议、运行推理和控制录音。",
        ],
      },
      en: {
        summary: "The first Murlex release: record meetings on this computer, transcribe them live, and keep notes and summaries.",
        what: [
          "Record the microphone and the computer's sound together with live local transcription; recordings survive a crash.",
          "Meeting library: full-text search (Chinese and Japanese included), workspaces and a trash.",
          "Model library: download, verify and manage local speech and language models.",
          "AI features: meeting notes and note suggestions from a local model or an online provider; API keys are never written to the database.",
          "Local agent access: a command-line program and MCP that read meetings, run inference and control recording as permitted.",
        ],
      },
    },
  ],
};
if (typeof module === "object" && module && module.exports) module.exports = MurlexChangelog;
