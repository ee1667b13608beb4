// Signatures made by the minisign program itself, checked by our parser and verifier.
#include "minisign.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// Declared here so posix_spawn can pass the test's own environment to the child.
extern char** environ;

namespace murlex::update {
namespace {

namespace fs = std::filesystem;

// Spawns args[0] by path, so there is no PATH lookup, with stdin and stdout on /dev/null and
// stderr inherited. It waits for the child and returns its exit status, or -1 when the spawn fails
// or the child does not exit normally.
int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  // args is taken by value, so its strings outlive the argv pointers taken into them.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the bytes unchanged, embedded NULs included.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& data) {
  std::ofstream(p, std::ios::binary) << data;
}

// Standard padded base64, built apart from the code under test to feed its base64 parsers. Two
// leftover bytes give three characters and "=", and one leftover byte gives two characters and
// "==".
std::string to_base64(const std::string& in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // i + 2 < size means a full 3-byte group remains; each group becomes four 6-bit characters,
  // taken from bit 18 downward.
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += abc[(v >> s) & 63];
  }
  if (size_t rest = in.size() - i) {
    unsigned v = (unsigned char)in[i] << 16 | (rest == 2 ? (unsigned char)in[i + 1] << 8 : 0);
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += rest == 2 ? abc[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

class MinisignTest : public ::testing::Test {
 protected:
  // One temporary folder and two key pairs, a and b, serve the whole suite; -W creates the secret
  // keys without a password, so signing needs no prompt.
  static void SetUpTestSuite() {
    std::string templ = (fs::temp_directory_path() / "minisign-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    for (const char* name : {"a", "b"}) {
      ASSERT_EQ(run({MINISIGN_PROGRAM, "-G", "-W", "-p", (dir_ / (std::string(name) + ".pub")).string(),
                     "-s", (dir_ / (std::string(name) + ".key")).string()}),
                0);
    }
    // The explicit length keeps the bytes after the embedded NUL, where the C-string constructor
    // would stop.
    write_file(dir_ / "data.bin", std::string("installer payload \x00\x01\x02 end", 24));
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // Signs data.bin with key `key`; `legacy` makes an "Ed" signature over the whole data.
  static std::string sign(const std::string& key, const std::string& trusted, bool legacy = false) {
    // Every call overwrites the same .minisig file, so its text is read and returned at once;
    // without -t, minisign writes its default trusted comment.
    fs::path out = dir_ / "data.bin.minisig";
    std::vector<std::string> args = {MINISIGN_PROGRAM, "-S", "-s", (dir_ / (key + ".key")).string(),
                                     "-m", (dir_ / "data.bin").string(), "-x", out.string()};
    // -l makes a legacy signature over the whole data instead of over its BLAKE2b prehash.
    if (legacy) args.push_back("-l");
    if (!trusted.empty()) {
      args.push_back("-t");
      args.push_back(trusted);
    }
    EXPECT_EQ(run(args), 0);
    return read_file(out);
  }

  // On a parse failure the error is reported and a default-constructed key is returned, so the
  // test continues and fails at its own checks.
  static PublicKey key(const std::string& name) {
    auto k = parse_public_key_file(read_file(dir_ / (name + ".pub")));
    EXPECT_TRUE(k.value) << k.error;
    return k.value.value_or(PublicKey{});
  }

  static std::string data() { return read_file(dir_ / "data.bin"); }

  // Shared by every test in the suite and set once in SetUpTestSuite.
  static inline fs::path dir_;
};

TEST_F(MinisignTest, PublicKeyFileParsesFromTheBase64FormOfTheSettings) {
  std::string file = read_file(dir_ / "a.pub");
  std::string b64 = to_base64(file);
  // The length is fixed because minisign writes the same layout for every key file, comment line
  // included.
  EXPECT_EQ(b64.size(), 152u);
  auto k = parse_public_key_base64(b64);
  ASSERT_TRUE(k.value) << k.error;
  EXPECT_EQ(k.value->key, key("a").key);
  EXPECT_FALSE(parse_public_key_base64("not base64!").value);
  // A key line far too short to hold an id and a key is refused, even inside valid outer base64.
  EXPECT_FALSE(parse_public_key_base64(to_base64("untrusted comment: x\nRWQ=\n")).value);
}

TEST_F(MinisignTest, VerifiesGenuineSignaturesAndRejectsEachKindOfForgery) {
  const std::string genuine = sign("a", "timestamp:1\tversion:2.2.0");
  const std::string legacy = sign("a", "version:2.2.0", true);
  const std::string by_other_key = sign("b", "version:2.2.0");

  std::string tampered_data = data();
  // Flipping the low bit of one byte must break both the prehashed and the legacy check.
  tampered_data[5] ^= 0x01;
  std::string tampered_comment = genuine;
  // 13 is the length of "version:2.2.0"; the data signature stays valid, so only the global
  // signature over the trusted comment can catch this.
  tampered_comment.replace(tampered_comment.find("version:2.2.0"), 13, "version:9.9.9");

  // Key a's id with key b's key material: the id check passes, the signature must not.
  PublicKey impostor = key("a");
  impostor.key = key("b").key;

  struct Case {
    const char* name;
    std::string sig;
    PublicKey key;
    std::string data;
    std::string expected;  // empty: valid
  } cases[] = {
      {"prehashed", genuine, key("a"), data(), ""},
      {"legacy", legacy, key("a"), data(), ""},
      {"one byte of the data changed", genuine, key("a"), tampered_data, "Signature verification failed"},
      {"one byte of legacy data changed", legacy, key("a"), tampered_data, "Signature verification failed"},
      {"signed by another key", by_other_key, key("a"), data(), "Signature was made with a different key"},
      {"key id borrowed", genuine, impostor, data(), "Signature verification failed"},
      {"trusted comment edited", tampered_comment, key("a"), data(), "Trusted comment verification failed"},
  };
  // Each case goes through both the in-memory verifier and the file verifier, which must give the
  // same text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sig = parse_signature_file(c.sig);
    ASSERT_TRUE(sig.value) << sig.error;
    EXPECT_EQ(verify_bytes(c.key, *sig.value, c.data), c.expected);
    write_file(dir_ / "check.bin", c.data);
    EXPECT_EQ(verify_file(c.key, *sig.value, (dir_ / "check.bin").string()), c.expected);
  }
  // Without -l minisign makes prehashed "ED" signatures; with -l the flag stays false.
  EXPECT_TRUE(parse_signature_file(genuine).value->prehashed);
  EXPECT_FALSE(parse_signature_file(legacy).value->prehashed);
}

TEST_F(MinisignTest, SignedVersionMustBeStatedOnceAndMatch) {
  struct Case {
    std::string trusted;
    std::string expected;
  } cases[] = {
      {"timestamp:1\tfile:Murlex-2.2.0\tversion:2.2.0", ""},
      {"version:2.2.0 hashed", ""},
      {"", "Signature does not state the signed version"},  // minisign's default comment
      {"release 2.2.0", "Signature does not state the signed version"},
      {"version:", "Signature does not state the signed version"},
      {"version:2.1.0", "Signed version 2.1.0 does not match update version 2.2.0"},
      {"version:2.2.0-beta", "Signed version 2.2.0-beta does not match update version 2.2.0"},
      {"version:2.2.0 version:2.2.0", "Signed version is stated more than once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trusted);
    auto sig = parse_signature_file(sign("a", c.trusted));
    ASSERT_TRUE(sig.value) << sig.error;
    // The signature is valid in every case, so any error comes from the version rule alone.
    ASSERT_EQ(verify_bytes(key("a"), *sig.value, data()), "");
    EXPECT_EQ(check_signed_version(*sig.value, "2.2.0"), c.expected);
  }
}

TEST_F(MinisignTest, MalformedSignatureFilesAreRefusedWithAReason) {
  const std::string genuine = sign("a", "version:2.2.0");
  std::vector<std::string> lines;
  std::stringstream ss(genuine);
  // A genuine signature file is exactly four lines: untrusted comment, signature, trusted comment
  // and global signature.
  for (std::string l; std::getline(ss, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 4u);
  auto join = [](std::vector<std::string> v) {
    std::string s;
    for (auto& l : v) s += l + "\n";
    return s;
  };
  // The cases are empty text, a missing fourth line, a first line without "untrusted comment:", a
  // signature line cut to 20 characters, a third line without "trusted comment:", and a global
  // signature too short for 64 bytes.
  const std::string cases[] = {
      "",
      join({lines[0], lines[1], lines[2]}),
      join({"comment: x", lines[1], lines[2], lines[3]}),
      join({lines[0], lines[1].substr(0, 20), lines[2], lines[3]}),
      join({lines[0], lines[1], "comment: x", lines[3]}),
      join({lines[0], lines[1], lines[2], "AAAA"}),
  };
  for (const auto& c : cases) {
    auto sig = parse_signature_file(c);
    EXPECT_FALSE(sig.value) << c;
    // Every refusal's reason shares this phrase, whatever line was at fault.
    EXPECT_NE(sig.error.find("Invalid minisign signature"), std::string::npos);
  }
  // CR LF line ends and the base64 wrapping the manifest uses both parse.
  std::string crlf;
  for (auto& l : lines) crlf += l + "\r\n";
  EXPECT_TRUE(parse_signature_file(crlf).value);
  EXPECT_TRUE(parse_signature_base64(to_base64(genuine)).value);
}

}  // namespace
}  // namespace murlex::update
