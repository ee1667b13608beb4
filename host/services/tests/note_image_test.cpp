/*
 * Checks how note image URLs become images: parse_note_image_url splits a URL into a meeting id
 * and a file name, handle_note_image sends those two names through the given callback on the
 * "host.note-image" channel, and note_image_response turns the reply into a 200 with decoded bytes
 * or a bare 404. Names that could leave the meeting's folder are refused before any request is
 * made, and a callback that throws also ends in 404.
 */
#include "note_image.h"

#include <gtest/gtest.h>

#include "base64_text.h"

using namespace murlex::services;
using nlohmann::json;

TEST(NoteImageUrl, AcceptedFormsNameMeetingAndFile) {
  struct Case { const char* url; const char* meeting; const char* file; };
  // With host "localhost" the meeting is the first path segment, otherwise the host is the
  // meeting; a doubled slash before either name is tolerated, query and fragment are dropped, and
  // the file name stays percent-escaped.
  const Case cases[] = {
      {"murlex-note://localhost/M/F.png", "M", "F.png"},
      {"murlex-note://M/F.png", "M", "F.png"},
      {"murlex-note://localhost//M/F.png", "M", "F.png"},
      {"murlex-note://M//F.png", "M", "F.png"},
      {"murlex-note://M/F.png?x=1", "M", "F.png"},
      {"murlex-note://M/F.png#frag", "M", "F.png"},
      {"murlex-note://localhost/m-1/a%20b.png", "m-1", "a%20b.png"},  // still escaped
      {"murlex-note://M/..png", "M", "..png"},
  };
  // A name that merely starts with dots, such as ..png, is accepted; the refusals below aim at "."
  // and ".." themselves.
  for (const auto& c : cases) {
    auto name = parse_note_image_url(c.url);
    ASSERT_TRUE(name) << c.url;
    EXPECT_EQ(name->meeting_id, c.meeting) << c.url;
    EXPECT_EQ(name->filename, c.file) << c.url;
  }
}

TEST(NoteImageUrl, RefusedWithoutAskingTheControlService) {
  // Escaped forms are refused like their plain characters, in either hex case: %2e%2e, %2F, %5c
  // and %00; an empty host or a missing "//" fails as well.
  const char* cases[] = {
      "murlex-note://localhost/M", "murlex-note://localhost/M/", "murlex-note://M/a/b.png", "murlex-note://M/",
      "murlex-note://M", "murlex-note:///M/F.png", "murlex-note:M/F.png", "not a url",
      // Names that could leave the meeting's folder.
      "murlex-note://localhost/../F.png", "murlex-note://localhost/./F.png", "murlex-note://M/..",
      "murlex-note://M/.", "murlex-note://M/a\\b.png", "murlex-note://M/%2e%2e", "murlex-note://M/a%2Fb.png",
      "murlex-note://M/a%5cb.png", "murlex-note://localhost/%2E%2E/F.png", "murlex-note://M/a%00.png"};
  for (const char* url : cases) {
    int calls = 0;
    auto response = handle_note_image(url, [&](const std::string&, const json&) -> std::optional<json> {
      ++calls;
      return json{{"type", "image/png"}, {"base64", "AA=="}};
    });
    EXPECT_EQ(response.status, 404) << url;
    // The counter shows that refusal happens before the control service is asked at all.
    EXPECT_EQ(calls, 0) << url;
  }
}

TEST(NoteImageUrl, AsksHostNoteImageWithTheNames) {
  std::string channel;
  json payload;
  auto response = handle_note_image("murlex-note://m7/p%2B1.gif", [&](const std::string& c, const json& p) {
    channel = c;
    payload = p;
    return std::optional<json>(json{{"type", "image/gif"}, {"base64", base64_encode("GIF89a")}});
  });
  EXPECT_EQ(channel, "host.note-image");
  EXPECT_EQ(payload, (json{{"meeting_id", "m7"}, {"filename", "p%2B1.gif"}}));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "image/gif");
  EXPECT_EQ(response.body, "GIF89a");
}

TEST(NoteImageReply, OnlyTheFourTypesWithStrictBase64) {
  struct Case { json result; int status; };
  // Only lowercase image/png, image/jpeg, image/webp and, as above, image/gif pass; base64 must be
  // padded, use the standard alphabet, contain no spaces and leave zero bits under the padding. An
  // empty base64 string is accepted and gives an empty body.
  const Case cases[] = {
      {json{{"type", "image/png"}, {"base64", "iVBORw=="}}, 200},
      {json{{"type", "image/jpeg"}, {"base64", "/9j/"}}, 200},
      {json{{"type", "image/webp"}, {"base64", ""}}, 200},
      {json{{"type", "image/svg+xml"}, {"base64", "PHN2Zz4="}}, 404},
      {json{{"type", "IMAGE/PNG"}, {"base64", "iVBORw=="}}, 404},
      {json{{"type", "image/png"}, {"base64", "iVBORw"}}, 404},   // padding missing
      {json{{"type", "image/png"}, {"base64", "iVBO Rw=="}}, 404},
      {json{{"type", "image/png"}, {"base64", "iVBORw-_"}}, 404},  // URL-safe alphabet
      {json{{"type", "image/png"}, {"base64", "iVBORx=="}}, 404},  // stray bits under the padding
      {json{{"type", "image/png"}}, 404},
      {json{{"type", "image/png"}, {"base64", 5}}, 404},
      {json{{"__murlex_error", {{"code", "error.not-found"}, {"detail", "x"}}}}, 404},
      {json("image/png"), 404},
  };
  for (const auto& c : cases) EXPECT_EQ(note_image_response(c.result).status, c.status) << c.result.dump();
  // A missing reply is a 404 too.
  EXPECT_EQ(note_image_response(std::nullopt).status, 404);
  auto ok = note_image_response(json{{"type", "image/png"}, {"base64", base64_encode(std::string("\x89PNG\0\1", 6))}});
  EXPECT_EQ(ok.body, std::string("\x89PNG\0\1", 6));
}

TEST(NoteImageReply, ServiceGoneIsABrokenImage) {
  auto response = handle_note_image("murlex-note://M/F.png", [](const std::string&, const json&) -> std::optional<json> {
    throw std::runtime_error("pipe closed");
  });
  // The exception is caught and answered with an empty 404, so the page shows a broken image.
  EXPECT_EQ(response.status, 404);
  EXPECT_TRUE(response.body.empty());
}

TEST(NoteImageBase64, RoundTripsEveryTailLength) {
  std::string bytes;
  // Lengths 0 to 299 cover every remainder mod 3, so each padding form is round-tripped; i * 37
  // spreads the byte values.
  for (int i = 0; i < 300; ++i) {
    auto decoded = base64_decode_strict(base64_encode(bytes));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bytes);
    bytes += static_cast<char>(i * 37);
  }
  EXPECT_EQ(base64_encode("foob"), "Zm9vYg==");
  // Padding must bring the length to a multiple of four, and "=" may appear only at the end.
  EXPECT_FALSE(base64_decode_strict("Zm9vYg="));
  EXPECT_FALSE(base64_decode_strict("Zm=vYg=="));
}
