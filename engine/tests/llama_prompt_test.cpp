// Chat formatting and the context check on the generated test models (see
// fixtures/make_llama_gguf.py); the text a model then writes is checked through the protocol.
#include "llama_prompt.h"

#include <gtest/gtest.h>

#include <string>

#include "engine_error.h"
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
    try {
      format_chat_prompt(runtime_.model(), "Say hi", false);
      FAIL() << "formatted";
    } catch (const EngineError& e) {
      EXPECT_STREQ(e.what(), "Unsupported model chat template");
    }
  }
}

TEST_F(LlamaPrompt, PromptAndOutputMustFitTheContext) {
  load("plain", 512);
  // "x" * 100 reads as the start token, a space and 100 letters: 102 tokens.
  const std::string prompt(100, 'x');
  EXPECT_EQ(tokenize_prompt(runtime_.context(), prompt, 410).size(), 102u);
  try {
    tokenize_prompt(runtime_.context(), prompt, 411);
    FAIL() << "accepted 513 tokens in a context of 512";
  } catch (const EngineError& e) {
    EXPECT_STREQ(e.what(), "Prompt and output exceed model context");
  }
}

TEST_F(LlamaPrompt, FailedLoadsLeaveWhatTheyGotThrough) {
  load("plain");
  try {
    runtime_.load({MURLEX_LLAMA_FIXTURE_DIR, 512, 2, 0});  // a directory is no GGUF file
    FAIL() << "loaded";
  } catch (const EngineError& e) {
    EXPECT_STREQ(e.what(), "Could not load GGUF model");
  }
  EXPECT_FALSE(runtime_.has_model());
  EXPECT_EQ(runtime_.context(), nullptr);
  EXPECT_TRUE(runtime_.backend_initialised());

  // a model that loads but gets no context stays loaded, without one
  try {
    runtime_.load({fixture("no-context"), 512, 2, 0});
    FAIL() << "created a context";
  } catch (const EngineError& e) {
    EXPECT_STREQ(e.what(), "Could not create GGUF context");
  }
  EXPECT_TRUE(runtime_.has_model());
  EXPECT_EQ(runtime_.context(), nullptr);
  runtime_.release();
  EXPECT_FALSE(runtime_.has_model());
  EXPECT_FALSE(runtime_.backend_initialised());
}

}  // namespace
}  // namespace murlex::engine
