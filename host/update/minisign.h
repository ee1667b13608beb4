// Minisign signatures: the public-key file, the signature file, and verification of a file or a
// byte string (Ed25519 over the data, or over its BLAKE2b-512 digest for prehashed "ED"
// signatures), plus the signed-version rule that binds a signature to one release.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murlex::update {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = false;                     // "ED": the signature covers BLAKE2b-512(data)
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;                // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature{};
};

// Outcome of a parse or a check: empty error means success.
template <typename T>
struct Parsed {
  std::optional<T> value;
  std::string error;
};

// Decodes standard base64 (padding required, no white space). Nothing on malformed input.
std::optional<std::string> decode_base64(std::string_view text);

// A minisign public-key file: an optional "untrusted comment:" line, then the key line.
Parsed<PublicKey> parse_public_key_file(std::string_view text);
// The form the settings and the manifest use: standard base64 of the file's text.
Parsed<PublicKey> parse_public_key_base64(std::string_view base64);

// A minisign signature file: untrusted comment, signature, trusted comment, global signature.
Parsed<Signature> parse_signature_file(std::string_view text);
Parsed<Signature> parse_signature_base64(std::string_view base64);

// Checks the signature over the given bytes or over the file's contents, and the global signature
// over the trusted comment. Returns an empty text on success, else the reason.
std::string verify_bytes(const PublicKey& key, const Signature& sig, std::string_view data);
std::string verify_file(const PublicKey& key, const Signature& sig, const std::string& path);

// The signed-version rule: the trusted comment must state "version:<v>" as one of its fields
// (separated by spaces or tabs), once, and <v> must be exactly the release's version.
std::string check_signed_version(const Signature& sig, std::string_view version);

}  // namespace murlex::update
