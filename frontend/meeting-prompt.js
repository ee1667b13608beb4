// The meeting prompt: asks once for the state (which application plays sound, locale, theme),
// then offers to record. What follows a choice is the control service's.
(function () {
  "use strict";

  const card = document.getElementById("prompt-card");
  const heading = document.getElementById("prompt-heading");
  const recordButton = document.getElementById("prompt-record");
  const dismissButton = document.getElementById("prompt-dismiss");

  function request(action) {
    return Promise.resolve()
      .then(() => window.murlex.desktop.meetingPrompt({ action }))
      .then((result) => {
        if (result && typeof result === "object" && result.__murlex_error) throw result.__murlex_error;
        return result;
      });
  }

  function send(action) {
    request(action).catch((error) => console.error("Meeting prompt action failed", error));
  }

  function show(state) {
    const locale = state && typeof state.locale === "string" ? state.locale : "zh";
    const t = (key) => MurlexLocaleData.translate(key, locale);
    const tags = MurlexLocaleData.localeHelpers.localeTags;
    document.documentElement.lang = tags[locale] || locale;
    document.documentElement.dataset.theme = state && state.theme === "dark" ? "dark" : "light";
    const name = state && typeof state.name === "string" ? state.name : "";
    heading.textContent = t("检测到 {app} 正在播放声音").replace("{app}", name);
    recordButton.textContent = t("开始录音");
    dismissButton.textContent = t("取消");
    card.hidden = false;
    recordButton.addEventListener("click", () => send("record"));
    dismissButton.addEventListener("click", () => send("dismiss"));
    document.addEventListener("keydown", (event) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      send("dismiss");
    });
    recordButton.focus();
  }

  request("state").then(show, (error) => console.error("Meeting prompt state failed", error));
})();
