/*
 * Exercises the helpers that read request payload members: number, whole-number, flag, string and
 * raw-value readers with defaults, base64 coding, PCM decoding and model path resolution. Each
 * case builds a one-member object with payload_with and compares either the returned value or,
 * through failure_of, the exact EngineError text. The PCM reader is checked both by hand-picked
 * cases and by a seeded random comparison against decoding followed by re-encoding. The path tests
 * run in a fresh temporary directory made in SetUp and removed in TearDown.
 */
#include "payload_readers.h"

#include <random>
#include <optional>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine_failure_text.h"

using namespace murlex::engine;
namespace fs = std::filesystem;

namespace {

Json payload_with(const char* name, Json value) {
  Json p = Json::object();
  p[name] = std::move(value);
  return p;
}

}  // namespace

TEST(NumberReader, TypesAndDefaults) {
  EXPECT_EQ(read_number(Json::object(), "threads", 4), 4);
  EXPECT_EQ(read_number(Json::object(), "x", std::numeric_limits<double>::infinity()),
            std::numeric_limits<double>::infinity());  // the default is used as given
  // Booleans read as 1 and 0, and the largest unsigned 64-bit value comes back as the nearest
  // double rather than failing.
  EXPECT_EQ(read_number(payload_with("threads", true), "threads", 4), 1);
  EXPECT_EQ(read_number(payload_with("threads", false), "threads", 4), 0);
  EXPECT_EQ(read_number(payload_with("threads", -3), "threads", 4), -3);
  EXPECT_EQ(read_number(payload_with("threads", 18446744073709551615ull), "threads", 4),
            18446744073709551615.0);
  EXPECT_EQ(read_number(payload_with("threads", 2.5), "threads", 4), 2.5);
  // Strings are refused even when they hold digits, and so are null, arrays, objects and binary
  // values.
  for (const Json& bad : {Json("4"), Json(nullptr), Json::array(), Json::object(),
                          Json::binary({1, 2})}) {
    EXPECT_EQ(failure_of([&] { read_number(payload_with("threads", bad), "threads", 4); }),
              "Expected a finite number")
        << bad.dump();
  }
  // NaN is refused although it is a number, since the reader demands a finite one.
  const Json nan_payload = payload_with("t", std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(failure_of([&] { read_number(nan_payload, "t", 0); }), "Expected a finite number");
}

TEST(WholeNumberReader, ClampsThenTruncates) {
  struct Case {
    Json value;
    int32_t min, max, expected;
  };
  // Clamping comes before truncation toward zero: 2.7 in 1..32 gives 2, -2.9 in -5..5 gives -2,
  // -0.5 in 0..10 gives 0, and 1e300 and -1e300 land on the bounds.
  const Case cases[] = {
      {0, 1, 32, 1},      {40, 1, 32, 32}, {2.7, 1, 32, 2},    {-3, 1, 32, 1},
      {4.9, 0, 100, 4},   {-0.5, 0, 10, 0}, {-2.9, -5, 5, -2}, {1e300, -1, 2147483647, 2147483647},
      {true, 1, 32, 1},   {-1e300, -1, 2147483647, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_whole_number(payload_with("n", c.value), "n", 0, c.min, c.max), c.expected)
        << c.value.dump();
  }
  EXPECT_EQ(read_whole_number(Json::object(), "n", 4, 1, 32), 4);
  // A missing member takes the default, and the default is clamped too: 99 with bounds 1..32 gives
  // 32.
  EXPECT_EQ(read_whole_number(Json::object(), "n", 99, 1, 32), 32);
  // A present null is not treated as missing; it fails like any other non-number.
  EXPECT_EQ(failure_of([] { read_whole_number(payload_with("n", nullptr), "n", 4, 1, 32); }),
            "Expected a finite number");
}

TEST(FlagReader, OnlyJsonTrueIsTrue) {
  EXPECT_TRUE(read_flag(payload_with("f", true), "f"));
  // Truthy values such as 1, the string "true" or an array holding true still read as false.
  for (const Json& v : {Json(false), Json(nullptr), Json(1), Json("true"), Json::array({true})}) {
    EXPECT_FALSE(read_flag(payload_with("f", v), "f")) << v.dump();
  }
  EXPECT_FALSE(read_flag(Json::object(), "f"));
}

TEST(StringReader, PresentMeansString) {
  EXPECT_EQ(read_string(Json::object(), "s", "dflt"), "dflt");
  EXPECT_EQ(read_string(payload_with("s", "x\xC3\xA9"), "s", "dflt"), "x\xC3\xA9");
  // An empty string is a present value and wins over the default.
  EXPECT_EQ(read_string(payload_with("s", ""), "s", "dflt"), "");
  for (const Json& v : {Json(nullptr), Json(5), Json(true), Json::array(), Json::object()}) {
    EXPECT_EQ(failure_of([&] { read_string(payload_with("s", v), "s", ""); }), "Expected a string")
        << v.dump();
  }
}

TEST(ValueReader, ReturnsMemberAsIsOrDefault) {
  EXPECT_EQ(read_value(Json::object(), "files", Json::array()), Json::array());
  // A present null is returned as the member's value; the default is used only when the key is
  // absent.
  EXPECT_EQ(read_value(payload_with("files", nullptr), "files", Json::array()), Json(nullptr));
  EXPECT_EQ(read_value(payload_with("files", {"a", 1}), "files", Json::array()), Json({"a", 1}));
}

TEST(Base64, EncoderVectors) {
  auto enc = [](std::string s) {
    return base64_encode({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
  };
  EXPECT_EQ(enc("abc"), "YWJj");
  EXPECT_EQ(enc("ab"), "YWI=");
  EXPECT_EQ(enc("a"), "YQ==");
  EXPECT_EQ(enc(""), "");
  EXPECT_EQ(enc("\xff\xfe\xfd\xfc"), "//79/A==");
}

TEST(Base64, DecoderRules) {
  EXPECT_EQ(base64_decode("YWJj"), (std::vector<uint8_t>{'a', 'b', 'c'}));
  // Decoding tolerates missing padding and any run of "=" after the first one. A data character
  // after "=", whitespace, line feeds, "-" and "_", and non-ASCII bytes all throw base64_error.
  EXPECT_EQ(base64_decode("YQ"), (std::vector<uint8_t>{'a'}));  // leftover bits dropped
  EXPECT_EQ(base64_decode("YQ=="), (std::vector<uint8_t>{'a'}));
  EXPECT_EQ(base64_decode("YQ===="), (std::vector<uint8_t>{'a'}));  // only "=" after the first
  for (const char* bad : {"YQ=A", "Y Q=", "YQ-=", "YQ_=", "YQ\n", "\xc3\xa9"}) {
    EXPECT_THROW(base64_decode(bad), base64_error) << bad;
  }
  EXPECT_THROW(
      {
        try {
          // The rethrow lets EXPECT_THROW see the exception after its message has been checked.
          base64_decode("*");
        } catch (const base64_error& e) {
          EXPECT_STREQ(e.what(), "invalid base64 character.");
          throw;
        }
      },
      base64_error);
}

TEST(PcmReader, AcceptsOnlyCanonicalEvenSizedPcmAt16k) {
  // A null rate means the member is left out, so only explicit rates are sent.
  auto pcm = [](Json text, Json rate = Json()) {
    Json p = payload_with("pcm", std::move(text));
    if (!rate.is_null()) p["sample_rate"] = rate;
    return p;
  };
  EXPECT_EQ(read_pcm(pcm("AAA=")), std::vector<float>{0.0f});
  EXPECT_EQ(read_pcm(pcm("AAA=", 16000.0)).size(), 1u);
  // Samples are little-endian signed 16-bit values divided by 32768: bytes 00 80 make 0x8000, read
  // as -32768, hence -1.0.
  EXPECT_EQ(read_pcm(pcm("AIA=")), std::vector<float>{-1.0f});          // 00 80
  EXPECT_EQ(read_pcm(pcm("/38=")), std::vector<float>{0.999969482421875f});  // FF 7F

  struct Case {
    Json payload;
    const char* error;
  };
  // The rate must be exactly 16000 as a number and is checked before the pcm member. The text must
  // be padded, canonical base64 of a non-empty, even number of bytes, so unpadded text, odd byte
  // counts, non-zero leftover bits and extra padding are all refused.
  const Case cases[] = {
      {pcm("AAA=", 16000.5), "Expected 16 kHz mono PCM16"},
      {pcm("AAA=", 8000), "Expected 16 kHz mono PCM16"},
      {pcm("AAA=", true), "Expected 16 kHz mono PCM16"},
      {payload_with("sample_rate", 8000), "Expected 16 kHz mono PCM16"},  // before "pcm" is looked at
      {pcm("AAA=", "16000"), "Expected a finite number"},
      {Json::object(), "Expected a string"},
      {pcm(nullptr), "Expected a string"},
      {pcm(""), "Invalid or oversized PCM"},
      {pcm("AAA"), "Invalid or oversized PCM"},
      {pcm("AA=="), "Invalid or oversized PCM"},
      {pcm("AAB="), "Invalid or oversized PCM"},
      {pcm("AA A="), "Invalid or oversized PCM"},
      {pcm("AA-="), "Invalid or oversized PCM"},
      {pcm("AAA=="), "Invalid or oversized PCM"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] { read_pcm(c.payload); }), c.error) << c.payload.dump();
  }
}

// The reader decodes canonical base64 in one pass; it must accept exactly what decoding and
// re-encoding accepts, and give the same samples. Random texts around valid ones, every length class.
TEST(PcmReader, AgreesWithDecodingAndReencoding) {
  // A fixed seed keeps the random texts the same on every run.
  std::mt19937 rng(7);
  // Besides base64 letters and padding, the alphabet holds a space, "-", "_", a lone UTF-8 lead
  // byte and a line feed, all of which the reader must refuse.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= -_\xc3\n";
  int accepted = 0, refused = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> bytes(rng() % 24);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    std::string text = base64_encode(bytes);
    // Each round keeps the encoding, replaces one character, drops the last one, appends one, or
    // overwrites one of the last three with one of a few letters or "=".
    switch (rng() % 5) {
      case 0: break;  // as written
      case 1:
        if (!text.empty()) text[rng() % text.size()] = alphabet[rng() % alphabet.size()];
        break;
      case 2:
        if (!text.empty()) text.pop_back();
        break;
      case 3: text.push_back(alphabet[rng() % alphabet.size()]); break;
      case 4:
        if (!text.empty()) text[text.size() - 1 - rng() % std::min<size_t>(3, text.size())] = "AQgw="[rng() % 5];
        break;
    }
    std::optional<std::vector<float>> expected;
    try {
      const std::vector<uint8_t> decoded = base64_decode(text);
      // The reference accepts only input that decodes to a non-empty, even byte count and
      // re-encodes to exactly the same text.
      if (!decoded.empty() && decoded.size() % 2 == 0 && base64_encode(decoded) == text) {
        expected.emplace();
        for (size_t i = 0; i < decoded.size(); i += 2) {
          // The low byte comes first, and the int16_t cast supplies the sign before scaling by
          // 1/32768.
          expected->push_back(static_cast<int16_t>(decoded[i] | decoded[i + 1] << 8) / 32768.0f);
        }
      }
    } catch (const base64_error&) {
    }
    const Json payload = payload_with("pcm", text);
    if (expected) {
      ++accepted;
      EXPECT_EQ(read_pcm(payload), *expected) << text;
    } else {
      ++refused;
      EXPECT_EQ(failure_of([&] { read_pcm(payload); }), "Invalid or oversized PCM") << text;
    }
  }
  EXPECT_GT(accepted, 1000);  // both sides of the rule were exercised
  EXPECT_GT(refused, 1000);
}

TEST(PcmReader, SizeLimitIsSixHundredSeconds) {
  // A body of exactly kMaxPcmBytes is accepted, while two more bytes, one more sample, are refused
  // with the same text as malformed input.
  std::vector<uint8_t> bytes(kMaxPcmBytes, 0x11);
  auto samples = read_pcm(payload_with("pcm", base64_encode(bytes)));
  EXPECT_EQ(samples.size(), kMaxPcmBytes / 2);
  EXPECT_FLOAT_EQ(samples.back(), 0x1111 / 32768.0f);
  bytes.resize(kMaxPcmBytes + 2, 0);
  EXPECT_EQ(failure_of([&] { read_pcm(payload_with("pcm", base64_encode(bytes))); }),
            "Invalid or oversized PCM");
}

class ModelPathResolver : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so each test gets its own new directory.
    char pattern[] = "/tmp/murlex-resolver-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "x");
    std::ofstream(dir_ / "x" / "tokens.txt") << "t";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ModelPathResolver, JoinsAndChecksExistence) {
  const std::string base = (dir_ / "x").string();
  // Joining does not double a trailing slash, an empty name returns the base itself, and an
  // absolute name ignores the base.
  EXPECT_EQ(resolve_model_path(base, "tokens.txt"), base + "/tokens.txt");
  EXPECT_EQ(resolve_model_path(base + "/", "tokens.txt"), base + "/tokens.txt");
  EXPECT_EQ(resolve_model_path(base, ""), base);  // a directory counts
  const std::string absolute = (dir_ / "x" / "tokens.txt").string();
  EXPECT_EQ(resolve_model_path("/somewhere/else", absolute), absolute);

  EXPECT_EQ(failure_of([&] { resolve_model_path(base, "missing.bin"); }),
            "Model file not installed: " + base + "/missing.bin");
  // The message carries the joined path even when the join goes below a regular file.
  EXPECT_EQ(failure_of([&] { resolve_model_path(absolute, "below.txt"); }),  // parent is a file
            "Model file not installed: " + absolute + "/below.txt");
  // With an empty base the name is used unchanged, and an empty pair still fails.
  EXPECT_EQ(failure_of([] { resolve_model_path("", "tokens.txt"); }),
            "Model file not installed: tokens.txt");
  EXPECT_EQ(failure_of([] { resolve_model_path("", ""); }), "Model file not installed: ");
  // A NUL would make the system test only "x", which exists; the message text ends at the NUL.
  EXPECT_EQ(failure_of([&] { resolve_model_path(base + std::string("\0/tokens.txt", 12), ""); }),
            "Model file not installed: " + base);
  // UTF-8 names pass through unchanged.
  std::ofstream(dir_ / "x" / "模型.bin") << "m";
  EXPECT_EQ(resolve_model_path(base, "模型.bin"), base + "/模型.bin");
}

TEST_F(ModelPathResolver, OnlyRegularFilesAndDirectoriesCount) {
  // A FIFO would block the engine for ever once a loader opens it; a device never ends.
  ASSERT_EQ(mkfifo((dir_ / "x" / "pipe.onnx").c_str(), 0600), 0);
  fs::create_symlink(dir_ / "x" / "pipe.onnx", dir_ / "x" / "link-to-pipe.onnx");
  const std::string base = (dir_ / "x").string();
  for (const std::string& name : {"pipe.onnx", "link-to-pipe.onnx"}) {
    EXPECT_EQ(failure_of([&] { resolve_model_path(base, name); }),
              "Model file not installed: " + base + "/" + name);
  }
  EXPECT_EQ(failure_of([] { resolve_model_path("/dev/zero", ""); }),
            "Model file not installed: /dev/zero");
  fs::create_symlink(dir_ / "x" / "tokens.txt", dir_ / "x" / "link.txt");
  // The returned path is the link's own, not its target.
  EXPECT_EQ(resolve_model_path(base, "link.txt"), base + "/link.txt");  // a link to a file counts
}

TEST_F(ModelPathResolver, OtherFileSystemFailuresKeepTheirText) {
  // A symbolic-link loop is neither "not found" nor an invalid name.
  fs::create_symlink(dir_ / "loop-b", dir_ / "loop-a");
  fs::create_symlink(dir_ / "loop-a", dir_ / "loop-b");
  // The loop error passes through with the system text rather than the not-installed message.
  const std::string text = failure_of([&] { resolve_model_path(dir_.string(), "loop-a"); });
  EXPECT_THAT(text, ::testing::HasSubstr("Too many levels of symbolic links"));
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("Model file not installed")));
}
