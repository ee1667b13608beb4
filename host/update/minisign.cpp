/*
 * Reads minisign public keys and signatures, given either as file text or as that text wrapped in
 * base64, and checks data against them with libsodium's Ed25519. A key and a signature are parsed
 * first. verify_bytes or verify_file then hashes the data with BLAKE2b-512 for prehashed
 * signatures, or takes it whole for legacy ones. check_signature verifies the data signature
 * before the global signature over the trusted comment, and check_signed_version then reads the
 * version field from that comment. Every libsodium use goes through sodium_ready, which
 * initialises the library once.
 */
#include "minisign.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murlex::update {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  // sodium_init runs once, on first use, and its result is kept for every later call.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Splits into lines on LF, dropping one CR before each LF.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The text "a", CRLF, "b", LF, LF gives {"a", "b"}. Trailing empty lines are dropped, but empty
  // lines in between are kept and count toward the callers' line checks.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // find_last_not_of cannot miss here, since a non-space character was already found.
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

bool is_ed25519(std::string_view alg) { return alg == "Ed"; }

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return std::nullopt;
  // An upper bound on the decoded size plus slack: 56 characters give room for 45 bytes, enough
  // for a 42-byte key.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // No characters are ignored, and end must reach the end of the text, so any non-base64 byte,
  // trailing or embedded, fails the decode.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

Parsed<PublicKey> parse_public_key_file(std::string_view text) {
  auto lines = split_lines(text);
  size_t i = 0;
  // The untrusted comment is optional. After it exactly one line must remain, so a bare key line
  // is accepted too.
  if (i < lines.size() && lines[i].substr(0, kUntrusted.size()) == kUntrusted) ++i;
  if (i >= lines.size() || i + 1 != lines.size())
    return {std::nullopt, "Invalid minisign public key: expected a comment line and a key line"};
  auto raw = decode_base64(trim(lines[i]));
  // 42 bytes: 2 of algorithm, 8 of key id and 32 of Ed25519 public key.
  if (!raw || raw->size() != 42)
    return {std::nullopt, "Invalid minisign public key: the key line is not a minisign key"};
  if (!is_ed25519(raw->substr(0, 2)))
    return {std::nullopt, "Invalid minisign public key: unsupported key algorithm"};
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return {key, {}};
}

Parsed<PublicKey> parse_public_key_base64(std::string_view base64) {
  // Here the whole key file is itself base64-encoded, so it is decoded once to text and then
  // parsed like a file.
  auto text = decode_base64(trim(base64));
  if (!text) return {std::nullopt, "Invalid minisign public key: not base64 text"};
  return parse_public_key_file(*text);
}

Parsed<Signature> parse_signature_file(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() != 4)
    return {std::nullopt, "Invalid minisign signature: expected four lines"};
  if (lines[0].substr(0, kUntrusted.size()) != kUntrusted)
    return {std::nullopt, "Invalid minisign signature: missing the untrusted comment"};
  auto raw = decode_base64(trim(lines[1]));
  // 74 bytes: 2 of algorithm, 8 of key id and 64 of signature. "ED" marks a signature over the
  // BLAKE2b-512 hash of the data, "Ed" one over the data itself.
  if (!raw || raw->size() != 74)
    return {std::nullopt, "Invalid minisign signature: the signature line is malformed"};
  Signature sig;
  std::string_view alg = std::string_view(*raw).substr(0, 2);
  if (alg == "ED")
    sig.prehashed = true;
  else if (alg != "Ed")
    return {std::nullopt, "Invalid minisign signature: unsupported signature algorithm"};
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  if (lines[2].substr(0, kTrusted.size()) != kTrusted)
    return {std::nullopt, "Invalid minisign signature: missing the trusted comment"};
  // Kept without its prefix, because the global signature covers the comment text alone.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_base64(trim(lines[3]));
  if (!global || global->size() != 64)
    return {std::nullopt, "Invalid minisign signature: the global signature is malformed"};
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return {sig, {}};
}

Parsed<Signature> parse_signature_base64(std::string_view base64) {
  auto text = decode_base64(trim(base64));
  if (!text) return {std::nullopt, "Invalid minisign signature: not base64 text"};
  return parse_signature_file(*text);
}

namespace {

// The checks that follow the data signature: the key, then the trusted comment.
std::string check_signature(const PublicKey& key, const Signature& sig, const unsigned char* msg,
                            size_t msg_len) {
  // The key ids are compared first, so a signature from another key gets its own message rather
  // than a failed verification.
  if (key.key_id != sig.key_id) return "Signature was made with a different key";
  if (crypto_sign_verify_detached(sig.signature.data(), msg, msg_len, key.key.data()) != 0)
    return "Signature verification failed";
  // The global signature covers the 64 signature bytes followed by the trusted comment, so a
  // comment is accepted only together with the data signature it was made for.
  std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0)
    return "Trusted comment verification failed";
  return {};
}

}  // namespace

std::string verify_bytes(const PublicKey& key, const Signature& sig, std::string_view data) {
  if (!sodium_ready()) return "Signature verifier could not start";
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  if (!sig.prehashed) return check_signature(key, sig, bytes, data.size());
  unsigned char digest[crypto_generichash_BYTES_MAX];
  // Unkeyed BLAKE2b with the 64-byte maximum output, the digest that a prehashed signature is made
  // over.
  crypto_generichash(digest, sizeof digest, bytes, data.size(), nullptr, 0);
  return check_signature(key, sig, digest, sizeof digest);
}

std::string verify_file(const PublicKey& key, const Signature& sig, const std::string& path) {
  if (!sodium_ready()) return "Signature verifier could not start";
  // O_CLOEXEC keeps the descriptor out of any process spawned while it is open. Closer closes it
  // on every return below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("Could not read the update: ") + std::strerror(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::string("Could not read the update: ") + std::strerror(errno);

  if (sig.prehashed) {
    // Streamed, so the file never has to fit in memory.
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    // Reads 1 MiB at a time; a read interrupted by a signal is retried.
    std::vector<unsigned char> buf(1 << 20);
    for (;;) {
      ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::string("Could not read the update: ") + std::strerror(errno);
      if (n == 0) break;
      crypto_generichash_update(&state, buf.data(), static_cast<size_t>(n));
    }
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, digest, sizeof digest);
    return check_signature(key, sig, digest, sizeof digest);
  }

  // Legacy signatures cover the whole message: map the file rather than copying it.
  if (st.st_size == 0) return check_signature(key, sig, nullptr, 0);
  // An empty file does not reach this point, because mapping zero bytes fails; it was checked
  // above with no data.
  void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return std::string("Could not read the update: ") + std::strerror(errno);
  std::string result = check_signature(key, sig, static_cast<const unsigned char*>(map),
                                       static_cast<size_t>(st.st_size));
  ::munmap(map, static_cast<size_t>(st.st_size));
  return result;
}

// Reads the comment without verifying it, so its answer only stands for a Signature that
// verify_bytes or verify_file has already passed.
std::string check_signed_version(const Signature& sig, std::string_view version) {
  constexpr std::string_view kField = "version:";
  std::optional<std::string_view> stated;
  std::string_view rest = sig.trusted_comment;
  while (!rest.empty()) {
    // Fields are split on spaces and tabs. With "file:Murlex-1.4.0.AppImage version:1.4.0", stated
    // becomes "1.4.0"; a second version: field is refused rather than either one being chosen.
    size_t sep = rest.find_first_of(" \t");
    std::string_view field = rest.substr(0, sep);
    if (field.substr(0, kField.size()) == kField) {
      if (stated) return "Signed version is stated more than once";
      stated = field.substr(kField.size());
    }
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  // A bare "version:" counts as no version. The comparison is exact text, so "1.4" does not match
  // "1.4.0".
  if (!stated || stated->empty()) return "Signature does not state the signed version";
  if (*stated != version)
    return "Signed version " + std::string(*stated) + " does not match update version " +
           std::string(version);
  return {};
}

}  // namespace murlex::update
