/*
 * Follows a request path to the file that answers it: the path is decoded, matched to a key of the
 * table or to a fallback, and the stored stream is decompressed into the body. The fixture table
 * supplies the compressed files, including damaged ones. The last two tests check the
 * decompression and the percent decoding on their own, since a fault there would otherwise be
 * hidden behind the fallback to the page.
 */
#include "assets/serve.h"

#include <gtest/gtest.h>

#include <string>

#include "assets/asset_table_fixture.h"
#include "assets/brotli_stream.h"

namespace penlark {
namespace {

using assets::serve_path;
using testing::OwnedAssetTable;

// Each kind of fallback has a file of its own here: "/guide.html" for an added extension,
// "/docs/index.html" for a directory, and "/index.html" for whatever matches nothing.
class ServePath : public ::testing::Test {
 protected:
  OwnedAssetTable files_{{
      {"/index.html", "<!doctype html><div id=app></div>"},
      {"/assets/index-1a2B3c4D.js", "console.log('entry')"},
      {"/assets/index-1a2B3c4D.css", "body{}"},
      {"/assets/logo-00aa11bb.jpg", std::string("\xff\xd8\xff\xe0", 4)},
      {"/penlark.svg", "<svg/>"},
      {"/guide.html", "guide"},
      {"/docs/index.html", "docs"},
      {"/文档.html", "中文"},
  }};

  std::string served_key(std::string_view path) {
    auto f = serve_path(files_.table(), path);
    return f ? f->key : "<none>";
  }
};

TEST_F(ServePath, RequestPathsAndTheirFallbacks) {
  struct Case {
    const char* request;
    const char* key;
  };
  // "/assets/" names a directory without an index page, so it ends at "/index.html", while
  // "/docs/" finds its own. The escaped "/文档" is decoded first and then gains its ".html".
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"index.html", "/index.html"},
      {"/assets/index-1a2B3c4D.js", "/assets/index-1a2B3c4D.js"},
      {"/assets/index-1a2B3c4D.js/", "/assets/index-1a2B3c4D.js"},   // one trailing "/" dropped
      {"/assets/index%2D1a2B3c4D.js", "/assets/index-1a2B3c4D.js"},  // %2D is "-"
      {"/assets/index%2d1a2B3c4D.css", "/assets/index-1a2B3c4D.css"},
      {"/assets/nothing-here.js", "/index.html"},
      {"/assets/", "/index.html"},
      {"/guide", "/guide.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/%E6%96%87%E6%A1%A3", "/文档.html"},
      {"/assets/INDEX-1a2B3c4D.js", "/index.html"},  // keys match byte for byte
      {"/%zz", "/index.html"},                       // a broken escape stays literal
      {"/%FF%FE", "/index.html"},                    // invalid UTF-8 after decoding
  };
  for (const auto& c : cases) EXPECT_EQ(served_key(c.request), c.key) << "request " << c.request;
}

TEST_F(ServePath, AnswersTheDecodedBytesWithTheTypeOfTheServedFile) {
  auto js = serve_path(files_.table(), "/assets/index-1a2B3c4D.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->body, "console.log('entry')");
  EXPECT_EQ(js->content_type, "text/javascript");

  // The type follows the file served, not the name asked for: a missing ".js" is answered with the
  // page as text/html.
  auto fallback = serve_path(files_.table(), "/unknown.js");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->content_type, "text/html");
  EXPECT_EQ(fallback->body, "<!doctype html><div id=app></div>");

  auto jpg = serve_path(files_.table(), "/assets/logo-00aa11bb.jpg");
  ASSERT_TRUE(jpg);
  EXPECT_EQ(jpg->content_type, "image/jpeg");
  EXPECT_EQ(jpg->body, std::string("\xff\xd8\xff\xe0", 4));
  EXPECT_EQ(serve_path(files_.table(), "/penlark.svg")->content_type, "image/svg+xml");
  EXPECT_EQ(serve_path(files_.table(), "/assets/index-1a2B3c4D.css")->content_type, "text/css");
}

// Without "/index.html" the last fallback is gone, so an unknown path gives no answer at all, yet
// a file that is present is still served.
TEST(ServePathMissing, NothingWithoutThePage) {
  OwnedAssetTable no_page{{{"/assets/a.js", "a"}}};
  EXPECT_FALSE(serve_path(no_page.table(), "/"));
  EXPECT_FALSE(serve_path(no_page.table(), "/assets/b.js"));
  EXPECT_TRUE(serve_path(no_page.table(), "/assets/a.js"));

  OwnedAssetTable empty{{}};
  EXPECT_FALSE(serve_path(empty.table(), "/index.html"));
}

TEST(ServePathMissing, ACorruptStreamCountsAsMissing) {
  OwnedAssetTable files{{{"/index.html", "page"}, {"/guide.html", "guide"}}, {"/guide"}};
  // "/guide" itself is present but does not decode: the ".html" fallback is served.
  EXPECT_EQ(serve_path(files.table(), "/guide")->body, "guide");

  // Here the page itself is the damaged file, and there is nothing left to fall back to.
  OwnedAssetTable broken_page{{}, {"/index.html"}};
  EXPECT_FALSE(serve_path(broken_page.table(), "/"));
}

TEST(BrotliDecode, RoundTripsLargeInputAndRejectsDamage) {
  std::string big;
  // The product stays below 1.6 billion and so fits an int. As 7919 % 26 is 15, the letters run a,
  // p, e and on through a cycle of 26, which compresses to a stream far smaller than the text.
  for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + (i * 7919) % 26);
  const std::string stream = testing::brotli_encode(big);
  EXPECT_EQ(assets::brotli_decode(stream), big);
  // Empty content still has a stream with bytes in it; the zero-length input refused below is not
  // a stream.
  EXPECT_EQ(assets::brotli_decode(testing::brotli_encode("")), "");

  EXPECT_FALSE(assets::brotli_decode(stream.substr(0, stream.size() / 2)));  // cut short
  EXPECT_FALSE(assets::brotli_decode(stream + "x"));                         // trailing bytes
  EXPECT_FALSE(assets::brotli_decode(""));
}

// An escape needs two hex digits. "%", "%4" and "%G0" lack them and stay as written.
TEST(PercentDecode, DecodesValidEscapesOnly) {
  EXPECT_EQ(assets::percent_decode_lossy("a%20b%2Fc"), "a b/c");
  EXPECT_EQ(assets::percent_decode_lossy("100%"), "100%");
  EXPECT_EQ(assets::percent_decode_lossy("%4"), "%4");
  EXPECT_EQ(assets::percent_decode_lossy("%G0x"), "%G0x");
  EXPECT_EQ(assets::percent_decode_lossy("%C3%A9"), "\xC3\xA9");
  // The byte FF cannot occur in UTF-8, so it is replaced by U+FFFD, whose bytes are EF BF BD.
  EXPECT_EQ(assets::percent_decode_lossy("x%FFy"), "x\xEF\xBF\xBDy");
}

}  // namespace
}  // namespace penlark
