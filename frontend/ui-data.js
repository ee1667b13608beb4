// View data of the first paint. Without the bridge this static content is all the page shows.
// Texts that are interface copy are catalogue keys; the sample transcript is meeting content.
const uiData = {
  meetings: [],
  live: {
    // i18n-exempt: a sample meeting's own words, not interface copy
    transcript: [
      { time: "09:41", speaker: "说话人 1", text: "我们先在两个真实场景里做本地试点，看看识别效果和会后整理的时间。", translation: "Let's start with a local pilot in two real settings and look at recognition quality and follow-up time." },
      { time: "09:42", speaker: "说话人 2", text: "预算这边没有问题，试点需要的设备下周就能到位。", translation: "The budget is fine, and the devices for the pilot will be ready next week." },
    ],
  },
  detail: {
    // i18n-exempt: a sample meeting's own words, not interface copy
    transcript: [
      { start: 32, speaker: "林晓", text: "今天主要确认试点范围，以及谁来负责收集反馈。" },
      { start: 134, speaker: "说话人 2", text: "先选销售周会和客户回访两个场景，各跑两周。" },
      { start: 348, speaker: "林晓", text: "好，两周后我们一起看数据，再决定是否扩大范围。" },
    ],
    // i18n-exempt: the sample meeting's summary is meeting content
    summary: {
      title: "先完成两个真实场景的本地试点，再评估推广范围。",
      sections: [
        { heading: "决定", items: [{ text: "试点选在销售周会和客户回访两个场景，各运行两周。" }] },
        {
          heading: "待办",
          items: [
            { text: "准备试点所需的录音设备。", speaker: "说话人 2" },
            { text: "两周后汇总反馈并安排评估会议。", speaker: "林晓" },
          ],
        },
      ],
    },
    notes: "",
    notesEditing: false,
    notesSaveState: "saved",
    summaryEditing: false,
    summarySaveState: "saved",
    summaryEditBase: null,
    summaryDraft: null,
    transcriptEditing: false,
    transcriptSaveState: "saved",
    transcriptVersion: 0,
    transcriptSpeaker: "",
    transcriptSearch: "",
    transcriptDraft: null,
    transcriptErrors: [],
    transcriptEditable: false,
    transcriptEditEntries: [],
    refineState: null,
    refinedMode: false,
    refinedTranscript: [],
    originalTranscript: [],
    hasRefined: false,
    hasOriginalTranscript: false,
    refinedModelId: null,
    refinedModelPinned: false,
    refinedModelOptions: [],
    refinedModelApplied: null,
    refinedModelAppliedName: "",
    language: "zh",
    numSpeakers: 0,
    translationTarget: "",
    translationPending: false,
    acceptedClaims: [],
  },
  settings: {
    cards: [
      { title: "AI 功能", description: "选择纪要、笔记助手和翻译使用的模型与服务。", action: "管理", modal: "ai-features" },
      { title: "进阶设置", description: "调整识别、说话人区分和性能相关的选项。", action: "打开", modal: "advanced-settings" },
      { title: "存储与隐私", description: "查看数据位置、占用空间和清理选项。", action: "管理", modal: "storage" },
    ],
  },
};
