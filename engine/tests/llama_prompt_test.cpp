// Chat formatting and the context check on the generated test models (see
// fixtures/make_llama_gguf.py); the text a model then writes is checked through the protocol.
#include "llama_prompt.h"

#include <gtest/gtest.h>

#include <string>

#include "engine_failure_text.h"
#include "llama_runtime.h"

namespace murlex::engine {
namespace {

std::string fixture(const std::string& name) {
  return std::string(MURLEX_LLAMA_FIXTURE_DIR) + "/" + name + ".gguf";
}

class LlamaPrompt : public testing::Test {
 protected:
  void load(const std::string& name, int context_size = 512) {
    runtime_.ensure_backend();
    runtime_.load({fixture(name), context_size, 2, 0});
  }
  LlamaRuntime runtime_;
};

const char kChatml[] = "<|im_start|>user\nSay hi<|im_end|>\n<|im_start|>assistant\n";

TEST_F(LlamaPrompt, ChatFormattingByModel) {
  struct Case {
    const char* model;
    bool enable_thinking;
    std::string expected;
  };
  const std::string gemma = "<|turn>user\nSay hi<turn|>\n<|turn>model\n";
  const Case cases[] = {
      // no template of its own: the library's default turns, and no think block
      {"plain", false, kChatml},
      {"chatml", false, kChatml},
      // a template that can think gets an empty think block unless thinking is asked for
      {"thinking", false, std::string(kChatml) + "<think>\n\n</think>\n"},
      {"thinking", true, kChatml},
      // it takes both words in the template
      {"think-tag-only", false, kChatml},
      {"switch-only", false, kChatml},
      // gemma4 with turn markers: written out directly, the thinking switch does not apply
      {"gemma4", false, gemma},
      {"gemma4", true, gemma},
      // gemma4 without the markers goes the general way
      {"gemma4-chatml", false, kChatml},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + (c.enable_thinking ? " thinking" : ""));
    load(c.model);
    EXPECT_EQ(format_chat_prompt(runtime_.model(), "Say hi", c.enable_thinking), c.expected);
  }
}

TEST_F(LlamaPrompt, TemplatesTheLibraryCannotApplyAreRefused) {
  // "turns" carries the gemma4 turn markers, but its architecture is not gemma4.
  for (const char* model : {"unknown-template", "turns"}) {
    SCOPED_TRACE(model);
    load(model);
    EXPECT_EQ(failure_of([&] { format_chat_prompt(runtime_.model(), "Say hi", false); }),
              "Unsupported model chat template");
  }
}

TEST_F(LlamaPrompt, PromptAndOutputMustFitTheContext) {
  load("plain", 512);
  // "x" * 100 reads as the start token, a space and 100 letters: 102 tokens.
  const std::string prompt(100, 'x');
  EXPECT_EQ(tokenize_prompt(runtime_.context(), prompt, 410).size(), 102u);
  EXPECT_EQ(failure_of([&] { tokenize_prompt(runtime_.context(), prompt, 411); }),
            "Prompt and output exceed model context");
}

TEST_F(LlamaPrompt, FailedLoadsLeaveWhatTheyGotThrough) {
  load("plain");
  // a directory is no GGUF file
  EXPECT_EQ(failure_of([&] { runtime_.load({MURLEX_LLAMA_FIXTURE_DIR, 512, 2, 0}); }),
            "Could not load GGUF model");
  EXPECT_FALSE(runtime_.has_model());
  EXPECT_EQ(runtime_.context(), nullptr);
  EXPECT_TRUE(runtime_.backend_initialised());

  // a model that loads but gets no context stays loaded, without one
  EXPECT_EQ(failure_of([&] { runtime_.load({fixture("no-context"), 512, 2, 0}); }),
            "Could not create GGUF context");
  EXPECT_TRUE(runtime_.has_model());
  EXPECT_EQ(runtime_.context(), nullptr);
  runtime_.release();
  EXPECT_FALSE(runtime_.has_model());
  EXPECT_FALSE(runtime_.backend_initialised());
}

}  // namespace
}  // namespace murlex::engine
