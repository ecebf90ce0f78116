// Markup clean-up: entities decoded, tags taken as blanks, in one reading or the general way.
#include "commands/scraper/caption_markup.hpp"

#include <gtest/gtest.h>

using namespace commands;

// Each case runs one of two functions on its input and compares the whole output. Per the "tags"
// rows, strip_tags also decodes entities, so encoded tags vanish like written ones; it drops
// clock-like numbers such as 10:30, collapses white space to single blanks and trims both ends.
TEST(CaptionMarkup, EntitiesAndTags) {
  struct Case {
    // fn picks the function: "entities" calls decode_html_entities, and any other value calls
    // strip_tags.
    const char* fn;
    // in is the raw caption text and out the exact expected string, with its trimmed ends and
    // single blanks.
    std::string in, out;
  } cases[] = {
      {"entities", "&amp;lt;b&amp;gt; &amp;#39;x&apos; &quot;y&quot;\nz ", "<b> 'x' \"y\" z"},
      {"tags", "<c>hello</c> <00:00:02.000>world", "hello world"},
      {"tags", "&lt;i&gt;encoded&lt;/i&gt; tag", "encoded tag"},
      {"tags", "a <b\nc> d", "a d"},
      {"tags", "a<>b <i>c</i>", "a<>b c"},  // a tag holds at least one character
      {"tags", "<a<b>c> d", "c> d"},        // up to the first '>'
      {"tags", "x < y", "x < y"},
      {"tags", "\xFF<b>x</b> 10:30", "\xFF x"},  // not UTF-8: the same result
      {"tags", "&amp;amp;lt; &amp;&lt;b&gt; &amp;quot;", "&amp;lt; & \""},
      {"tags", "&lt;&gt;x&lt;i&gt;", "<>x"},
      {"tags", "<a&gt;b", "b"},
      {"tags", "<b &gt; c> d", "c> d"},
      {"tags", "&lt;\u00e9&gt;caf\u00e9", "caf\u00e9"},
      {"tags", "&lt;i \xFF&gt;x", "<i \xFF>x"},  // not UTF-8 inside an encoded tag
      {"tags", "&lt;i 10:30", "<i"},
      // Lines as long as cues are, with the markup near their ends and across sixteen-byte blocks.
      {"tags", "so today we're going to talk<c.colorE5E5E5><00:00:01.000><c> about the</c></c>",
       "so today we're going to talk about the"},
      {"tags", "a long enough caption <b &gt; c> d and more", "a long enough caption c> d and more"},
      {"tags", "a long enough caption <i caf\u00e9>x</i> y", "a long enough caption x y"},
      {"tags", "the caption is long enough a<>b", "the caption is long enough a<>b"},
      {"tags", "the caption is long enough x < y", "the caption is long enough x < y"},
      {"tags", "the caption is long enough <b", "the caption is long enough <b"},
      {"tags", "   leading  blanks and    tags <b> here </b>  ", "leading blanks and tags here"},
      {"tags", "twenty bytes <tag..>", "twenty bytes"},
      {"tags", "<c>  </c>  <i> a caption</i>  <b>", "a caption"},
      {"tags", "ab<c>", "ab"},
      {"tags", "a line that ends at 10:30", "a line that ends at"},
      {"tags", "word 12.500 and 1 --> 2 more", "word and more"},
      {"tags", "a long line of caption text &amp;lt;b&amp;gt;x", "a long line of caption text x"},
      {"tags", "a long line of caption\ttext\nthat ends\r", "a long line of caption text that ends"},
      {"tags", "consecutive tags <b><i>  <u> then &lt;x&gt; words</u></i></b>", "consecutive tags then words"},
      {"tags", "tags in a row <b><i &gt; j><c>  and more", "tags in a row j> and more"},
      {"tags", "<a><b>   leading tags then words", "leading tags then words"},
      {"tags", "words then tags at the end <a>  <b>   ", "words then tags at the end"},
      {"tags", "a row of tags <b><><c> and <d", "a row of tags <> and <d"},
      {"tags", "a row of tags <b><\u00e9><c>\t<d> x", "a row of tags x"},
      {"tags", "caf\u00e9 au lait and more caf\u00e9\u00a0au\u2003lait", "caf\u00e9 au lait and more caf\u00e9 au lait"},
  };
  for (const auto& c : cases) {
    // fn is copied into a std::string so that == compares text; comparing a const char* with a
    // literal would compare addresses.
    std::string fn = c.fn;
    std::string got = fn == "entities" ? decode_html_entities(c.in) : strip_tags(c.in);
    // The message names the function and the input, so a failing row can be told apart from the
    // rest.
    EXPECT_EQ(got, c.out) << fn << ": " << c.in;
  }
}
